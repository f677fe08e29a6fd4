#include "sigkit/effect/moddelay.h"

#include <cmath>
#include <gtest/gtest.h>

using sigkit::ModDelay;

TEST(ModDelay, DelayTimeFromTheLfoValue)
{
    ModDelay<float> delay;
    delay.setSampleRate(48000);
    delay.setDelayRange(0, 20);
    delay.setParams(1, 1.0f, 0.5f, 0.5f, 5, 0);
    EXPECT_EQ(delay.calcDelayOffset(-1), 5.0f);
    EXPECT_EQ(delay.calcDelayOffset(1), 25.0f);
    EXPECT_EQ(delay.calcDelayOffset(0), 15.0f);
    delay.setParams(1, 0.0f, 0.5f, 0.5f, 3, 0);
    EXPECT_EQ(delay.calcDelayOffset(-1), 3.0f);
    EXPECT_EQ(delay.calcDelayOffset(1), 3.0f);
    // Never negative, and a NaN gives 0.
    delay.setDelayRange(0, 20);
    delay.setParams(1, 1.0f, 0.5f, 0.5f, -30, 0);
    EXPECT_EQ(delay.calcDelayOffset(1), 0.0f);
    EXPECT_EQ(delay.calcDelayOffset(std::nanf("")), 0.0f);
    // A non-zero minimum counts once.
    delay.setDelayRange(2, 20);
    delay.setParams(1, 1.0f, 0.5f, 0.5f, 0, 0);
    EXPECT_EQ(delay.calcDelayOffset(-1), 2.0f);
    EXPECT_EQ(delay.calcDelayOffset(1), 20.0f);
}

TEST(ModDelay, ZeroDelayOutputsTheInput)
{
    ModDelay<float> delay;
    delay.setSampleRate(48000);
    delay.setDelayRange(0, 20);
    delay.setParams(0.5f, 0, 0.7f, 0.9f, 0, 0);
    for (float x : { 0.25f, -1.0f, 3.0f })
        EXPECT_EQ(delay.getNextSample(x), x);
}

TEST(ModDelay, LfoModeSwitchPicksSineOrTriangle)
{
    ModDelay<float> delay;
    delay.setSampleRate(48000);
    delay.setDelayRange(0, 20);
    delay.setParams(1, 0.5f, 0.5f, 0.5f, 0, 3);
    EXPECT_EQ(delay.lfo().oscType(), 3);
    EXPECT_EQ(delay.lfo().table()[256], 1.0f);
    delay.setParams(1, 0.5f, 0.5f, 0.5f, 0, 0);
    EXPECT_EQ(delay.lfo().oscType(), 0);
}

TEST(ModDelay, NewSampleRateSilencesTheEchoButKeepsTheSweep)
{
    ModDelay<float> delay;
    delay.setSampleRate(48000);
    delay.setDelayRange(0, 20);
    delay.setParams(2, 0, 1, 0.5f, 1, 0); // constant 1 ms = 48 samples
    delay.getNextSample(1);
    for (int n = 1; n < 100; ++n)
        delay.getNextSample(0);
    const double phase = delay.lfo().readIndex();
    EXPECT_GT(phase, 0);

    delay.setSampleRate(44100);
    EXPECT_EQ(delay.lfo().readIndex(), phase);
    delay.setDelayRange(0, 20);
    delay.setParams(2, 0, 1, 0.5f, 1, 0);
    for (int n = 0; n < 200; ++n)
        ASSERT_EQ(delay.getNextSample(0), 0.0f) << n;
}
