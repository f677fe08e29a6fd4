#pragma once
// VST3Client: the one object a VST3 host gets per plug-in instance. It is component, audio
// processor, edit controller and unit-information provider at once, over one owned Client.
// Each host entry checks what the host hands it and forwards to ordinary members.
#include <atomic>

#include "plugkit/client/client.h"
#include "plugkit/client/host_call_relay.h"
#include "plugkit/core/sync.h"
#include "plugkit/core/vec.h"
#include "plugkit/vst3/ivstaudioprocessor.h"
#include "plugkit/vst3/ivstcomponent.h"
#include "plugkit/vst3/ivsteditcontroller.h"
#include "plugkit/vst3/ivstunit.h"
#include "plugkit/vst3/view.h"

namespace plugkit::vst3 {

class VST3Client;

// What the client asks of the host: user edits go to the component handler, if one is set, at
// once and on the calling thread (the client reaches it through the VST3Client's relay).
class VST3HostCommand final : public IHostCommand {
public:
    explicit VST3HostCommand(VST3Client& client) : owner(client) { }
    void beginParamEdit(int paramIndex) override;
    void paramAutomate(int paramIndex, float normalizedValue) override;
    void endParamEdit(int paramIndex) override;
    bool requestResize(int width, int height) override;
    DAW getDAW() override;

private:
    VST3Client& owner;
};

// IComponent and IEditController both have setState/getState with one signature; these layers
// give each pair its own name so that one class can implement both.
class ComponentStateNames : public IComponent {
public:
    tresult setState(IBStream* state) final { return setStateComponent(state); }
    tresult getState(IBStream* state) final { return getStateComponent(state); }
    virtual tresult setStateComponent(IBStream* state) = 0;
    virtual tresult getStateComponent(IBStream* state) = 0;

protected:
    ~ComponentStateNames() = default;
};

class ControllerStateNames : public IEditController {
public:
    tresult setState(IBStream* state) final { return setStateController(state); }
    tresult getState(IBStream* state) final { return getStateController(state); }
    virtual tresult setStateController(IBStream* state) = 0;
    virtual tresult getStateController(IBStream* state) = 0;

protected:
    ~ControllerStateNames() = default;
};

class VST3Client final : public IAudioProcessor,
                         public ComponentStateNames,
                         public ControllerStateNames,
                         public IEditController2,
                         public IUnitInfo {
public:
    static constexpr ParamID kBypassId = 998;
    static constexpr ParamID kPresetId = 999;
    static constexpr int32_t kNumOwnParams = 2;
    static constexpr ProgramListID kPresetListId = 999;
    // The largest state stream we read; ours is a few dozen bytes.
    static constexpr int64_t kMaxStateBytes = 1 << 20;
    // The scratch buffers are sized for at most this many samples; longer host blocks run in pieces.
    static constexpr int32_t kMaxScratchBlock = 1 << 16;

    explicit VST3Client(Owned<Client> owned);
    // Virtual only because destroyFree requires it of a class with virtual operations.
    virtual ~VST3Client();
    VST3Client(const VST3Client&) = delete;
    VST3Client& operator=(const VST3Client&) = delete;

    // FUnknown
    tresult queryInterface(const char* iid, void** obj) override;
    uint32_t addRef() override;
    uint32_t release() override;

    // IPluginBase (shared by component and controller)
    tresult initialize(FUnknown* context) override;
    tresult terminate() override;

    // IComponent
    tresult getControllerClassId(char classId[16]) override;
    tresult setIoMode(IoMode mode) override;
    int32_t getBusCount(MediaType type, BusDirection dir) override;
    tresult getBusInfo(MediaType type, BusDirection dir, int32_t index, BusInfo& bus) override;
    tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) override;
    tresult activateBus(MediaType type, BusDirection dir, int32_t index, TBool state) override;
    tresult setActive(TBool state) override;
    tresult setStateComponent(IBStream* state) override;
    tresult getStateComponent(IBStream* state) override;

    // IAudioProcessor
    tresult setBusArrangements(
        SpeakerArrangement* inputs, int32_t numIns, SpeakerArrangement* outputs, int32_t numOuts) override;
    tresult getBusArrangement(BusDirection dir, int32_t index, SpeakerArrangement& arr) override;
    tresult canProcessSampleSize(int32_t symbolicSampleSize) override;
    // [host UI thread] [host entry]
    uint32_t getLatencySamples() override;
    // [host UI thread] [host entry]
    tresult setupProcessing(ProcessSetup& setup) override;
    tresult setProcessing(TBool state) override;
    // [audio thread] [host entry] Allocates only in a reset. Takes no lock of its own; host
    // parameter and preset changes take the parameters' and the preset bank's locks, and the
    // parameters' listeners their own.
    tresult process(ProcessData& data) override;
    uint32_t getTailSamples() override;

