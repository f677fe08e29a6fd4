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

// The slice kernel is the per-sample path with its state in registers: same output, same state,
// also across a delay that outgrows the buffer and across repeated identical settings.
TEST(ModDelay, SliceProcessingEqualsPerSampleProcessing)
{
    struct Setting {
        float maxDelay, rate, depth, mix, feedback;
        int offset, type;
    };
    const Setting settings[] = {
        { 20, 0.18f, 0.5f, 0.5f, 0.5f, 0, 0 },
        { 20, 4.7f, 1.0f, 0.9f, 0.8f, 3, 3 },
        { 20, 4.7f, 1.0f, 0.9f, 0.8f, 3, 3 }, // unchanged settings
        { 1500, 2.0f, 1.0f, 0.7f, 0.3f, 700, 0 }, // up to 2.2 s: the buffer grows mid-slice
        { 20, 1.0f, 0.0f, 1.0f, 0.0f, 0, 0 }, // delay 0
    };
    ModDelay<float> sliced, reference;
    for (ModDelay<float>* delay : { &sliced, &reference }) {
        delay->setSampleRate(8000);
    }
    unsigned seed = 5;
    for (int round = 0; round < 4; ++round) {
        for (const Setting& setting : settings) {
            float input[700], slicedOut[700], referenceOut[700];
            for (float& x : input) {
                seed = seed * 1664525u + 1013904223u;
                x = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
            }
            for (ModDelay<float>* delay : { &sliced, &reference }) {
                delay->setDelayRange(0, setting.maxDelay);
                delay->setParams(setting.rate, setting.depth, setting.mix, setting.feedback, setting.offset,
                    setting.type);
            }
            sliced.processBuffersWithGain(input, slicedOut, 700, 0.5f);
            for (int k = 0; k < 700; ++k)
                referenceOut[k] = reference.getNextSample(input[k]) * 0.5f;
            for (int k = 0; k < 700; ++k)
                ASSERT_EQ(slicedOut[k], referenceOut[k]) << "round " << round << " sample " << k;
            EXPECT_EQ(sliced.lfo().readIndex(), reference.lfo().readIndex());
            EXPECT_EQ(sliced.delay().writeIndex(), reference.delay().writeIndex());
            EXPECT_EQ(sliced.delay().readIndex(), reference.delay().readIndex());
            EXPECT_EQ(sliced.delay().bufferSize(), reference.delay().bufferSize());
            EXPECT_EQ(sliced.delay().delaySamples(), reference.delay().delaySamples());
        }
        if (round == 1) {
            sliced.setSampleRate(11025);
            reference.setSampleRate(11025);
        }
    }
    EXPECT_GT(sliced.delay().bufferSize(), 8001u);
}
