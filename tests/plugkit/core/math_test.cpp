/*
 * Checks the scalar helpers at their edges: interpolation outside the 0 to 1 range, rounding up to
 * a multiple, and decibel conversions.
 */
#include "plugkit/core/math.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace plugkit;

TEST(ScalarMath, LerpAndLinmapExtrapolate)
{
    EXPECT_FLOAT_EQ(lerp(0, 10, 0.25), 2.5f);
    EXPECT_FLOAT_EQ(lerp(0, 10, 1.5), 15.0f);
    EXPECT_FLOAT_EQ(linmap(5, 0, 10, 100, 200), 150.0f);
    EXPECT_FLOAT_EQ(linmap(15, 0, 10, 100, 200), 250.0f);
    // Equal input bounds divide by zero, so the result is not finite.
    EXPECT_FALSE(std::isfinite(linmap(1, 2, 2, 0, 1)));
}

TEST(ScalarMath, NextMultipleOf)
{
    EXPECT_EQ(nextMultipleOf(17, 16), 32u);
    EXPECT_EQ(nextMultipleOf(32, 16), 32u);
    // Zero is already a multiple of 64, so it is not rounded up.
    EXPECT_EQ(nextMultipleOf(0, 64), 0u);
    EXPECT_EQ(nextMultipleOf(1, 1), 1u);
}

TEST(ScalarMath, DecibelRoundTrip)
{
    EXPECT_DOUBLE_EQ(convertDecibelToLinearGain(0), 1.0);
    EXPECT_NEAR(convertDecibelToLinearGain(-6), 0.5012, 1e-4);
    for (double dB : {-120.0, -6.0, 0.0, 3.5, 24.0})
        EXPECT_NEAR(convertLinearGainToDecibel(convertDecibelToLinearGain(dB)), dB, 1e-12);
    // Zero gain maps to minus infinity, and a negative gain has no logarithm, giving NaN.
    EXPECT_EQ(convertLinearGainToDecibel(0), -INFINITY);
    EXPECT_TRUE(std::isnan(convertLinearGainToDecibel(-1)));
}
