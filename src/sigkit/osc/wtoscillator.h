#pragma once
// Single-cycle wavetable oscillator, used as the LFO of the modulated delay.
#include "sigkit/effect/effect.h"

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
    ~WTOscillator() override;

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

private:
    // The modulated delay runs a slice with this object's state held in registers.
    template <typename> friend class ModDelay;

    void rebuildTableIfNeeded();

    float* table_ = nullptr;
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
inline void WTOscillator<Sample>::doOscillate(Sample* output, Sample* secondOutput)
{
    if (!isOn_) {
        *output = 0;
        *secondOutput = 0;
        return;
    }
    const int i0 = static_cast<int>(readIndex_);
    const int i1 = i0 + 1 > kTableSize - 1 ? 0 : i0 + 1;
    const float frac = static_cast<float>(readIndex_ - i0);
    const int j0 = static_cast<int>(secondReadIndex_);
    const int j1 = j0 + 1 > kTableSize - 1 ? 0 : j0 + 1;

    readIndex_ += increment_;
    if (readIndex_ >= kTableSize)
        readIndex_ -= kTableSize;
    secondReadIndex_ += increment_;
    if (secondReadIndex_ >= kTableSize)
        secondReadIndex_ -= kTableSize;

    *output = table_[i0] + (table_[i1] - table_[i0]) * frac;
    *secondOutput = table_[j0] + (table_[j1] - table_[j0]) * frac;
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
    tableType_ = canonical;
    tableNormalMode_ = normalTableMode_;
}

extern template class WTOscillator<float>;

} // namespace sigkit
