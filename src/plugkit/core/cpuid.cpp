#include "plugkit/core/cpuid.h"

#include <atomic>
#include <cpuid.h>
#include <cstring>
#include <mutex>

namespace plugkit {
namespace {

// The data and unified caches of Intel's leaf 2 descriptor list: {code, level, KB, ways, line}.
// Instruction caches, trace caches, TLBs and prefetch hints are left out; they describe no
// data cache. 0x39 to 0x3E come from earlier editions of the list (Celeron and Pentium M
// parts still report them).
constexpr CacheDescriptor kCacheDescriptors[] = {
    {0x0A, 1, 8, 2, 32},
    {0x0C, 1, 16, 4, 32},
    {0x0D, 1, 16, 4, 64},
    {0x0E, 1, 24, 6, 64},
    {0x1D, 2, 128, 2, 64},
    {0x21, 2, 256, 8, 64},
    {0x22, 3, 512, 4, 64},
    {0x23, 3, 1024, 8, 64},
    {0x24, 2, 1024, 16, 64},
    {0x25, 3, 2048, 8, 64},
    {0x29, 3, 4096, 8, 64},
    {0x2C, 1, 32, 8, 64},
    {0x39, 2, 128, 4, 64},
    {0x3A, 2, 192, 6, 64},
    {0x3B, 2, 128, 2, 64},
    {0x3C, 2, 256, 4, 64},
    {0x3D, 2, 384, 6, 64},
    {0x3E, 2, 512, 4, 64},
    {0x41, 2, 128, 4, 32},
    {0x42, 2, 256, 4, 32},
    {0x43, 2, 512, 4, 32},
    {0x44, 2, 1024, 4, 32},
    {0x45, 2, 2048, 4, 32},
    {0x46, 3, 4096, 4, 64},
    {0x47, 3, 8192, 8, 64},
    {0x48, 2, 3072, 12, 64},
    {0x49, 2, 4096, 16, 64}, // third level on the Xeon MP of family 15, model 6
    {0x4A, 3, 6144, 12, 64},
    {0x4B, 3, 8192, 16, 64},
    {0x4C, 3, 12288, 12, 64},
    {0x4D, 3, 16384, 16, 64},
    {0x4E, 2, 6144, 24, 64},
    {0x60, 1, 16, 8, 64},
    {0x66, 1, 8, 4, 64},
    {0x67, 1, 16, 4, 64},
    {0x68, 1, 32, 4, 64},
    {0x78, 2, 1024, 4, 64},
    {0x79, 2, 128, 8, 64},
    {0x7A, 2, 256, 8, 64},
    {0x7B, 2, 512, 8, 64},
    {0x7C, 2, 1024, 8, 64},
    {0x7D, 2, 2048, 8, 64},
    {0x7F, 2, 512, 2, 64},
    {0x80, 2, 512, 8, 64},
    {0x82, 2, 256, 8, 32},
    {0x83, 2, 512, 8, 32},
    {0x84, 2, 1024, 8, 32},
    {0x85, 2, 2048, 8, 32},
    {0x86, 2, 512, 4, 64},
    {0x87, 2, 1024, 8, 64},
    {0xD0, 3, 512, 4, 64},
    {0xD1, 3, 1024, 4, 64},
    {0xD2, 3, 2048, 4, 64},
    {0xD6, 3, 1024, 8, 64},
    {0xD7, 3, 2048, 8, 64},
    {0xD8, 3, 4096, 8, 64},
    {0xDC, 3, 1536, 12, 64},
    {0xDD, 3, 3072, 12, 64},
    {0xDE, 3, 6144, 12, 64},
    {0xE2, 3, 2048, 16, 64},
    {0xE3, 3, 4096, 16, 64},
    {0xE4, 3, 8192, 16, 64},
    {0xEA, 3, 12288, 24, 64},
    {0xEB, 3, 18432, 24, 64},
    {0xEC, 3, 24576, 24, 64},
};

// Leaf 4 ends with a subleaf of cache type 0; a hypervisor that repeats one answer for
// every subleaf must still not keep the host's first call spinning.
constexpr uint32_t kMaxCacheSubleaves = 64;

CpuInfo gInfo{};
std::atomic<int> identificationRuns{0};
std::once_flag identifyOnce;

class ProcessorCpuid final : public CpuidSource {
public:
    CpuidRegisters query(uint32_t leaf, uint32_t subleaf) const override
    {
        CpuidRegisters r{};
        __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
        return r;
    }

