/*
 * Builds the delay plug-in's description, its four channel layouts, eleven parameters, one default
 * preset and its editor, and runs its audio. buildParameters stores a typed pointer to each
 * parameter in params_, which the audio thread later reads with one atomic load each. reset
 * prepares both ModDelay processors for the sample rate. processAudio then reads every parameter
 * each slice and hands the readings to the processors only when one differs from applied_ or a
 * reset cleared their settings. It then runs one or both processors with the cached output gain,
 * and it needs buildParameters and an accepted reset first.
 */
#include "quenlith/quenlith_client.h"

#include "plugkit/client/host_values.h"
#include "quenlith/gui.h"
#include "quenlith/version.h"

#include <array>
#include <cmath>
#include <string_view>

namespace quenlith {

using plugkit::BoolParameter;
using plugkit::LinearFloatParameter;
using plugkit::makeOwned;

namespace {

constexpr plugkit::PluginInfo kPluginInfo{
    .vendorName = "Orvanta",
    .vendorUniqueID = "OvNt",
    .vendorSupportEmail = "",
    .pluginName = "Quenlith",
    .pluginHomepage = "https://orvanta.example/quenlith",
    .pluginUniqueID = "QnLh",
    .publicVersion = kVersion,
    .hasGUI = true,
    .isSynth = false,
    .receivesMIDI = false,
    .category = plugkit::PluginCategory::effectDelay,
    .vstBundleId = "com.orvanta.quenlith.vst",
    .auBundleId = "com.orvanta.quenlith.audiounit",
    .aaxBundleId = "com.orvanta.quenlith.aax",
};

// By parameter index. Hosts with a narrow display show these instead of the names, and VST2
// hosts have room for 7 characters only: cut there, "Offset Left" and "Offset Right" would both
// read "Offset", so each short name keeps its side.
constexpr std::array<std::string_view, kNumParams> kShortNames = {
    "Rate L", "Depth L", "Ofs L", "LFO L", "Rate R", "Depth R", "Ofs R", "LFO R", "Mix", "Fdbk", "Gain"};

constexpr float kMinDelayMs = 0;
constexpr float kMaxDelayMs = 20;
constexpr int kSineLfo = 0;
constexpr int kTriangleLfo = 3;

// [audio thread] [no alloc, no lock] One atomic load, rounded to the audio path's precision.
float valueOf(const plugkit::FloatParameter* parameter)
{
    return static_cast<float>(parameter->valueAtomic());
}

} // namespace

plugkit::PluginInfo QuenlithClient::buildPluginInfo()
{
    return kPluginInfo;
}

plugkit::Vec<plugkit::LegalIO> QuenlithClient::buildLegalIO()
{
    plugkit::Vec<plugkit::LegalIO> ios;
    // Every pairing of one or two inputs with one or two outputs.
    for (plugkit::LegalIO io : {plugkit::LegalIO{1, 1}, {1, 2}, {2, 1}, {2, 2}})
        ios.pushBack(io);
    return ios;
}

plugkit::OwnedList<plugkit::Parameter> QuenlithClient::buildParameters()
{
    plugkit::OwnedList<plugkit::Parameter> params;
    // Each pushBack hands back the parameter it stored; keeping those pointers lets the audio
    // thread skip any lookup by index.
    ChannelParams& left = params_.channel[0];
    ChannelParams& right = params_.channel[1];
    left.rate = params.pushBack(makeOwned<LinearFloatParameter>(kRateLeft, "Rate Left", "Hz", 0.02f, 5.0f, 0.18f));
    left.depth = params.pushBack(makeOwned<LinearFloatParameter>(kDepthLeft, "Depth Left", "%", 0.0f, 100.0f, 50.0f));
    left.offset = params.pushBack(makeOwned<LinearFloatParameter>(kOffsetLeft, "Offset Left", "ms", 0.0f, 20.0f, 0.0f));
    left.lfoMode = params.pushBack(makeOwned<BoolParameter>(kLfoModeLeft, "LFO Mode Left", false));
    right.rate = params.pushBack(makeOwned<LinearFloatParameter>(kRateRight, "Rate Right", "Hz", 0.02f, 5.0f, 0.18f));
    right.depth =
        params.pushBack(makeOwned<LinearFloatParameter>(kDepthRight, "Depth Right", "%", 0.0f, 100.0f, 50.0f));
    right.offset =
        params.pushBack(makeOwned<LinearFloatParameter>(kOffsetRight, "Offset Right", "ms", 0.0f, 20.0f, 0.0f));
    right.lfoMode = params.pushBack(makeOwned<BoolParameter>(kLfoModeRight, "LFO Mode Right", false));
    params_.mix = params.pushBack(makeOwned<LinearFloatParameter>(kMix, "Mix", "%", 0.0f, 100.0f, 50.0f));
    params_.feedback =
        params.pushBack(makeOwned<LinearFloatParameter>(kFeedback, "Feedback", "%", 0.0f, 100.0f, 50.0f));
    params_.gain = params.pushBack(makeOwned<LinearFloatParameter>(kGain, "Gain", "dB", -12.0f, 12.0f, 0.0f));
    // params[i] is the i-th pushed parameter, so names match indices only because parameters are
    // pushed in ParamIndex order; a new parameter must keep that order.
    for (size_t i = 0; i < kShortNames.size(); ++i)
        params[i]->setShortName(kShortNames[i]);
    return params;
}

plugkit::OwnedList<plugkit::Preset> QuenlithClient::buildPresets()
{
    plugkit::OwnedList<plugkit::Preset> presets;
    presets.pushBack(makeDefaultPreset());
    return presets;
}

plugkit::Owned<plugkit::IGraphics> QuenlithClient::createGraphics()
{
    return plugkit::createGUI<QuenlithGUI>(*this);
}

void QuenlithClient::reset(double sampleRate, int, int, int)
{
    // A rejected rate returns before prepared_ and configured_ change, so processing carries on as
    // before.
    if (!plugkit::isAcceptableSampleRate(sampleRate))
        return;
    const float rate = static_cast<float>(sampleRate);
    for (sigkit::ModDelay<float>& processor : processors_) {
        processor.setSampleRate(rate);
        // The 0 to 20 ms range matches the range of the offset parameters.
        processor.setDelayRange(kMinDelayMs, kMaxDelayMs);
    }
    prepared_ = true;
    configured_ = false; // a new sample rate clears the processors' settings
}

QuenlithClient::Readings QuenlithClient::readParameters() const
{
    Readings readings;
    readings.mix = valueOf(params_.mix);
    readings.feedback = valueOf(params_.feedback);
    readings.gainDecibels = valueOf(params_.gain);
    for (int c = 0; c < kNumProcessors; ++c) {
        const ChannelParams& channel = params_.channel[c];
        readings.rate[c] = valueOf(channel.rate);
        readings.depth[c] = valueOf(channel.depth);
        readings.offset[c] = valueOf(channel.offset);
        // Read as a bool directly, since valueOf takes float parameters only.
        readings.triangle[c] = channel.lfoMode->valueAtomic();
    }
    return readings;
}

void QuenlithClient::configure(const Readings& readings)
{
    const float mix = readings.mix / 100;
    const float feedback = readings.feedback / 100;
    // lastGainDecibels_ 0 and lastGain_ 1 already agree, so at 0 dB even the first call skips the
    // power. For example, 6 dB gives 10^(6/20), about 1.995, and -12 dB gives about 0.251.
    if (readings.gainDecibels != lastGainDecibels_) {
        lastGainDecibels_ = readings.gainDecibels;
        lastGain_ = static_cast<float>(std::pow(10.0L, static_cast<long double>(readings.gainDecibels / 20)));
    }
    for (int c = 0; c < kNumProcessors; ++c) {
        // Percent to fraction, like mix and feedback above: a depth of 50 becomes 0.5.
        const float depth = readings.depth[c] / 100;
        // Whole milliseconds, truncated.
        const int offset = static_cast<int>(readings.offset[c]);
        // The LFO mode switch picks between the two waveform codes the processors take.
        const int type = readings.triangle[c] ? kTriangleLfo : kSineLfo;
        processors_[c].setParams(readings.rate[c], depth, mix, feedback, offset, type);
    }
}

void QuenlithClient::processAudio(
    std::span<const float* const> inputs, std::span<float* const> outputs, int frames, const plugkit::TimeInfo&)
{
    size_t processed = 0;
    // Before an accepted sample rate, processed stays 0, so the loop below writes silence to every
    // output.
    if (prepared_) {
        const Readings readings = readParameters();
        // Reconfigures only when some reading differs from the last applied set, or after a reset
        // has set configured_ false.
        if (!configured_ || !(readings == applied_)) {
            configure(readings);
            applied_ = readings;
            configured_ = true;
        }
        const float gain = lastGain_;

        // processed is the smallest of the input count, the output count and 2. For example, 2
        // inputs and 1 output give 1, so only the left processor runs and writes the only output.
        const size_t shared = inputs.size() < outputs.size() ? inputs.size() : outputs.size();
        processed = shared < kNumProcessors ? shared : kNumProcessors;
        // The same as out[k] = getNextSample(in[k]) * gain for each channel, one slice at a time.
        if (processed == 2)
            sigkit::ModDelay<float>::processPairWithGain(
                processors_[0], processors_[1], inputs[0], inputs[1], outputs[0], outputs[1], frames, gain);
        else if (processed == 1)
            processors_[0].processBuffersWithGain(inputs[0], outputs[0], frames, gain);
    }
    // Outputs without an input, and any beyond the first two, are silent.
    for (size_t c = processed; c < outputs.size(); ++c) {
        float* out = outputs[c];
        for (int k = 0; k < frames; ++k)
            out[k] = 0;
    }
}

plugkit::Owned<plugkit::Client> createQuenlithClient()
{
    return plugkit::createClient<QuenlithClient>();
}

} // namespace quenlith
