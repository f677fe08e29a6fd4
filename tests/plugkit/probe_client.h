#pragma once
// A client for adapter tests that records what its format adapter hands it (resets, runs with
// their timing, MIDI), which the product itself does not show to a host. One parameter, the
// four channel configurations of the product, MIDI input, and as many presets as asked.
#include "plugkit/client/client.h"
#include "plugkit/client/params.h"
#include "plugkit/client/preset.h"
#include "plugkit/core/alloc.h"

#include <algorithm>
#include <string>
#include <vector>

namespace probe {

struct Reset {
    double rate;
    int maxFrames, inputs, outputs;
    bool operator==(const Reset&) const = default;
};

struct Run {
    int frames;
    plugkit::TimeInfo time;
};

class ProbeClient final : public plugkit::Client {
public:
    // One preset makes the usual "Default"; more are named "Preset 0", "Preset 1"...
    explicit ProbeClient(int numPresets = 1) : numPresets_(numPresets) { }

    plugkit::IGraphics* createGraphics() override { return nullptr; }
    void reset(double sampleRate, int maxFrames, int numInputs, int numOutputs) override
    {
        if (recording)
            resets.push_back({sampleRate, maxFrames, numInputs, numOutputs});
    }
    int maxFramesInProcess() override { return 0; } // no slicing: runs arrive as the adapter cuts them
    void processAudio(std::span<const float* const>, std::span<float* const> outputs, int frames,
        const plugkit::TimeInfo& info) override
    {
        // Read on the audio thread as a product reads its parameters: one atomic load.
        lastAmount = readParam<float>(0);
        if (recording)
            runs.push_back({frames, info});
        for (float* out : outputs)
            std::fill_n(out, frames, 0.5f);
    }
    void enqueueMIDIFromHost(plugkit::MidiMessage message) override
    {
        Client::enqueueMIDIFromHost(message);
        if (recording)
            midi.push_back(message);
    }
    // Messages the client's own queue holds (it drops what is beyond its capacity).
    int midiCount() const { return midiQueue().count; }

    std::vector<Reset> resets;
    std::vector<Run> runs;
    std::vector<plugkit::MidiMessage> midi; // every message handed over, in order
    // False: nothing is recorded, for long runs on several threads.
    bool recording = true;
    float lastAmount = 0;

protected:
    plugkit::PluginInfo buildPluginInfo() override
    {
        plugkit::PluginInfo info{};
        info.vendorName = "Probe Vendor";
        info.vendorUniqueID = "PrVd";
        info.pluginName = "Probe";
        info.pluginUniqueID = "PrOb";
        info.publicVersion = {2, 0, 1};
        info.receivesMIDI = true;
        return info;
    }
    plugkit::Vec<plugkit::LegalIO> buildLegalIO() override
    {
        plugkit::Vec<plugkit::LegalIO> ios;
        for (plugkit::LegalIO io :
            {plugkit::LegalIO{1, 1}, plugkit::LegalIO{1, 2}, plugkit::LegalIO{2, 1}, plugkit::LegalIO{2, 2}})
            ios.pushBack(io);
        return ios;
    }
    plugkit::Vec<plugkit::Parameter*> buildParameters() override
    {
        plugkit::Vec<plugkit::Parameter*> params;
        params.pushBack(plugkit::mallocNew<plugkit::LinearFloatParameter>(0, "Amount", "%", 0.0f, 100.0f, 50.0f));
        return params;
    }
    plugkit::Vec<plugkit::Preset*> buildPresets() override
    {
        plugkit::Vec<plugkit::Preset*> presets;
        if (numPresets_ == 1) {
            presets.pushBack(makeDefaultPreset());
            return presets;
        }
        const float value = 0.5f;
        for (int i = 0; i < numPresets_; ++i)
            presets.pushBack(
                plugkit::mallocNew<plugkit::Preset>("Preset " + std::to_string(i), std::span<const float>(&value, 1)));
        return presets;
    }

private:
    int numPresets_;
};

} // namespace probe
