#pragma once
// One VST2 plug-in instance: the effect record the host drives, over one format-independent
// Client. The C callbacks in the record guard the floating-point state and forward here;
// everything below them is ordinary C++. vst_client.cpp holds the life cycle (the record, its
// callbacks, the host command), vst_client_dispatcher.cpp the dispatcher's handlers and the
// parameter callbacks, vst_client_audio.cpp the audio callbacks and their messages.
//
// Threads: the dispatcher and the parameter callbacks run on any host thread, the audio
// callbacks on the host's audio thread. The two sides share no setting directly: the host's
// settings reach the audio thread as the latest reset message in `pendingReset_`, and MIDI as
// messages in `messageQueue_`; neither ever makes a caller wait for the other side.
#include "plugkit/client/client.h"
#include "plugkit/client/editor_size_cache.h"
#include "plugkit/client/host_call_relay.h"
#include "plugkit/core/fpcontrol.h"
#include "plugkit/core/locked_queue.h"
#include "plugkit/core/sync.h"
#include "plugkit/core/vec.h"
#include "plugkit/vst2/aeffect.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <vector>

namespace plugkit::vst2 {

// What the client (and its editor) asks of the host, as calls of the host callback. Each call
// into the host runs inside a floating-point control scope.
class VSTHostFromClientPOV : public IHostCommand {
public:
    VSTHostFromClientPOV(AEffect* effect, HostCallback host) : effect_(effect), host_(host) { }

    void beginParamEdit(int paramIndex) override;
    void paramAutomate(int paramIndex, float normalizedValue) override;
    void endParamEdit(int paramIndex) override;
    bool requestResize(int width, int height) override;
    DAW getDAW() override;

    // [any thread] One guarded call of the host callback.
    intptr_t call(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0) const;

private:
    AEffect* effect_;
    HostCallback host_;
    char productString_[96] = {};
};

// Inline: the audio callbacks ask the host for the time with it once per block.
inline intptr_t VSTHostFromClientPOV::call(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) const
{
    FPControl fpControl;
    return host_(effect_, opcode, index, value, ptr, opt);
}

struct AudioThreadMessage {
    enum Type : int32_t { reset = 0, midi = 1 };
    int32_t type = reset;
    int32_t maxFrames = 0;
    float sampleRate = std::numeric_limits<float>::quiet_NaN();
    int32_t hostInputs = 0, hostOutputs = 0;
    int32_t usedInputs = 0, usedOutputs = 0;
    MidiMessage midiMessage{};
};

struct ChannelConfig {
    int32_t inputs, outputs;
};

// The legal configuration that best fits the host's channel counts: an exact match of both
// wins; otherwise more channels than the host's score above fewer. The host's own counts when
// the list is empty.
ChannelConfig chooseChannelConfig(int32_t hostInputs, int32_t hostOutputs, std::span<const LegalIO> legal);

// The timing record the client sees for a block, from the host's answer to the time request
// (null when the host gave none) and our own running sample count.
TimeInfo timeInfoFromHost(const VstTimeInfo* host, int64_t sampleCounter);

class VSTClient {
public:
    VSTClient(Owned<Client> owned, HostCallback host);
    // Closes an open editor first, under the editor lock, while everything its threads may
    // still call (the host command, the client) is alive.
    ~VSTClient();
    VSTClient(const VSTClient&) = delete;
    VSTClient& operator=(const VSTClient&) = delete;

    AEffect* effect() { return &effect_; }
    static VSTClient* fromEffect(AEffect* effect) { return static_cast<VSTClient*>(effect->object); }

    // [any thread] One dispatcher request (not close: the caller destroys the instance).
    intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

    // [audio thread] The three audio callbacks.
    void processReplacing(float** inputs, float** outputs, int32_t frames);
    void processDoubleReplacing(double** inputs, double** outputs, int32_t frames);
    void process(float** inputs, float** outputs, int32_t frames);

    // [any thread] The parameter callbacks; an index outside the parameters is ignored / gives 0.
    void setParameter(int32_t index, float value);
    float getParameter(int32_t index);

    // MIDI messages waiting for the audio thread, at most.
    static constexpr uint64_t kQueueCapacity = 2048;
    // The largest block size we take from the host; larger ones are clamped (audio is cut
    // into runs of the reset's size anyway).
    static constexpr int32_t kMaxBlockSize = 1 << 20;

private:
    enum class Output { replace, accumulate };

