#pragma once
// Floating-point state for host entry points. Hosts call us with whatever MXCSR and x87
// control word their thread happens to have; every entry that builds an instance or may
// run signal processing puts both units into one fixed state for the call and gives the
// host its own state back on the way out, on every path (returns and exceptions alike).
#include "plugkit/core/cpuid.h"

#include <cstdint>
#include <xmmintrin.h>

namespace plugkit {

// MXCSR bits (SSE control and status register).
inline constexpr uint32_t kMxcsrExceptionFlags = 0x003F; // bits 0-5, sticky status
inline constexpr uint32_t kMxcsrDenormalsAreZero = 0x0040; // bit 6
inline constexpr uint32_t kMxcsrExceptionMasks = 0x1F80; // bits 7-12
inline constexpr uint32_t kMxcsrRoundingMask = 0x6000; // bits 13-14, 0 = nearest
inline constexpr uint32_t kMxcsrFlushToZero = 0x8000; // bit 15

// Denormals flushed and read as zero (a feedback tail decaying towards zero would
// otherwise run at denormal speed), round to nearest, nothing traps. The status flags
// are set too, so nothing the call raises is ever "new".
inline constexpr uint32_t kGuardedMxcsr =
    kMxcsrFlushToZero | kMxcsrDenormalsAreZero | kMxcsrExceptionMasks | kMxcsrExceptionFlags;
static_assert(kGuardedMxcsr == 0x9FFF);

// x87 control word: all six exceptions masked, 64-bit extended precision, round to nearest.
inline constexpr uint16_t kX87MaskAllExceptions = 0x003F;
inline constexpr uint16_t kX87ExtendedPrecision = 0x0300;
inline constexpr uint16_t kX87Reserved = 0x0040; // reads back as one on every processor
inline constexpr uint16_t kGuardedX87Control = kX87MaskAllExceptions | kX87ExtendedPrecision | kX87Reserved;
static_assert(kGuardedX87Control == 0x037F);

// x87 status word bits that FNCLEX clears: the six exception flags, stack fault, error
// summary and busy.
inline constexpr uint16_t kX87ClearedByFnclex = 0x80FF;

// The x87 control word (FSTCW).
uint16_t getFPUControlState();
// Clears pending x87 exceptions (FCLEX), then loads the control word (FLDCW), so a
// pending exception can never trap on the newly unmasked state.
void setFPUControlState(uint16_t controlWord);
// True when the x87 status word holds anything FNCLEX would clear.
bool x87StatusNeedsClearing();

uint32_t getMXCSR();
void setMXCSR(uint32_t value);

// [any thread] [no alloc, no lock] Saves MXCSR and the x87 control word when it is
// created and sets the fixed state; restores both when it goes out of scope. Scopes
// nest: an inner one saves the outer's fixed state and puts it back.
//
// The audio entries run this once per host block, so it does no more than it must: the x87
// unit, whose control word hosts hardly ever change and whose FNCLEX is slow, is only loaded
// when its control word differs or its status word holds something FNCLEX would clear, and
// MXCSR is not loaded on entry when it already holds the fixed state (a nested scope). What
// both units hold afterwards is the same as after unconditional loads.
class FPControl {
public:
    FPControl();
    ~FPControl();
    FPControl(const FPControl&) = delete;
    FPControl& operator=(const FPControl&) = delete;

    uint16_t savedFPUControl() const { return savedFPUControl_; }
    uint32_t savedMXCSR() const { return savedMXCSR_; }

private:
    uint16_t savedFPUControl_;
    uint32_t savedMXCSR_;
};

// The guard at the top of every guarded host entry: the floating-point scope first, then
// the once-per-process processor identification. Put one on the stack:
//     HostEntryGuard guard;
class HostEntryGuard {
public:
    HostEntryGuard();
    HostEntryGuard(const HostEntryGuard&) = delete;
    HostEntryGuard& operator=(const HostEntryGuard&) = delete;

private:
    FPControl fpControl_;
};

// Inline: these run at every audio entry.

inline uint16_t getFPUControlState()
{
    uint16_t controlWord;
    // The no-wait form: reading the control word must not trap on an exception the
    // host left pending.
    __asm__ volatile("fnstcw %0" : "=m"(controlWord));
    return controlWord;
}

inline void setFPUControlState(uint16_t controlWord)
{
    __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(controlWord));
}

inline bool x87StatusNeedsClearing()
{
    uint16_t status;
    __asm__ volatile("fnstsw %0" : "=a"(status));
    return (status & kX87ClearedByFnclex) != 0;
}

inline uint32_t getMXCSR()
{
    return _mm_getcsr();
}

inline void setMXCSR(uint32_t value)
{
    _mm_setcsr(value);
}

inline FPControl::FPControl() : savedFPUControl_(getFPUControlState()), savedMXCSR_(getMXCSR())
{
    if (savedMXCSR_ != kGuardedMxcsr)
        setMXCSR(kGuardedMxcsr);
    // With the control word already ours, FNCLEX + FLDCW would only clear the status word.
    if (savedFPUControl_ != kGuardedX87Control || x87StatusNeedsClearing())
        setFPUControlState(kGuardedX87Control);
}

inline FPControl::~FPControl()
{
    // Unconditional: on some processors reading MXCSR back costs more than loading it.
    setMXCSR(savedMXCSR_);
    if (getFPUControlState() != savedFPUControl_ || x87StatusNeedsClearing())
        setFPUControlState(savedFPUControl_);
}

inline HostEntryGuard::HostEntryGuard()
{
    initializeCpuid();
}

} // namespace plugkit
