#pragma once
// Per-channel modulated delay: a delay line whose delay time a wavetable LFO sweeps.
#include "sigkit/effect/digitaldelay.h"
#include "sigkit/effect/effect.h"
#include "sigkit/effect/lanes.h"
#include "sigkit/osc/wtoscillator.h"

#include <cstdint>
#include <type_traits>

namespace sigkit {

template <typename Sample>
class ModDelay final : public AudioEffect<Sample> {
public:
    // Holds its oscillator (sine, phase 0) and its delay line (no buffer until setSampleRate).
    ModDelay() = default;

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
    // [audio thread] [no alloc, no lock] The same as processBuffersWithGain on left, then on
    // right, bit for bit; both channels run side by side in the lanes of one register. Each
    // output may be its own input.
    static void processPairWithGain(ModDelay& left, ModDelay& right, const Sample* inLeft, const Sample* inRight,
        Sample* outLeft, Sample* outRight, int frames, Sample gain);
    // Clears the delay line; the LFO keeps its phase.
    void reset() override;
    // [audio thread] Only in a reset, as it allocates the delay buffer. Keeps the LFO phase and
    // clears the echo.
    void setSampleRate(float rate) override;

    // Delay in ms for an LFO value v in [-1, 1]; never negative, and a NaN gives 0.
    virtual float calcDelayOffset(float lfoValue);
    // The swept range, in milliseconds.
    virtual void setDelayRange(float minDelay, float maxDelay);
    // [audio thread] [no alloc, no lock] Once per slice. lfoType 0 sine, 3 triangle; offset in ms.
    virtual void setParams(float rate, float depth, float mix, float feedback, int offset, int lfoType);

    const WTOscillator<Sample>& lfo() const { return lfo_; }
    const DigitalDelay<Sample>& delay() const { return delay_; }

    // The delay-time rule of calcDelayOffset, for one channel in scalars or for several side
    // by side in lanes (see lanes.h): the LFO value mapped onto the range, scaled by the depth,
    // moved by the minimum and the offset.
    template <typename Float>
    static Float sweep(Float lfoValue, Float range, Float depth, Float minDelay, Float offset);

private:
    // Below this many frames moving the state into registers and back costs more than it saves.
    static constexpr int kMinKernelFrames = 2;

    // The slice kernel of N channels side by side: for each c < N and frame k,
    // outputs[c][k] = processors[c]->getNextSample(inputs[c][k]) * gain. For N = 2 the outputs
    // must overlap no other channel's input or output (kernelCovers says the rest).
    template <int N>
    static void processSlice(
        ModDelay* const* processors, const Sample* const* inputs, Sample* const* outputs, int frames, Sample gain);
    // True when the slice kernel can run this processor: a stopped LFO, an external feedback
    // input or a buffer of more than 2^24 samples (the kernel relies on the size being exact as
    // a float, and the lanes index with 32 bits) take the per-sample path.
    bool kernelCovers() const
    {
        return lfo_.isOn() && !delay_.useExternalFeedback_ && delay_.bufferSize() <= (uint64_t{1} << 24);
    }

