#pragma once
// Base of the per-sample signal processors. Templates on the sample type; the plug-in uses float.

namespace sigkit {

template <typename Sample>
class AudioEffect {
public:
    virtual ~AudioEffect() = default;

    // [audio thread] One sample in, one sample out.
    virtual Sample getNextSample(Sample input) = 0;
    // [audio thread] output[i] = getNextSample(input[i]); frames <= 0 does nothing.
    virtual void processBuffers(const Sample* input, Sample* output, int frames)
    {
        for (int i = 0; i < frames; ++i)
            output[i] = getNextSample(input[i]);
    }
    virtual void reset() = 0;
    // Stores the rate, then reset(). Holds no usable value before the first call.
    virtual void setSampleRate(float rate)
    {
        sampleRate_ = rate;
        reset();
    }
    float sampleRate() const { return sampleRate_; }

protected:
    AudioEffect() = default;
    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    float sampleRate_ = 0;
};

} // namespace sigkit
