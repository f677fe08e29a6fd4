#include "plugkit/vst2/vst_client.h"

#include "plugkit/client/host_values.h"
#include "plugkit/client/params.h"
#include "plugkit/client/preset.h"
#include "plugkit/core/fpcontrol.h"
#include "plugkit/core/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace plugkit::vst2 {

namespace {
constexpr int32_t kIdentifyAnswer = 0x4E764566; // "NvEf"
constexpr int32_t kVstVersion = 2400;
constexpr int32_t kPlugCategoryEffect = 1;
constexpr int32_t kPlugCategorySynth = 2;

int32_t fourCharCode(const char id[4])
{
    return int32_t(uint32_t(uint8_t(id[0])) << 24 | uint32_t(uint8_t(id[1])) << 16 | uint32_t(uint8_t(id[2])) << 8 |
        uint32_t(uint8_t(id[3])));
}
} // namespace

namespace {
intptr_t dispatcherCallback(AEffect*, int32_t, int32_t, intptr_t, void*, float);
void processCallback(AEffect*, float**, float**, int32_t);
void processReplacingCallback(AEffect*, float**, float**, int32_t);
void processDoubleReplacingCallback(AEffect*, double**, double**, int32_t);
void setParameterCallback(AEffect*, int32_t, float);
float getParameterCallback(AEffect*, int32_t);
} // namespace

// ---------------------------------------------------------------------------------------------
// Host command

intptr_t VSTHostFromClientPOV::call(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) const
{
    FPControl fpControl;
    return host_(effect_, opcode, index, value, ptr, opt);
}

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
// Channel configuration and timing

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

TimeInfo timeInfoFromHost(const VstTimeInfo* host, int64_t sampleCounter)
{
    TimeInfo info{};
    info.tempo = 120;
    info.samplePosition = sampleCounter;
    info.isPlaying = false;
    if (host == nullptr || !(host->sampleRate > 0))
        return info;
    // A position that does not fit a 64-bit count is no position: keep our own.
    double position = host->samplePos + 0.5;
    if (std::isfinite(position) && position > -9.0e18 && position < 9.0e18)
        info.samplePosition = int64_t(position);
    if ((host->flags & kTimeTempoValid) && host->tempo > 0 && std::isfinite(host->tempo))
        info.tempo = host->tempo;
    info.isPlaying = (host->flags & kTimeTransportPlaying) != 0;
    return info;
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

    client_->setHostCommand(&hostCommand_);
    if (client_->receivesMIDI())
        hostCommand_.call(kHostWantMidi, 0, 1);
}

VSTClient::~VSTClient()
{
    // The editor lock is the last member to go but goes before the client: an editor still open
    // when the host closes the instance is closed here, its threads joined, while the lock, the
    // client and the host command its threads may reach are all still there.
    ScopedLock lock(editorMutex_);
    client_->closeGUI();
}

// ---------------------------------------------------------------------------------------------
// Dispatcher

