// The VST3Client's processor side: IComponent (buses and state) and IAudioProcessor.
#include "plugkit/vst3/client.h"

#include <algorithm>
#include <cstring>

#include "plugkit/client/host_values.h"
#include "plugkit/client/preset.h"
#include "plugkit/core/fpcontrol.h"

namespace plugkit::vst3 {

namespace {
// Used when a host processes without having set up a maximum block length.
constexpr int32_t kDefaultMaxBlock = 1024;

// Compares as doubles with the equality negated, so a NaN on either side counts as a difference.
// processedSampleRate starts at 0, so the first real rate always differs.
bool differs(float a, float b)
{
    return !(double(a) == double(b));
}

// Exactly `bytes` bytes or failure: the host's count is checked, not trusted.
bool readExact(IBStream* stream, void* buffer, int32_t bytes)
{
    // done starts at -1, so a stream that returns kResultOk without setting the count still fails
    // the check.
    int32_t done = -1;
    return stream->read(buffer, bytes, &done) == kResultOk && done == bytes;
}

bool writeExact(IBStream* stream, const void* buffer, int32_t bytes)
{
    int32_t done = -1;
    // The stream's write takes a non-const pointer, hence the cast; the same short-count rule as
    // readExact applies.
    return stream->write(const_cast<void*>(buffer), bytes, &done) == kResultOk && done == bytes;
}

// Bytes left between the stream's position and its end; -1 when the stream cannot tell or
// seek, or the distance is negative or above the cap.
int64_t remainingBytes(IBStream* stream, int64_t cap)
{
    int64_t position = -1, end = -1, back = -1;
    // Negative positions are refused before any seek.
    if (stream->tell(&position) != kResultOk || position < 0)
        return -1;
    // Seeking to the end yields the stream's size as an offset from its start.
    if (stream->seek(0, IBStream::kIBSeekEnd, &end) != kResultOk)
        return -1;
    // Returns to the original position and refuses if the stream lands elsewhere, so the next read
    // starts right after the header.
    if (stream->seek(position, IBStream::kIBSeekSet, &back) != kResultOk || back != position)
        return -1;
    // With cap 1 << 20, position 2 and end 40 give 38 bytes, while an end more than 1 MiB past the
    // position gives -1.
    if (end < position || end - position > cap)
        return -1;
    return end - position;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// IComponent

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
    // Only audio and event buses exist, in either direction. Anything else gives null, which
    // callers turn into kInvalidArgument or a count of 0.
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
    // Negative indices are refused before the cast to size_t.
    if (index < 0 || size_t(index) >= list->length())
        return kResultFalse;
    // Copies the stored BusInfo, whose channelCount setBusArrangements keeps current.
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
    // Activation changes nothing here; resets come from setProcessing and from changes that
    // process detects.
    return kResultOk;
}

tresult VST3Client::getStateComponent(IBStream* stream)
{
    if (!stream)
        return kInvalidArgument;
    // The first byte, 0, is the format marker that setStateComponent insists on; the second
    // carries the bypass flag.
    const uint8_t header[2] = {0, uint8_t(bypassed.load() ? 1 : 0)};
    if (!writeExact(stream, header, 2))
        return kResultFalse;
    // The preset bank's chunk follows the two header bytes with no length field; setStateComponent
    // recovers its size from the bytes left in the stream.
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
    // A stream whose first byte is not 0 is refused before anything else is read.
    if (!readExact(stream, header, 2) || header[0] != 0)
        return kResultFalse;
    // The chunk is whatever lies between here and the end of the stream, at most kMaxStateBytes.
    const int64_t size = remainingBytes(stream, kMaxStateBytes);
    if (size < 0)
        return kResultFalse;
    // Reading everything into a local buffer first means a short read fails before the bank is
    // touched.
    Vec<uint8_t> chunk(static_cast<size_t>(size));
    // An empty chunk skips the read but still goes to loadStateChunk, which may refuse it by
    // throwing.
    if (size > 0 && !readExact(stream, chunk.data(), int32_t(size)))
        return kResultFalse;
    try {
        client->presetBank()->loadStateChunk(
            std::span<const uint8_t>(chunk.data(), chunk.length()), NegativeValueCount::refused);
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
    // Negative counts, or a nonzero count with a null array, are argument errors, checked before
    // any element is read.
    if (numIns < 0 || numOuts < 0 || (numIns > 0 && !inputs) || (numOuts > 0 && !outputs))
        return kInvalidArgument;
    // The host may not name more buses than exist.
    if (size_t(numIns) > audioInputBuses.length() || size_t(numOuts) > audioOutputBuses.length())
        return kResultFalse;
    // Channels are counted only for a single bus per direction; with no bus the count is 0. For
    // example, a stereo input and output ask isLegalIO(2, 2).
    const int inChannels = numIns == 1 ? getChannelCount(inputs[0]) : 0;
    const int outChannels = numOuts == 1 ? getChannelCount(outputs[0]) : 0;
    if (!client->isLegalIO(inChannels, outChannels))
        return kResultFalse;
    // Buses change only after isLegalIO accepts, so a refused arrangement leaves the previous one
    // in place.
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
    // Only audio buses have arrangements; other directions and bad indices are argument errors.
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
    // Latency is asked of the client at the rate from setupProcessing, and a negative answer is
    // reported as 0.
    return uint32_t(std::max(0, client->latencySamples(double(hostSampleRate.load()))));
}

tresult VST3Client::setupProcessing(ProcessSetup& setup)
{
    HostEntryGuard guard;
    // A rate that is not acceptable, or a block below 1 sample, is refused before any field
    // changes.
    if (!isAcceptableSampleRate(setup.sampleRate) || setup.maxSamplesPerBlock < 1)
        return kInvalidArgument;
    const float rate = float(setup.sampleRate);
    const float oldRate = setupSampleRate;
    setupSampleRate = rate;
    hostSampleRate.store(rate);
    // The host is asked to query latency again only when the rate actually changed, since
    // latencySamples takes the rate.
    if (differs(rate, oldRate))
        if (HostRef<IComponentHandler> h = getHandler())
            h->restartComponent(IComponentHandler::kLatencyChanged);
    // process compares audioSampleRate with processedSampleRate, so a new rate resets the client
    // on the next block.
    audioSampleRate.store(rate);
    // Capped so the scratch buffers never exceed kMaxScratchBlock samples per channel: a host
    // maximum of 100000 is stored as 65536, and longer blocks run in pieces.
    hostMaxBlock.store(std::min(setup.maxSamplesPerBlock, kMaxScratchBlock));
    // The sample size is checked last, after the rate and block limit are stored.
    return setup.symbolicSampleSize == kSample32 ? kResultOk : kResultFalse;
}

tresult VST3Client::setProcessing(TBool state)
{
    // Starting processing requests a reset, which the next process call consumes; stopping
    // requests nothing.
    if (state)
        resetRequested.store(true);
    return kResultOk;
}

uint32_t VST3Client::getTailSamples()
{
    // Rounded to nearest by adding 0.5 before truncation: 44100 Hz with a 1.5 s tail gives
    // 66150.5, reported as 66150. A non-positive result reports 0.
    const float samples = hostSampleRate.load() * client->tailSizeInSeconds() + 0.5f;
    return samples > 0 ? uint32_t(samples) : 0;
}

void VST3Client::resetClient(float sampleRate, int32_t maxBlock, int32_t numInputs, int32_t numOutputs)
{
    // The processed* fields record what the client was reset with, so process can tell when rate,
    // block size or channel counts change.
    processedSampleRate = sampleRate;
    processedMaxBlock = maxBlock;
    processedInputs = numInputs;
    processedOutputs = numOutputs;
    client->resetFromHost(double(sampleRate), maxBlock, numInputs, numOutputs);
    const size_t block = size_t(maxBlock);
    // One maxBlock-sized slice per possible input channel, with at least one slice; maxBlock 512
    // and 2 inputs give 1024 floats.
    inputScratch.resize(block * size_t(std::max(client->maxInputs(), 1)));
    trashBuffer.resize(block);
    zeroBuffer.resize(block);
    // Filled explicitly so that absent input channels read silence.
    std::fill_n(zeroBuffer.data(), block, 0.0f);
    // The pointer arrays are sized to the clamped channel counts that processRun fills.
    inputPointers.resize(size_t(numInputs));
    outputPointers.resize(size_t(numOutputs));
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
        // Only the last point of each queue is applied, and its sample offset is ignored: points
        // at offsets 0 and 256 with values 0.2 and 0.8 set 0.8 for the whole block. Queues with no
        // points are skipped.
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
        // Zero-initialized; an event whose getEvent fails is skipped.
        Event e{};
        if (events->getEvent(i, e) != kResultOk)
            continue;
        const int offset = e.sampleOffset;
        switch (e.type) {
        case Event::kNoteOnEvent:
            // Velocity 0 to 1 becomes 0 to 127, rounded to nearest: 0.5 gives 63.5 + 0.5 = 64.
            client->enqueueMIDIFromHost(makeMidiMessageNoteOn(
                offset, e.noteOn.channel, e.noteOn.pitch & 0xFF, int(e.noteOn.velocity * 127 + 0.5f) & 0xFF));
            break;
        case Event::kNoteOffEvent:
            client->enqueueMIDIFromHost(makeMidiMessageNoteOff(offset, e.noteOff.channel, e.noteOff.pitch & 0xFF));
            break;
        case Event::kLegacyMIDICCOutEvent: {
            const LegacyMIDICCOutEvent& cc = e.midiCCOut;
            // Control numbers below 128 are ordinary controllers, and kPitchBend carries its two
            // data bytes in value and value2. Every other legacy number is dropped.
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
    // Tempo keeps its earlier value unless the host marks it valid; position and play state are
    // taken on every block.
    if (context->state & ProcessContext::kTempoValid)
        timeInfo.tempo = context->tempo;
    timeInfo.samplePosition = context->projectTimeSamples;
    timeInfo.isPlaying = (context->state & ProcessContext::kPlaying) != 0;
}

tresult VST3Client::process(ProcessData& data)
{
    HostEntryGuard guard;
    // Only 32-bit float processing is supported, matching canProcessSampleSize.
    if (data.symbolicSampleSize != kSample32)
        return kInvalidArgument;
    const int32_t numSamples = std::max(data.numSamples, 0);
    // A bus count of 0 means no buffers, even if the pointer is set.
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
    // Before setupProcessing, hostMaxBlock is still -1, so kDefaultMaxBlock (1024) sizes the
    // buffers.
    const int32_t maxBlock = setupBlock >= 1 ? setupBlock : kDefaultMaxBlock;
    // Channel counts are clamped to what the client takes: a 6-channel host bus with maxInputs 2
    // feeds 2 channels.
    const int32_t inCh = in ? std::clamp(in->numChannels, 0, client->maxInputs()) : 0;
    const int32_t outCh = out ? std::clamp(out->numChannels, 0, client->maxOutputs()) : 0;

    // Read before the exchange: a locked exchange on every block costs more than the rest of
    // this bookkeeping, and a request is rare.
    const bool requested = resetRequested.load(std::memory_order_relaxed) && resetRequested.exchange(false);
    // exchange(false) consumes the request, so one setProcessing resets once. Any change in rate,
    // block limit or channel count also resets, so the scratch and pointer arrays always match
    // what processRun indexes.
    if (requested || differs(sampleRate, processedSampleRate) || maxBlock != processedMaxBlock ||
        inCh != processedInputs || outCh != processedOutputs)
        resetClient(sampleRate, maxBlock, inCh, outCh);

    // Parameters, MIDI and time info are applied after any reset, so they reach the client in its
    // new configuration.
    if (data.inputParameterChanges)
        applyParameterChanges(data.inputParameterChanges);
    if (data.inputEvents && client->receivesMIDI())
        convertMidiEvents(data.inputEvents);
    updateTimeInfo(data.processContext);

    // Blocks longer than the buffers were sized for run in pieces.
    const bool bypass = bypassed.load();
    int32_t offset = 0;
    // do-while, so a zero-sample block that has buffers still makes one call with 0 frames. For
    // example, 2500 samples with processedMaxBlock 1024 run as 1024, 1024 and 452.
    do {
        const int32_t frames = std::min(numSamples - offset, processedMaxBlock);
        processRun(in, out, inCh, outCh, offset, frames, bypass);
        offset += frames;
        // Advancing the position gives each piece its own start time.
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
        // Bypass copies each paired channel straight through and silences the extra outputs.
        // memmove is used because host input and output memory may overlap, and identical pointers
        // are skipped.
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
        // Each input gets its own processedMaxBlock-sized slice, matching how resetClient sized
        // inputScratch; frames never exceeds processedMaxBlock.
        float* copy = inputScratch.data() + size_t(i) * size_t(processedMaxBlock);
        std::memcpy(copy, inputPointers[size_t(i)], bytes);
        inputPointers[size_t(i)] = copy;
    }
    // The slices carry the clamped channel counts, and frames is the length of this piece only.
    client->processAudioFromHost(inputPointers.slice(), outputPointers.slice(), frames, timeInfo);
}

} // namespace plugkit::vst3
