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

struct Regs {
    uint32_t a = 0, b = 0, c = 0, d = 0;
};

Regs cpuid(uint32_t leaf, uint32_t subleaf = 0)
{
    Regs r;
    __cpuid_count(leaf, subleaf, r.a, r.b, r.c, r.d);
    return r;
}

// XCR0: which register states the operating system saves on a context switch.
uint64_t readXcr0()
{
    uint32_t lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (uint64_t(hi) << 32) | lo;
}

bool bit(uint32_t reg, int n)
{
    return (reg >> n) & 1u;
}

void readBrand(CpuInfo& info)
{
    if (info.maxExtendedLeaf < 0x80000004u) {
        std::strcpy(info.brand, "Unknown CPU");
        return;
    }
    char raw[49] = {};
    for (uint32_t i = 0; i < 3; ++i) {
        Regs r = cpuid(0x80000002u + i);
        std::memcpy(raw + 16 * i, &r.a, 4);
        std::memcpy(raw + 16 * i + 4, &r.b, 4);
        std::memcpy(raw + 16 * i + 8, &r.c, 4);
        std::memcpy(raw + 16 * i + 12, &r.d, 4);
    }
    const char* start = raw;
    while (*start == ' ')
        ++start;
    std::strcpy(info.brand, start); // raw is terminated at [48]; trailing zero bytes end it
}

void identify(CpuInfo& info)
{
    Regs r0 = cpuid(0);
    info.maxStandardLeaf = r0.a;
    std::memcpy(info.vendor, &r0.b, 4);
    std::memcpy(info.vendor + 4, &r0.d, 4);
    std::memcpy(info.vendor + 8, &r0.c, 4);
    info.vendor[12] = '\0';
    info.intel = std::strcmp(info.vendor, "GenuineIntel") == 0;
    info.amd = std::strcmp(info.vendor, "AuthenticAMD") == 0;
    info.maxExtendedLeaf = cpuid(0x80000000u).a;

    CpuFeatures& f = info.features;
    if (info.maxStandardLeaf >= 1) {
        Regs r1 = cpuid(1);
        uint32_t family = (r1.a >> 8) & 0xF;
        uint32_t model = (r1.a >> 4) & 0xF;
        info.stepping = r1.a & 0xF;
        if (family == 15 || (family == 6 && info.intel))
            model += ((r1.a >> 16) & 0xF) << 4;
        if (family == 15)
            family += (r1.a >> 20) & 0xFF;
        info.family = family;
        info.model = model;

        f.x87 = bit(r1.d, 0);
        f.rdtsc = bit(r1.d, 4);
        f.cmpxchg8b = bit(r1.d, 8);
        f.sysenter = bit(r1.d, 11);
        f.cmov = bit(r1.d, 15);
        f.mmx = bit(r1.d, 23);
        f.fxsr = bit(r1.d, 24);
        f.sse = bit(r1.d, 25);
        f.sse2 = bit(r1.d, 26);
        f.itanium = bit(r1.d, 30);
        f.sse3 = bit(r1.c, 0);
        f.pclmulqdq = bit(r1.c, 1);
        f.ssse3 = bit(r1.c, 9);
        f.cmpxchg16b = bit(r1.c, 13);
        f.sse41 = bit(r1.c, 19);
        f.sse42 = bit(r1.c, 20);
        f.popcnt = bit(r1.c, 23);
        f.aes = bit(r1.c, 25);
        f.rdrand = bit(r1.c, 30);

        // AVX and everything built on it need the OS to save the YMM state too.
        bool osAvx = bit(r1.c, 27) && (readXcr0() & 0x6) == 0x6;
        f.avx = osAvx && bit(r1.c, 28);
        f.fma = osAvx && bit(r1.c, 12);
        f.f16c = osAvx && bit(r1.c, 29);

        if (info.maxStandardLeaf > 6) {
            Regs r7 = cpuid(7, 0);
            f.hle = bit(r7.b, 4);
            f.avx2 = osAvx && bit(r7.b, 5);
            f.rtm = bit(r7.b, 11);
            f.rdseed = bit(r7.b, 18);
            f.sha = bit(r7.b, 29);
            f.vaes = osAvx && bit(r7.c, 9);
            f.vpclmulqdq = osAvx && bit(r7.c, 10);
        }

        // Early Intel parts report SYSENTER without supporting it properly.
        if (info.intel &&
            (info.family < 6 || (info.family == 6 && info.model < 3) ||
                (info.family == 6 && info.model == 3 && info.stepping < 3)))
            f.sysenter = false;
    }

    if (info.maxExtendedLeaf >= 0x80000001u) {
        Regs e1 = cpuid(0x80000001u);
        f.lahfSahf = bit(e1.c, 0);
        f.lzcnt = bit(e1.c, 5);
        f.sse4a = bit(e1.c, 6);
        f.prefetch3dnow = bit(e1.c, 8);
        f.amdMmxExt = info.amd && bit(e1.d, 22);
        f.x86_64 = bit(e1.d, 29);
        f.amd3dnowExt = info.amd && bit(e1.d, 30);
        f.amd3dnow = info.amd && bit(e1.d, 31);
    }
    readBrand(info);
}

} // namespace

namespace detail {
std::atomic<bool> cpuidIdentified{false};

void identifyCpuOnce()
{
    std::call_once(identifyOnce, [] {
        identify(gInfo);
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