intptr_t VSTClient::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
    case kEffectSetProgram:
        return setProgram(value);
    case kEffectGetProgram:
        return client_->presetBank()->currentPresetIndex();
    case kEffectSetProgramName:
        return setProgramName(text);
    case kEffectGetProgramName:
        return getProgramName(text);
    case kEffectGetParamLabel:
    case kEffectGetParamDisplay:
    case kEffectGetParamName:
        return getParamText(opcode, index, text);
    case kEffectSetSampleRate:
        return setSampleRate(opt);
    case kEffectSetBlockSize:
        return setBlockSize(value);
    case kEffectMainsChanged:
        return mainsChanged(value);
    case kEffectEditGetRect:
        return editGetRect(ptr);
    case kEffectEditOpen:
        return editOpen(ptr);
    case kEffectEditClose:
        return editClose();
    case kEffectIdentify:
        return kIdentifyAnswer;
    case kEffectProcessEvents:
        return processEvents(static_cast<const VstEvents*>(ptr));
    case kEffectCanBeAutomated:
        return canBeAutomated(index);
    case kEffectStringToParameter:
        return stringToParameter(index, text);
    case kEffectGetNumProgramCategories:
        return 1;
    case kEffectGetProgramNameIndexed:
        return getProgramNameIndexed(index, text);
    case kEffectGetInputProperties:
        return getPinProperties(true, index, static_cast<VstPinProperties*>(ptr));
    case kEffectGetOutputProperties:
        return getPinProperties(false, index, static_cast<VstPinProperties*>(ptr));
    case kEffectGetPlugCategory:
        return client_->isSynth() ? kPlugCategorySynth : kPlugCategoryEffect;
    case kEffectSetSpeakerArrangement:
        return setSpeakerArrangement(value, ptr);
    case kEffectGetEffectName:
        return text ? (stringNCopy(text, kEffectNameLimit, client_->pluginName()), 1) : 0;
    case kEffectGetVendorString:
        return text ? (stringNCopy(text, kVendorStringLimit, client_->vendorName()), 1) : 0;
    case kEffectGetProductString:
        return text ? (client_->getPluginFullName(text, int(kProductStringLimit)), 1) : 0;
    case kEffectCanDo:
        return canDo(text);
    case kEffectGetVstVersion:
        return kVstVersion;
    default:
        return 0; // close, chunks, bypass and everything we do not support
    }
}

intptr_t VSTClient::setProgram(intptr_t value)
{
    PresetBank* bank = client_->presetBank();
    if (value >= 0 && value <= INT32_MAX && bank->isValidPresetIndex(int(value)))
        bank->loadPresetFromHost(int(value));
    return 0;
}

intptr_t VSTClient::setProgramName(const char* text)
{
    if (text != nullptr)
        client_->presetBank()->renameCurrentPreset(boundedText(text, kProgramNameLimit));
    return 0;
}

intptr_t VSTClient::getProgramName(char* text)
{
    if (text == nullptr)
        return 0;
    const PresetBank* bank = client_->presetBank();
    bank->withPresetName(
        bank->currentPresetIndex(), [text](std::string_view name) { stringNCopy(text, kProgramNameLimit, name); });
    return 0;
}

intptr_t VSTClient::getParamText(int32_t opcode, int32_t index, char* text)
{
    if (text == nullptr)
        return 0;
    if (!client_->isValidParamIndex(index)) {
        text[0] = 0;
        return 0;
    }
    Parameter* param = client_->param(index);
    switch (opcode) {
    case kEffectGetParamLabel:
        stringNCopy(text, kParamLabelLimit, param->label());
        break;
    case kEffectGetParamName:
        stringNCopy(text, kParamNameLimit, param->name());
        break;
    default:
        param->toDisplayN(text, kParamDisplayLimit);
        text[kParamDisplayLimit - 1] = 0;
        break;
    }
    return 0;
}

intptr_t VSTClient::setSampleRate(float rate)
{
    if (!isAcceptableSampleRate(rate))
        return 0;
    hostSampleRate_ = rate;
    sendResetMessage();
    return 0;
}

intptr_t VSTClient::setBlockSize(intptr_t value)
{
    if (value <= 0)
        return 1;
    hostMaxFrames_ = int32_t(std::min<intptr_t>(value, kMaxBlockSize));
    sendResetMessage();
    return 0;
}

intptr_t VSTClient::mainsChanged(intptr_t value)
{
    if (value == 0)
        sendResetMessage();
    else
        effect_.initialDelay = client_->latencySamples(hostSampleRate_);
    return 0;
}

bool VSTClient::measureEditor()
{
    int width = 0, height = 0;
    if (!client_->getGUISize(&width, &height))
        return false;
    const ERect rect{0, 0, int16_t(std::clamp(height, 0, INT16_MAX)), int16_t(std::clamp(width, 0, INT16_MAX))};
    // Rewritten only when it changes: a host may be reading the rectangle we handed out.
    if (std::memcmp(&rect, &editRect_, sizeof rect) != 0)
        editRect_ = rect;
    editorSize_.store(width, height);
    return true;
}

