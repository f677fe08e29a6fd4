#pragma once
// Quenlith: a stereo modulated delay. Each of the first two channels has its own delay line
// swept by its own LFO; mix, feedback and output gain are shared.
#include "plugkit/client/client.h"
#include "quenlith/param_ids.h"
#include "sigkit/effect/moddelay.h"

namespace quenlith {

class QuenlithClient final : public plugkit::Client {
public:
    static constexpr int kMaxFramesPerSlice = 512;
    static constexpr int kNumProcessors = 2;

    // Holds both delay processors, whatever channel configuration the host later picks.
    QuenlithClient() = default;

    // The product editor (a QuenlithGUI); the base client owns it once made.
    plugkit::Owned<plugkit::IGraphics> createGraphics() override;
    // [audio thread] Re-creates the delay buffers for the new rate. A rate that is not finite or
    // lies outside 1 000 to 1 536 000 Hz leaves the processors as they were.
    void reset(double sampleRate, int maxFrames, int numInputs, int numOutputs) override;
    int maxFramesInProcess() override { return kMaxFramesPerSlice; }
    // [audio thread] [no alloc, no lock, no system call]
    void processAudio(std::span<const float* const> inputs, std::span<float* const> outputs, int frames,
        const plugkit::TimeInfo& info) override;

    const sigkit::ModDelay<float>& processor(int channel) const { return processors_[channel]; }

protected:
    plugkit::PluginInfo buildPluginInfo() override;
    plugkit::Vec<plugkit::LegalIO> buildLegalIO() override;
    plugkit::OwnedList<plugkit::Parameter> buildParameters() override;
    plugkit::OwnedList<plugkit::Preset> buildPresets() override;

private:
    // The parameters as the audio thread reads them: typed, each one atomic load. Set by
    // buildParameters; the client owns the parameters for its whole life.
    struct ChannelParams {
        const plugkit::FloatParameter* rate = nullptr;
        const plugkit::FloatParameter* depth = nullptr;
        const plugkit::FloatParameter* offset = nullptr;
        const plugkit::BoolParameter* lfoMode = nullptr;
    };
    struct Params {
        ChannelParams channel[kNumProcessors];
        const plugkit::FloatParameter* mix = nullptr;
        const plugkit::FloatParameter* feedback = nullptr;
        const plugkit::FloatParameter* gain = nullptr;
    };

    // What one slice reads from the parameters, as they stand (percent, dB, ms).
    struct Readings {
        float mix = 0;
        float feedback = 0;
        float gainDecibels = 0;
        float rate[kNumProcessors] = {};
        float depth[kNumProcessors] = {};
        float offset[kNumProcessors] = {};
        bool triangle[kNumProcessors] = {};
        bool operator==(const Readings&) const = default;
    };

    // [audio thread] [no alloc, no lock] One atomic load per parameter.
    Readings readParameters() const;
    // [audio thread] Hands the readings to both processors and works out the output gain.
    void configure(const Readings& readings);

    sigkit::ModDelay<float> processors_[kNumProcessors];
    Params params_;
    // Nothing is processed before the first accepted sample rate: the delay lines have no buffer.
    bool prepared_ = false;
    // At small host blocks the per-slice set-up costs as much as the samples: the processors are
    // configured only when a reading changed, or when a reset has cleared their settings.
    bool configured_ = false;
    Readings applied_;
    // The gain's power function is slow next to a short slice; recompute it only on change.
    float lastGainDecibels_ = 0;
    float lastGain_ = 1;
};

// The product client as the format adapters make it: created, hooks run, ready for a host
// command and a reset.
plugkit::Owned<plugkit::Client> createQuenlithClient();

} // namespace quenlith
