/*
 * Lerp, range mapping and decibel conversion through exp and log with precomputed factors.
 */
#include "plugkit/core/math.h"

#include <cmath>

namespace plugkit {

float lerp(float a, float b, double t)
{
    return static_cast<float>(static_cast<double>(a) * (1.0 - t) + static_cast<double>(b) * t);
}

float linmap(float value, float rangeMin, float rangeMax, float targetMin, float targetMax)
{
    return ((targetMax - targetMin) * (value - rangeMin)) / (rangeMax - rangeMin) + targetMin;
}

double convertDecibelToLinearGain(double dB)
{
    // Example: 20 dB gives exp(2.302585) = 10.
    return std::exp(dB * 0.11512925464970228); // ln(10) / 20
}

double convertLinearGainToDecibel(double gain)
{
    // Zero gain gives negative infinity, negative gain NaN.
    return std::log(gain) * 8.685889638065037; // 20 / ln(10)
}

} // namespace plugkit
