// The VSTClient's life cycle: the entry that builds an instance, the effect record and the C
// callbacks it carries, construction and destruction, and the host command through which the
// client calls the host. The dispatcher's handlers are vst_client_dispatcher.cpp; the audio
// callbacks and the messages that reach them are vst_client_audio.cpp.
#include "plugkit/vst2/vst_client.h"

#include "plugkit/client/preset.h"
#include "plugkit/core/fpcontrol.h"

#include <cstring>
#include <utility>

namespace plugkit::vst2 {

namespace {
int32_t fourCharCode(const char id[4])
{
    return int32_t(uint32_t(uint8_t(id[0])) << 24 | uint32_t(uint8_t(id[1])) << 16 | uint32_t(uint8_t(id[2])) << 8 |
        uint32_t(uint8_t(id[3])));
}

// The record's callbacks, at the end of this file.
intptr_t dispatcherCallback(AEffect*, int32_t, int32_t, intptr_t, void*, float);
void processCallback(AEffect*, float**, float**, int32_t);
void processReplacingCallback(AEffect*, float**, float**, int32_t);
void processDoubleReplacingCallback(AEffect*, double**, double**, int32_t);
void setParameterCallback(AEffect*, int32_t, float);
float getParameterCallback(AEffect*, int32_t);
} // namespace

// ---------------------------------------------------------------------------------------------
// Host command

void VSTHostFromClientPOV::beginParamEdit(int paramIndex)
{
    call(kHostBeginEdit, paramIndex);
}

void VSTHostFromClientPOV::paramAutomate(int paramIndex, float normalizedValue)
{
    call(kHostAutomate, paramIndex, 0, nullptr, normalizedValue);
}

void VSTHostFromClientPOV::endParamEdit(int paramIndex)
{
    call(kHostEndEdit, paramIndex);
}

bool VSTHostFromClientPOV::requestResize(int width, int height)
{
    return call(kHostSizeWindow, width, height) != 0;
}

DAW VSTHostFromClientPOV::getDAW()
{
    // Cleared before and terminated after: a host may write nothing, or write to the end.
    std::memset(productString_, 0, sizeof productString_);
    intptr_t answer = call(kHostGetProductString, 0, 0, productString_);
    productString_[sizeof productString_ - 1] = 0;
    return identifyDAW(answer == 1 ? productString_ : "unknown");
}

// ---------------------------------------------------------------------------------------------
// Channel configuration

ChannelConfig chooseChannelConfig(int32_t hostInputs, int32_t hostOutputs, std::span<const LegalIO> legal)
{
    ChannelConfig used{hostInputs, hostOutputs};
    int64_t best = -10000;
    for (const LegalIO& io : legal) {
        int64_t score = (io.inputs == hostInputs ? 2000 : int64_t(io.inputs) - hostInputs) +
            (io.outputs == hostOutputs ? 1000 : int64_t(io.outputs) - hostOutputs);
        if (score > best) {
            used = {io.inputs, io.outputs};
            best = score;
        }
    }
    return used;
}

// ---------------------------------------------------------------------------------------------
// Life cycle

VSTClient::VSTClient(Owned<Client> owned, HostCallback host)
    : hostCommand_(&effect_, host),
      client_(std::move(owned)),
      maxInputs_(client_->maxInputs()),
      maxOutputs_(client_->maxOutputs()),
      paramCount_(client_->numParams()),
      hostInputs_(maxInputs_),
      hostOutputs_(maxOutputs_),
      inputScratch_(size_t(maxInputs_)),
      outputScratch_(size_t(maxOutputs_)),
      inputPointers_(size_t(maxInputs_), nullptr),
      outputPointers_(size_t(maxOutputs_), nullptr),
      resetMutex_(makeMutex()),
      editorMutex_(makeMutex())
{
    effect_.magic = kEffectMagic;
    effect_.dispatcher = dispatcherCallback;
    effect_.process = processCallback;
    effect_.setParameter = setParameterCallback;
    effect_.getParameter = getParameterCallback;
    effect_.numPrograms = client_->presetBank()->numPresets();
    effect_.numParams = paramCount_;
    effect_.numInputs = maxInputs_;
    effect_.numOutputs = maxOutputs_;
    effect_.flags = kFlagCanReplacing | kFlagCanDoubleReplacing;
    if (client_->hasGUI())
        effect_.flags |= kFlagHasEditor;
    if (client_->isSynth())
        effect_.flags |= kFlagIsSynth;
    effect_.initialDelay = client_->latencySamples(44100);
    effect_.ioRatio = 1.0f;
    effect_.object = this;
    effect_.uniqueID = fourCharCode(client_->getPluginUniqueID().data());
    effect_.version = client_->getPublicVersion().toVSTVersion();
    effect_.processReplacing = processReplacingCallback;
    effect_.processDoubleReplacing = processDoubleReplacingCallback;
    std::memset(effect_.future, 0xFF, sizeof effect_.future);

    ChannelConfig used = chooseChannelConfig(hostInputs_, hostOutputs_, client_->legalIOs());
    usedInputs_ = used.inputs;
    usedOutputs_ = used.outputs;
    sendResetMessage();

    client_->setHostCommand(&hostCalls_);
    if (client_->receivesMIDI())
        hostCommand_.call(kHostWantMidi, 0, 1);
}

VSTClient::~VSTClient()
{
    // The editor lock is the last member to go but goes before the client: an editor still open
    // when the host closes the instance is closed here, its threads joined, while the lock, the
    // client and the host command its threads may reach are all still there.
    ScopedLock lock(editorMutex_);
    closeEditor();
}

// ---------------------------------------------------------------------------------------------
// The C callbacks in the effect record: guard the floating-point state, check, forward.

namespace {
// The opcodes that reach the dispatcher (its switch is in vst_client_dispatcher.cpp). Every other
// one, open included (the instance is complete when it is built), is answered 0 without any work
// and without the floating-point guard.
constexpr EffectOpcode kDispatchedOpcodes[] = {
    kEffectClose,
    kEffectSetProgram,
    kEffectGetProgram,
    kEffectSetProgramName,
    kEffectGetProgramName,
    kEffectGetParamLabel,
    kEffectGetParamDisplay,
    kEffectGetParamName,
    kEffectSetSampleRate,
    kEffectSetBlockSize,
    kEffectMainsChanged,
    kEffectEditGetRect,
    kEffectEditOpen,
    kEffectEditClose,
    kEffectEditIdle,
    kEffectIdentify,
    kEffectGetChunk,
    kEffectSetChunk,
    kEffectProcessEvents,
    kEffectCanBeAutomated,
    kEffectStringToParameter,
    kEffectGetNumProgramCategories,
    kEffectGetProgramNameIndexed,
    kEffectGetInputProperties,
    kEffectGetOutputProperties,
    kEffectGetPlugCategory,
    kEffectSetSpeakerArrangement,
    kEffectSetBypass,
    kEffectGetEffectName,
    kEffectGetVendorString,
    kEffectGetProductString,
    kEffectCanDo,
    kEffectGetParameterProperties,
    kEffectGetVstVersion,
};

// Bit n set: opcode n is dispatched. One load and a shift per call, whatever the list's length.
constexpr uint64_t dispatchedOpcodeBits()
{
    uint64_t bits = 0;
    for (EffectOpcode opcode : kDispatchedOpcodes) {
        if (opcode < 0 || opcode >= 64)
            throw "a dispatched opcode must fit the 64-bit filter"; // stops the compilation
        bits |= uint64_t(1) << opcode;
    }
    return bits;
}
constexpr uint64_t kDispatchedOpcodeBits = dispatchedOpcodeBits();

bool isDispatched(int32_t opcode)
{
    return opcode >= 0 && opcode < 64 && (kDispatchedOpcodeBits >> opcode & 1) != 0;
}

intptr_t dispatcherCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    if (effect == nullptr || !isDispatched(opcode))
        return 0;
    HostEntryGuard guard;
    VSTClient* instance = VSTClient::fromEffect(effect);
    intptr_t result = instance->dispatcher(opcode, index, value, ptr, opt);
    if (opcode == kEffectClose)
        destroyFree(instance); // the host must not use the record after this
    return result;
}

void processCallback(AEffect* effect, float** inputs, float** outputs, int32_t frames)
{
    FPControl fpControl;
    VSTClient::fromEffect(effect)->process(inputs, outputs, frames);
}

void processReplacingCallback(AEffect* effect, float** inputs, float** outputs, int32_t frames)
{
    FPControl fpControl;
    VSTClient::fromEffect(effect)->processReplacing(inputs, outputs, frames);
}

void processDoubleReplacingCallback(AEffect* effect, double** inputs, double** outputs, int32_t frames)
{
    FPControl fpControl;
    VSTClient::fromEffect(effect)->processDoubleReplacing(inputs, outputs, frames);
}

void setParameterCallback(AEffect* effect, int32_t index, float value)
{
    FPControl fpControl;
    VSTClient::fromEffect(effect)->setParameter(index, value);
}

float getParameterCallback(AEffect* effect, int32_t index)
{
    FPControl fpControl;
    return VSTClient::fromEffect(effect)->getParameter(index);
}
} // namespace

AEffect* myVSTEntryPoint(HostCallback host, Owned<Client> (*createClient)())
{
    if (host == nullptr)
        return nullptr;
    HostEntryGuard guard;
    VSTClient* instance = mallocNew<VSTClient>(createClient(), host);
    return instance->effect();
}

} // namespace plugkit::vst2
