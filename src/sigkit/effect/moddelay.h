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
    depth_ = depth;
    mix_ = mix;
    feedback_ = feedback;
    offset_ = static_cast<float>(offset);
    rate_ = rate;
    lfo_->setParams(rate, lfoType, true);
    delay_->setParams(0, feedback, mix);
}

extern template class ModDelay<float>;

} // namespace sigkit