    // IEditController
    tresult setComponentState(IBStream* state) override;
    tresult setStateController(IBStream* state) override;
    tresult getStateController(IBStream* state) override;
    int32_t getParameterCount() override;
    tresult getParameterInfo(int32_t index, ParameterInfo& info) override;
    tresult getParamStringByValue(ParamID id, ParamValue normalized, String128 text) override;
    tresult getParamValueByString(ParamID id, TChar* text, ParamValue& normalized) override;
    ParamValue normalizedParamToPlain(ParamID id, ParamValue normalized) override;
    ParamValue plainParamToNormalized(ParamID id, ParamValue plain) override;
    ParamValue getParamNormalized(ParamID id) override;
    tresult setParamNormalized(ParamID id, ParamValue value) override;
    tresult setComponentHandler(IComponentHandler* handler) override;
    // A new PlugkitView (one reference for the caller) for "editor" when the client has an
    // editor; null otherwise.
    IPlugView* createView(const char* name) override;

    // IEditController2
    tresult setKnobMode(KnobMode mode) override;
    tresult openHelp(TBool onlyCheck) override;
    tresult openAboutBox(TBool onlyCheck) override;

    // IUnitInfo
    int32_t getUnitCount() override;
    tresult getUnitInfo(int32_t index, UnitInfo& info) override;
    int32_t getProgramListCount() override;
    tresult getProgramListInfo(int32_t index, ProgramListInfo& info) override;
    tresult getProgramName(ProgramListID listId, int32_t programIndex, String128 name) override;
    tresult getProgramInfo(
        ProgramListID listId, int32_t programIndex, const char* attributeId, String128 value) override;
    tresult hasProgramPitchNames(ProgramListID listId, int32_t programIndex) override;
    tresult getProgramPitchName(ProgramListID listId, int32_t programIndex, int16_t midiPitch, String128 name) override;
    UnitID getSelectedUnit() override;
    tresult selectUnit(UnitID unitId) override;
    tresult getUnitByBus(MediaType type, BusDirection dir, int32_t busIndex, int32_t channel, UnitID& unitId) override;
    tresult setUnitProgramData(int32_t listOrUnitId, int32_t programIndex, IBStream* data) override;

    Client& getClient() const { return *client; }
    // [any thread] The host's component handler with a reference of the caller's own (empty when
    // none is set): the host may replace or clear it while an edit report is under way.
    HostRef<IComponentHandler> getHandler() const;
    DAW getDAW() const { return daw; }
    // Shared by every view of this instance.
    EditorViews& editorViews() { return editorViews_; }
    // What the client asks of the host passes through here, on its way to the host's UI thread.
    HostCallRelay& hostCalls() { return hostCalls_; }

private:
    struct Bus {
        bool active;
        SpeakerArrangement arrangement;
        BusInfo info;
    };

    Vec<Bus>* busList(MediaType type, BusDirection dir);
    int presetIndexFromNormalized(double value) const;
    void loadPresetFromNormalized(double value);
    void applyParameterChanges(IParameterChanges* changes);
    void convertMidiEvents(IEventList* events);
    void updateTimeInfo(const ProcessContext* context);
    void resetClient(float sampleRate, int32_t maxBlock, int32_t numInputs, int32_t numOutputs);
    void processRun(const AudioBusBuffers* in, const AudioBusBuffers* out, int32_t inCh, int32_t outCh, int32_t offset,
        int32_t frames, bool bypass);

    std::atomic<int32_t> refCount{1};
    Owned<Client> client;
    // Set by the host's UI thread, read by whichever thread reports an edit; guarded by handlerLock.
    IComponentHandler* handler = nullptr;
    mutable UncheckedMutex handlerLock = makeMutex();
    VST3HostCommand hostCommand;
    HostCallRelay hostCalls_{hostCommand};
    std::atomic<bool> resetRequested{true};
    std::atomic<bool> bypassed{false};
    int32_t presetStepCount = 0;
    float setupSampleRate;
    std::atomic<float> hostSampleRate{44100.0f};
    std::atomic<float> audioSampleRate{44100.0f};
    float processedSampleRate = 0;
    std::atomic<int32_t> hostMaxBlock{-1};
    int32_t processedMaxBlock = -1;
    int32_t processedInputs = -1;
    int32_t processedOutputs = -1;
    Vec<float*> inputPointers;
    Vec<float*> outputPointers;
    DAW daw = DAW(0);
    char hostName[128] = {};
    TimeInfo timeInfo;
    Vec<Bus> audioInputBuses;
    Vec<Bus> audioOutputBuses;
    Vec<Bus> eventInputBuses;
    Vec<Bus> eventOutputBuses;
    Vec<float> zeroBuffer;
    Vec<float> trashBuffer;
    // One buffer of processedMaxBlock samples per input channel, one after the other.
    Vec<float> inputScratch;
    IHostApplication* hostApplication = nullptr;
    EditorViews editorViews_;
};

} // namespace plugkit::vst3