    float rate_ = 0;
    float depth_ = 0;
    float mix_ = 0;
    float feedback_ = 0;
    float offset_ = 0;
    float maxDelay_ = 0;
    float minDelay_ = 0;
    WTOscillator<Sample> lfo_;
    DigitalDelay<Sample> delay_;
    int lfoType_ = 0;
    bool configured_ = false; // false until setParams, and after every sample-rate change
};

template <typename Sample>
template <typename Float>
inline Float ModDelay<Sample>::sweep(Float lfoValue, Float range, Float depth, Float minDelay, Float offset)
{
    const Float s = (lfoValue + Float(1)) * Float(0.5f);
    // The minimum enters once: the sweep already starts at minDelay.
    const Float d = range * s * depth + minDelay + offset;
    return select(d >= Float(0), d, Float(0));
}

template <typename Sample>
inline float ModDelay<Sample>::calcDelayOffset(float lfoValue)
{
    return sweep(lfoValue, maxDelay_ - minDelay_, depth_, minDelay_, offset_);
}

template <typename Sample>
inline Sample ModDelay<Sample>::getNextSample(Sample x)
{
    Sample value;
    Sample unused;
    lfo_.doOscillate(&value, &unused);
    const float d = calcDelayOffset(value);
    delay_.setParams(d, feedback_, mix_);
    return delay_.getNextSample(x);
}

template <typename Sample>
inline void ModDelay<Sample>::setParams(float rate, float depth, float mix, float feedback, int offset, int lfoType)
{
    // The same settings again change nothing: the oscillator and the delay line hold them
    // already, and the delay time is set anew before every sample. At small host blocks this
    // is most of the per-slice cost.
    if (configured_ && rate == rate_ && depth == depth_ && mix == mix_ && feedback == feedback_ &&
        static_cast<float>(offset) == offset_ && lfoType == lfoType_)
        return;
    configured_ = true;
    lfoType_ = lfoType;
    depth_ = depth;
    mix_ = mix;
    feedback_ = feedback;
    offset_ = static_cast<float>(offset);
    rate_ = rate;
    lfo_.setParams(rate, lfoType, true);
    delay_.setParams(0, feedback, mix);
}

template <typename Sample>
void ModDelay<Sample>::processBuffersWithGain(const Sample* input, Sample* output, int frames, Sample gain)
{
    if (frames < kMinKernelFrames || !kernelCovers()) {
        for (int k = 0; k < frames; ++k)
            output[k] = getNextSample(input[k]) * gain;
        return;
    }
    ModDelay* const processors[1] = {this};
    const Sample* const inputs[1] = {input};
    Sample* const outputs[1] = {output};
    processSlice<1>(processors, inputs, outputs, frames, gain);
}

template <typename Sample>
void ModDelay<Sample>::processPairWithGain(ModDelay& left, ModDelay& right, const Sample* inLeft, const Sample* inRight,
    Sample* outLeft, Sample* outRight, int frames, Sample gain)
{
    // A channel that writes where the other one reads or writes would see the other's samples
    // in a different order side by side than one after the other.
    const auto overlap = [frames](const Sample* a, const Sample* b) {
        const uintptr_t first = reinterpret_cast<uintptr_t>(a);
        const uintptr_t second = reinterpret_cast<uintptr_t>(b);
        const uintptr_t bytes = static_cast<uintptr_t>(frames) * sizeof(Sample);
        return first < second + bytes && second < first + bytes;
    };
    if constexpr (!std::is_same_v<Sample, float>) {
        left.processBuffersWithGain(inLeft, outLeft, frames, gain);
        right.processBuffersWithGain(inRight, outRight, frames, gain);
    } else {
        if (frames < kMinKernelFrames || !left.kernelCovers() || !right.kernelCovers() || overlap(outLeft, inRight) ||
            overlap(outLeft, outRight) || overlap(outRight, inLeft)) {
            left.processBuffersWithGain(inLeft, outLeft, frames, gain);
            right.processBuffersWithGain(inRight, outRight, frames, gain);
            return;
        }
        ModDelay* const processors[2] = {&left, &right};
        const Sample* const inputs[2] = {inLeft, inRight};
        Sample* const outputs[2] = {outLeft, outRight};
        processSlice<2>(processors, inputs, outputs, frames, gain);
    }
}

template <typename Sample>
template <int N>
void ModDelay<Sample>::processSlice(
    ModDelay* const* processors, const Sample* const* inputs, Sample* const* outputs, int frames, Sample gain)
{
    using L = Lanes<Sample, N>;
    using Float = typename L::Float;
    using Double = typename L::Double;
    using Index = typename L::Index;
    using Oscillator = WTOscillator<Sample>;
    using Line = DigitalDelay<Sample>;
    ModDelay* const* const p = processors;

    const auto table = L::pointers([p](int c) { return p[c]->lfo_.table(); });
    const Double increment = L::doubles([p](int c) { return p[c]->lfo_.increment(); });
    Double phase = L::doubles([p](int c) { return p[c]->lfo_.readIndex(); });
    const Float range = L::floats([p](int c) { return p[c]->maxDelay_ - p[c]->minDelay_; });
    const Float depth = L::floats([p](int c) { return p[c]->depth_; });
    const Float minDelay = L::floats([p](int c) { return p[c]->minDelay_; });
    const Float offset = L::floats([p](int c) { return p[c]->offset_; });
    const Float samplesPerMs = L::floats([p](int c) { return p[c]->delay_.samplesPerMs_; });
    const Float feedback = L::floats([p](int c) { return p[c]->feedback_; });
    const Float mix = L::floats([p](int c) { return p[c]->mix_; });
    const Double dry = L::doubles([p](int c) { return 1.0 - static_cast<double>(p[c]->mix_); });
    const auto buffer = L::pointers([p](int c) { return p[c]->delay_.buffer_; });
    const Index size = L::indices([p](int c) { return static_cast<int64_t>(p[c]->delay_.bufferSize_); });
    const Float sizeAsFloat = toFloat(size);
    Index write = L::indices([p](int c) { return static_cast<int64_t>(p[c]->delay_.writeIndex_); });
    Index read = L::indices([p](int c) { return static_cast<int64_t>(p[c]->delay_.readIndex_); });
    Float delay = L::floats([p](int c) { return p[c]->delay_.delaySamples_; });

    // The sweep and the delay line run in two passes over short runs of frames: one long
    // chain of dependent steps per frame would keep the processor from overlapping frames.
    constexpr int kRun = 32;
    Float delays[kRun];
    for (int start = 0; start < frames; start += kRun) {
        const int count = frames - start < kRun ? frames - start : kRun;
        int swept = 0;
        for (; swept < count; ++swept) {
            const Float lfoValue = Oscillator::readTable(table, phase);
            const Float wanted = Line::samplesFor(samplesPerMs, sweep(lfoValue, range, depth, minDelay, offset));
            if (anyLane(Line::outgrows(wanted, sizeAsFloat)))
                break;
            phase = Oscillator::advance(phase, increment);
            delays[swept] = wanted;
        }
        for (int j = 0; j < swept; ++j) {
            const int k = start + j;
            const Float x = L::floats([inputs, k](int c) { return inputs[c][k]; });
            delay = delays[j];
            read = Line::slotBefore(write, truncToIndex(delay), size);
            const Float y = Line::tap(buffer, size, read, write, delay, x);
            Line::feed(buffer, write, y, feedback, x);
            const Float output = Line::mixed(x, y, mix, dry) * Float(gain);
            for (int c = 0; c < N; ++c)
                outputs[c][k] = L::lane(output, c);
            write = Line::slotAfter(write, size);
        }
        if (swept < count) {
            // A delay line must grow: hand the state back and let each processor take the
            // rest of the slice one sample at a time.
            for (int c = 0; c < N; ++c) {
                p[c]->lfo_.setPhase(L::lane(phase, c));
                p[c]->delay_.writeIndex_ = static_cast<uint64_t>(L::lane(write, c));
            }
            for (int c = 0; c < N; ++c)
                for (int k = start + swept; k < frames; ++k)
                    outputs[c][k] = p[c]->getNextSample(inputs[c][k]) * gain;
            return;
        }
    }
    // The read index advances with every sample too; only its last value is kept.
    if (frames > 0)
        read = Line::slotAfter(read, size);

    for (int c = 0; c < N; ++c) {
        ModDelay& m = *p[c];
        m.lfo_.setPhase(L::lane(phase, c));
        m.delay_.writeIndex_ = static_cast<uint64_t>(L::lane(write, c));
        m.delay_.readIndex_ = static_cast<uint64_t>(L::lane(read, c));
        m.delay_.delaySamples_ = L::lane(delay, c);
        m.delay_.setFeedbackAmount(m.feedback_);
        m.delay_.setMixAmount(m.mix_);
    }
}

extern template class ModDelay<float>;

} // namespace sigkit
