/*
 * Checks how describeProcessor turns CPUID register answers into cache levels, core and thread
 * counts, vendor, family, brand and tuning hints. A fake processor, TableCpu, answers each query
 * from a table of rows, so each case can describe a whole processor from its register values. One
 * table of cases drives the main test, and each case is compared field by field, including cache
 * slots that must stay zero. Other tests check the built-in leaf 2 descriptor table for duplicate
 * codes and whole sets, and check the real processor for sane first-level values, agreeing with
 * the C library where it reports a line size.
 */
#include "plugkit/core/cpuid.h"

#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

using namespace plugkit;

namespace {

// A wildcard subleaf for table rows. A real query made with this exact subleaf would also match
// these rows in the exact pass.
constexpr uint32_t kAnySubleaf = 0xFFFFFFFFu;

// One row of a fake processor's table: the registers returned for one (leaf, subleaf) pair.
struct Answer {
    uint32_t leaf, subleaf;
    CpuidRegisters regs;
};

// A processor that answers from a table: an exact (leaf, subleaf) first, then a row for
// any subleaf of the leaf, else zeros.
class TableCpu final : public CpuidSource {
public:
    TableCpu(std::vector<Answer> answers, uint64_t xcr0 = 0) : answers_(std::move(answers)), xcr0_(xcr0) { }

