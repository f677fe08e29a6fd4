// The VST2 plug-in adds nothing of its own to the sound: its audio, for every channel layout,
// callback and block length, equals the product's client driven directly as the adapter should
// drive it.
#include "plugkit/client/client.h"
#include "plugkit/core/alloc.h"
#include "plugkit/vst2/vst2_rawhost.h"
#include "quenlith/quenlith_client.h"

#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace vst2host;

float testSignal(int32_t channel, int64_t frame)
{
    // Exactly representable in float, so the double path sees the same input.
    return float(std::sin(0.031 * double(frame) + channel)) * 0.5f;
}

struct Config {
    int32_t hostIn, hostOut, usedIn, usedOut;
};

// The client driven directly, as the adapter should drive it: same settings, same runs.
class Reference {
public:
    // Parameters are set before the reset, as the adapter's first block finds them.
    Reference(
        const Config& configUsed, double rate, int32_t maxFramesUsed, std::span<const std::pair<int32_t, float>> params)
        : client(quenlith::createQuenlithClient()),
          config(configUsed),
          maxFrames(maxFramesUsed)
    {
        flushed([&] {
            for (auto [index, value] : params)
                client->setParameterFromHost(index, value);
            client->resetFromHost(rate, maxFrames, config.usedIn, config.usedOut);
        });
    }
    // Output channel c of the next `frames` frames, starting at `position`.
    std::vector<std::vector<float>> run(int32_t frames, int64_t position)
    {
        std::vector<std::vector<float>> in(size_t(config.usedIn)), out(size_t(config.usedOut));
        for (int32_t c = 0; c < config.usedIn; c++)
            for (int32_t f = 0; f < frames; f++)
                in[size_t(c)].push_back(c < config.hostIn ? testSignal(c, position + f) : 0.0f);
        for (auto& channel : out)
            channel.assign(size_t(frames), 0.0f);
        for (int32_t done = 0; done < frames || frames == 0;) {
            int32_t n = std::min(frames - done, maxFrames);
            std::vector<float*> inPtr, outPtr;
            for (auto& channel : in)
                inPtr.push_back(channel.data() + done);
            for (auto& channel : out)
                outPtr.push_back(channel.data() + done);
            plugkit::TimeInfo time{};
            time.tempo = 120;
            time.samplePosition = position + done;
            time.isPlaying = false;
            flushed([&] { client->processAudioFromHost(inPtr, outPtr, n, time); });
            done += n;
            if (frames == 0)
                break;
        }
        return out;
    }

private:
    template <class F>
    static void flushed(F f)
    {
        const uint32_t csr = _mm_getcsr();
        _mm_setcsr(0x9FFF); // the plug-in's own state inside its entries
        f();
        _mm_setcsr(csr);
    }

    plugkit::Owned<plugkit::Client> client;
    Config config;
    int32_t maxFrames;
};

enum class Callback { replacing, accumulating, doubleReplacing };