intptr_t VSTClient::editGetRect(void* ptr)
{
    if (ptr == nullptr || !client_->hasGUI())
        return 0;
    // Once measured, answered without the lock: this may be a host calling back from inside an
    // edit notification on the editor's thread while another thread holds the lock to close
    // that editor (which waits for the editor's thread).
    int width = 0, height = 0;
    if (!editorSize_.load(width, height)) {
        ScopedLock lock(editorMutex_);
        if (!measureEditor())
            return 0;
    }
    *static_cast<ERect**>(ptr) = &editRect_;
    return 1;
}

intptr_t VSTClient::editOpen(void* parent)
{
    if (!client_->hasGUI())
        return 0;
    ScopedLock lock(editorMutex_);
    // Measured before any window exists, so that the window's threads never wait for this lock.
    measureEditor();
    // An editor that could not be made or opened is no success to report.
    return client_->openGUI(parent, nullptr, GraphicsBackend::automatic) != nullptr ? 1 : 0;
}

intptr_t VSTClient::editClose()
{
    if (!client_->hasGUI())
        return 0;
    ScopedLock lock(editorMutex_);
    client_->closeGUI();
    return 1;
}

intptr_t VSTClient::processEvents(const VstEvents* events)
{
    if (events == nullptr)
        return 0;
    // The record declares two entries; the host's list runs on past them (numEvents in all).
    const VstEvent* const* list = events->events;
    for (int32_t i = 0; i < events->numEvents; i++) {
        const VstEvent* event = list[i];
        if (event == nullptr || event->type != kMidiEventType)
            continue;
        const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
        AudioThreadMessage message;
        message.type = AudioThreadMessage::midi;
        message.midiMessage = MidiMessage(
            midi->deltaFrames, uint8_t(midi->midiData[0]), uint8_t(midi->midiData[1]), uint8_t(midi->midiData[2]));
        // A full queue drops the event: the host's thread must never wait on the audio thread.
        if (messageQueue_.tryPushBack(message))
            messagesQueued_.store(true, std::memory_order_release);
    }
    return 1;
}

intptr_t VSTClient::canBeAutomated(int32_t index)
{
    return client_->isValidParamIndex(index) && client_->param(index)->isAutomatable() ? 1 : 0;
}

intptr_t VSTClient::stringToParameter(int32_t index, const char* text)
{
    if (text == nullptr || !client_->isValidParamIndex(index))
        return 0;
    setParameter(index, float(parseDouble(boundedText(text, kHostTextLimit))));
    return 1;
}

intptr_t VSTClient::getProgramNameIndexed(int32_t index, char* text)
{
    PresetBank* bank = client_->presetBank();
    if (text == nullptr || !bank->isValidPresetIndex(index))
        return 0;
    bank->withPresetName(index, [text](std::string_view name) { stringNCopy(text, kProgramNameLimit, name); });
    return text[0] != 0 ? 1 : 0;
}

intptr_t VSTClient::getPinProperties(bool input, int32_t index, VstPinProperties* pin)
{
    int32_t count = input ? maxInputs_ : maxOutputs_;
    if (pin == nullptr || index < 0 || index >= count)
        return 0;
    char label[32];
    std::snprintf(label, sizeof label, input ? "Input %d" : "Output %d", int(index));
    stringNCopy(pin->label, sizeof pin->label, label);
    pin->flags = index % 2 == 0 ? kPinIsActive | kPinIsStereo : kPinIsActive;
    return 1;
}

