#pragma once
// Single-cycle wavetable oscillator, used as the LFO of the modulated delay.
#include "sigkit/effect/effect.h"
#include "sigkit/effect/lanes.h"

#include <cstddef>
#include <limits>

namespace sigkit {

template <typename Sample>
class ModDelay;

// Builds one period of a waveform into table[0..kTableSize). type: 0 sine, 1 square, 2 saw,
// 3 triangle, anything else the sine; normalMode picks the naive shape, otherwise a short
// Fourier series (not rescaled).
void buildWaveTable(float* table, int type, bool normalMode);

// Shortest general text of a float, for diagnostics; always terminated when size > 0.
void formatShortest(char* buffer, size_t size, double value);

template <typename Sample>
class WTOscillator final : public AudioEffect<Sample> {
public:
    static constexpr int kTableSize = 1024;

    // The table holds the sine from construction on.
    WTOscillator();

    // [audio thread] Ignores the input; returns the first output of one step.
    Sample getNextSample(Sample input) override;
    // Does nothing: the phase continues across resets and sample-rate changes.
    void reset() override { }

    // [audio thread] [no alloc, no lock] One step: interpolated table reads at both positions,
    // then both positions advance by the increment.
    virtual void doOscillate(Sample* output, Sample* secondOutput);
    // [audio thread] Rebuilds the table only when the waveform or table mode really changes,
    // so calling it once per slice costs a few comparisons.
    virtual void setParams(float frequency, int type, bool normalTableMode);
    virtual void setOscType(int type);
    // The sample rate must be set first; frequency must lie in [0, sample rate).
    virtual void setFrequency(float frequency);
    virtual void setTableModeNormal();
    virtual void setTableModeBandLimited();
    virtual void on() { isOn_ = true; }
    virtual void off() { isOn_ = false; }
    // "Inc Val:  <increment> RIndex: <position> TableVal: <entry>"; diagnostics only.
    void toString(char* buffer, size_t size) const;

    double readIndex() const { return readIndex_; }
    double increment() const { return increment_; }
    const float* table() const { return table_; }
    int oscType() const { return oscType_; }
    bool isOn() const { return isOn_; }

    // The rules of one step, for one oscillator in scalars or for several side by side in
    // lanes (see lanes.h); doOscillate and the modulated delay's slice kernel both use them.
    //
    // The value at a table position: the entry below it and the next one, interpolated
    // linearly by the fraction.
    template <typename Table, typename Double>
    static auto readTable(Table table, Double position);
    template <typename Table, typename Index, typename Float>
    static Float interpolate(Table table, Index entry, Float fraction);
    // The position one increment later, reduced once by the table length when it reaches it.
    template <typename Double>
    static Double advance(Double position, Double increment);

    // [audio thread] [no alloc, no lock] Slice kernels keep the phase in registers: both read
    // positions advance together, so one phase stands for both.
    void setPhase(double position)
    {
        readIndex_ = position;
        secondReadIndex_ = position;
    }

private:
    void rebuildTableIfNeeded();

    // One period, and after it a copy of entry 0: the neighbour of the last entry is the first.
    float table_[kTableSize + 1];
    // Phase and increment in double: a float position drifts by up to 8 % of the rate at
    // 96 kHz, where an LFO increment is a few thousandths of a table entry.
    double readIndex_ = 0;
    double secondReadIndex_ = 0;
    double increment_ = 0;
    // The frequency and sample rate that increment_ was computed from (NaN: never).
    float incrementFrequency_ = std::numeric_limits<float>::quiet_NaN();
    float incrementSampleRate_ = std::numeric_limits<float>::quiet_NaN();
    Sample lastOutput_ = 0;
    Sample lastSecondOutput_ = 0;
    bool isOn_ = true;
    bool normalTableMode_ = false;
    int oscType_ = 0;
    // What the table currently holds (canonical type, mode); -1 forces a build.
    int tableType_ = -1;
    bool tableNormalMode_ = false;
};

template <typename Sample>
template <typename Table, typename Index, typename Float>
inline Float WTOscillator<Sample>::interpolate(Table table, Index entry, Float fraction)
{
    Float below;
    Float above;
    loadPairAt(table, entry, below, above);
    return below + (above - below) * fraction;
}

template <typename Sample>
template <typename Table, typename Double>
inline auto WTOscillator<Sample>::readTable(Table table, Double position)
{
    const auto entry = truncToIndex(position);
    return interpolate(table, entry, toFloat(position - toDouble(entry)));
}

template <typename Sample>
template <typename Double>
inline Double WTOscillator<Sample>::advance(Double position, Double increment)
{
    const Double next = position + increment;
    // Taking 0 away changes no position (not even -0), so the wrap needs no second choice.
    return next - select(next >= Double(kTableSize), Double(kTableSize), Double(0));
}

template <typename Sample>
inline void WTOscillator<Sample>::doOscillate(Sample* output, Sample* secondOutput)
{
    if (!isOn_) {
        *output = 0;
        *secondOutput = 0;
        return;
    }
    const int64_t entry = truncToIndex(readIndex_);
    const float fraction = toFloat(readIndex_ - toDouble(entry));
    const int64_t secondEntry = truncToIndex(secondReadIndex_);
    readIndex_ = advance(readIndex_, increment_);
    secondReadIndex_ = advance(secondReadIndex_, increment_);
    // The second output takes the first one's fraction.
    *output = interpolate(static_cast<const float*>(table_), entry, fraction);
    *secondOutput = interpolate(static_cast<const float*>(table_), secondEntry, fraction);
}

template <typename Sample>
inline Sample WTOscillator<Sample>::getNextSample(Sample)
{
    lastOutput_ = 0;
    lastSecondOutput_ = 0;
    doOscillate(&lastOutput_, &lastSecondOutput_);
    return lastOutput_;
}

template <typename Sample>
inline void WTOscillator<Sample>::setFrequency(float frequency)
{
    // Called once per slice with mostly the same values: skip the division when nothing changed.
    if (frequency == incrementFrequency_ && this->sampleRate_ == incrementSampleRate_)
        return;
    incrementFrequency_ = frequency;
    incrementSampleRate_ = this->sampleRate_;
    increment_ = static_cast<double>(frequency) * kTableSize / static_cast<double>(this->sampleRate_);
}

template <typename Sample>
inline void WTOscillator<Sample>::setParams(float frequency, int type, bool normalTableMode)
{
    setFrequency(frequency);
    normalTableMode_ = normalTableMode;
    setOscType(type);
}

template <typename Sample>
inline void WTOscillator<Sample>::setOscType(int type)
{
    oscType_ = type;
    rebuildTableIfNeeded();
}

template <typename Sample>
inline void WTOscillator<Sample>::rebuildTableIfNeeded()
{
    const int canonical = oscType_ >= 1 && oscType_ <= 3 ? oscType_ : 0;
    // The sine is the same in both table modes.
    if (canonical == tableType_ && (canonical == 0 || normalTableMode_ == tableNormalMode_))
        return;
    buildWaveTable(table_, canonical, normalTableMode_);
    table_[kTableSize] = table_[0];
    tableType_ = canonical;
    tableNormalMode_ = normalTableMode_;
}

extern template class WTOscillator<float>;

} // namespace sigkit