// Runs `blocks` host blocks of `frames` through one callback and compares every output with
// the directly driven client; outputs beyond the used configuration must be zero (replacing)
// or untouched (accumulating).
void checkAudio(const Config& config, Callback callback, int32_t blockSize, int32_t frames, int blocks)
{
    SCOPED_TRACE("host " + std::to_string(config.hostIn) + "/" + std::to_string(config.hostOut) + " callback " +
        std::to_string(int(callback)) + " block " + std::to_string(frames));
    constexpr double kRate = 48000;
    Plugin plugin;
    ASSERT_EQ(plugin.setChannels(config.hostIn, config.hostOut), 0);
    plugin.dispatch(10, 0, 0, nullptr, float(kRate));
    if (blockSize > 0)
        plugin.dispatch(11, 0, blockSize);
    plugin.dispatch(12, 0, 1);
    const std::pair<int32_t, float> settings[] = {{0, 0.3f}, {2, 0.8f}, {5, 0.6f}};
    for (auto [index, value] : settings)
        plugin.setParameter(index, value);
    Reference reference(config, kRate, blockSize > 0 ? blockSize : 128, settings);

    int64_t position = 0;
    for (int b = 0; b < blocks; b++) {
        const float prior = 0.25f; // what an accumulating host's outputs already hold
        std::vector<Channel<float>> inF;
        std::vector<Channel<double>> inD;
        std::vector<Channel<float>> outF;
        std::vector<Channel<double>> outD;
        for (int32_t c = 0; c < config.hostIn; c++) {
            inF.emplace_back(frames, 0.0f);
            inD.emplace_back(frames, 0.0);
            for (int32_t f = 0; f < frames; f++) {
                inF.back().data()[f] = testSignal(c, position + f);
                inD.back().data()[f] = testSignal(c, position + f);
            }
        }
        for (int32_t c = 0; c < config.hostOut; c++) {
            outF.emplace_back(frames, callback == Callback::accumulating ? prior : kCanaryF);
            outD.emplace_back(frames, double(kCanaryF));
        }
        std::vector<float*> inPtrF, outPtrF;
        std::vector<double*> inPtrD, outPtrD;
        for (auto& c : inF)
            inPtrF.push_back(c.data());
        for (auto& c : inD)
            inPtrD.push_back(c.data());
        for (auto& c : outF)
            outPtrF.push_back(c.data());
        for (auto& c : outD)
            outPtrD.push_back(c.data());
        float** inArgF = config.hostIn ? inPtrF.data() : nullptr;
        double** inArgD = config.hostIn ? inPtrD.data() : nullptr;
        switch (callback) {
        case Callback::replacing:
            plugin.processReplacing(inArgF, outPtrF.data(), frames);
            break;
        case Callback::accumulating:
            plugin.processAccumulating(inArgF, outPtrF.data(), frames);
            break;
        case Callback::doubleReplacing:
            plugin.processDouble(inArgD, outPtrD.data(), frames);
            break;
        }

        auto expected = reference.run(frames, position);
        double energy = 0;
        for (const auto& channel : expected)
            for (float sample : channel)
                energy += std::fabs(sample);
        EXPECT_TRUE(frames == 0 || config.hostIn == 0 || energy > 0)
            << "the reference produced silence: nothing is compared";
        for (int32_t c = 0; c < config.hostOut; c++) {
            SCOPED_TRACE("output " + std::to_string(c));
            ASSERT_TRUE(outF[size_t(c)].guardsIntact() && outD[size_t(c)].guardsIntact()) << "wrote outside the block";
            for (int32_t f = 0; f < frames; f++) {
                double got =
                    callback == Callback::doubleReplacing ? outD[size_t(c)].data()[f] : outF[size_t(c)].data()[f];
                double want;
                if (c < config.usedOut)
                    want = callback == Callback::accumulating ? double(prior + expected[size_t(c)][size_t(f)])
                                                              : double(expected[size_t(c)][size_t(f)]);
                else
                    want = callback == Callback::accumulating ? double(prior) : 0.0;
                ASSERT_EQ(got, want) << "frame " << f;
            }
        }
        for (auto& c : inF)
            ASSERT_TRUE(c.guardsIntact());
        position += frames;
    }
}

TEST_F(Vst2Host, AudioMatchesTheClientForEveryLayoutAndCallback)
{
    // host counts -> the legal configuration chosen for them
    const Config configs[] = {{2, 2, 2, 2}, {1, 2, 1, 2}, {2, 6, 2, 2}, {0, 2, 2, 2}};
    for (const Config& config : configs)
        for (Callback callback : {Callback::replacing, Callback::accumulating, Callback::doubleReplacing})
            checkAudio(config, callback, 256, 256, 3);
    // The time request is made once per block, asking for the tempo, inside the flushed state.
    EXPECT_GT(countCalls(7), 0u);
    std::lock_guard lock(host.mutex);
    for (const HostCall& call : host.calls)
        if (call.opcode == 7) {
            EXPECT_EQ(call.value, 0x400);
        }
}

TEST_F(Vst2Host, BlocksLongerThanTheResetAreCutIntoRuns)
{
    const Config stereo{2, 2, 2, 2};
    checkAudio(stereo, Callback::replacing, 64, 200, 2);
    checkAudio(stereo, Callback::doubleReplacing, 64, 200, 1);
    checkAudio(stereo, Callback::accumulating, 64, 200, 1);
    // No block size from the host: its default of 128 frames.
    checkAudio(stereo, Callback::replacing, 0, 1000, 1);
}

} // namespace
