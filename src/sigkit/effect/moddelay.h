#pragma once
// Per-channel modulated delay: a delay line whose delay time a wavetable LFO sweeps.
#include "plugkit/core/alloc.h"
#include "sigkit/effect/digitaldelay.h"
#include "sigkit/effect/effect.h"
#include "sigkit/osc/wtoscillator.h"

namespace sigkit {

template <typename Sample>
class ModDelay final : public AudioEffect<Sample> {
public:
    // Owns its oscillator (sine, phase 0) and its delay line (no buffer until setSampleRate).
    ModDelay();
    ~ModDelay() override;

    // [audio thread] [no alloc, no lock] One LFO step, a new delay time, one delay-line step.
    // setSampleRate, setDelayRange and setParams must have run before.
    Sample getNextSample(Sample x) override;
    // [audio thread] [no alloc, no lock] output[i] = getNextSample(input[i]) for a whole slice,
    // bit for bit, with the LFO and delay-line state kept in registers. output may be input.
    void processBuffers(const Sample* input, Sample* output, int frames) override
    {
        processBuffersWithGain(input, output, frames, 1);
    }
    // The same, each output sample then multiplied by gain.
    void processBuffersWithGain(const Sample* input, Sample* output, int frames, Sample gain);
    // Clears the delay line; the LFO keeps its phase.
    void reset() override;
    // [audio thread, reset only] Allocates the delay buffer; keeps the LFO phase, clears the echo.
    void setSampleRate(float rate) override;

    // Delay in ms for an LFO value v in [-1, 1]; never negative, and a NaN gives 0.
    virtual float calcDelayOffset(float lfoValue);
    // The swept range, in milliseconds.
    virtual void setDelayRange(float minDelay, float maxDelay);
    // [audio thread] [no alloc, no lock] Once per slice. lfoType 0 sine, 3 triangle; offset in ms.
    virtual void setParams(float rate, float depth, float mix, float feedback, int offset, int lfoType);