    CpuidRegisters query(uint32_t leaf, uint32_t subleaf) const override
    {
        // The exact subleaf is searched over the whole table before any wildcard row, so an exact
        // row wins even if a wildcard row for the same leaf comes earlier in the vector.
        for (uint32_t wanted : {subleaf, kAnySubleaf})
            for (const Answer& a : answers_)
                if (a.leaf == leaf && a.subleaf == wanted)
                    return a.regs;
        // An unknown leaf answers all zeros. With an empty table, leaf 0 reports a largest leaf of
        // 0 and an empty vendor, which the "nothing" case depends on.
        return {};
    }
    uint64_t xcr0() const override { return xcr0_; }

private:
    std::vector<Answer> answers_;
    uint64_t xcr0_;
};

// Builds the leaf 0 row: EAX holds the largest standard leaf, and the 12 vendor characters are
// split over EBX, EDX, ECX in that order. The literal's terminating zero, the thirteenth char, is
// not copied.
Answer vendor(uint32_t maxLeaf, const char (&text)[13])
{
    CpuidRegisters r{maxLeaf, 0, 0, 0};
    std::memcpy(&r.ebx, text, 4);
    std::memcpy(&r.edx, text + 4, 4);
    std::memcpy(&r.ecx, text + 8, 4);
    return {0, 0, r};
}

// The subleaf defaults to 0, so a row made without one answers only (leaf, 0). A query such as (1,
// 5) falls through to zeros.
Answer leaf(uint32_t leafNumber, CpuidRegisters r, uint32_t subleaf = 0)
{
    return {leafNumber, subleaf, r};
}

// Expected cache sizes are written in bytes, so 48 * KB is 49152.
constexpr uint32_t KB = 1024;
constexpr uint32_t MB = 1024 * 1024;

// One processor to describe and everything describeProcessor must report for it. The cache rows
// hold size, associativity and line size in that order.
struct Case {
    const char* name;
    std::vector<Answer> answers;
    std::vector<CpuCache> caches; // levels 1, 2, ... as expected; the rest must be zero
    // Expected coresPerProcessor and threadsPerProcessor.
    uint32_t cores, threads;
    bool hyperThreading;
    // Expected preferAthlon, preferPentium4 and preferPentium1 hints, in that order.
    bool athlon, pentium4, pentium1;
    // True when the first data level must come from a built-in default rather than from any
    // register table.
    bool firstLevelFromDefault;
};

// Family 0x19, model 0x21, 16 addressable threads, 8 cores.
const std::vector<Answer> kZen3 = {vendor(0x10, "AuthenticAMD"),
    leaf(1, {0x00A20F10, 0x00100800, 0x7ED8320B, 0x178BFBFF}), leaf(0x80000000u, {0x80000020u, 0, 0, 0}),
    leaf(0x80000005u, {0, 0, 0x20080140, 0}),
    leaf(0x80000006u, {0, 0, 0x02006140, 0x01009140}), // L3 associativity 9: not given here
    leaf(0x80000008u, {0x00003030, 0, 0x00004007, 0})};

// In the row that repeats one leaf 4 answer for every subleaf, the walk over subleaves never meets
// a zero answer, so it must stop by another rule and still report only one 32 KB level. In the
// "nothing" row every query is zero, and the expected result is the plain 8 KB, 2-way, 32-byte
// default.
const Case kCases[] = {
    {"Intel with leaf 4: data and unified levels, instruction cache skipped; leaf 2 and AMD's leaves not used",
        {vendor(0x20, "GenuineIntel"),
            leaf(1, {0x00090672, 0x00100800, 0x7FFAFBFF, 0xBFEBFBFF}), // family 6 model 0x97, 16 addressable
            leaf(2, {0x76036301, 0x00F0B5FF, 0x00000000, 0x000D0000}), // 0xFF: see leaf 4; 0x0D disagrees
            leaf(4, {0x1C004122, 0x01C0003F, 0x0000003F, 0}, 0), // L1 instruction, 8 cores
            leaf(4, {0x1C004121, 0x02C0003F, 0x0000003F, 0}, 1), // L1 data 12 x 64 x 64 = 48 KB
            leaf(4, {0x1C004143, 0x0240003F, 0x000007FF, 0}, 2), // L2 10 x 64 x 2048 = 1.25 MB
            leaf(4, {0x1C03C163, 0x02C0003F, 0x00001FFF, 6}, 3), // L3 12 x 64 x 8192 = 6 MB
            leaf(4, {0x1C03C183, 0x03C0003F, 0x0001FFFF, 0}, 4), // L4 16 x 64 x 131072 = 128 MB
            leaf(4, {0, 0, 0, 0}, 5), leaf(0x80000000u, {0x80000008u, 0, 0, 0}),
            leaf(0x80000006u, {0, 0, 0x05007040, 0})}, // Intel's code 7: "see leaf 4"
        {{48 * KB, 12, 64}, {1280 * KB, 10, 64}, {6 * MB, 12, 64}, {128 * MB, 16, 64}}, 8, 16, true, false, false,
        false, false},
    {"Intel leaf 4 with partitions and a fully associative level; no thread count without the HTT flag",
        {vendor(4, "GenuineIntel"), leaf(1, {0x000006F6, 0x00040800, 0, 0x0F8BFBFF}),
            leaf(4, {0x00000121, 0x01C0003F, 0x0000003F, 0}, 0),
            leaf(4, {0x00000343, 0x0FC0103F, 0x00000000, 0}, 1)}, // fully associative: 64 ways x 2 x 64 B
        {{32 * KB, 8, 64}, {8 * KB, 128, 64}}, 1, 1, false, false, false, false, false},
    {"Intel leaf 4 repeating one answer for every subleaf still ends",
        {vendor(4, "GenuineIntel"), leaf(4, {0x04000121, 0x01C0003F, 0x0000003F, 0}, kAnySubleaf)}, {{32 * KB, 8, 64}},
        2, 1, false, false, false, false, false},
    {"Pentium III with leaf 2 only",
        {vendor(2, "GenuineIntel"), leaf(1, {0x00000672, 0, 0, 0x0387FBFF}),
            leaf(2, {0x03020101, 0, 0, 0x0C040843})}, // 0x43 L2 512 KB, 0x08 L1 code, 0x0C L1 data
        {{16 * KB, 4, 32}, {512 * KB, 4, 32}}, 1, 1, false, false, false, false, false},
    {"Pentium 4 with hyper-threading; a register with bit 31 set holds no descriptors",
        {vendor(2, "GenuineIntel"), leaf(1, {0x00000F29, 0x00020800, 0x00004400, 0xBFEBFBFF}),
            leaf(2, {0x665B5001, 0x00000000, 0x8000002C, 0x007A7040})}, // 0x66 L1, 0x7A L2; ECX ignored
        {{8 * KB, 4, 64}, {256 * KB, 8, 64}}, 1, 2, true, false, true, false, false},
    {"descriptor 0x49 is the third level on the Xeon MP of family 15, model 6",
        {vendor(2, "GenuineIntel"), leaf(1, {0x00000F68, 0, 0, 0xAFEBFBFF}),
            leaf(2, {0x605B5001, 0x00000000, 0x00000000, 0x00497C00})},
        {{16 * KB, 8, 64}, {1 * MB, 8, 64}, {4 * MB, 16, 64}}, 1, 1, false, false, true, false, false},
    {"descriptor 0x49 is the second level elsewhere",
        {vendor(2, "GenuineIntel"), leaf(1, {0x000006F6, 0, 0, 0xAFEBFBFF}), leaf(2, {0x2C000001, 0x00000049, 0, 0})},
        {{32 * KB, 8, 64}, {4 * MB, 16, 64}}, 1, 1, false, false, false, false, false},
    {"leaf 2 naming only a second level: the first comes from the MMX default",
        {vendor(2, "GenuineIntel"), leaf(1, {0x00000652, 0, 0, 0x0183FBFF}), leaf(2, {0x00000001, 0, 0, 0x00004240})},
        {{16 * KB, 4, 32}, {256 * KB, 4, 32}}, 1, 1, false, false, false, false, true},
    {"Zen 3 with extended leaves", kZen3, {{32 * KB, 8, 64}, {512 * KB, 8, 64}, {32 * MB, 0, 64}}, 8, 16, true, true,
        false, false, false},
    {"AMD: leaves 2 and 4 are Intel's and not read",
        {vendor(4, "AuthenticAMD"), leaf(2, {0x00000001, 0, 0, 0x00007A00}),
            leaf(4, {0x1C004163, 0x03C0003F, 0x00001FFF, 0}, 0), leaf(0x80000000u, {0x80000005u, 0, 0, 0}),
            leaf(0x80000005u, {0, 0, 0x40020140, 0})},
        {{64 * KB, 2, 64}}, 1, 1, false, false, false, false, false},
    {"Athlon: no core count leaf, 16-way second level, no third",
        {vendor(1, "AuthenticAMD"), leaf(1, {0x00000642, 0, 0, 0x0183F9FF}), leaf(0x80000000u, {0x80000006u, 0, 0, 0}),
            leaf(0x80000005u, {0, 0, 0x40020140, 0}), leaf(0x80000006u, {0, 0, 0x01008140, 0})},
        {{64 * KB, 2, 64}, {256 * KB, 16, 64}}, 1, 1, false, true, false, false, false},
    {"K6: family 5 is no Athlon; a disabled second level is skipped",
        {vendor(1, "AuthenticAMD"), leaf(1, {0x00000570, 0, 0, 0x008001BF}), leaf(0x80000000u, {0x80000006u, 0, 0, 0}),
            leaf(0x80000005u, {0, 0, 0x20020220, 0}), leaf(0x80000006u, {0, 0, 0x01000040, 0})},
        {{32 * KB, 2, 32}}, 1, 1, false, false, false, false, false},
    {"AMD with fully associative levels",
        {vendor(1, "AuthenticAMD"), leaf(0x80000000u, {0x80000006u, 0, 0, 0}), leaf(0x80000005u, {0, 0, 0x04FF0140, 0}),
            leaf(0x80000006u, {0, 0, 0x0040F040, 0})},
        {{4 * KB, 64, 64}, {64 * KB, 1024, 64}}, 1, 1, false, false, false, false, false},
    {"Pentium without MMX and nothing past leaf 1: the plain default",
        {vendor(1, "GenuineIntel"), leaf(1, {0x00000525, 0, 0, 0x000003BF})}, {{8 * KB, 2, 32}}, 1, 1, false, false,
        false, true, true},
    {"Pentium MMX: the MMX default", {vendor(1, "GenuineIntel"), leaf(1, {0x00000543, 0, 0, 0x008003BF})},
        {{16 * KB, 4, 32}}, 1, 1, false, false, false, true, true},
    {"a processor reporting nothing", {}, {{8 * KB, 2, 32}}, 1, 1, false, false, false, false, true},
    {"a vendor whose leaves are not read (Hygon, AMD's layout): the MMX default",
        {vendor(0xD, "HygonGenuine"), leaf(1, {0x00900F02, 0x00100800, 0x7ED8320B, 0x178BFBFF}),
            leaf(0x80000000u, {0x8000001Fu, 0, 0, 0}), leaf(0x80000005u, {0, 0, 0x20080140, 0}),
            leaf(0x80000006u, {0, 0, 0x02006140, 0x00C0A140})},
        {{16 * KB, 4, 32}}, 1, 16, true, false, false, false, true},
    {"Intel under a hypervisor that caps the largest leaf at 1: leaf 4 is never asked",
        {vendor(1, "GenuineIntel"), leaf(1, {0x00090672, 0x00100800, 0x7FFAFBFF, 0xBFEBFBFF}),
            leaf(4, {0x1C004121, 0x02C0003F, 0x0000003F, 0}, 0)},
        {{16 * KB, 4, 32}}, 1, 16, true, false, false, false, true},
};

} // namespace

