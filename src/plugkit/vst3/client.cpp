#include "plugkit/vst3/client.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "plugkit/client/chunk_bytes.h"
#include "plugkit/client/host_identity.h"
#include "plugkit/client/host_values.h"
#include "plugkit/client/params.h"
#include "plugkit/client/preset.h"
#include "plugkit/core/fpcontrol.h"

namespace plugkit::vst3 {

namespace {
// Used when a host processes without having set up a maximum block length.
constexpr int32_t kDefaultMaxBlock = 1024;

bool differs(float a, float b)
{
    return !(double(a) == double(b));
}

// Exactly `bytes` bytes or failure: the host's count is checked, not trusted.
bool readExact(IBStream* stream, void* buffer, int32_t bytes)
{
    int32_t done = -1;
    return stream->read(buffer, bytes, &done) == kResultOk && done == bytes;
}

bool writeExact(IBStream* stream, const void* buffer, int32_t bytes)
{
    int32_t done = -1;
    return stream->write(const_cast<void*>(buffer), bytes, &done) == kResultOk && done == bytes;
}

// Bytes left between the stream's position and its end; -1 when the stream cannot tell or
// seek, or the distance is negative or above the cap.
int64_t remainingBytes(IBStream* stream, int64_t cap)
{
    int64_t position = -1, end = -1, back = -1;
    if (stream->tell(&position) != kResultOk || position < 0)
        return -1;
    if (stream->seek(0, IBStream::kIBSeekEnd, &end) != kResultOk)
        return -1;
    if (stream->seek(position, IBStream::kIBSeekSet, &back) != kResultOk || back != position)
        return -1;
    if (end < position || end - position > cap)
        return -1;
    return end - position;
}

// The chunk's value count (little-endian, bytes 20-23) must not be negative; the chunk
// reader checks everything else.
bool chunkCountIsValid(const Vec<uint8_t>& chunk)
{
    if (chunk.length() < 24)
        return true;
    const uint8_t* n = chunk.data() + 20;
    return (n[3] & 0x80) == 0;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Life cycle

VST3Client::VST3Client(Client* client_) : client(client_), hostCommand(*this), setupSampleRate(NAN)
{
    client->setHostCommand(&hostCommand);
    presetStepCount = std::max(0, client->presetBank()->numPresets() - 1);
}

VST3Client::~VST3Client()
{
    destroyFree(client);
    if (handler)
        handler->release();
    if (hostApplication)
        hostApplication->release();
}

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
    if (count == 0)
        destroyFree(this);
    return uint32_t(count);
}

// ---------------------------------------------------------------------------------------------
// IPluginBase, IComponent

tresult VST3Client::initialize(FUnknown* context)
{
    if (!context)
        return kInvalidArgument;
    IHostApplication* app = nullptr;
    if (context->queryInterface(IHostApplication::iid.bytes, reinterpret_cast<void**>(&app)) != kResultOk)
        app = nullptr;
    if (hostApplication)
        hostApplication->release();
    hostApplication = app;
    if (app) {
        String128 name = {};
        if (app->getName(name) == kResultOk) {
            str16ToStr8(hostName, name, 128, sizeof hostName);
            daw = identifyDAW(hostName);
        }
    }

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

tresult VST3Client::terminate()
{
    if (hostApplication)
        hostApplication->release();
    hostApplication = nullptr;
    return kResultOk;
}

tresult VST3Client::getControllerClassId(char*)
{
    return kNotImplemented; // component and controller are one object
}

tresult VST3Client::setIoMode(IoMode)
{
    return kNotImplemented;
}

Vec<VST3Client::Bus>* VST3Client::busList(MediaType type, BusDirection dir)
{
    if (type == kAudio)
        return dir == kInput ? &audioInputBuses : dir == kOutput ? &audioOutputBuses : nullptr;
    if (type == kEvent)
        return dir == kInput ? &eventInputBuses : dir == kOutput ? &eventOutputBuses : nullptr;
    return nullptr;
}

int32_t VST3Client::getBusCount(MediaType type, BusDirection dir)
{
    const Vec<Bus>* list = busList(type, dir);
    return list ? int32_t(list->length()) : 0;
}

tresult VST3Client::getBusInfo(MediaType type, BusDirection dir, int32_t index, BusInfo& bus)
{
    const Vec<Bus>* list = busList(type, dir);
    if (!list)
        return kInvalidArgument;
    if (index < 0 || size_t(index) >= list->length())
        return kResultFalse;
    bus = (*list)[size_t(index)].info;
    return kResultOk;
}

tresult VST3Client::getRoutingInfo(RoutingInfo&, RoutingInfo&)
{
    return kNotImplemented;
}

tresult VST3Client::activateBus(MediaType type, BusDirection dir, int32_t index, TBool state)
{
    Vec<Bus>* list = busList(type, dir);
    if (!list)
        return kInvalidArgument;
    if (index < 0 || size_t(index) >= list->length())
        return kResultFalse;
    (*list)[size_t(index)].active = state != 0;
    return kResultOk;
}

tresult VST3Client::setActive(TBool)
{
    return kResultOk;
}

tresult VST3Client::getStateComponent(IBStream* stream)
{
    if (!stream)
        return kInvalidArgument;
    const uint8_t header[2] = {0, uint8_t(bypassed.load() ? 1 : 0)};
    if (!writeExact(stream, header, 2))
        return kResultFalse;
    const Vec<uint8_t> chunk = client->presetBank()->getStateChunkFromCurrentState();
    const bool written = writeExact(stream, chunk.data(), int32_t(chunk.length()));
    return written ? kResultOk : kResultFalse;
}

// All or nothing: the whole stream is read and the chunk validated before the bypass flag or
// any parameter changes.
tresult VST3Client::setStateComponent(IBStream* stream)
{
    if (!stream)
        return kInvalidArgument;
    uint8_t header[2];
    if (!readExact(stream, header, 2) || header[0] != 0)
        return kResultFalse;
    const int64_t size = remainingBytes(stream, kMaxStateBytes);
    if (size < 0)
        return kResultFalse;
    Vec<uint8_t> chunk(static_cast<size_t>(size));
    if (size > 0 && !readExact(stream, chunk.data(), int32_t(size)))
        return kResultFalse;
    if (!chunkCountIsValid(chunk))
        return kResultFalse;
    try {
        client->presetBank()->loadStateChunk(std::span<const uint8_t>(chunk.data(), chunk.length()));
    } catch (const StateChunkError&) {
        return kResultFalse;
    }
    bypassed.store(header[1] != 0);
    return kResultOk;
}

// ---------------------------------------------------------------------------------------------
// IAudioProcessor

tresult VST3Client::setBusArrangements(
    SpeakerArrangement* inputs, int32_t numIns, SpeakerArrangement* outputs, int32_t numOuts)
{
    if (numIns < 0 || numOuts < 0 || (numIns > 0 && !inputs) || (numOuts > 0 && !outputs))
        return kInvalidArgument;
    if (size_t(numIns) > audioInputBuses.length() || size_t(numOuts) > audioOutputBuses.length())
        return kResultFalse;
    const int inChannels = numIns == 1 ? getChannelCount(inputs[0]) : 0;
    const int outChannels = numOuts == 1 ? getChannelCount(outputs[0]) : 0;
    if (!client->isLegalIO(inChannels, outChannels))
        return kResultFalse;
    if (numIns == 1) {
        audioInputBuses[0].arrangement = inputs[0];
        audioInputBuses[0].info.channelCount = inChannels;
    }
    if (numOuts == 1) {
        audioOutputBuses[0].arrangement = outputs[0];
        audioOutputBuses[0].info.channelCount = outChannels;
    }
    return kResultOk;
}

tresult VST3Client::getBusArrangement(BusDirection dir, int32_t index, SpeakerArrangement& arr)
{
    const Vec<Bus>* list = dir == kInput ? &audioInputBuses : dir == kOutput ? &audioOutputBuses : nullptr;
    if (!list || index < 0 || size_t(index) >= list->length())
        return kInvalidArgument;
    arr = (*list)[size_t(index)].arrangement;
    return kResultOk;
}

tresult VST3Client::canProcessSampleSize(int32_t symbolicSampleSize)
{
    return symbolicSampleSize == kSample32 ? kResultOk : kResultFalse;
}

uint32_t VST3Client::getLatencySamples()
{
    HostEntryGuard guard;
    return uint32_t(std::max(0, client->latencySamples(double(hostSampleRate.load()))));
}

tresult VST3Client::setupProcessing(ProcessSetup& setup)
{
    HostEntryGuard guard;
    if (!isAcceptableSampleRate(setup.sampleRate) || setup.maxSamplesPerBlock < 1)
        return kInvalidArgument;
    const float rate = float(setup.sampleRate);
    const float oldRate = setupSampleRate;
    setupSampleRate = rate;
    hostSampleRate.store(rate);
    if (differs(rate, oldRate) && handler)
        handler->restartComponent(IComponentHandler::kLatencyChanged);
    audioSampleRate.store(rate);
    hostMaxBlock.store(std::min(setup.maxSamplesPerBlock, kMaxScratchBlock));
    return setup.symbolicSampleSize == kSample32 ? kResultOk : kResultFalse;
}

tresult VST3Client::setProcessing(TBool state)
{
    if (state)
        resetRequested.store(true);
    return kResultOk;
}

uint32_t VST3Client::getTailSamples()
{
    const float samples = hostSampleRate.load() * client->tailSizeInSeconds() + 0.5f;
    return samples > 0 ? uint32_t(samples) : 0;
}

void VST3Client::resetClient(float sampleRate, int32_t maxBlock, int32_t numInputs, int32_t numOutputs)
{
    processedSampleRate = sampleRate;
    processedMaxBlock = maxBlock;
    processedInputs = numInputs;
    processedOutputs = numOutputs;
    client->resetFromHost(double(sampleRate), maxBlock, numInputs, numOutputs);
    const size_t block = size_t(maxBlock);
    inputScratch.resize(block * size_t(std::max(client->maxInputs(), 1)));
    trashBuffer.resize(block);
    zeroBuffer.resize(block);
    std::fill_n(zeroBuffer.data(), block, 0.0f);
    inputPointers.resize(size_t(numInputs));
    outputPointers.resize(size_t(numOutputs));
}

int VST3Client::presetIndexFromNormalized(double value) const
{
    const int index = int((presetStepCount + 1) * clampNormalized(value));
    return std::clamp(index, 0, presetStepCount);
}

void VST3Client::loadPresetFromNormalized(double value)
{
    PresetBank* bank = client->presetBank();
    if (bank->numPresets() > 0)
        bank->loadPresetFromHost(presetIndexFromNormalized(value));
}

void VST3Client::applyParameterChanges(IParameterChanges* changes)
{
    const int32_t count = changes->getParameterCount();
    for (int32_t i = 0; i < count; ++i) {
        IParamValueQueue* queue = changes->getParameterData(i);
        if (!queue)
            continue;
        const ParamID id = queue->getParameterId();
        const int32_t points = queue->getPointCount();
        int32_t offset = 0;
        double value = 0;
        if (points <= 0 || queue->getPoint(points - 1, offset, value) != kResultOk)
            continue;
        value = clampNormalized(value);
        if (id == kPresetId)
            loadPresetFromNormalized(value);
        else if (id == kBypassId)
            bypassed.store(value >= 0.5);
        else if (client->isValidParamIndex(int(std::min<ParamID>(id, 0x7FFFFFFF))))
            client->setParameterFromHost(int(id), float(value));
    }
}

void VST3Client::convertMidiEvents(IEventList* events)
{
    const int32_t count = events->getEventCount();
    for (int32_t i = 0; i < count; ++i) {
        Event e{};
        if (events->getEvent(i, e) != kResultOk)
            continue;
        const int offset = e.sampleOffset;
        switch (e.type) {
        case Event::kNoteOnEvent:
            client->enqueueMIDIFromHost(makeMidiMessageNoteOn(
                offset, e.noteOn.channel, e.noteOn.pitch & 0xFF, int(e.noteOn.velocity * 127 + 0.5f) & 0xFF));
            break;
        case Event::kNoteOffEvent:
            client->enqueueMIDIFromHost(makeMidiMessageNoteOff(offset, e.noteOff.channel, e.noteOff.pitch & 0xFF));
            break;
        case Event::kLegacyMIDICCOutEvent: {
            const LegacyMIDICCOutEvent& cc = e.midiCCOut;
            if (cc.controlNumber < 128)
                client->enqueueMIDIFromHost(
                    makeMidiMessage(offset, cc.channel, MidiStatus::controlChange, cc.controlNumber, cc.value));
            else if (cc.controlNumber == LegacyMIDICCOutEvent::kPitchBend)
                client->enqueueMIDIFromHost(
                    makeMidiMessage(offset, cc.channel, MidiStatus::pitchBend, cc.value, cc.value2));
            break;
        }
        default:
            break;
        }
    }
}

void VST3Client::updateTimeInfo(const ProcessContext* context)
{
    if (!context)
        return; // the position carried on from the previous block stays
    if (context->state & ProcessContext::kTempoValid)
        timeInfo.tempo = context->tempo;
    timeInfo.samplePosition = context->projectTimeSamples;
    timeInfo.isPlaying = (context->state & ProcessContext::kPlaying) != 0;
}

tresult VST3Client::process(ProcessData& data)
{
    HostEntryGuard guard;
    if (data.symbolicSampleSize != kSample32)
        return kInvalidArgument;
    const int32_t numSamples = std::max(data.numSamples, 0);
    const AudioBusBuffers* in = data.numInputs > 0 ? data.inputs : nullptr;
    const AudioBusBuffers* out = data.numOutputs > 0 ? data.outputs : nullptr;

    // A flush: the host only delivers parameter changes. The client is neither reset nor run.
    if (numSamples == 0 && !in && !out) {
        if (data.inputParameterChanges)
            applyParameterChanges(data.inputParameterChanges);
        return kResultOk;
    }

    const float sampleRate = audioSampleRate.load();
    const int32_t setupBlock = hostMaxBlock.load();
    const int32_t maxBlock = setupBlock >= 1 ? setupBlock : kDefaultMaxBlock;
    const int32_t inCh = in ? std::clamp(in->numChannels, 0, client->maxInputs()) : 0;
    const int32_t outCh = out ? std::clamp(out->numChannels, 0, client->maxOutputs()) : 0;

    bool expected = true;
    const bool requested = resetRequested.compare_exchange_strong(expected, false);
    if (requested || differs(sampleRate, processedSampleRate) || maxBlock != processedMaxBlock ||
        inCh != processedInputs || outCh != processedOutputs)
        resetClient(sampleRate, maxBlock, inCh, outCh);

    if (data.inputParameterChanges)
        applyParameterChanges(data.inputParameterChanges);
    if (data.inputEvents && client->receivesMIDI())
        convertMidiEvents(data.inputEvents);
    updateTimeInfo(data.processContext);

    // Blocks longer than the buffers were sized for run in pieces.
    const bool bypass = bypassed.load();
    int32_t offset = 0;
    do {
        const int32_t frames = std::min(numSamples - offset, processedMaxBlock);
        processRun(in, out, inCh, outCh, offset, frames, bypass);
        offset += frames;
        timeInfo.samplePosition += frames;
    } while (offset < numSamples);
    return kResultOk;
}

void VST3Client::processRun(const AudioBusBuffers* in, const AudioBusBuffers* out, int32_t inCh, int32_t outCh,
    int32_t offset, int32_t frames, bool bypass)
{
    float* const* hostIn = in ? in->channelBuffers32 : nullptr;
    float* const* hostOut = out ? out->channelBuffers32 : nullptr;
    const size_t bytes = size_t(frames) * sizeof(float);
    for (int32_t i = 0; i < inCh; ++i)
        inputPointers[size_t(i)] = hostIn && hostIn[i] ? hostIn[i] + offset : zeroBuffer.data();
    // Every missing output channel shares the one trash buffer.
    for (int32_t i = 0; i < outCh; ++i)
        outputPointers[size_t(i)] = hostOut && hostOut[i] ? hostOut[i] + offset : trashBuffer.data();

    if (bypass) {
        const int32_t common = std::min(inCh, outCh);
        for (int32_t i = 0; i < common; ++i)
            if (outputPointers[size_t(i)] != inputPointers[size_t(i)])
                std::memmove(outputPointers[size_t(i)], inputPointers[size_t(i)], bytes);
        for (int32_t i = common; i < outCh; ++i)
            std::memset(outputPointers[size_t(i)], 0, bytes);
        return;
    }
    // The client works on copies, so in-place host buffers are safe.
    for (int32_t i = 0; i < inCh; ++i) {
        float* copy = inputScratch.data() + size_t(i) * size_t(processedMaxBlock);
        std::memcpy(copy, inputPointers[size_t(i)], bytes);
        inputPointers[size_t(i)] = copy;
    }
    client->processAudioFromHost(inputPointers.slice(), outputPointers.slice(), frames, timeInfo);
}

} // namespace plugkit::vst3

// ---------------------------------------------------------------------------------------------
// IEditController, IEditController2: "Bypass" (998) and "Preset" (999) first, then the client's
// parameters, whose IDs are their indices.

namespace plugkit::vst3 {

namespace {
void setText(String128 field, const char* text)
{
    str8ToStr16(field, text, 128);
}
} // namespace

tresult VST3Client::setComponentState(IBStream*)
{
    return kNotImplemented;
}

tresult VST3Client::setStateController(IBStream*)
{
    return kNotImplemented;
}

tresult VST3Client::getStateController(IBStream*)
{
    return kNotImplemented;
}

int32_t VST3Client::getParameterCount()
{
    return int32_t(client->numParams()) + kNumOwnParams;
}

tresult VST3Client::getParameterInfo(int32_t index, ParameterInfo& info)
{
    if (index < 0 || index >= getParameterCount())
        return kResultFalse;
    std::memset(&info, 0, sizeof info);
    info.unitId = 0;
    if (index == 0) {
        info.id = kBypassId;
        setText(info.title, "Bypass");
        setText(info.shortTitle, "Byp");
        info.stepCount = 1;
        info.flags = ParameterInfo::kCanAutomate | ParameterInfo::kIsList | ParameterInfo::kIsBypass;
    } else if (index == 1) {
        info.id = kPresetId;
        setText(info.title, "Preset");
        setText(info.shortTitle, "Pre");
        info.stepCount = presetStepCount;
        info.flags = ParameterInfo::kIsProgramChange;
    } else {
        const int k = index - kNumOwnParams;
        Parameter* p = client->param(k);
        info.id = ParamID(k);
        const std::string_view name = p->name(), label = p->label();
        str8ToStr16(info.title, name.data(), name.size(), 128);
        str8ToStr16(info.shortTitle, name.data(), name.size(), 128);
        str8ToStr16(info.units, label.data(), label.size(), 128);
        info.defaultNormalizedValue = p->getNormalizedDefault();
        info.flags = p->isAutomatable() ? ParameterInfo::kCanAutomate : 0;
    }
    return kResultOk;
}

tresult VST3Client::getParamStringByValue(ParamID id, ParamValue normalized, String128 text)
{
    if (!text)
        return kResultFalse;
    normalized = clampNormalized(normalized);
    if (id == kPresetId) {
        PresetBank* bank = client->presetBank();
        if (bank->numPresets() == 0) {
            setText(text, "None");
        } else {
            const auto name = bank->preset(presetIndexFromNormalized(normalized))->name();
            str8ToStr16(text, name.data(), name.size(), 128);
        }
        return kResultOk;
    }
    if (id == kBypassId) {
        setText(text, normalized < 0.5 ? "No" : "Yes");
        return kResultOk;
    }
    if (id >= ParamID(client->numParams()))
        return kResultFalse;
    char buffer[128];
    client->param(int(id))->stringFromNormalizedValue(normalized, buffer, sizeof buffer);
    buffer[sizeof buffer - 1] = 0;
    setText(text, buffer);
    return kResultOk;
}

tresult VST3Client::getParamValueByString(ParamID id, TChar* text, ParamValue& normalized)
{
    if (!text || id >= ParamID(client->numParams()))
        return kResultFalse;
    // Each unit's low byte, at most 128 units, up to the terminator.
    char narrow[129];
    size_t n = 0;
    for (; n < 128 && text[n]; ++n)
        narrow[n] = char(text[n] & 0xFF);
    narrow[n] = 0;
    double value = 0;
    if (!client->param(int(id))->normalizedValueFromString(std::string_view(narrow, n), value))
        return kResultFalse;
    normalized = value;
    return kResultOk;
}

ParamValue VST3Client::normalizedParamToPlain(ParamID id, ParamValue normalized)
{
    normalized = clampNormalized(normalized);
    if (id == kPresetId)
        return presetIndexFromNormalized(normalized);
    if (id == kBypassId)
        return std::min(int(2 * normalized), 1);
    return id < ParamID(client->numParams()) ? normalized : 0.0;
}

ParamValue VST3Client::plainParamToNormalized(ParamID id, ParamValue plain)
{
    if (id == kPresetId)
        return presetStepCount == 0 ? 0.0 : plain / presetStepCount;
    if (id == kBypassId)
        return plain;
    return id < ParamID(client->numParams()) ? plain : 0.0;
}

ParamValue VST3Client::getParamNormalized(ParamID id)
{
    if (id == kPresetId)
        return presetStepCount == 0 ? 0.0 : double(client->presetBank()->currentPresetIndex()) / presetStepCount;
    if (id == kBypassId)
        return bypassed.load() ? 1.0 : 0.0;
    return id < ParamID(client->numParams()) ? client->param(int(id))->getForHost() : 0.0;
}

tresult VST3Client::setParamNormalized(ParamID id, ParamValue value)
{
    value = clampNormalized(value);
    if (id == kPresetId) {
        loadPresetFromNormalized(value);
        return kResultOk;
    }
    if (id == kBypassId) {
        bypassed.store(value >= 0.5);
        return kResultOk;
    }
    if (id >= ParamID(client->numParams()))
        return kResultFalse;
    client->param(int(id))->setFromHost(value);
    return kResultOk;
}

tresult VST3Client::setComponentHandler(IComponentHandler* newHandler)
{
    if (newHandler == handler)
        return kResultOk;
    if (handler)
        handler->release();
    handler = newHandler;
    if (handler)
        handler->addRef();
    return kResultOk;
}

IPlugView* VST3Client::createView(const char*)
{
    return nullptr;
}

tresult VST3Client::setKnobMode(KnobMode mode)
{
    return mode == kLinearMode ? kResultOk : kResultFalse;
}

tresult VST3Client::openHelp(TBool)
{
    return kResultFalse;
}

tresult VST3Client::openAboutBox(TBool)
{
    return kResultFalse;
}

// ---------------------------------------------------------------------------------------------
// IUnitInfo: one root unit with the factory presets as its one program list.

int32_t VST3Client::getUnitCount()
{
    return 1;
}

tresult VST3Client::getUnitInfo(int32_t index, UnitInfo& info)
{
    if (index != 0)
        return kResultFalse;
    info.id = 0;
    info.parentUnitId = -1;
    setText(info.name, "Root Unit");
    info.programListId = kPresetListId;
    return kResultOk;
}

int32_t VST3Client::getProgramListCount()
{
    return 1;
}

tresult VST3Client::getProgramListInfo(int32_t, ProgramListInfo& info)
{
    info.id = kPresetListId;
    setText(info.name, "Factory Presets");
    info.programCount = client->presetBank()->numPresets();
    return kResultOk;
}

tresult VST3Client::getProgramName(ProgramListID listId, int32_t programIndex, String128 name)
{
    PresetBank* bank = client->presetBank();
    if (listId != kPresetListId || !name || !bank->isValidPresetIndex(programIndex))
        return kResultFalse;
    const auto text = bank->preset(programIndex)->name();
    str8ToStr16(name, text.data(), text.size(), 128);
    return kResultOk;
}

tresult VST3Client::getProgramInfo(ProgramListID, int32_t, const char*, String128)
{
    return kNotImplemented;
}

tresult VST3Client::hasProgramPitchNames(ProgramListID, int32_t)
{
    return kResultFalse;
}

tresult VST3Client::getProgramPitchName(ProgramListID, int32_t, int16_t, String128)
{
    return kResultFalse;
}

UnitID VST3Client::getSelectedUnit()
{
    return 0;
}

tresult VST3Client::selectUnit(UnitID unitId)
{
    return unitId == 0 ? kResultOk : kResultFalse;
}

tresult VST3Client::getUnitByBus(MediaType, BusDirection, int32_t, int32_t, UnitID& unitId)
{
    unitId = 0;
    return kResultOk;
}

tresult VST3Client::setUnitProgramData(int32_t, int32_t, IBStream*)
{
    return kNotImplemented;
}

// ---------------------------------------------------------------------------------------------
// VST3HostCommand: no lock, no floating-point scope; the handler's results are not used.

void VST3HostCommand::beginParamEdit(int paramIndex)
{
    if (IComponentHandler* h = owner.getHandler())
        h->beginEdit(ParamID(paramIndex));
}

void VST3HostCommand::paramAutomate(int paramIndex, float normalizedValue)
{
    if (IComponentHandler* h = owner.getHandler())
        h->performEdit(ParamID(paramIndex), double(normalizedValue));
}

void VST3HostCommand::endParamEdit(int paramIndex)
{
    if (IComponentHandler* h = owner.getHandler())
        h->endEdit(ParamID(paramIndex));
}

bool VST3HostCommand::requestResize(int, int)
{
    return false;
}

DAW VST3HostCommand::getDAW()
{
    return owner.getDAW();
}

} // namespace plugkit::vst3
