#pragma once
// Circular-buffer delay line with a fractional delay (linear interpolation), feedback and a
// dry/wet mix. Driven one sample at a time, with a new delay before every sample.
#include "plugkit/core/vec.h"
#include "sigkit/effect/effect.h"
#include "sigkit/effect/lanes.h"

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
    // [audio thread] Only in a reset: allocates. Re-creates the buffer for one second plus one
    // sample and clears it; feedback and mix are 0 until the next setParams.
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

    // The rules of one sample, for one delay line in scalars or for several side by side in
    // lanes (see lanes.h); getNextSample, setDelay and the modulated delay's slice kernel all
    // use them. Indices are signed here: sizes stay far below the range of the index type.
    //
    // A delay in samples for one in milliseconds; NaN or negative gives 0.
    template <typename Float>
    static Float samplesFor(Float samplesPerMs, Float milliseconds);
    // True where a delay needs a longer buffer than one of sizeAsFloat samples.
    template <typename Float>
    static auto outgrows(Float delay, Float sizeAsFloat)
    {
        return delay > sizeAsFloat;
    }
    // The slot `distance` slots before `index` (0 <= distance <= size), going round the buffer.
    template <typename Index>
    static Index slotBefore(Index index, Index distance, Index size);
    // The delayed signal at the read slot, interpolated with the slot before it by the
    // fraction of the delay. A delay below one sample reads the slot about to be written, so
    // there the input stands in for it; a delay of 0 is the input itself.
    template <typename Samples, typename Index, typename Float>
    static Float tap(Samples buffer, Index size, Index read, Index write, Float delay, Float x);
    // The write: the fed-back signal times the feedback, plus the input.
    template <typename Samples, typename Index, typename Float>
    static void feed(Samples buffer, Index write, Float fedBack, Float feedback, Float x)
    {
        storeAt(buffer, write, fedBack * feedback + x);
    }
    // x * dry + y * mix: the wet share formed in single precision, the sum in double.
    template <typename Float, typename Double>
    static Float mixed(Float x, Float y, Float mix, Double dry)
    {
        return toFloat(toDouble(x) * dry + toDouble(y * mix));
    }
    // The slot after `index`.
    template <typename Index>
    static Index slotAfter(Index index, Index size)
    {
        const Index next = index + Index(1);
        return select(next < size, next, Index(0));
    }

private:
    // The modulated delay's slice kernel moves this state into registers and back; every rule
    // it applies to it is one of the above.
    template <typename>
    friend class ModDelay;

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
template <typename Float>
inline Float DigitalDelay<Sample>::samplesFor(Float samplesPerMs, Float milliseconds)
{
    const Float samples = samplesPerMs * milliseconds;
    return select(samples >= Float(0), samples, Float(0));
}

template <typename Sample>
template <typename Index>
inline Index DigitalDelay<Sample>::slotBefore(Index index, Index distance, Index size)
{
    const Index slot = index - distance;
    return select(slot < Index(0), slot + size, slot);
}

template <typename Sample>
template <typename Samples, typename Index, typename Float>
inline Float DigitalDelay<Sample>::tap(Samples buffer, Index size, Index read, Index write, Float delay, Float x)
{
    const Float yn = select(both(read == write, delay < Float(1)), x, loadAt(buffer, read));
    const Float older = loadAt(buffer, slotBefore(read, Index(1), size));
    const Float fraction = delay - toFloat(truncToIndex(delay));
    return select(delay == Float(0), x, (older - yn) * fraction + yn);
}

template <typename Sample>
inline void DigitalDelay<Sample>::setDelay(float milliseconds)
{
    delaySamples_ = samplesFor(samplesPerMs_, milliseconds);
    // Sizes and delays stay far below 2^63, where the signed conversions are exact and cheaper.
    if (outgrows(delaySamples_, toFloat(static_cast<int64_t>(bufferSize_)))) {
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
    const int64_t size = static_cast<int64_t>(bufferSize_);
    int64_t whole = truncToIndex(delaySamples_);
    if (whole > size)
        whole = size;
    readIndex_ = static_cast<uint64_t>(slotBefore(static_cast<int64_t>(writeIndex_), whole, size));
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
    const int64_t size = static_cast<int64_t>(bufferSize_);
    const int64_t read = static_cast<int64_t>(readIndex_);
    const int64_t write = static_cast<int64_t>(writeIndex_);
    const Sample y = tap(buffer_, size, read, write, delaySamples_, x);
    feed(buffer_, write, useExternalFeedback_ ? externalFeedbackInput_ : y, static_cast<Sample>(feedback_), x);
    const Sample output = mixed(x, y, static_cast<Sample>(mix_), 1.0 - static_cast<double>(mix_));
    writeIndex_ = static_cast<uint64_t>(slotAfter(write, size));
    readIndex_ = static_cast<uint64_t>(slotAfter(read, size));
    return output;
}

extern template class DigitalDelay<float>;

} // namespace sigkit
