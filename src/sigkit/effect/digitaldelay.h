#pragma once
// Circular-buffer delay line with a fractional delay (linear interpolation), feedback and a
// dry/wet mix. Driven one sample at a time, with a new delay before every sample.
#include "plugkit/core/vec.h"
#include "sigkit/effect/effect.h"

#include <cstddef>
#include <cstdint>

namespace sigkit {

template <typename Sample>
class ModDelay;

template <typename Sample>
class DigitalDelay final : public AudioEffect<Sample> {
public:
    DigitalDelay() = default;
    ~DigitalDelay() override;

    // [audio thread] [no alloc, no lock] Requires setSampleRate first.
    Sample getNextSample(Sample x) override;
    // Clears the buffer (growing it first when a long delay asked for it) and places the read index.
    void reset() override;
    // [audio thread, reset only] Re-creates the buffer for one second plus one sample and clears
    // it; feedback and mix are 0 until the next setParams. Allocates.
    void setSampleRate(float rate) override;

    // Delay in milliseconds; NaN or negative counts as 0. A delay longer than the buffer grows
    // it (allocates, clears the echo).
    virtual void setDelay(float milliseconds);
    virtual void setParams(float delayMilliseconds, float feedback, float mix);
    virtual void resetIndices();
    virtual Sample getCurrentFeedbackOutput() const { return feedback_ * buffer_[readIndex_]; }
    virtual float getFeedbackAmount() const { return feedback_; }
    virtual float getMixAmount() const { return mix_; }
    virtual void setCurrentFeedbackInput(Sample value) { externalFeedbackInput_ = value; }
    virtual void setUseExternalFeedback(bool use) { useExternalFeedback_ = use; }
    // Kept for chaining effects into the feedback path; not owned and not applied.
    virtual void addFeedbackEffect(AudioEffect<Sample>* effect) { feedbackEffects_.pushBack(effect); }
    virtual void setFeedbackAmount(float feedback) { feedback_ = feedback; }
    virtual void setMixAmount(float mix) { mix_ = mix; }
    // "Rindex <r> Windex <w> Size <n> Delay <d>"; diagnostics only.
    void toString(char* buffer, size_t size) const;

    uint64_t bufferSize() const { return bufferSize_; }
    uint64_t writeIndex() const { return writeIndex_; }
    uint64_t readIndex() const { return readIndex_; }
    float delaySamples() const { return delaySamples_; }

private:
    // The modulated delay runs a slice with this object's state held in registers.
    template <typename> friend class ModDelay;

    static Sample* allocateSamples(uint64_t count);

    Sample* buffer_ = nullptr;
    float feedback_ = 0;
    float mix_ = 0;
    uint64_t bufferSize_ = 0;
    float delaySamples_ = 0;
    float samplesPerMs_ = 0; // sampleRate / 1000, kept from setSampleRate
    uint64_t writeIndex_ = 0;
    uint64_t readIndex_ = 1;
    bool useExternalFeedback_ = false;
    bool needsReallocation_ = false;
    Sample externalFeedbackInput_ = 0;
    plugkit::Vec<AudioEffect<Sample>*> feedbackEffects_;
};

template <typename Sample>
inline void DigitalDelay<Sample>::setDelay(float milliseconds)
{
    float samples = samplesPerMs_ * milliseconds;
    if (!(samples >= 0))
        samples = 0;
    delaySamples_ = samples;
    // Sizes and delays stay far below 2^63, where the signed conversions are exact and cheaper.
    if (delaySamples_ > static_cast<float>(static_cast<int64_t>(bufferSize_))) {
        bufferSize_ = static_cast<uint64_t>(delaySamples_) + 1;
        needsReallocation_ = true;
        reset();
    } else {
        resetIndices();
    }
}

template <typename Sample>
inline void DigitalDelay<Sample>::resetIndices()
{
    // Never further back than the whole buffer, so the read index stays inside it even while
    // a delay from an earlier, higher sample rate is still set.
    uint64_t whole = static_cast<uint64_t>(static_cast<int64_t>(delaySamples_));
    if (whole > bufferSize_)
        whole = bufferSize_;
    readIndex_ = writeIndex_ >= whole ? writeIndex_ - whole : writeIndex_ + bufferSize_ - whole;
}

template <typename Sample>
inline void DigitalDelay<Sample>::setParams(float delayMilliseconds, float feedback, float mix)
{
    setDelay(delayMilliseconds);
    setFeedbackAmount(feedback);
    setMixAmount(mix);
}

template <typename Sample>
inline Sample DigitalDelay<Sample>::getNextSample(Sample x)
{
    Sample yn = buffer_[readIndex_];
    // Below one sample of delay the read slot is the one about to be written.
    if (readIndex_ == writeIndex_ && delaySamples_ < 1)
        yn = x;
    const Sample yn1 = readIndex_ == 0 ? buffer_[bufferSize_ - 1] : buffer_[readIndex_ - 1];
    const float frac = delaySamples_ - static_cast<float>(static_cast<int32_t>(delaySamples_));
    const Sample y = delaySamples_ == 0 ? x : (yn1 - yn) * frac + yn;
    const Sample f = useExternalFeedback_ ? externalFeedbackInput_ : y;
    buffer_[writeIndex_] = f * feedback_ + x;
    const Sample wet = y * mix_;
    const Sample output = static_cast<Sample>(static_cast<double>(x) * (1.0 - static_cast<double>(mix_)) + static_cast<double>(wet));
    if (++writeIndex_ >= bufferSize_)
        writeIndex_ = 0;
    if (++readIndex_ >= bufferSize_)
        readIndex_ = 0;
    return output;
}

extern template class DigitalDelay<float>;

} // namespace sigkit