// Runs every case through describeProcessor and compares each reported field. SCOPED_TRACE names
// the case and level in any failure.
TEST(Cpuid, DescribesTopologyCachesAndHintsFromRegisterTables)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The temporary TableCpu lives until describeProcessor returns. Its xcr0 stays at the
        // default 0.
        CpuInfo info = describeProcessor(TableCpu(c.answers));
        EXPECT_EQ(info.dataCacheLevels, c.caches.size());
        // Every slot up to kMaxDataCacheLevels is compared, not only the reported ones, so unused
        // slots must come back zeroed.
        for (size_t level = 0; level < kMaxDataCacheLevels; ++level) {
            SCOPED_TRACE(testing::Message() << "level " << level + 1);
            // CpuCache{} is value-initialised, so levels past the expected list must read 0 in all
            // three fields.
            CpuCache want = level < c.caches.size() ? c.caches[level] : CpuCache{};
            EXPECT_EQ(info.dataCaches[level].size, want.size);
            EXPECT_EQ(info.dataCaches[level].associativity, want.associativity);
            EXPECT_EQ(info.dataCaches[level].lineSize, want.lineSize);
        }
        EXPECT_EQ(info.coresPerProcessor, c.cores);
        EXPECT_EQ(info.threadsPerProcessor, c.threads);
        EXPECT_EQ(info.hyperThreading, c.hyperThreading);
        EXPECT_EQ(info.preferAthlon, c.athlon);
        EXPECT_EQ(info.preferPentium4, c.pentium4);
        EXPECT_EQ(info.preferPentium1, c.pentium1);
        EXPECT_EQ(info.firstLevelFromDefault, c.firstLevelFromDefault);
    }
}

