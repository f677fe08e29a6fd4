#pragma once
// Once-per-process identification of the processor: vendor, brand, instruction-set
// features, topology and data caches. Nothing in the plug-in decides anything on it; it is
// there for diagnostics.
#include <atomic>
#include <cstdint>
#include <span>

namespace plugkit {

struct CpuFeatures {
    bool x87, mmx, sse, sse2, sse3, ssse3, sse41, sse42, sse4a;
    bool aes, pclmulqdq, rdrand;
    bool avx, vaes, vpclmulqdq, fma, f16c, avx2; // count only when the OS saves the AVX state
    bool hle, rtm, rdseed, sha;
    bool amd3dnow, amd3dnowExt, amdMmxExt;
    bool fxsr, cmov, rdtsc, cmpxchg8b, cmpxchg16b, sysenter, prefetch3dnow, lahfSahf;
    bool popcnt, lzcnt, x86_64, itanium;
};

// One level of data (or unified) cache. All zero for a level that is not described.
struct CpuCache {
    uint64_t size; // bytes
    uint32_t associativity; // ways; size / lineSize when fully associative; 0 when not reported
    uint32_t lineSize; // bytes
};

inline constexpr int kMaxDataCacheLevels = 5;

struct CpuInfo {
    char vendor[13]; // 12 characters as reported ("GenuineIntel"), terminated
    char brand[49]; // leading blanks stripped; "Unknown CPU" without brand leaves
    bool intel, amd;
    uint32_t family, model, stepping;
    uint32_t maxStandardLeaf, maxExtendedLeaf;
    CpuFeatures features;

    uint32_t coresPerProcessor; // 1 when the processor does not say
    // Logical processors the package can address (leaf 1), 1 without the HTT flag. The flag
    // says the package has more than one logical processor, by cores or by threads.
    uint32_t threadsPerProcessor;
    bool hyperThreading;

    CpuCache dataCaches[kMaxDataCacheLevels]; // [0] is level 1
    uint32_t dataCacheLevels; // deepest level described; at least 1 after identification
    // The processor did not describe its first level, and dataCaches[0] is the 486 / Pentium
    // default: a vendor whose leaves are not read here, or a hypervisor that hides them.
    bool firstLevelFromDefault;

    // Which code an old-style dispatcher would pick: Athlon code on AMD family 6 and later,
    // Pentium 4 code on Intel family 15, Pentium code on Intel family 5.
    bool preferAthlon, preferPentium4, preferPentium1;
};

// [any thread] Runs the identification the first time it is called in the process;
// later calls return at once. Concurrent first calls run it once; the others wait for it.
// Every guarded host entry calls it: after the first, it is one load and a branch.
void initializeCpuid();

// True once the identification has finished.
bool cpuidInitialized();

// [any thread] The description; all zero until initializeCpuid() has returned once.
const CpuInfo& cpuInfo();

// How many times the identification ran in this process (0 or 1).
int cpuidIdentificationRuns();

// The identification as a pure function of what the processor answers, so that any
// processor can be described from a table of its answers.
struct CpuidRegisters {
    uint32_t eax, ebx, ecx, edx;
};

class CpuidSource {
public:
    virtual ~CpuidSource() = default;
    // CPUID with EAX = leaf, ECX = subleaf.
    virtual CpuidRegisters query(uint32_t leaf, uint32_t subleaf) const = 0;
    // XCR0 (XGETBV with ECX = 0); asked only when leaf 1 reports OSXSAVE, since without
    // it the instruction faults.
    virtual uint64_t xcr0() const = 0;
};

CpuInfo describeProcessor(const CpuidSource& source);

// A data or unified cache that a CPUID leaf 2 descriptor byte names.
struct CacheDescriptor {
    uint8_t code;
    uint8_t level;
    uint32_t sizeKB;
    uint32_t associativity;
    uint32_t lineSize;
};

// The leaf 2 descriptors that are decoded; every other byte names no data cache.
std::span<const CacheDescriptor> cacheDescriptors();

namespace detail {
extern std::atomic<bool> cpuidIdentified;
void identifyCpuOnce();
} // namespace detail

inline void initializeCpuid()
{
    if (!detail::cpuidIdentified.load(std::memory_order_acquire))
        detail::identifyCpuOnce();
}

} // namespace plugkit