    const WTOscillator<Sample>& lfo() const { return *lfo_; }
    const DigitalDelay<Sample>& delay() const { return *delay_; }

private:
    float rate_ = 0;
    float depth_ = 0;
    float mix_ = 0;
    float feedback_ = 0;
    float offset_ = 0;
    float maxDelay_ = 0;
    float minDelay_ = 0;
    WTOscillator<Sample>* lfo_ = nullptr;
    DigitalDelay<Sample>* delay_ = nullptr;
    int lfoType_ = 0;
    bool configured_ = false; // false until setParams, and after every sample-rate change
};

template <typename Sample>
inline float ModDelay<Sample>::calcDelayOffset(float lfoValue)
{
    const float s = (lfoValue + 1) * 0.5f;
    // The minimum enters once: the sweep already starts at minDelay.
    const float d = (maxDelay_ - minDelay_) * s * depth_ + minDelay_ + offset_;
    return d >= 0 ? d : 0;
}

template <typename Sample>
inline Sample ModDelay<Sample>::getNextSample(Sample x)
{
    Sample value;
    Sample unused;
    lfo_->doOscillate(&value, &unused);
    const float d = calcDelayOffset(value);
    delay_->setParams(d, feedback_, mix_);
    return delay_->getNextSample(x);
}

template <typename Sample>
inline void ModDelay<Sample>::setParams(float rate, float depth, float mix, float feedback, int offset, int lfoType)
{
    // The same settings again change nothing: the oscillator and the delay line hold them
    // already, and the delay time is set anew before every sample. At small host blocks this
    // is most of the per-slice cost.
    if (configured_ && rate == rate_ && depth == depth_ && mix == mix_ && feedback == feedback_
        && static_cast<float>(offset) == offset_ && lfoType == lfoType_)
        return;
    configured_ = true;
    lfoType_ = lfoType;
    depth_ = depth;
    mix_ = mix;
    feedback_ = feedback;
    offset_ = static_cast<float>(offset);
    rate_ = rate;
    lfo_->setParams(rate, lfoType, true);
    delay_->setParams(0, feedback, mix);
}

template <typename Sample>
void ModDelay<Sample>::processBuffersWithGain(const Sample* input, Sample* output, int frames, Sample gain)
{
    WTOscillator<Sample>& lfo = *lfo_;
    DigitalDelay<Sample>& line = *delay_;
    // A stopped LFO or an external feedback input take the per-sample path; the kernel below
    // covers the running LFO with the delay line's own feedback.
    if (!lfo.isOn_ || line.useExternalFeedback_) {
        for (int k = 0; k < frames; ++k)
            output[k] = getNextSample(input[k]) * gain;
        return;
    }
    constexpr int kTableSize = WTOscillator<Sample>::kTableSize;
    const float* table = lfo.table_;
    const double increment = lfo.increment_;
    double position = lfo.readIndex_;
    const float range = maxDelay_ - minDelay_;
    const float depth = depth_;
    const float minDelay = minDelay_;
    const float offset = offset_;
    const float samplesPerMs = line.samplesPerMs_;
    const float feedback = feedback_;
    const float mix = mix_;
    const double dry = 1.0 - static_cast<double>(mix);
    Sample* buffer = line.buffer_;
    uint64_t size = line.bufferSize_;
    // Sizes and delays stay far below 2^63, where the signed conversions are exact and cheaper.
    float sizeAsFloat = static_cast<float>(static_cast<int64_t>(size));
    uint64_t writeIndex = line.writeIndex_;
    uint64_t readIndex = line.readIndex_;
    float delaySamples = line.delaySamples_;

    for (int k = 0; k < frames; ++k) {
        const Sample x = input[k];

        // The oscillator step (doOscillate).
        const int i0 = static_cast<int>(position);
        const int i1 = i0 + 1 > kTableSize - 1 ? 0 : i0 + 1;
        const float phaseFrac = static_cast<float>(position - i0);
        position += increment;
        if (position >= kTableSize)
            position -= kTableSize;
        const Sample value = table[i0] + (table[i1] - table[i0]) * phaseFrac;

        // calcDelayOffset.
        const float s = (value + 1) * 0.5f;
        float d = range * s * depth + minDelay + offset;
        d = d >= 0 ? d : 0;

        // The delay line's setParams (setDelay, resetIndices).
        delaySamples = samplesPerMs * d;
        if (!(delaySamples >= 0))
            delaySamples = 0;
        if (delaySamples > sizeAsFloat) {
            // Longer than the buffer: let the delay line grow itself, then pick up its state.
            lfo.readIndex_ = position;
            lfo.secondReadIndex_ = position;
            line.writeIndex_ = writeIndex;
            line.setParams(d, feedback, mix);
            output[k] = line.getNextSample(x) * gain;
            buffer = line.buffer_;
            size = line.bufferSize_;
            sizeAsFloat = static_cast<float>(static_cast<int64_t>(size));
            writeIndex = line.writeIndex_;
            readIndex = line.readIndex_ == 0 ? size - 1 : line.readIndex_ - 1; // as before its advance
            delaySamples = line.delaySamples_;
            continue;
        }
        uint64_t whole = static_cast<uint64_t>(static_cast<int64_t>(delaySamples));
        whole = whole > size ? size : whole;
        readIndex = writeIndex >= whole ? writeIndex - whole : writeIndex + size - whole;

        // The delay line's getNextSample.
        Sample yn = buffer[readIndex];
        if (readIndex == writeIndex && delaySamples < 1)
            yn = x;
        const Sample yn1 = readIndex == 0 ? buffer[size - 1] : buffer[readIndex - 1];
        const float frac = delaySamples - static_cast<float>(static_cast<int32_t>(delaySamples));
        const Sample y = delaySamples == 0 ? x : (yn1 - yn) * frac + yn;
        buffer[writeIndex] = y * feedback + x;
        const Sample wet = y * mix;
        output[k] = static_cast<Sample>(static_cast<double>(x) * dry + static_cast<double>(wet)) * gain;
        if (++writeIndex >= size)
            writeIndex = 0;
    }
    // The read index advances with every sample too; only its last value is kept.
    if (frames > 0 && ++readIndex >= size)
        readIndex = 0;

    lfo.readIndex_ = position;
    // Both positions start at 0 and always advance together: the second one equals the first.
    lfo.secondReadIndex_ = position;
    line.writeIndex_ = writeIndex;
    line.readIndex_ = readIndex;
    line.delaySamples_ = delaySamples;
    line.feedback_ = feedback;
    line.mix_ = mix;
}

extern template class ModDelay<float>;

} // namespace sigkit
