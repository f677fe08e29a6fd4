#include "sigkit/effect/digitaldelay.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

using sigkit::DigitalDelay;

namespace {

// A delay line at 1000 Hz: one sample per millisecond.
struct Line {
    Line(float feedback = 0, float mix = 1)
    {
        delay.setSampleRate(1000);
        delay.setParams(0, feedback, mix);
    }
    float next(float x, float delayMs)
    {
        delay.setParams(delayMs, delay.getFeedbackAmount(), delay.getMixAmount());
        return delay.getNextSample(x);
    }
    DigitalDelay<float> delay;
};

} // namespace

TEST(DigitalDelay, ZeroDelayPassesTheInput)
{
    for (float mix : {0.0f, 0.3f, 1.0f}) {
        Line line(0.5f, mix);
        EXPECT_EQ(line.next(0.8f, 0), 0.8f) << mix;
        // The buffer still received f * feedback + x = 0.8 * 0.5 + 0.8.
        EXPECT_FLOAT_EQ(line.next(0, 1), mix * 1.2f) << mix;
    }
}

TEST(DigitalDelay, FractionalDelays)
{
    Line line;
    line.next(1, 2);
    line.next(2, 2);
    line.next(3, 2);
    // Below one sample the read slot is the one about to be written: between input and previous.
    EXPECT_FLOAT_EQ(line.next(5, 0.25f), 5 - 0.25f * 2);
    // 1.5 samples: halfway between the samples written one and two steps ago.
    EXPECT_FLOAT_EQ(line.next(9, 1.5f), 4);
}

TEST(DigitalDelay, ReadIndexZeroTakesItsNeighbourFromTheLastSlot)
{
    Line line;
    const uint64_t size = line.delay.bufferSize();
    ASSERT_EQ(size, 1001u);
    for (uint64_t n = 0; n < size; ++n)
        line.next(static_cast<float>(n), 0);
    ASSERT_EQ(line.delay.writeIndex(), 0u);
    // Delay of exactly one whole buffer: reads slot 0, whose older neighbour is slot size - 1.
    EXPECT_EQ(line.next(0, static_cast<float>(size)), 0.0f);
    line.delay.setDelay(1.5f);
    ASSERT_EQ(line.delay.readIndex(), 0u);
    EXPECT_FLOAT_EQ(line.delay.getNextSample(0), (0.0f + 1000.0f) / 2);
}

TEST(DigitalDelay, LongerThanTheBufferGrowsAndClears)
{
    Line line;
    line.next(1, 3);
    line.next(1, 3);
    line.delay.setDelay(2000.5f);
    EXPECT_EQ(line.delay.bufferSize(), 2001u);
    EXPECT_EQ(line.next(0, 2), 0.0f); // the echo is gone
    EXPECT_LT(line.delay.readIndex(), line.delay.bufferSize());
}

TEST(DigitalDelay, ExternalFeedback)
{
    Line line(0.5f, 1);
    line.delay.setUseExternalFeedback(true);
    line.delay.setCurrentFeedbackInput(2);
    line.next(1, 1); // buffer gets 2 * 0.5 + 1 regardless of the delayed signal
    EXPECT_FLOAT_EQ(line.next(0, 1), 2);
    EXPECT_FLOAT_EQ(line.delay.getCurrentFeedbackOutput(), 0.5f * 1); // slot 1: 2 * 0.5 + 0
}

TEST(DigitalDelay, NewSampleRateClearsAndZeroesFeedbackAndMix)
{
    Line line(0.5f, 0.5f);
    line.next(1, 1);
    line.delay.setSampleRate(500);
    EXPECT_EQ(line.delay.getFeedbackAmount(), 0.0f);
    EXPECT_EQ(line.delay.getMixAmount(), 0.0f);
    EXPECT_EQ(line.delay.bufferSize(), 501u);
    line.delay.setParams(2, 0.5f, 1);
    EXPECT_EQ(line.delay.getNextSample(0), 0.0f);
}

TEST(DigitalDelay, BadDelaysCountAsZero)
{
    for (float bad : {std::nanf(""), -3.0f, -INFINITY}) {
        Line line;
        line.next(1, 1);
        EXPECT_EQ(line.next(7, bad), 7.0f) << bad;
        EXPECT_EQ(line.delay.delaySamples(), 0.0f);
        EXPECT_LT(line.delay.readIndex(), line.delay.bufferSize());
    }
}

TEST(DigitalDelay, ShrinkingTheBufferBringsIndicesInside)
{
    Line line;
    for (int n = 0; n < 900; ++n)
        line.next(1, 800);
    line.delay.setSampleRate(100); // 101 samples; the delay of 800 samples is still set
    EXPECT_LT(line.delay.writeIndex(), line.delay.bufferSize());
    EXPECT_LT(line.delay.readIndex(), line.delay.bufferSize());
    line.delay.getNextSample(1);
    line.delay.setDelay(5);
    EXPECT_LT(line.delay.readIndex(), line.delay.bufferSize());
}

TEST(DigitalDelay, DiagnosticText)
{
    Line line;
    line.next(0, 2.5f);
    char text[80];
    line.delay.toString(text, sizeof text);
    EXPECT_EQ(std::string(text), "Rindex 1000 Windex 1 Size 1001 Delay 2.5");
}