    // Dispatcher handlers.
    intptr_t setProgram(intptr_t value);
    intptr_t getProgram();
    intptr_t setProgramName(const char* text);
    intptr_t getProgramName(char* text);
    intptr_t getParamText(int32_t opcode, int32_t index, char* text);
    intptr_t setSampleRate(float rate);
    intptr_t setBlockSize(intptr_t value);
    intptr_t mainsChanged(intptr_t value);
    // [any thread] [adapter's editor lock] Measures the editor (making it on first use) into
    // editRect_ and editorSize_; false when there is no editor.
    bool measureEditor();
    intptr_t editGetRect(void* ptr);
    intptr_t editOpen(void* parent);
    intptr_t editClose();
    intptr_t editIdle();
    // [host UI thread] [adapter's editor lock] Closes the editor (if open) on this thread, then
    // sends what its edits left queued. An editor the host opens again from inside the close
    // stays open, its session untouched.
    void closeEditor();
    intptr_t processEvents(const VstEvents* events);
    intptr_t canBeAutomated(int32_t index);
    intptr_t stringToParameter(int32_t index, const char* text);
    intptr_t getProgramNameIndexed(int32_t index, char* text);
    intptr_t getPinProperties(bool input, int32_t index, VstPinProperties* pin);
    intptr_t getPlugCategory();
    intptr_t setSpeakerArrangement(intptr_t inputs, void* outputs);
    intptr_t getEffectName(char* text);
    intptr_t getVendorString(char* text);
    intptr_t getProductString(char* text);
    intptr_t canDo(const char* text);
    intptr_t getParameterProperties(int32_t index, VstParameterProperties* properties);

    void sendResetMessage();
    // [audio thread] Applies the latest reset, then hands queued MIDI to the client.
    void processMessages();
    void applyReset(const AudioThreadMessage& message);
    void resizeScratchBuffers(int32_t frames);
    TimeInfo queryTime();
    template <class Sample>
    void processBlock(Sample** inputs, Sample** outputs, int32_t frames, Output mode);

    AEffect effect_{};
    VSTHostFromClientPOV hostCommand_;
    // The client's way to the host: the editor's edits wait here for the host's editor thread
    // once the host idles the editor (see editIdle).
    HostCallRelay hostCalls_{hostCommand_};
    Owned<Client> client_;

    // Dispatcher side.
    float hostSampleRate_ = 44100;
    int32_t hostMaxFrames_ = 128;
    int32_t maxInputs_, maxOutputs_;
    int32_t paramCount_;
    int32_t hostInputs_, hostOutputs_;
    int32_t usedInputs_ = 0, usedOutputs_ = 0;
    ERect editRect_{};

    // Audio side, from the last reset.
    int32_t audioMaxFrames_ = 0;
    int32_t audioHostInputs_ = 0, audioHostOutputs_ = 0;
    int32_t audioUsedInputs_ = 0, audioUsedOutputs_ = 0;
    int64_t sampleCounter_ = 0;
    std::vector<Vec<float>> inputScratch_;
    std::vector<Vec<float>> outputScratch_;
    Vec<float> zeroBuffer_;
    std::vector<float*> inputPointers_;
    std::vector<float*> outputPointers_;

    // Settings coalesce: a newer reset replaces one the audio thread has not taken yet.
    UncheckedMutex resetMutex_;
    AudioThreadMessage pendingReset_{};
    std::atomic<bool> resetPending_{false};
    LockedQueue<AudioThreadMessage> messageQueue_{kQueueCapacity};
    // Set after every push; the audio thread looks into the queue only when it finds it set.
    std::atomic<bool> messagesQueued_{false};

    UncheckedMutex editorMutex_;
    // The relay's session of the open editor, none while it is closed. Written under editorMutex_;
    // the editor idle reads it without the lock.
    std::atomic<EditorSession> editorSession_{EditorSession::none};
    EditorSizeCache editorSize_;
};

// [host UI thread] [host entry] The host's loading thread: builds one instance over the client
// that `createClient` makes and returns its effect record; null for a null host callback.
AEffect* myVSTEntryPoint(HostCallback host, Owned<Client> (*createClient)());

// The product's client, defined once per plug-in build (see plugkit_add_vst2_plugin).
Owned<Client> createPluginClient();

} // namespace plugkit::vst2
