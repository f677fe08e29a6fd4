// The VSTClient's audio side: the three audio callbacks and the messages that carry the host's
// settings (the latest reset) and its MIDI events to them. Both ends of each message are here,
// the dispatcher's push and the audio thread's drain, so that their ordering reads in one place.
#include "plugkit/vst2/vst_client.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace plugkit::vst2 {

// ---------------------------------------------------------------------------------------------
// Messages to the audio thread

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
// Audio callbacks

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

} // namespace plugkit::vst2
