/*
 * Checks the two guards applied to values from the host: the sample-rate check and the clamp to
 * the normalized range, the clamp in both double and float form.
 */
#include "plugkit/client/host_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace plugkit;

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
} // namespace

TEST(HostValues, SampleRateRule)
{
    struct Case {
        double rate;
        bool accepted;
    };
    // The accepted range is 1000 to 1536000 inclusive; anything just outside it, non-positive or
    // non-finite is rejected.
    const Case cases[] = {
        {1000, true},
        {1536000, true},
        {44100, true},
        {999.999, false},
        {1536000.5, false},
        {0, false},
        {-48000, false},
        {kInf, false},
        {-kInf, false},
        {kNaN, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isAcceptableSampleRate(c.rate), c.accepted) << c.rate;
}

TEST(HostValues, NormalizedClampKeepsTheUnitRangeAndMapsNaNToZero)
{
    struct Case {
        double in, out;
    };
    // Values in [0, 1] pass unchanged, even a tiny 1e-300; the rest clamp to the nearest end, and
    // NaN becomes 0.
    const Case cases[] = {
        {0.25, 0.25},
        {0, 0},
        {1, 1},
        {1.5, 1},
        {-0.5, 0},
        {kInf, 1},
        {-kInf, 0},
        {kNaN, 0},
        {1e-300, 1e-300},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clampNormalized(c.in), c.out) << c.in;
        EXPECT_EQ(clampNormalized(static_cast<float>(c.in)), static_cast<float>(c.out)) << c.in;
    }
    // Negative zero passes unchanged, as the adapters have always handed it on.
    EXPECT_TRUE(std::signbit(clampNormalized(-0.0)));
    EXPECT_TRUE(std::signbit(clampNormalized(-0.0f)));
}