    // XCR0: which register states the operating system saves on a context switch.
    uint64_t xcr0() const override
    {
        uint32_t lo, hi;
        __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        return (uint64_t(hi) << 32) | lo;
    }
};

bool bit(uint32_t reg, int n)
{
    return (reg >> n) & 1u;
}

void readVendor(const CpuidSource& source, CpuInfo& info)
{
    CpuidRegisters r0 = source.query(0, 0);
    info.maxStandardLeaf = r0.eax;
    std::memcpy(info.vendor, &r0.ebx, 4);
    std::memcpy(info.vendor + 4, &r0.edx, 4);
    std::memcpy(info.vendor + 8, &r0.ecx, 4);
    info.vendor[12] = '\0';
    info.intel = std::strcmp(info.vendor, "GenuineIntel") == 0;
    info.amd = std::strcmp(info.vendor, "AuthenticAMD") == 0;
    info.maxExtendedLeaf = source.query(0x80000000u, 0).eax;
}

void readSignatureAndFeatures(const CpuidSource& source, CpuidRegisters r1, CpuInfo& info)
{
    uint32_t family = (r1.eax >> 8) & 0xF;
    uint32_t model = (r1.eax >> 4) & 0xF;
    info.stepping = r1.eax & 0xF;
    if (family == 15 || (family == 6 && info.intel))
        model += ((r1.eax >> 16) & 0xF) << 4;
    if (family == 15)
        family += (r1.eax >> 20) & 0xFF;
    info.family = family;
    info.model = model;

    CpuFeatures& f = info.features;
    f.x87 = bit(r1.edx, 0);
    f.rdtsc = bit(r1.edx, 4);
    f.cmpxchg8b = bit(r1.edx, 8);
    f.sysenter = bit(r1.edx, 11);
    f.cmov = bit(r1.edx, 15);
    f.mmx = bit(r1.edx, 23);
    f.fxsr = bit(r1.edx, 24);
    f.sse = bit(r1.edx, 25);
    f.sse2 = bit(r1.edx, 26);
    f.itanium = bit(r1.edx, 30);
    f.sse3 = bit(r1.ecx, 0);
    f.pclmulqdq = bit(r1.ecx, 1);
    f.ssse3 = bit(r1.ecx, 9);
    f.cmpxchg16b = bit(r1.ecx, 13);
    f.sse41 = bit(r1.ecx, 19);
    f.sse42 = bit(r1.ecx, 20);
    f.popcnt = bit(r1.ecx, 23);
    f.aes = bit(r1.ecx, 25);
    f.rdrand = bit(r1.ecx, 30);

    // AVX and everything built on it need the OS to save the YMM state too.
    bool osAvx = bit(r1.ecx, 27) && (source.xcr0() & 0x6) == 0x6;
    f.avx = osAvx && bit(r1.ecx, 28);
    f.fma = osAvx && bit(r1.ecx, 12);
    f.f16c = osAvx && bit(r1.ecx, 29);

    if (info.maxStandardLeaf > 6) {
        CpuidRegisters r7 = source.query(7, 0);
        f.hle = bit(r7.ebx, 4);
        f.avx2 = osAvx && bit(r7.ebx, 5);
        f.rtm = bit(r7.ebx, 11);
        f.rdseed = bit(r7.ebx, 18);
        f.sha = bit(r7.ebx, 29);
        f.vaes = osAvx && bit(r7.ecx, 9);
        f.vpclmulqdq = osAvx && bit(r7.ecx, 10);
    }

    // Early Intel parts report SYSENTER without supporting it properly.
    if (info.intel &&
        (info.family < 6 || (info.family == 6 && info.model < 3) ||
            (info.family == 6 && info.model == 3 && info.stepping < 3)))
        f.sysenter = false;
}

void readExtendedFeatures(const CpuidSource& source, CpuInfo& info)
{
    if (info.maxExtendedLeaf < 0x80000001u)
        return;
    CpuidRegisters e1 = source.query(0x80000001u, 0);
    CpuFeatures& f = info.features;
    f.lahfSahf = bit(e1.ecx, 0);
    f.lzcnt = bit(e1.ecx, 5);
    f.sse4a = bit(e1.ecx, 6);
    f.prefetch3dnow = bit(e1.ecx, 8);
    f.amdMmxExt = info.amd && bit(e1.edx, 22);
    f.x86_64 = bit(e1.edx, 29);
    f.amd3dnowExt = info.amd && bit(e1.edx, 30);
    f.amd3dnow = info.amd && bit(e1.edx, 31);
}

void readBrand(const CpuidSource& source, CpuInfo& info)
{
    if (info.maxExtendedLeaf < 0x80000004u) {
        std::strcpy(info.brand, "Unknown CPU");
        return;
    }
    char raw[49] = {};
    for (uint32_t i = 0; i < 3; ++i) {
        CpuidRegisters r = source.query(0x80000002u + i, 0);
        std::memcpy(raw + 16 * i, &r.eax, 4);
        std::memcpy(raw + 16 * i + 4, &r.ebx, 4);
        std::memcpy(raw + 16 * i + 8, &r.ecx, 4);
        std::memcpy(raw + 16 * i + 12, &r.edx, 4);
    }
    const char* start = raw;
    while (*start == ' ')
        ++start;
    std::strcpy(info.brand, start); // raw is terminated at [48]; trailing zero bytes end it
}

void readTopology(const CpuidSource& source, CpuidRegisters r1, CpuInfo& info)
{
    info.hyperThreading = bit(r1.edx, 28);
    uint32_t threads = (r1.ebx >> 16) & 0xFF;
    info.threadsPerProcessor = info.hyperThreading && threads > 0 ? threads : 1;

    info.coresPerProcessor = 1;
    if (info.intel && info.maxStandardLeaf >= 4)
        info.coresPerProcessor = (source.query(4, 0).eax >> 26) + 1;
    else if (info.amd && info.maxExtendedLeaf >= 0x80000008u)
        info.coresPerProcessor = (source.query(0x80000008u, 0).ecx & 0xFF) + 1;
}

// The first source to describe a level keeps it.
void offerCache(CpuInfo& info, uint32_t level, CpuCache cache)
{
    if (level < 1 || level > kMaxDataCacheLevels || cache.size == 0)
        return;
    CpuCache& slot = info.dataCaches[level - 1];
    if (slot.size == 0)
        slot = cache;
}

uint32_t fullyAssociativeWays(uint64_t size, uint32_t lineSize)
{
    return lineSize ? uint32_t(size / lineSize) : 0;
}

// Associativity code of AMD's level 2 and 3 leaves. 9 sends the reader to leaf 0x8000001D,
// so it counts as not reported here, like the reserved codes.
uint32_t amdWays(uint32_t code, uint64_t size, uint32_t lineSize)
{
    constexpr uint32_t kWays[16] = {0, 1, 2, 3, 4, 0, 8, 0, 16, 0, 32, 48, 64, 96, 128, 0};
    return code == 0xF ? fullyAssociativeWays(size, lineSize) : kWays[code & 0xF];
}

// AMD's extended leaves: 0x80000005 ECX the first level, 0x80000006 ECX the second and EDX
// the third. Associativity code 0 marks a disabled cache.
void readAmdCaches(const CpuidSource& source, CpuInfo& info)
{
    if (info.maxExtendedLeaf >= 0x80000005u) {
        uint32_t c = source.query(0x80000005u, 0).ecx;
        uint64_t size = uint64_t(c >> 24) * 1024;
        uint32_t line = c & 0xFF;
        uint32_t ways = (c >> 16) & 0xFF;
        offerCache(info, 1, {size, ways == 0xFF ? fullyAssociativeWays(size, line) : ways, line});
    }
    if (info.maxExtendedLeaf >= 0x80000006u) {
        CpuidRegisters r = source.query(0x80000006u, 0);
        uint32_t l2Code = (r.ecx >> 12) & 0xF;
        if (l2Code != 0) {
            uint64_t size = uint64_t(r.ecx >> 16) * 1024;
            uint32_t line = r.ecx & 0xFF;
            offerCache(info, 2, {size, amdWays(l2Code, size, line), line});
        }
        uint32_t l3Code = (r.edx >> 12) & 0xF;
        if (l3Code != 0) {
            uint64_t size = uint64_t(r.edx >> 18) * 512 * 1024;
            uint32_t line = r.edx & 0xFF;
            offerCache(info, 3, {size, amdWays(l3Code, size, line), line});
        }
    }
}

// Intel's deterministic cache parameters: one subleaf per cache, in any order.
void readDeterministicCaches(const CpuidSource& source, CpuInfo& info)
{
    for (uint32_t subleaf = 0; subleaf < kMaxCacheSubleaves; ++subleaf) {
        CpuidRegisters r = source.query(4, subleaf);
        uint32_t type = r.eax & 0x1F;
        if (type == 0)
            break;
        if (type != 1 && type != 3) // 2 is an instruction cache
            continue;
        uint32_t ways = (r.ebx >> 22) + 1;
        uint32_t partitions = ((r.ebx >> 12) & 0x3FF) + 1;
        uint32_t line = (r.ebx & 0xFFF) + 1;
        uint64_t sets = uint64_t(r.ecx) + 1;
        uint64_t size = uint64_t(ways) * partitions * line * sets;
        offerCache(info, (r.eax >> 5) & 0x7, {size, bit(r.eax, 9) ? fullyAssociativeWays(size, line) : ways, line});
    }
}

void offerDescriptor(CpuInfo& info, uint8_t code)
{
    for (const CacheDescriptor& d : kCacheDescriptors) {
        if (d.code != code)
            continue;
        uint32_t level = d.level;
        if (code == 0x49 && info.family == 15 && info.model == 6)
            level = 3;
        offerCache(info, level, {uint64_t(d.sizeKB) * 1024, d.associativity, d.lineSize});
        return;
    }
}

// Leaf 2: the low byte of EAX says how many times to ask; each register with bit 31 clear
// holds four descriptor bytes (EAX three, above that count).
void readDescriptorCaches(const CpuidSource& source, CpuInfo& info)
{
    CpuidRegisters r = source.query(2, 0);
    uint32_t rounds = r.eax & 0xFF;
    for (uint32_t round = 1;; ++round) {
        for (uint32_t reg : {r.eax & 0xFFFFFF00u, r.ebx, r.ecx, r.edx}) {
            if (bit(reg, 31))
                continue;
            for (int shift = 0; shift < 32; shift += 8)
                offerDescriptor(info, uint8_t(reg >> shift));
        }
        if (round >= rounds)
            break;
        r = source.query(2, 0);
    }
}

void readDataCaches(const CpuidSource& source, CpuInfo& info)
{
    if (info.amd)
        readAmdCaches(source, info);
    if (info.intel && info.maxStandardLeaf >= 4)
        readDeterministicCaches(source, info);
    if (info.intel && info.maxStandardLeaf >= 2)
        readDescriptorCaches(source, info);

    // The first level of the processors that report nothing: the 486 and the first
    // Pentium had 8 KB, 2-way; the Pentium MMX doubled it to 16 KB, 4-way.
    if (info.dataCaches[0].size == 0) {
        info.dataCaches[0] = info.features.mmx ? CpuCache{16 * 1024, 4, 32} : CpuCache{8 * 1024, 2, 32};
        info.firstLevelFromDefault = true;
    }

    for (uint32_t level = kMaxDataCacheLevels; level > 0; --level) {
        if (info.dataCaches[level - 1].size != 0) {
            info.dataCacheLevels = level;
            break;
        }
    }
}

// The three generations whose scheduling rules differ most: the Athlon and every AMD core
// after it, NetBurst, and the in-order Pentium.
void setTuningHints(CpuInfo& info)
{
    info.preferAthlon = info.amd && info.family >= 6;
    info.preferPentium4 = info.intel && info.family == 15;
    info.preferPentium1 = info.intel && info.family == 5;
}

} // namespace

std::span<const CacheDescriptor> cacheDescriptors()
{
    return kCacheDescriptors;
}

CpuInfo describeProcessor(const CpuidSource& source)
{
    CpuInfo info{};
    readVendor(source, info);
    CpuidRegisters r1{};
    if (info.maxStandardLeaf >= 1) {
        r1 = source.query(1, 0);
        readSignatureAndFeatures(source, r1, info);
    }
    readExtendedFeatures(source, info);
    readBrand(source, info);
    readTopology(source, r1, info);
    readDataCaches(source, info);
    setTuningHints(info);
    return info;
}

namespace detail {
std::atomic<bool> cpuidIdentified{false};

void identifyCpuOnce()
{
    std::call_once(identifyOnce, [] {
        gInfo = describeProcessor(ProcessorCpuid{});
        identificationRuns.fetch_add(1, std::memory_order_relaxed);
        cpuidIdentified.store(true, std::memory_order_release);
    });
}
} // namespace detail

bool cpuidInitialized()
{
    return detail::cpuidIdentified.load(std::memory_order_acquire);
}

const CpuInfo& cpuInfo()
{
    return gInfo;
}

int cpuidIdentificationRuns()
{
    return identificationRuns.load(std::memory_order_relaxed);
}

} // namespace plugkit
