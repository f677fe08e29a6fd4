#include "sigkit/osc/wtoscillator.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

using sigkit::WTOscillator;

namespace {

float step(WTOscillator<float>& osc)
{
    float first, second;
    osc.doOscillate(&first, &second);
    EXPECT_EQ(first, second);
    return first;
}

} // namespace

TEST(WTOscillator, TablesOfEveryShape)
{
    WTOscillator<float> osc;
    // The sine exists from construction.
    EXPECT_FLOAT_EQ(osc.table()[256], static_cast<float>(std::sin(256 * 6.2831853 / 1024)));
    EXPECT_EQ(osc.table()[0], 0.0f);

    osc.setSampleRate(48000);
    osc.setParams(1, 3, true);
    EXPECT_EQ(osc.table()[256], 1.0f);
    EXPECT_EQ(osc.table()[768], -1.0f);
    EXPECT_EQ(osc.table()[128], 0.5f);
    EXPECT_EQ(osc.table()[0], 0.0f);

    osc.setTableModeBandLimited();
    EXPECT_NEAR(osc.table()[256], 1.1715, 1e-4);
    EXPECT_NEAR(osc.table()[768], -1.1715, 1e-4);

    osc.setParams(1, 1, true);
    EXPECT_EQ(osc.table()[511], 1.0f);
    EXPECT_EQ(osc.table()[512], -1.0f);
    osc.setTableModeBandLimited();
    float peak = 0;
    for (int i = 0; i < 1024; ++i)
        peak = std::max(peak, std::abs(osc.table()[i]));
    EXPECT_NEAR(peak, 0.933, 1e-3);

    osc.setParams(1, 2, true);
    EXPECT_EQ(osc.table()[256], 0.5f);
    EXPECT_EQ(osc.table()[512], 1.0f / 512 - 1);
    osc.setTableModeBandLimited();
    peak = 0;
    for (int i = 0; i < 1024; ++i)
        peak = std::max(peak, std::abs(osc.table()[i]));
    EXPECT_NEAR(peak, 1.622, 1e-3);

    for (int other : {-1, 7}) {
        osc.setParams(1, other, true);
        for (int i = 0; i < 1024; i += 97)
            EXPECT_EQ(osc.table()[i], static_cast<float>(std::sin(i * 6.2831853 / 1024))) << other << " " << i;
    }
}

TEST(WTOscillator, IncrementWrapAndSwitch)
{
    WTOscillator<float> osc;
    osc.setSampleRate(44100);
    osc.setFrequency(1);
    EXPECT_NEAR(osc.increment(), 1024.0 / 44100, 1e-12);

    // A quarter of the sample rate lands exactly on 1024 after four steps: back to entry 0.
    osc.setParams(11025, 3, true);
    const float expected[] = {0, 1, 0, -1, 0};
    for (float value : expected)
        EXPECT_EQ(step(osc), value);
    EXPECT_EQ(osc.readIndex(), 256.0);

    // Off: zeros, phase kept; on: resumes where it stopped.
    osc.off();
    EXPECT_EQ(step(osc), 0.0f);
    EXPECT_EQ(osc.readIndex(), 256.0);
    osc.on();
    EXPECT_EQ(osc.getNextSample(123), 1.0f);

    // Changing the shape keeps the running phase.
    const double phase = osc.readIndex();
    osc.setParams(11025, 0, true);
    EXPECT_EQ(osc.readIndex(), phase);
    EXPECT_EQ(osc.oscType(), 0);
}

TEST(WTOscillator, NeighbourOfTheLastEntryIsTheFirst)
{
    // The square (type 1) ends at -1 and starts at +1: a neighbour left from an earlier table
    // would show. Each type is built over the one before it.
    for (int type : {3, 1, 0, 1}) {
        WTOscillator<float> osc;
        osc.setSampleRate(1024);
        osc.setParams(1023.5f, 3, true);
        osc.setParams(1023.5f, type, true); // second step reads at 1023.5
        step(osc);
        const float value = step(osc);
        EXPECT_FLOAT_EQ(value, (osc.table()[1023] + osc.table()[0]) / 2) << type;
    }
}

// The LFO's period matches its rate within 0.01 % at every usual sample rate, slow rates included.
TEST(WTOscillator, PeriodMatchesTheRate)
{
    for (float sampleRate : {44100.0f, 48000.0f, 88200.0f, 96000.0f, 176400.0f, 192000.0f}) {
        for (float rate : {0.02f, 0.18f, 5.0f}) {
            WTOscillator<float> osc;
            osc.setSampleRate(sampleRate);
            osc.setParams(rate, 0, true);
            // Time between the first two upward zero crossings after the start, interpolated.
            const double expected = sampleRate / static_cast<double>(rate);
            const long limit = static_cast<long>(expected * 2.5);
            float previous = step(osc);
            double crossings[2];
            int found = 0;
            for (long n = 1; n < limit && found < 2; ++n) {
                const float value = step(osc);
                if (previous < 0 && value >= 0)
                    crossings[found++] = static_cast<double>(n - 1) + previous / (previous - value);
                previous = value;
            }
            ASSERT_EQ(found, 2) << sampleRate << " " << rate;
            const double period = crossings[1] - crossings[0];
            EXPECT_NEAR(period / expected, 1.0, 1e-4) << sampleRate << " Hz, rate " << rate;
        }
    }
}

TEST(WTOscillator, DiagnosticText)
{
    WTOscillator<float> osc;
    osc.setSampleRate(1024);
    osc.setFrequency(1);
    char text[64];
    osc.toString(text, sizeof text);
    EXPECT_EQ(std::string(text), "Inc Val:  1 RIndex: 0 TableVal: 0");
}
