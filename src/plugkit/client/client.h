#pragma once
// The format-independent model of one plug-in instance, and the small types through which it
// meets its format adapter.
//
// A product derives from Client and fills in the hooks; plugkit::createClient<Product>() makes
// it and runs the hooks (initialize()) before anyone else sees it. A format adapter owns one
// client, gives it an IHostCommand, resets it on the audio thread before the first block, and
// drives it: blocks through processAudioFromHost, rate and block-size changes through
// resetFromHost, host parameter changes through setParameterFromHost, the editor through
// openGUI / getGUISize / closeGUI.
#include "plugkit/client/editor_interface.h"
#include "plugkit/client/host_command.h"
#include "plugkit/client/host_identity.h"
#include "plugkit/client/midi.h"
#include "plugkit/client/params.h"
#include "plugkit/client/plugin_info.h"
#include "plugkit/client/preset.h"
#include "plugkit/core/alloc.h"
#include "plugkit/core/owned_list.h"
#include "plugkit/core/vec.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>

namespace plugkit {

// One accepted pair of input and output channel counts.
struct LegalIO {
    int inputs;
    int outputs;
};

// The host's timing for a block.
struct TimeInfo {
    double tempo = 120;
    int64_t samplePosition = 0; // of the first frame the receiver processes
    bool isPlaying = false;
};

class Client {
public:
    virtual ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Runs the hooks: plug-in information, channel configurations, parameters (each given the
    // host command), presets and bank (given the parameters and the version), maximum slice
    // length, channel maxima, MIDI queue. Called once, right after construction, so the hooks
    // may use everything the product's constructor set up.
    void initialize();

    // [any thread] No index check: callers keep the index valid (isValidParamIndex). The value
    // is clamped to [0, 1], NaN giving 0.
    void setParameterFromHost(int index, float normalized);
    // [host UI thread] The product's editor, or null when it has none.
    virtual Owned<IGraphics> createGraphics() = 0;
    // [audio thread] May allocate: the one place where the audio thread does.
    virtual void reset(double sampleRate, int maxFrames, int numInputs, int numOutputs) = 0;
    int latencySamples(double sampleRate);
    float tailSizeInSeconds();
    // Longest slice processAudio is given; 0 means no slicing.
    virtual int maxFramesInProcess() = 0;
    // [audio thread] [no alloc, no lock, no system call] One slice; frames <= maxFramesInProcess()
    // unless that is 0. Channel pointers are valid for frames samples.
    virtual void processAudio(
        std::span<const float* const> inputs, std::span<float* const> outputs, int frames, const TimeInfo& info) = 0;
    // [audio thread] [no alloc, no lock] The EnumParameter at index, read atomically.
    int readEnumParamValue(int index);
    // [audio thread]
    virtual void enqueueMIDIFromHost(MidiMessage message);
    // [audio thread] [no alloc, no lock] Cuts the block into slices of at most the maximum slice
    // length and advances every channel pointer of the caller's arrays, and the local copy's
    // sample position, by each slice. The arrays are left advanced by the whole block.
    void processAudioFromHost(std::span<float*> inputs, std::span<float*> outputs, int frames, TimeInfo info);
    // [audio thread] Empties the MIDI queue, then reset() with maxFrames capped to the maximum
    // slice length.
    void resetFromHost(double sampleRate, int maxFrames, int numInputs, int numOutputs);

    // [construction only] The adapter sets it once, right after creating the client and before
    // the host can reach it; the client hands it on to every parameter, which sends its edits
    // through it.
    void setHostCommand(IHostCommand* command);
    IHostCommand* hostCommand() const { return hostCommand_; }

    // [host UI thread] [adapter's editor lock] Creates the editor on first use; null when the
    // product makes none or no window could be created. Does not consult hasGUI.
    void* openGUI(void* parentInfo, void* controlInfo, GraphicsBackend backend);
    // False when there is no editor to ask (hasGUI false, or the product made none).
    bool getGUISize(int* width, int* height);
    void closeGUI();

    // [audio thread] [no alloc, no lock] Borrows the editor when it exists and is not borrowed;
    // null otherwise. Give it back with graphicsRelease().
    IGraphics* graphicsAcquire();
    void graphicsRelease();

    // [audio thread] [no alloc, no lock] One atomic load. float: a FloatParameter's value
    // rounded to float; bool: a BoolParameter's value. Neither the index nor the class is
    // checked.
    template <class T>
    T readParam(int index) const;

    int maxInputs() const { return maxInputs_; }
    int maxOutputs() const { return maxOutputs_; }
    int maxFramesPerSlice() const { return maxFramesPerSlice_; }
    std::span<Parameter* const> params() const { return params_.slice(); }
    // No bounds check.
    Parameter* param(int index) const { return params_[static_cast<size_t>(index)]; }
    int numParams() const { return static_cast<int>(params_.length()); }
    bool isValidParamIndex(int index) const { return index >= 0 && index < numParams(); }
    PresetBank* presetBank() const { return presetBank_.get(); }
    const PluginInfo& info() const { return info_; }
    bool hasGUI() const { return info_.hasGUI; }
    bool isSynth() const { return info_.isSynth; }
    bool receivesMIDI() const { return info_.receivesMIDI; }
    std::string_view vendorName() const { return info_.vendorName; }
    std::array<char, 4> getVendorUniqueID() const { return fourChars(info_.vendorUniqueID); }
    std::string_view getVendorSupportEmail() const { return info_.vendorSupportEmail; }
    std::string_view pluginName() const { return info_.pluginName; }
    std::string_view pluginHomepage() const { return info_.pluginHomepage; }
    PluginCategory pluginCategory() const { return info_.category; }
    std::array<char, 4> getPluginUniqueID() const { return fourChars(info_.pluginUniqueID); }
    PluginVersion getPublicVersion() const { return info_.publicVersion; }
    std::span<const LegalIO> legalIOs() const { return legalIOs_.slice(); }
    // A negative count is a wildcard; false for an empty list.
    bool isLegalIO(int numInputs, int numOutputs) const;
    // A new preset "Default" holding every parameter's normalized default.
    Owned<Preset> makeDefaultPreset() const;
    // "vendor plug-in", at most size - 1 characters, terminated when size > 0.
    void getPluginFullName(char* buffer, int size) const;
    const MidiQueue& midiQueue() const { return midiQueue_; }

protected:
    Client();

    // Hooks, run once by initialize() in this order. What they return is handed over to the
    // client.
    virtual PluginInfo buildPluginInfo() = 0;
    virtual Vec<LegalIO> buildLegalIO() = 0;
    virtual OwnedList<Parameter> buildParameters() = 0;
    virtual OwnedList<Preset> buildPresets() = 0;

private:
    static std::array<char, 4> fourChars(std::string_view id);

    Owned<IGraphics> graphics_;
    // 1 while the editor exists and the audio side does not hold it.
    std::atomic<uint8_t> graphicsAvailable_{0};
    IHostCommand* hostCommand_ = nullptr;
    PluginInfo info_{};
    OwnedList<Parameter> params_; // destroyed after the preset bank, which refers to them
    Owned<PresetBank> presetBank_;
    Vec<LegalIO> legalIOs_;
    int maxInputs_ = 0;
    int maxOutputs_ = 0;
    int maxFramesPerSlice_ = 0;
    MidiQueue midiQueue_;
};

template <>
inline float Client::readParam<float>(int index) const
{
    return static_cast<float>(unsafeObjectCast<FloatParameter>(param(index))->valueAtomic());
}

template <>
inline bool Client::readParam<bool>(int index) const
{
    return unsafeObjectCast<BoolParameter>(param(index))->valueAtomic();
}

// Makes a product client and runs its hooks.
template <class Product, class... Args>
Owned<Product> createClient(Args&&... args)
{
    Owned<Product> client = makeOwned<Product>(static_cast<Args&&>(args)...);
    client->initialize();
    return client;
}

} // namespace plugkit
