#include "plugkit/core/fpcontrol.h"

#include "plugkit/core/cpuid.h"

#include <xmmintrin.h>

namespace plugkit {

uint16_t getFPUControlState()
{
    uint16_t controlWord;
    // The no-wait form: reading the control word must not trap on an exception the
    // host left pending.
    __asm__ volatile("fnstcw %0" : "=m"(controlWord));
    return controlWord;
}

void setFPUControlState(uint16_t controlWord)
{
    __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(controlWord));
}

uint32_t getMXCSR() { return _mm_getcsr(); }

void setMXCSR(uint32_t value) { _mm_setcsr(value); }

FPControl::FPControl() : savedFPUControl_(getFPUControlState()), savedMXCSR_(getMXCSR())
{
    setMXCSR(kGuardedMxcsr);
    setFPUControlState(kGuardedX87Control);
}

FPControl::~FPControl()
{
    setMXCSR(savedMXCSR_);
    setFPUControlState(savedFPUControl_);
}

HostEntryGuard::HostEntryGuard() { initializeCpuid(); }

} // namespace plugkit
