/*
 * Out-of-line ModDelay members: reset and setSampleRate pass on to the LFO and the delay line, and
 * setDelayRange stores the swept range.
 */
#include "sigkit/effect/moddelay.h"

namespace sigkit {

template <typename Sample>
void ModDelay<Sample>::reset()
{
    // The oscillator's reset does nothing, so the LFO phase continues.
    lfo_.reset();
    delay_.reset();
}

template <typename Sample>
void ModDelay<Sample>::setSampleRate(float rate)
{
    this->sampleRate_ = rate;
    // Lets the next setParams apply every setting, even unchanged ones.
    configured_ = false;
    lfo_.setSampleRate(rate);
    delay_.setSampleRate(rate);
}

template <typename Sample>
void ModDelay<Sample>::setDelayRange(float minDelay, float maxDelay)
{
    minDelay_ = minDelay;
    maxDelay_ = maxDelay;
}

template class ModDelay<float>;

} // namespace sigkit