intptr_t VSTClient::setSpeakerArrangement(intptr_t inputs, void* outputs)
{
    const auto* in = reinterpret_cast<const VstSpeakerArrangementHeader*>(inputs);
    const auto* out = static_cast<const VstSpeakerArrangementHeader*>(outputs);
    if (in == nullptr || out == nullptr || in->numChannels < 0 || out->numChannels < 0)
        return 1;
    hostInputs_ = in->numChannels;
    hostOutputs_ = out->numChannels;
    ChannelConfig used = chooseChannelConfig(hostInputs_, hostOutputs_, client_->legalIOs());
    usedInputs_ = used.inputs;
    usedOutputs_ = used.outputs;
    sendResetMessage();
    return 0;
}

intptr_t VSTClient::canDo(const char* text)
{
    if (text == nullptr)
        return 0;
    std::string_view what = boundedText(text, kHostTextLimit);
    if (what == "receiveVstTimeInfo")
        return 1;
    if (client_->receivesMIDI() &&
        (what == "receiveVstEvents" || what == "receiveVstMidiEvent" || what == "receiveVstMidiEvents"))
        return 1;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Messages to the audio thread

void VSTClient::sendResetMessage()
{
    ScopedLock lock(resetMutex_);
    pendingReset_.type = AudioThreadMessage::reset;
    pendingReset_.maxFrames = hostMaxFrames_;
    pendingReset_.sampleRate = hostSampleRate_;
    pendingReset_.hostInputs = hostInputs_;
    pendingReset_.hostOutputs = hostOutputs_;
    pendingReset_.usedInputs = usedInputs_;
    pendingReset_.usedOutputs = usedOutputs_;
    resetPending_.store(true, std::memory_order_release);
}

void VSTClient::processMessages()
{
    // The flag spares the audio thread the mutex when nothing changed. The holder of the
    // mutex only ever copies one small record under it. It is read before it is exchanged:
    // a locked exchange on every block would cost more than the rest of this bookkeeping.
    if (resetPending_.load(std::memory_order_relaxed) && resetPending_.exchange(false, std::memory_order_acquire)) {
        AudioThreadMessage reset;
        {
            ScopedLock lock(resetMutex_);
            reset = pendingReset_;
        }
        applyReset(reset);
    }
    // Most blocks come with no MIDI: one load instead of a look into the queue. A message pushed
    // after the exchange sets the flag again and is taken with the next block.
    if (!messagesQueued_.load(std::memory_order_relaxed) || !messagesQueued_.exchange(false, std::memory_order_acquire))
        return;
    AudioThreadMessage message;
    while (messageQueue_.tryPopFront(message)) {
        if (message.type == AudioThreadMessage::midi)
            client_->enqueueMIDIFromHost(message.midiMessage);
    }
}

void VSTClient::applyReset(const AudioThreadMessage& message)
{
    resizeScratchBuffers(message.maxFrames);
    audioMaxFrames_ = message.maxFrames;
    audioHostInputs_ = message.hostInputs;
    audioHostOutputs_ = message.hostOutputs;
    // Our pointer arrays hold the client's maxima; a configuration beyond them is never handed on.
    audioUsedInputs_ = std::clamp(message.usedInputs, 0, maxInputs_);
    audioUsedOutputs_ = std::clamp(message.usedOutputs, 0, maxOutputs_);
    client_->resetFromHost(message.sampleRate, message.maxFrames, audioUsedInputs_, audioUsedOutputs_);
}

void VSTClient::resizeScratchBuffers(int32_t frames)
{
    for (Vec<float>& buffer : inputScratch_)
        buffer.resize(size_t(frames));
    for (Vec<float>& buffer : outputScratch_)
        buffer.resize(size_t(frames));
    zeroBuffer_.resize(size_t(frames));
    std::fill_n(zeroBuffer_.data(), frames, 0.0f);
}

// ---------------------------------------------------------------------------------------------
// Audio and parameter callbacks

TimeInfo VSTClient::queryTime()
{
    auto* host = reinterpret_cast<const VstTimeInfo*>(hostCommand_.call(kHostGetTime, 0, kTimeTempoValid));
    return timeInfoFromHost(host, sampleCounter_);
}

// One host block, cut into runs no longer than the last reset's block size, so that no
// buffer is ever read or written past what that reset sized.
template <class Sample>
void VSTClient::processBlock(Sample** inputs, Sample** outputs, int32_t frames, Output mode)
{
    processMessages();
    const int32_t hostIn = inputs ? audioHostInputs_ : 0;
    const int32_t hostOut = outputs ? audioHostOutputs_ : 0;
    const int32_t usedIn = audioUsedInputs_, usedOut = audioUsedOutputs_;
    frames = std::max(frames, 0);
    // Host buffers are used in place only for float samples; doubles go through our own.
    constexpr bool isFloat = std::is_same_v<Sample, float>;
    const bool copyInputs = !isFloat || mode == Output::replace;
    const bool outputsInPlace = isFloat && mode == Output::replace;

    TimeInfo time = queryTime();
    int32_t done = 0;
    do {
        const int32_t n = std::min(frames - done, audioMaxFrames_);
        for (int32_t i = 0; i < usedIn; i++) {
            if (i >= hostIn || inputs[i] == nullptr) {
                inputPointers_[size_t(i)] = zeroBuffer_.data();
            } else if (copyInputs) {
                float* scratch = inputScratch_[size_t(i)].data();
                std::copy_n(inputs[i] + done, n, scratch);
                inputPointers_[size_t(i)] = scratch;
            } else {
                inputPointers_[size_t(i)] = reinterpret_cast<float*>(inputs[i] + done);
            }
        }
        for (int32_t i = 0; i < usedOut; i++)
            outputPointers_[size_t(i)] = outputsInPlace && i < hostOut && outputs[i] != nullptr
                ? reinterpret_cast<float*>(outputs[i] + done)
                : outputScratch_[size_t(i)].data();

        client_->processAudioFromHost(std::span<float*>(inputPointers_.data(), size_t(usedIn)),
            std::span<float*>(outputPointers_.data(), size_t(usedOut)), n, time);

        if (!outputsInPlace) {
            for (int32_t i = 0; i < std::min(hostOut, usedOut); i++) {
                if (outputs[i] == nullptr)
                    continue;
                const float* scratch = outputScratch_[size_t(i)].data();
                Sample* out = outputs[i] + done;
                for (int32_t k = 0; k < n; k++)
                    out[k] = mode == Output::accumulate ? Sample(out[k] + scratch[k]) : Sample(scratch[k]);
            }
        }
        time.samplePosition += n;
        sampleCounter_ += n;
        done += n;
    } while (done < frames);

    if (mode == Output::replace && frames > 0) {
        for (int32_t i = usedOut; i < hostOut; i++)
            if (outputs[i] != nullptr)
                std::fill_n(outputs[i], frames, Sample(0));
    }
}

void VSTClient::processReplacing(float** inputs, float** outputs, int32_t frames)
{
    processBlock(inputs, outputs, frames, Output::replace);
}

void VSTClient::processDoubleReplacing(double** inputs, double** outputs, int32_t frames)
{
    processBlock(inputs, outputs, frames, Output::replace);
}

void VSTClient::process(float** inputs, float** outputs, int32_t frames)
{
    processBlock(inputs, outputs, frames, Output::accumulate);
}

void VSTClient::setParameter(int32_t index, float value)
{
    if (!client_->isValidParamIndex(index))
        return;
    client_->setParameterFromHost(index, clampNormalized(value));
}

float VSTClient::getParameter(int32_t index)
{
    return client_->isValidParamIndex(index) ? float(client_->param(index)->getForHost()) : 0.0f;
}

// ---------------------------------------------------------------------------------------------
// The C callbacks in the effect record: guard the floating-point state, check, forward.

namespace {
// The opcodes that reach the dispatcher. Every other one, open included (the instance is complete
// when it is built), is answered 0 without any work and without the floating-point guard.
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
