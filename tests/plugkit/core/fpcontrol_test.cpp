#include "plugkit/core/cpuid.h"
#include "plugkit/core/fpcontrol.h"

#include <cstring>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace plugkit;

namespace {

struct HostState {
    uint32_t mxcsr;
    uint16_t x87;
};

// Puts the thread into a host's state for one test and always puts the default back,
// so a failing case cannot leak an odd rounding mode into gtest.
class HostThread {
public:
    explicit HostThread(HostState s)
    {
        setMXCSR(s.mxcsr);
        setFPUControlState(s.x87);
    }
    ~HostThread()
    {
        setMXCSR(0x1F80);
        setFPUControlState(0x037F);
    }
};

// The states hosts really enter with: the default, sticky flags already raised,
// round-up and truncation, unmasked traps, 53-bit x87 precision, and exactly our own state
// (which the guard leaves unwritten on the way in).
const HostState kHostStates[] = {
    {0x1F80, 0x037F},
    {0x1FBF, 0x037F},
    {0x5F80, 0x027F},
    {0x7F80, 0x0F7F},
    {0x1D80, 0x0372},
    {0x9FC0, 0x007F},
    {0x9FFF, 0x037F},
};

uint16_t x87Status()
{
    uint16_t status;
    __asm__ volatile("fnstsw %0" : "=a"(status));
    return status;
}

// Divides one by zero on the x87 unit: with the trap masked, only the status flag is raised.
void raiseX87ZeroDivide()
{
    __asm__ volatile("fld1\n\tfldz\n\tfdivrp\n\tfstp %%st(0)" : : : "st");
}

void raiseFlags()
{
    volatile float zero = 0.0f, tiny = 1e-30f;
    volatile float r = 1.0f / zero; // divide by zero
    r = tiny * tiny; // underflow, inexact
    r = zero / zero; // invalid
    (void)r;
}

} // namespace

TEST(FPControl, SetsFixedStateAndRestoresHostStateOnReturn)
{
    for (HostState s : kHostStates) {
        SCOPED_TRACE(testing::Message() << std::hex << "mxcsr 0x" << s.mxcsr << " x87 0x" << s.x87);
        HostThread host(s);
        {
            HostEntryGuard guard;
            EXPECT_EQ(getMXCSR(), 0x9FFFu);
            EXPECT_EQ(getFPUControlState(), 0x037F);
            raiseFlags();
            setMXCSR(0x7F80); // a callee that leaves a mess behind
            setFPUControlState(0x0C7F);
        }
        EXPECT_EQ(getMXCSR(), s.mxcsr);
        EXPECT_EQ(getFPUControlState(), s.x87);
    }
}

TEST(FPControl, NestedScopesAndExceptionsRestoreEachLevel)
{
    for (HostState s : kHostStates) {
        SCOPED_TRACE(testing::Message() << std::hex << "mxcsr 0x" << s.mxcsr << " x87 0x" << s.x87);
        HostThread host(s);
        try {
            FPControl outer;
            EXPECT_EQ(outer.savedMXCSR(), s.mxcsr);
            EXPECT_EQ(outer.savedFPUControl(), s.x87);
            setMXCSR(0x1F80 | 0x8000); // outer work changes its state on purpose
            setFPUControlState(0x027F);
            try {
                FPControl inner;
                EXPECT_EQ(getMXCSR(), 0x9FFFu);
                raiseFlags();
                throw std::runtime_error("inner");
            } catch (const std::runtime_error&) {
                EXPECT_EQ(getMXCSR(), 0x9F80u);
                EXPECT_EQ(getFPUControlState(), 0x027F);
            }
            throw std::logic_error("outer");
        } catch (const std::logic_error&) {
            EXPECT_EQ(getMXCSR(), s.mxcsr);
            EXPECT_EQ(getFPUControlState(), s.x87);
        }
    }
}

// The x87 exception flags end cleared on both sides of the scope, as an unconditional
// FNCLEX + FLDCW would leave them, whether or not the control word had to change.
TEST(FPControl, X87ExceptionFlagsAreClearedLikeAnUnconditionalLoad)
{
    for (uint16_t hostControl : {uint16_t(0x037F), uint16_t(0x027F)}) {
        SCOPED_TRACE(testing::Message() << std::hex << "x87 0x" << hostControl);
        HostThread host({0x1F80, hostControl});
        raiseX87ZeroDivide();
        ASSERT_NE(x87Status() & 0x04, 0);
        {
            FPControl guard;
            EXPECT_EQ(x87Status() & kX87ClearedByFnclex, 0);
            raiseX87ZeroDivide();
        }
        EXPECT_EQ(x87Status() & kX87ClearedByFnclex, 0);
        EXPECT_EQ(getFPUControlState(), hostControl);
    }
}

TEST(FPControl, DenormalsReadAndBecomeZeroInsideOnly)
{
    HostThread host({0x1F80, 0x037F});
    volatile float denormal = 1e-40f;
    volatile float small = 1e-38f;
    ASSERT_NE(denormal * 2.0f, 0.0f);
    ASSERT_NE(small * 0.01f, 0.0f);
    {
        HostEntryGuard guard;
        EXPECT_EQ(denormal * 2.0f, 0.0f); // denormal operand reads as zero
        EXPECT_EQ(small * 0.01f, 0.0f); // denormal result is flushed
    }
    EXPECT_NE(denormal * 2.0f, 0.0f);
}

TEST(FPControl, RoundsToNearestWhateverTheHostChose)
{
    HostThread host({0x7F80, 0x0F7F}); // truncation in both units
    volatile float a = 1.0f, b = 3.0f;
    float truncated = a / b;
    HostEntryGuard guard;
    float nearest = a / b;
    EXPECT_EQ(nearest, 1.0f / 3.0f);
    EXPECT_LT(truncated, nearest);
}

TEST(Cpuid, IdentifiesOnceOnFirstGuard)
{
    {
        HostEntryGuard first;
    }
    EXPECT_TRUE(cpuidInitialized());
    EXPECT_EQ(cpuidIdentificationRuns(), 1);
    {
        HostEntryGuard second;
        initializeCpuid();
    }
    EXPECT_EQ(cpuidIdentificationRuns(), 1);

    const CpuInfo& info = cpuInfo();
    EXPECT_EQ(std::strlen(info.vendor), 12u);
    EXPECT_GT(std::strlen(info.brand), 0u);
    EXPECT_NE(info.brand[0], ' ');
    EXPECT_GE(info.maxStandardLeaf, 1u);
    EXPECT_GE(info.maxExtendedLeaf, 0x80000001u);
    // Every x86-64 processor has these.
    EXPECT_TRUE(info.features.x87 && info.features.sse && info.features.sse2);
    EXPECT_TRUE(info.features.fxsr && info.features.cmov && info.features.x86_64);
    EXPECT_FALSE(info.features.itanium);
    // What the compiler's own check says must agree with ours.
    __builtin_cpu_init();
    EXPECT_EQ(info.features.avx2, bool(__builtin_cpu_supports("avx2")));
    EXPECT_EQ(info.features.sse42, bool(__builtin_cpu_supports("sse4.2")));
    EXPECT_EQ(info.features.popcnt, bool(__builtin_cpu_supports("popcnt")));
    EXPECT_EQ(info.features.fma, bool(__builtin_cpu_supports("fma")));
}
