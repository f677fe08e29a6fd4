#pragma once
// The rules for values a host hands the plug-in, kept in one place so that every format
// adapter and the product check them alike, once, where they enter.
namespace plugkit {

inline constexpr double kMinSampleRate = 1000;
inline constexpr double kMaxSampleRate = 1536000;

// [pure] True for a rate the plug-in runs at: finite, 1 000 to 1 536 000 Hz. Whoever is
// handed another rate keeps the previous one.
constexpr bool isAcceptableSampleRate(double rate)
{
    // NaN fails both comparisons and the infinities fail one, so finiteness needs no own test.
    return rate >= kMinSampleRate && rate <= kMaxSampleRate;
}

// [pure] A host's normalized value held to [0, 1]; NaN gives 0.
constexpr double clampNormalized(double value)
{
    if (!(value >= 0.0))
        return 0.0;
    return value > 1.0 ? 1.0 : value;
}

constexpr float clampNormalized(float value)
{
    if (!(value >= 0.0f))
        return 0.0f;
    return value > 1.0f ? 1.0f : value;
}

} // namespace plugkit
