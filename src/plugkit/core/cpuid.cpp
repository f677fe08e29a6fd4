#include "plugkit/core/cpuid.h"

#include <atomic>
#include <cpuid.h>
#include <cstring>
#include <mutex>

namespace plugkit {
namespace {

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

} // namespace

CpuInfo describeProcessor(const CpuidSource& source)
{
    CpuInfo info{};
    readVendor(source, info);
    if (info.maxStandardLeaf >= 1)
        readSignatureAndFeatures(source, source.query(1, 0), info);
    readExtendedFeatures(source, info);
    readBrand(source, info);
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
