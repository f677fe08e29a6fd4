/*
 * Runs a product's hooks into the client's state, then adapts host calls to it: audio blocks are
 * cut into slices no longer than the product's maximum, resets cap the block size the same way,
 * and parameter and MIDI input are passed on. The editor is made lazily on the UI thread and lent
 * to the audio thread through graphicsAvailable_: 1 means it exists and is free, graphicsAcquire
 * swaps it to 0 and graphicsRelease sets it back to 1.
 */
#include "plugkit/client/client.h"

#include <cstdio>
#include <cstring>

namespace plugkit {

Client::Client() : midiQueue_(makeMidiQueue())
{
}

void Client::initialize()
{
    info_ = buildPluginInfo();
    legalIOs_ = buildLegalIO();
    params_ = buildParameters();
    for (Parameter* parameter : params_.slice())
        parameter->setHostCommand(hostCommand_);
    // Must follow buildParameters, since the bank is given the parameter list.
    presetBank_ = makeOwned<PresetBank>(params(), info_.publicVersion, buildPresets());
    maxFramesPerSlice_ = maxFramesInProcess();
    maxInputs_ = 0;
    maxOutputs_ = 0;
    for (const LegalIO& io : legalIOs_.slice()) {
        maxInputs_ = io.inputs > maxInputs_ ? io.inputs : maxInputs_;
        maxOutputs_ = io.outputs > maxOutputs_ ? io.outputs : maxOutputs_;
    }
    midiQueue_ = makeMidiQueue();
}

Client::~Client()
{
    if (graphics_) {
        // The audio side may hold the editor; take it the way the audio side does, then keep it.
        uint8_t expected = 1;
        // Spins until the audio side gives the editor back, then leaves the flag at 0 so no later
        // acquire can borrow it while it is destroyed. A weak compare may fail spuriously and
        // overwrites expected, hence the reset to 1 on each pass.
        while (!graphicsAvailable_.compare_exchange_weak(expected, 0, std::memory_order_acquire))
            expected = 1;
        // Before the parameters: the editor's widgets leave their parameters' listener lists.
        graphics_.reset();
    }
}

void Client::setParameterFromHost(int index, float normalized)
{
    param(index)->setFromHost(static_cast<double>(normalized));
}

void Client::setHostCommand(IHostCommand* command)
{
    hostCommand_ = command;
    for (Parameter* parameter : params_.slice())
        parameter->setHostCommand(command);
}

int Client::latencySamples(double)
{
    return 0;
}

float Client::tailSizeInSeconds()
{
    return 0.8f;
}

int Client::readEnumParamValue(int index)
{
    return unsafeObjectCast<EnumParameter>(param(index))->valueAtomic();
}

void Client::enqueueMIDIFromHost(MidiMessage message)
{
    midiQueue_.enqueue(message);
}

namespace {
void advanceChannels(std::span<float*> channels, int frames)
{
    for (float*& channel : channels)
        channel += frames;
}
} // namespace

void Client::processAudioFromHost(std::span<float*> inputs, std::span<float*> outputs, int frames, TimeInfo info)
{
    // With no slice limit the whole block, of any length, goes through in one call.
    if (maxFramesPerSlice_ == 0) {
        processAudio(inputs, outputs, frames, info);
        return;
    }
    // Most host blocks fit one slice: one call and the pointers advanced, without the
    // slicing loop's set-up, which costs as much as the call at one-frame blocks.
    if (frames > 0 && frames <= maxFramesPerSlice_) {
        processAudio(inputs, outputs, frames, info);
        advanceChannels(inputs, frames);
        advanceChannels(outputs, frames);
        return;
    }
    // A zero or negative frame count makes no call at all.
    int remaining = frames;
    while (remaining > 0) {
        // With a limit of 64 and a 150-frame block, slices of 64, 64 and 22 frames are processed,
        // the second seeing samplePosition raised by 64 and the third by 128.
        const int n = remaining < maxFramesPerSlice_ ? remaining : maxFramesPerSlice_;
        processAudio(inputs, outputs, n, info);
        advanceChannels(inputs, n);
        advanceChannels(outputs, n);
        info.samplePosition += n;
        remaining -= n;
    }
}

void Client::resetFromHost(double sampleRate, int maxFrames, int numInputs, int numOutputs)
{
    midiQueue_.initialize();
    // With a limit of 256, a host maximum of 1024 reaches reset as 256, while 128 stays 128.
    const int capped = maxFramesPerSlice_ != 0 && maxFramesPerSlice_ < maxFrames ? maxFramesPerSlice_ : maxFrames;
    reset(sampleRate, capped, numInputs, numOutputs);
}

void* Client::openGUI(void* parentInfo, void* controlInfo, GraphicsBackend backend)
{
    if (!graphics_) {
        graphics_ = createGraphics();
        if (!graphics_)
            return nullptr;
        // Only now that the editor exists may graphicsAcquire lend it.
        graphicsAvailable_.exchange(1, std::memory_order_acq_rel);
    }
    const DAW daw = hostCommand_ ? hostCommand_->getDAW() : DAW::unknown;
    return graphics_->openUI(parentInfo, controlInfo, daw, backend);
}

bool Client::getGUISize(int* width, int* height)
{
    if (!graphics_) {
        if (!hasGUI())
            return false;
        graphics_ = createGraphics();
        if (!graphics_)
            return false;
        graphicsAvailable_.exchange(1, std::memory_order_acq_rel);
    }
    graphics_->getGUISize(width, height);
    return true;
}

void Client::closeGUI()
{
    if (graphics_)
        graphics_->closeUI();
}

IGraphics* Client::graphicsAcquire()
{
    uint8_t expected = 1;
    // A failed borrow returns null at once instead of retrying on the audio thread.
    if (graphicsAvailable_.compare_exchange_strong(expected, 0, std::memory_order_acquire))
        return graphics_.get();
    return nullptr;
}

void Client::graphicsRelease()
{
    graphicsAvailable_.exchange(1, std::memory_order_release);
}

bool Client::isLegalIO(int numInputs, int numOutputs) const
{
    for (const LegalIO& io : legalIOs_.slice()) {
        const bool inputsMatch = numInputs < 0 || io.inputs == numInputs;
        const bool outputsMatch = numOutputs < 0 || io.outputs == numOutputs;
        if (inputsMatch && outputsMatch)
            return true;
    }
    return false;
}

Owned<Preset> Client::makeDefaultPreset() const
{
    Vec<float> values(params_.length());
    for (size_t i = 0; i < params_.length(); ++i)
        values[i] = static_cast<float>(params_[i]->getNormalizedDefault());
    return makeOwned<Preset>("Default", std::span<const float>(values.data(), values.length()));
}

void Client::getPluginFullName(char* buffer, int size) const
{
    if (size <= 0)
        return;
    // The precision arguments let the string views print without a terminator; snprintf cuts the
    // text to size - 1 characters.
    std::snprintf(buffer, static_cast<size_t>(size), "%.*s %.*s", static_cast<int>(info_.vendorName.size()),
        info_.vendorName.data(), static_cast<int>(info_.pluginName.size()), info_.pluginName.data());
    buffer[size - 1] = 0;
}

std::array<char, 4> Client::fourChars(std::string_view id)
{
    std::array<char, 4> chars{};
    // Shorter ids are padded with zero characters and anything past the fourth is dropped: "ab"
    // gives 'a', 'b', 0, 0.
    for (size_t i = 0; i < chars.size() && i < id.size(); ++i)
        chars[i] = id[i];
    return chars;
}

} // namespace plugkit
