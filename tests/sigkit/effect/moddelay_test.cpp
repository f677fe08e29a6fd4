/*
 * Checks ModDelay, a delay line swept by an LFO: how an LFO value maps to a delay time, the
 * zero-delay pass-through, the LFO type switch and what a new sample rate resets. The larger tests
 * feed a block kernel and a per-sample reference the same noise and the same settings. They then
 * demand bit-equal output and equal LFO and delay-line state afterwards. State carries over
 * between slices while settings and the sample rate change, so each comparison also covers what
 * earlier slices left behind.
 */
#include "sigkit/effect/moddelay.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

using sigkit::ModDelay;

TEST(ModDelay, DelayTimeFromTheLfoValue)
{
    ModDelay<float> delay;
    delay.setSampleRate(48000);
    delay.setDelayRange(0, 20);
    // Arguments are rate, depth, mix, feedback, offset and LFO type, in that order.
    delay.setParams(1, 1.0f, 0.5f, 0.5f, 5, 0);
    // With depth 1 the LFO's -1..1 spans the whole 0..20 range and the offset of 5 is added: -1
    // gives 5, 1 gives 25, and 0 gives 10 + 5 = 15.
    EXPECT_EQ(delay.calcDelayOffset(-1), 5.0f);
    EXPECT_EQ(delay.calcDelayOffset(1), 25.0f);
    EXPECT_EQ(delay.calcDelayOffset(0), 15.0f);
    // Depth 0 leaves only the offset, whatever the LFO value.
    delay.setParams(1, 0.0f, 0.5f, 0.5f, 3, 0);
    EXPECT_EQ(delay.calcDelayOffset(-1), 3.0f);
    EXPECT_EQ(delay.calcDelayOffset(1), 3.0f);
    // Never negative, and a NaN gives 0.
    delay.setDelayRange(0, 20);
    // Offset -30 at LFO 1 would give 20 - 30 = -10, which is clamped to 0.
    delay.setParams(1, 1.0f, 0.5f, 0.5f, -30, 0);
    EXPECT_EQ(delay.calcDelayOffset(1), 0.0f);
    EXPECT_EQ(delay.calcDelayOffset(std::nanf("")), 0.0f);
    // A non-zero minimum counts once.
    delay.setDelayRange(2, 20);
    // With range 2..20 and no offset, -1 maps to the minimum 2 and 1 maps to 20, not 22.
    delay.setParams(1, 1.0f, 0.5f, 0.5f, 0, 0);
    EXPECT_EQ(delay.calcDelayOffset(-1), 2.0f);
    EXPECT_EQ(delay.calcDelayOffset(1), 20.0f);
}

TEST(ModDelay, ZeroDelayOutputsTheInput)
{
    ModDelay<float> delay;
    delay.setSampleRate(48000);
    delay.setDelayRange(0, 20);
    // Depth 0 and offset 0 make the delay zero, so the output is exactly the input even with mix
    // 0.7 and feedback 0.9.
    delay.setParams(0.5f, 0, 0.7f, 0.9f, 0, 0);
    for (float x : {0.25f, -1.0f, 3.0f})
        EXPECT_EQ(delay.getNextSample(x), x);
}