TEST(Cpuid, TableProcessorKeepsVendorFamilyAndBrand)
{
    // 48 bytes are the three brand leaves of 16 bytes each. The leading spaces must be dropped
    // (see the brand check below), and the zero padding ends the string.
    char brand[48] = "  AMD Ryzen 7 5800X 8-Core Processor"; // the rest zero bytes
    std::vector<Answer> answers = kZen3;
    // Adds leaves 0x80000002, 0x80000003 and 0x80000004. kZen3's largest extended leaf,
    // 0x80000020, covers them, so they are asked for.
    for (uint32_t i = 0; i < 3; ++i) {
        CpuidRegisters r;
        // Each 16-byte slice is copied straight into the register block, so the layout of
        // CpuidRegisters decides which register gets each four characters.
        std::memcpy(&r, brand + 16 * i, 16);
        answers.push_back(leaf(0x80000002u + i, r));
    }
    CpuInfo amd = describeProcessor(TableCpu(answers));
    EXPECT_STREQ(amd.vendor, "AuthenticAMD");
    EXPECT_TRUE(amd.amd);
    EXPECT_FALSE(amd.intel);
    // From leaf 1 EAX 0x00A20F10: base family 0xF plus extended family 0xA gives 0x19. Extended
    // model 2 placed above base model 1 gives 0x21, and stepping is 0.
    EXPECT_EQ(amd.family, 0x19u);
    EXPECT_EQ(amd.model, 0x21u);
    EXPECT_EQ(amd.stepping, 0u);
    EXPECT_STREQ(amd.brand, "AMD Ryzen 7 5800X 8-Core Processor");

    // With an empty table, leaf 1 EDX is zero, so no feature bit such as MMX is set, and the brand
    // falls back to the fixed text.
    CpuInfo none = describeProcessor(TableCpu({}));
    EXPECT_STREQ(none.vendor, "");
    EXPECT_STREQ(none.brand, "Unknown CPU");
    EXPECT_FALSE(none.features.mmx);
}

