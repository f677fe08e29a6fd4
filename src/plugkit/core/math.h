#pragma once
// Small pure helpers shared by parameters, widgets and the compositor. None clamps or
// checks its arguments; none allocates; any thread may call them.
#include <cstddef>

namespace plugkit {

// a*(1-t) + b*t in double precision, rounded to float at the end; t outside [0,1] extrapolates.
float lerp(float a, float b, double t);

// Maps value from [rangeMin, rangeMax] to [targetMin, targetMax] in single precision, unclamped.
float linmap(float value, float rangeMin, float rangeMax, float targetMin, float targetMax);

double convertDecibelToLinearGain(double dB);
double convertLinearGainToDecibel(double gain);

// value rounded up to a multiple of `multiple`, which must be a power of two.
constexpr size_t nextMultipleOf(size_t value, size_t multiple)
{
    return (value + multiple - 1) & ~(multiple - 1);
}

} // namespace plugkit
