/*
 * Builds the client of a delay effect that runs one ModDelay per channel: its product info,
 * accepted input/output layouts, eleven parameters, one default preset and the audio path. Nothing
 * is processed until reset accepts a sample rate; before that, processAudio only silences its
 * outputs. Each block reads mix, feedback and gain once. It then configures the left processor
 * from the kRateLeft group and the right from the kRateRight group, and runs as many channels as
 * the inputs, outputs and processors all allow.
 */
#include "quenlith/main.h"

#include "quenlith/gui.h"

#include <cmath>

namespace quenlith {

using plugkit::BoolParameter;
using plugkit::LinearFloatParameter;
using plugkit::mallocNew;

namespace {

constexpr plugkit::PluginInfo kPluginInfo {
    .vendorName = "Orvanta",
    .vendorUniqueID = "OvNt",
    .vendorSupportEmail = "",
    .pluginName = "Quenlith",
    .pluginHomepage = "https://orvanta.example/quenlith",
    .pluginUniqueID = "QnLh",
    .publicVersion = { 1, 3, 7 },
    .hasGUI = true,
    .isSynth = false,
    .receivesMIDI = false,
    .category = plugkit::PluginCategory::effectDelay,
    .vstBundleId = "com.orvanta.quenlith.vst",
    .auBundleId = "com.orvanta.quenlith.audiounit",
    .aaxBundleId = "com.orvanta.quenlith.aax",
};

constexpr double kMinSampleRate = 1000;
constexpr double kMaxSampleRate = 1536000;
constexpr float kMinDelayMs = 0;
constexpr float kMaxDelayMs = 20;
constexpr int kSineLfo = 0;
constexpr int kTriangleLfo = 3;

} // namespace

QuenlithClient::QuenlithClient()
{
    // Only the data pointer is kept; the destructor rebuilds the slice from it and kNumProcessors,
    // so that count must be the same at both ends.
    processors_ = plugkit::mallocSlice<sigkit::ModDelay<float>*>(kNumProcessors).data();
    for (int c = 0; c < kNumProcessors; ++c)
        processors_[c] = mallocNew<sigkit::ModDelay<float>>();
}

QuenlithClient::~QuenlithClient()
{
    // Each processor is destroyed before the array holding the pointers to them is freed.
    for (int c = 0; c < kNumProcessors; ++c)
        plugkit::destroyFree(processors_[c]);
    plugkit::freeSlice(std::span<sigkit::ModDelay<float>*>(processors_, kNumProcessors));
}

plugkit::PluginInfo QuenlithClient::buildPluginInfo()
{
    return kPluginInfo;
}

plugkit::Vec<plugkit::LegalIO> QuenlithClient::buildLegalIO()
{
    plugkit::Vec<plugkit::LegalIO> ios;
    // Every pairing of one or two inputs with one or two outputs.
    for (plugkit::LegalIO io : { plugkit::LegalIO { 1, 1 }, { 1, 2 }, { 2, 1 }, { 2, 2 } })
        ios.pushBack(io);
    return ios;
}

plugkit::Vec<plugkit::Parameter*> QuenlithClient::buildParameters()
{
    plugkit::Vec<plugkit::Parameter*> params;
    // configure reads a side's parameters as firstParam + 0 to 3, so the ids for rate, depth,
    // offset and LFO mode must be consecutive in that order.
    params.pushBack(mallocNew<LinearFloatParameter>(kRateLeft, "Rate Left", "Hz", 0.02f, 5.0f, 0.18f));
    params.pushBack(mallocNew<LinearFloatParameter>(kDepthLeft, "Depth Left", "%", 0.0f, 100.0f, 50.0f));
    params.pushBack(mallocNew<LinearFloatParameter>(kOffsetLeft, "Offset Left", "ms", 0.0f, 20.0f, 0.0f));
    params.pushBack(mallocNew<BoolParameter>(kLfoModeLeft, "LFO Mode", false));
    params.pushBack(mallocNew<LinearFloatParameter>(kRateRight, "Rate Right", "Hz", 0.02f, 5.0f, 0.18f));
    params.pushBack(mallocNew<LinearFloatParameter>(kDepthRight, "Depth Right", "%", 0.0f, 100.0f, 50.0f));
    params.pushBack(mallocNew<LinearFloatParameter>(kOffsetRight, "Offset Right", "ms", 0.0f, 20.0f, 0.0f));
    params.pushBack(mallocNew<BoolParameter>(kLfoModeRight, "LFO Mode", false));
    params.pushBack(mallocNew<LinearFloatParameter>(kMix, "Mix", "%", 0.0f, 100.0f, 50.0f));
    params.pushBack(mallocNew<LinearFloatParameter>(kFeedback, "Feedback", "%", 0.0f, 100.0f, 50.0f));
    params.pushBack(mallocNew<LinearFloatParameter>(kGain, "Gain", "dB", -12.0f, 12.0f, 0.0f));
    return params;
}

plugkit::Vec<plugkit::Preset*> QuenlithClient::buildPresets()
{
    plugkit::Vec<plugkit::Preset*> presets;
    presets.pushBack(makeDefaultPreset());
    return presets;
}

plugkit::IGraphics* QuenlithClient::createGraphics()
{
    return plugkit::createGUI<QuenlithGUI>(*this);
}

void QuenlithClient::reset(double sampleRate, int, int, int)
{
    // A rate that is NaN, infinite or outside 1000 to 1536000 Hz is ignored. The processors keep
    // their earlier setup and prepared_ keeps its value, so a bad first call leaves the plugin
    // silent.
    if (!std::isfinite(sampleRate) || sampleRate < kMinSampleRate || sampleRate > kMaxSampleRate)
        return;
    const float rate = static_cast<float>(sampleRate);
    for (int c = 0; c < kNumProcessors; ++c) {
        processors_[c]->setSampleRate(rate);
        processors_[c]->setDelayRange(kMinDelayMs, kMaxDelayMs);
    }
    prepared_ = true;
}

float QuenlithClient::outputGain()
{
    // The power is recomputed only when the dB value changes; 6 dB gives 10^(6/20), about 1.995,
    // and -12 dB about 0.251.
    const float decibels = readParam<float>(kGain);
    if (decibels != lastGainDecibels_) {
        lastGainDecibels_ = decibels;
        lastGain_ = static_cast<float>(std::pow(10.0L, static_cast<long double>(decibels / 20)));
    }
    return lastGain_;
}

void QuenlithClient::configure(int channel, int firstParam, float mix, float feedback)
{
    const float rate = readParam<float>(firstParam + 0);
    const float depth = depth_[channel].of(readParam<float>(firstParam + 1));
    // Truncated to whole milliseconds, so 7.9 ms becomes 7.
    const int offset = static_cast<int>(readParam<float>(firstParam + 2));
    const int type = readParam<bool>(firstParam + 3) ? kTriangleLfo : kSineLfo;
    processors_[channel]->setParams(rate, depth, mix, feedback, offset, type);
}

void QuenlithClient::processAudio(
    std::span<const float* const> inputs, std::span<float* const> outputs, int frames, const plugkit::TimeInfo&)
{
    size_t processed = 0;
    if (prepared_) {
        // Read once per block and shared by both channels.
        const float mix = mix_.of(readParam<float>(kMix));
        const float feedback = feedback_.of(readParam<float>(kFeedback));
        const float gain = outputGain();
        configure(0, kRateLeft, mix, feedback);
        configure(1, kRateRight, mix, feedback);

        // processed is the smallest of the input count, the output count and kNumProcessors. With
        // one input and two outputs, only channel 0 is processed and output 1 is zeroed below.
        const size_t shared = inputs.size() < outputs.size() ? inputs.size() : outputs.size();
        processed = shared < kNumProcessors ? shared : kNumProcessors;
        for (size_t c = 0; c < processed; ++c) {
            // The same as out[k] = getNextSample(in[k]) * gain, one slice at a time.
            processors_[c]->processBuffersWithGain(inputs[c], outputs[c], frames, gain);
        }
    }
    // Outputs without an input, and any beyond the first two, are silent.
    for (size_t c = processed; c < outputs.size(); ++c) {
        float* out = outputs[c];
        for (int k = 0; k < frames; ++k)
            out[k] = 0;
    }
}

plugkit::Client* createQuenlithClient()
{
    // Pair with destroyQuenlithClient, which releases the client through destroyFree.
    return plugkit::createClient<QuenlithClient>();
}

void destroyQuenlithClient(plugkit::Client* client)
{
    plugkit::destroyFree(client);
}

} // namespace quenlith
