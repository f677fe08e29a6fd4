#pragma once
// A client for adapter tests that records what its format adapter hands it (resets, runs with
// their timing, MIDI), which the product itself does not show to a host. One parameter, the
// four channel configurations of the product, MIDI input, and as many presets as asked.
#include "plugkit/client/client.h"
#include "plugkit/client/params.h"
#include "plugkit/client/preset.h"
#include "plugkit/core/alloc.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace probe {

// What a probe client's stand-in editor was asked to do. It outlives the client, so a test can
// see the editor destroyed with its instance.
struct EditorLog {
    std::atomic<int> created{0}, opened{0}, closed{0}, destroyed{0};
    std::atomic<bool> open{false};
    void* parent = nullptr;
    plugkit::GraphicsBackend backend = plugkit::GraphicsBackend::automatic;
    // True: openUI makes no window and answers null.
    bool failOpen = false;
    // When set, runs on the editor's own thread while its window is open, holding the window's
    // editor lock, as a knob drag's edit notifications do. `closing` turns true once the window
    // is being closed (the closer then waits for this thread).
    std::function<void(plugkit::IHostCommand&, const std::atomic<bool>& closing)> gesture;
};

// An editor of 1000 x 400 pixels whose "window" is at most a thread of its own; closing joins
// that thread, as closing a real window joins its event thread.
class FakeEditor final : public plugkit::IGraphics {
public:
    FakeEditor(EditorLog& log, plugkit::Client& client) : log_(log), client_(client) { ++log_.created; }
    ~FakeEditor() override
    {
        closeUI();
        ++log_.destroyed;
    }
    void* openUI(void* parentInfo, void*, plugkit::DAW, plugkit::GraphicsBackend backend) override
    {
        closeUI();
        log_.parent = parentInfo;
        log_.backend = backend;
        if (log_.failOpen)
            return nullptr;
        ++log_.opened;
        log_.open = true;
        closing_ = false;
        if (log_.gesture)
            thread_ = std::thread([this, gesture = log_.gesture] {
                std::lock_guard<std::mutex> windowLock(windowEditorLock_);
                gesture(*client_.hostCommand(), closing_);
            });
        return this;
    }
    void closeUI() override
    {
        if (!log_.open)
            return;
        closing_ = true;
        if (thread_.joinable())
            thread_.join();
        log_.open = false;
        ++log_.closed;
    }
    void getGUISize(int* width, int* height) override
    {
        *width = 1000;
        *height = 400;
    }

private:
    EditorLog& log_;
    plugkit::Client& client_;
    std::mutex windowEditorLock_;
    std::atomic<bool> closing_{false};
    std::thread thread_;
};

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
    // With an editor log, the client has an editor: a FakeEditor reporting to that log.
    explicit ProbeClient(int numPresets = 1, EditorLog* editorLog = nullptr)
        : numPresets_(numPresets),
          editorLog_(editorLog)
    {
    }

    plugkit::Owned<plugkit::IGraphics> createGraphics() override
    {
        if (!editorLog_)
            return nullptr;
        return plugkit::makeOwned<FakeEditor>(*editorLog_, *this);
    }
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
        info.hasGUI = editorLog_ != nullptr;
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
    plugkit::OwnedList<plugkit::Parameter> buildParameters() override
    {
        plugkit::OwnedList<plugkit::Parameter> params;
        params.pushBack(plugkit::makeOwned<plugkit::LinearFloatParameter>(0, "Amount", "%", 0.0f, 100.0f, 50.0f));
        return params;
    }
    plugkit::OwnedList<plugkit::Preset> buildPresets() override
    {
        plugkit::OwnedList<plugkit::Preset> presets;
        if (numPresets_ == 1) {
            presets.pushBack(makeDefaultPreset());
            return presets;
        }
        const float value = 0.5f;
        for (int i = 0; i < numPresets_; ++i)
            presets.pushBack(
                plugkit::makeOwned<plugkit::Preset>("Preset " + std::to_string(i), std::span<const float>(&value, 1)));
        return presets;
    }

private:
    int numPresets_;
    EditorLog* editorLog_;
};

} // namespace probe