TEST(ModDelay, LfoModeSwitchPicksSineOrTriangle)
{
    ModDelay<float> delay;
    delay.setSampleRate(48000);
    delay.setDelayRange(0, 20);
    // The last argument goes straight to the LFO's oscType, and a later call switches it back.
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
    // An impulse followed by 99 zeros; at 48 samples per echo and feedback 0.5, the line is still
    // ringing at the end.
    delay.getNextSample(1);
    for (int n = 1; n < 100; ++n)
        delay.getNextSample(0);
    const double phase = delay.lfo().readIndex();
    EXPECT_GT(phase, 0);

    delay.setSampleRate(44100);
    EXPECT_EQ(delay.lfo().readIndex(), phase);
    // Range and params are set again with mix 1, so the silence below must come from the cleared
    // line and not from a zeroed mix.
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
    // Fields follow setParams' order after maxDelay, which goes to setDelayRange; the repeated row
    // runs unchanged settings through both delays again.
    const Setting settings[] = {
        {20, 0.18f, 0.5f, 0.5f, 0.5f, 0, 0}, {20, 4.7f, 1.0f, 0.9f, 0.8f, 3, 3},
        {20, 4.7f, 1.0f, 0.9f, 0.8f, 3, 3}, // unchanged settings
        {1500, 2.0f, 1.0f, 0.7f, 0.3f, 700, 0}, // up to 2.2 s: the buffer grows mid-slice
        {20, 1.0f, 0.0f, 1.0f, 0.0f, 0, 0}, // delay 0
    };
    ModDelay<float> sliced, reference;
    for (ModDelay<float>* delay : {&sliced, &reference}) {
        // At 8000 Hz, 20 ms is 160 samples, while the 1500 ms row with offset 700 needs up to 2.2
        // s, which is 17600 samples.
        delay->setSampleRate(8000);
    }
    unsigned seed = 5;
    // Nothing is reset between rows or rounds, so every row starts where the previous one left
    // both delays.
    for (int round = 0; round < 4; ++round) {
        for (const Setting& setting : settings) {
            float input[700], slicedOut[700], referenceOut[700];
            for (float& x : input) {
                // A 32-bit linear congruential step; its top 24 bits over 2^23, minus 1, give
                // noise in [-1, 1).
                seed = seed * 1664525u + 1013904223u;
                x = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
            }
            for (ModDelay<float>* delay : {&sliced, &reference}) {
                delay->setDelayRange(0, setting.maxDelay);
                delay->setParams(
                    setting.rate, setting.depth, setting.mix, setting.feedback, setting.offset, setting.type);
            }
            // The kernel applies the gain of 0.5 itself; the reference multiplies each sample by
            // it afterwards.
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
        // After round 1 both switch to 11025 Hz, so rounds 2 and 3 run the same rows on lines
        // cleared by the new rate.
        if (round == 1) {
            sliced.setSampleRate(11025);
            reference.setSampleRate(11025);
        }
    }
    // A line that never grew has one slot more than its rate (11026 at 11025 Hz in the pair test),
    // so more than 8001 shows the buffer grew.
    EXPECT_GT(sliced.delay().bufferSize(), 8001u);
}

namespace {

void fillNoise(float* samples, int count, unsigned& seed)
{
    // This is the same generator as the slice test; the seed is passed by reference so successive
    // calls continue one sequence.
    for (int k = 0; k < count; ++k) {
        seed = seed * 1664525u + 1013904223u;
        samples[k] = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    }
}

// Besides the LFO phase and the delay line's indices, size and delay, this also compares the
// feedback and mix that each path left set.
void expectSameState(const ModDelay<float>& actual, const ModDelay<float>& expected, int channel)
{
    EXPECT_EQ(actual.lfo().readIndex(), expected.lfo().readIndex()) << "channel " << channel;
    EXPECT_EQ(actual.delay().writeIndex(), expected.delay().writeIndex()) << "channel " << channel;
    EXPECT_EQ(actual.delay().readIndex(), expected.delay().readIndex()) << "channel " << channel;
    EXPECT_EQ(actual.delay().bufferSize(), expected.delay().bufferSize()) << "channel " << channel;
    EXPECT_EQ(actual.delay().delaySamples(), expected.delay().delaySamples()) << "channel " << channel;
    EXPECT_EQ(actual.delay().getFeedbackAmount(), expected.delay().getFeedbackAmount()) << "channel " << channel;
    EXPECT_EQ(actual.delay().getMixAmount(), expected.delay().getMixAmount()) << "channel " << channel;
}

} // namespace

// Both channels side by side give, bit for bit, what each gives alone one sample at a time, and
// leave the same state: with different settings per channel, slices of every length around the
// kernel's runs, in place, and when only one of the delay lines outgrows its buffer mid-slice.
TEST(ModDelay, PairProcessingEqualsPerSampleProcessing)
{
    struct Channel {
        float maxDelay, rate, depth;
        int offset, type;
    };
    struct Setting {
        Channel channel[2];
        float mix, feedback;
        int frames;
        bool inPlace;
    };
    // Frame counts of 0, 1, 2, 3, 31, 33, 64, 512 and 700 cover empty, tiny and odd-sized slices;
    // 700 is the arrays' capacity.
    const Setting settings[] = {
        {{{20, 0.18f, 0.5f, 0, 0}, {20, 0.18f, 0.5f, 0, 0}}, 0.5f, 0.5f, 512, false},
        {{{20, 4.7f, 1.0f, 3, 3}, {20, 0.02f, 0.25f, 19, 0}}, 0.9f, 0.8f, 700, true},
        {{{20, 4.7f, 1.0f, 3, 3}, {20, 0.02f, 0.25f, 19, 0}}, 0.9f, 0.8f, 1, false},
        {{{20, 1.0f, 0.0f, 0, 0}, {20, 5.0f, 1.0f, 0, 3}}, 1.0f, 0.0f, 2, true}, // left: delay 0
        {{{20, 1.0f, 0.7f, 0, 0}, {20, 5.0f, 1.0f, 0, 3}}, 0.3f, 1.0f, 3, false},
        {{{20, 2.0f, 0.1f, 1, 3}, {20, 3.0f, 0.9f, 2, 0}}, 0.3f, 0.6f, 31, false},
        {{{20, 2.0f, 0.1f, 1, 3}, {20, 3.0f, 0.9f, 2, 0}}, 0.3f, 0.6f, 33, true},
        {{{20, 2.0f, 0.1f, 1, 3}, {20, 3.0f, 0.9f, 2, 0}}, 0.3f, 0.6f, 0, false},
        // Right: up to 2.2 s, so its buffer grows mid-slice while the left one does not.
        {{{20, 0.5f, 1.0f, 5, 0}, {1500, 2.0f, 1.0f, 700, 0}}, 0.7f, 0.3f, 700, false},
        {{{20, 0.5f, 1.0f, 5, 0}, {1500, 2.0f, 1.0f, 700, 0}}, 0.7f, 0.3f, 64, true},
    };
    ModDelay<float> pair[2], reference[2];
    for (ModDelay<float>* delay : {&pair[0], &pair[1], &reference[0], &reference[1]})
        delay->setSampleRate(8000);
    unsigned seed = 11;
    for (int round = 0; round < 3; ++round) {
        for (const Setting& setting : settings) {
            const int frames = setting.frames;
            float input[2][700], output[2][700], expected[2][700];
            // Channel 0's noise is drawn before channel 1's, and each reference runs its whole
            // slice sample by sample before the pair path runs.
            for (int c = 0; c < 2; ++c) {
                fillNoise(input[c], frames, seed);
                const Channel& ch = setting.channel[c];
                for (ModDelay<float>* delay : {&pair[c], &reference[c]}) {
                    delay->setDelayRange(0, ch.maxDelay);
                    delay->setParams(ch.rate, ch.depth, setting.mix, setting.feedback, ch.offset, ch.type);
                }
                for (int k = 0; k < frames; ++k)
                    expected[c][k] = reference[c].getNextSample(input[c][k]) * 0.5f;
            }
            // In place: output first holds the input and is then passed as both source and
            // destination.
            if (setting.inPlace) {
                std::copy(input[0], input[0] + frames, output[0]);
                std::copy(input[1], input[1] + frames, output[1]);
                ModDelay<float>::processPairWithGain(
                    pair[0], pair[1], output[0], output[1], output[0], output[1], frames, 0.5f);
            } else {
                ModDelay<float>::processPairWithGain(
                    pair[0], pair[1], input[0], input[1], output[0], output[1], frames, 0.5f);
            }
            for (int c = 0; c < 2; ++c) {
                for (int k = 0; k < frames; ++k)
                    ASSERT_EQ(output[c][k], expected[c][k])
                        << "round " << round << " frames " << frames << " channel " << c << " sample " << k;
                expectSameState(pair[c], reference[c], c);
            }
        }
        if (round == 0) {
            for (ModDelay<float>* delay : {&pair[0], &pair[1], &reference[0], &reference[1]})
                delay->setSampleRate(11025);
        }
    }
    // At 11025 Hz the 1500 ms row with offset 700 needs up to 2.2 s, about 24255 samples, so only
    // the right line grows; the left keeps rate + 1 slots.
    EXPECT_GT(pair[1].delay().bufferSize(), 11026u);
    EXPECT_EQ(pair[0].delay().bufferSize(), 11026u);
}

// When the left output is the right input, the right channel reads what the left one wrote,
// exactly as when the two run one after the other.
TEST(ModDelay, PairProcessingWithSharedBuffersKeepsTheChannelOrder)
{
    ModDelay<float> pair[2], reference[2];
    for (ModDelay<float>* delay : {&pair[0], &pair[1], &reference[0], &reference[1]}) {
        delay->setSampleRate(48000);
        delay->setDelayRange(0, 20);
        delay->setParams(0.18f, 0.5f, 0.5f, 0.5f, 0, 0);
    }
    unsigned seed = 3;
    // shared holds the left output in its first 256 samples and the right input from index 7; its
    // last 44 samples are never written by the left.
    float left[256], shared[300], expectedShared[300], right[256], expectedRight[256];
    fillNoise(left, 256, seed);
    fillNoise(shared, 300, seed);
    std::copy(shared, shared + 300, expectedShared);
    // Left writes over the right input a few samples before the place the right one reads.
    for (int k = 0; k < 256; ++k)
        expectedShared[k] = reference[0].getNextSample(left[k]) * 2;
    // Right sample k reads shared[k + 7], which holds the left's output for k below 249 and
    // untouched noise from k = 249 on (shared[256]).
    for (int k = 0; k < 256; ++k)
        expectedRight[k] = reference[1].getNextSample(expectedShared[k + 7]) * 2;
    // Run in lockstep, the right would read shared[k + 7] before the left writes it and would get
    // the old noise; the expectation demands the left's finished output instead.
    ModDelay<float>::processPairWithGain(pair[0], pair[1], left, shared + 7, shared, right, 256, 2);
    for (int k = 0; k < 256; ++k) {
        ASSERT_EQ(shared[k], expectedShared[k]) << k;
        ASSERT_EQ(right[k], expectedRight[k]) << k;
    }
}