// Each entry must be a whole number of sets, and no code may name two caches or a cache
// that is not for data.
TEST(Cpuid, DescriptorTableEntriesAreConsistent)
{
    // Codes seen so far; a failed insert means a code appears twice.
    std::set<uint8_t> seen;
    for (const CacheDescriptor& d : cacheDescriptors()) {
        SCOPED_TRACE(testing::Message() << std::hex << "descriptor 0x" << int(d.code));
        EXPECT_TRUE(seen.insert(d.code).second);
        EXPECT_GE(d.level, 1);
        EXPECT_LE(d.level, 3);
        EXPECT_TRUE(d.lineSize == 32 || d.lineSize == 64);
        // ASSERT stops this entry here, so the modulo below never divides by zero.
        ASSERT_GT(d.associativity, 0u);
        // The size must split into whole sets: 512 KB with 4 ways of 32 B gives 524288 % 128 = 0,
        // that is 4096 sets.
        EXPECT_EQ(d.sizeKB * 1024 % (d.associativity * d.lineSize), 0u);
    }
    // The table is expected to hold exactly 65 distinct codes, so adding or removing a descriptor
    // means changing this count.
    EXPECT_EQ(seen.size(), 65u);
    // Instruction caches, trace caches, TLBs, prefetch, "no further level" and "see leaf 4".
    for (int notData : {0x00, 0x01, 0x06, 0x08, 0x09, 0x30, 0x40, 0x50, 0x70, 0xB0, 0xF0, 0xFF})
        EXPECT_EQ(seen.count(uint8_t(notData)), 0u) << std::hex << notData;
}

TEST(Cpuid, ThisProcessorHasAPlausibleFirstLevel)
{
    // Runs identification on the real processor before cpuInfo() is read.
    initializeCpuid();
    const CpuInfo& info = cpuInfo();
    EXPECT_GE(info.dataCacheLevels, 1u);
    EXPECT_GE(info.coresPerProcessor, 1u);
    EXPECT_GE(info.threadsPerProcessor, 1u);
    // A default describes some old processor, not this one: there is nothing to compare.
    if (info.firstLevelFromDefault)
        GTEST_SKIP() << "this processor (\"" << info.vendor << "\", largest leaf " << info.maxStandardLeaf
                     << ") does not describe its first-level data cache to us; the description holds a default";
    // Only reached when the first level was reported by the processor itself.
    const CpuCache& l1 = info.dataCaches[0];
    EXPECT_GE(l1.size, 4u * KB);
    EXPECT_LE(l1.size, 1u * MB);
    EXPECT_GE(l1.lineSize, 16u);
    EXPECT_LE(l1.lineSize, 256u);
    // x & (x - 1) is zero only for a power of two, given x is at least 16 here: 64 & 63 = 0, but
    // 48 & 47 = 32.
    EXPECT_EQ(l1.lineSize & (l1.lineSize - 1), 0u) << l1.lineSize;
    // The C library reads the same leaves; where it knows the line size, ours must agree.
    long libcLine = sysconf(_SC_LEVEL1_DCACHE_LINESIZE);
    // sysconf gives zero or a negative value when the line size is unknown or not supported, and
    // then nothing is compared.
    if (libcLine > 0) {
        EXPECT_EQ(l1.lineSize, uint32_t(libcLine));
    }
}
