// The VST3Client's life cycle and what its processor and controller sides share; the sides
// themselves are client_processor.cpp and client_controller.cpp.
#include "plugkit/vst3/client.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "plugkit/client/host_identity.h"
#include "plugkit/client/host_values.h"
#include "plugkit/client/preset.h"

namespace plugkit::vst3 {

// ---------------------------------------------------------------------------------------------
// Life cycle

VST3Client::VST3Client(Owned<Client> owned) : client(std::move(owned)), hostCommand(*this), setupSampleRate(NAN)
{
    client->setHostCommand(&hostCalls_);
    // One step fewer than there are presets, never below zero: five presets give four steps, and
    // an empty bank gives zero, so the later clamp to 0..presetStepCount always has a valid range.
    presetStepCount = std::max(0, client->presetBank()->numPresets() - 1);
}

VST3Client::~VST3Client()
{
    // First, while the handler and the host command it may still call are there.
    client.reset();
    if (handler)
        handler->release();
    if (hostApplication)
        hostApplication->release();
}

// A null iid, or one not listed, stores null in obj and returns kNoInterface; any match hands out
// a pointer cast to that interface and adds a reference, which the caller must release.
tresult VST3Client::queryInterface(const char* iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    void* found = nullptr;
    if (!iid)
        found = nullptr;
    else if (iidEqual(iid, &IAudioProcessor::iid))
        found = static_cast<IAudioProcessor*>(this);
    else if (iidEqual(iid, &IComponent::iid))
        found = static_cast<IComponent*>(this);
    else if (iidEqual(iid, &IEditController::iid))
        found = static_cast<IEditController*>(this);
    else if (iidEqual(iid, &IEditController2::iid))
        found = static_cast<IEditController2*>(this);
    else if (iidEqual(iid, &IPluginBase::iid))
        found = static_cast<IPluginBase*>(static_cast<IComponent*>(this));
    else if (iidEqual(iid, &IUnitInfo::iid))
        found = static_cast<IUnitInfo*>(this);
    else if (iidEqual(iid, &FUnknown::iid))
        found = static_cast<FUnknown*>(static_cast<IAudioProcessor*>(this));
    *obj = found;
    if (!found)
        return kNoInterface;
    addRef();
    return kResultOk;
}

uint32_t VST3Client::addRef()
{
    return uint32_t(atomicAdd(refCount, 1));
}

uint32_t VST3Client::release()
{
    const int32_t count = atomicAdd(refCount, -1);
    // The object frees itself when the count reaches zero; the return value comes from the local
    // count, so nothing reads the freed object afterwards.
    if (count == 0)
        destroyFree(this);
    return uint32_t(count);
}

// ---------------------------------------------------------------------------------------------
// IPluginBase (shared by component and controller)

tresult VST3Client::initialize(FUnknown* context)
{
    if (!context)
        return kInvalidArgument;
    IHostApplication* app = nullptr;
    // A failed query leaves app null, so a host without IHostApplication still initializes; a
    // successful query brings a reference that is held until terminate or the destructor.
    if (context->queryInterface(IHostApplication::iid.bytes, reinterpret_cast<void**>(&app)) != kResultOk)
        app = nullptr;
    // A second initialize drops the earlier host's reference before keeping the new one, so no
    // reference is leaked.
    if (hostApplication)
        hostApplication->release();
    hostApplication = app;
    if (app) {
        String128 name = {};
        if (app->getName(name) == kResultOk) {
            // The UTF-16 host name becomes an 8-bit string in hostName, which identifyDAW then
            // reads.
            str16ToStr8(hostName, name, 128, sizeof hostName);
            daw = identifyDAW(hostName);
        }
    }

    // The bus lists are rebuilt from empty, so initializing again never adds a second copy of a
    // bus.
    audioInputBuses.clearContents();
    audioOutputBuses.clearContents();
    eventInputBuses.clearContents();
    auto addBus = [](Vec<Bus>& list, MediaType type, BusDirection dir, int channels, SpeakerArrangement arr,
                      const char* name) {
        Bus bus{};
        bus.active = true;
        bus.arrangement = arr;
        bus.info.mediaType = type;
        bus.info.direction = dir;
        bus.info.channelCount = channels;
        str8ToStr16(bus.info.name, name, 128);
        bus.info.busType = kMain;
        bus.info.flags = BusInfo::kDefaultActive;
        list.pushBack(bus);
    };
    const int maxIn = client->maxInputs(), maxOut = client->maxOutputs();
    // A bus is declared only when the client has channels in that direction; the MIDI bus has one
    // channel and arrangement 0.
    if (maxIn > 0)
        addBus(audioInputBuses, kAudio, kInput, maxIn, getSpeakerArrangement(maxIn), "Audio Input");
    if (maxOut > 0)
        addBus(audioOutputBuses, kAudio, kOutput, maxOut, getSpeakerArrangement(maxOut), "Audio Output");
    if (client->receivesMIDI())
        addBus(eventInputBuses, kEvent, kInput, 1, 0, "MIDI Input");
    // No host uses this rate, so the next setupProcessing always counts as a change.
    setupSampleRate = -42;
    return kResultOk;
}

// Only the host application's reference is dropped here; the buses and hostName stay as they are
// until the next initialize.
tresult VST3Client::terminate()
{
    if (hostApplication)
        hostApplication->release();
    hostApplication = nullptr;
    return kResultOk;
}

// ---------------------------------------------------------------------------------------------
// The "Preset" parameter, which both a block's parameter changes and the controller set

int VST3Client::presetIndexFromNormalized(double value) const
{
    // Each preset gets an equal share of 0..1: with 4 steps (5 presets), 0.5 gives int(5 × 0.5) =
    // 2, and 1.0 gives 5, which the clamp brings back to 4.
    const int index = int((presetStepCount + 1) * clampNormalized(value));
    return std::clamp(index, 0, presetStepCount);
}

void VST3Client::loadPresetFromNormalized(double value)
{
    PresetBank* bank = client->presetBank();
    // An empty bank has nothing to load, so the value is ignored.
    if (bank->numPresets() > 0)
        bank->loadPresetFromHost(presetIndexFromNormalized(value));
}

} // namespace plugkit::vst3
