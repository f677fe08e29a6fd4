// The VST3 plug-in adds nothing of its own to the sound: blocks through the bundle, driven as a
// host would (rawhost.h), equal the same blocks handed to the product's client made in this
// process (inside the same floating-point state).
#include "plugkit/client/client.h"
#include "plugkit/core/fpcontrol.h"
#include "plugkit/vst3/rawhost.h"
#include "quenlith/quenlith_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

using namespace rawhost;

namespace {

// Each test stops fatally, reporting dlerror's text and the bundle path, when the module did not
// load; only after that does it enter the host floating-point state.
class Vst3Host : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(module().ok()) << dlerror() << " loading " << bundlePath();
        enterHostFpState();
    }
};

} // namespace

TEST_F(Vst3Host, AudioEqualsTheClientDrivenDirectly)
{
    // 2500 frames in blocks of 700 make 700, 700, 700 and a short 400; maxBlock goes to both the
    // plug-in's setup and the client's reset.
    const int frames = 2500, block = 700, maxBlock = 1024;
    const std::pair<uint32_t, double> settings[] = {{0, 0.4}, {3, 1.0}, {6, 0.3}, {8, 0.7}, {9, 0.6}, {10, 0.8}};
    for (const auto& [inCh, outCh] : {std::pair{2, 2}, std::pair{1, 2}, std::pair{2, 1}}) {
        SCOPED_TRACE(std::to_string(inCh) + " in, " + std::to_string(outCh) + " out");
        Instance p;
        BareContext context;
        ASSERT_EQ(p.initialize(&context), kOk);
        // One bit per channel: two channels give (1 << 2) - 1 = 3, and one channel gives 1.
        ASSERT_EQ(p.setArrangements((1u << inCh) - 1, (1u << outCh) - 1), kOk);
        ASSERT_EQ(p.setup(maxBlock), kOk);
        ASSERT_EQ(p.setProcessing(true), kOk);
        for (auto [id, v] : settings)
            ASSERT_EQ(p.setParam(id, v), kOk);
        Buffers viaPlugin(inCh, outCh, frames, 3);
        run(p, viaPlugin, frames, block);

        plugkit::Owned<plugkit::Client> client = quenlith::createQuenlithClient();
        // The same id and value pairs the plug-in got through setParam reach the client through
        // setFromHost.
        for (auto [id, v] : settings)
            client->param(int(id))->setFromHost(v);
        Buffers direct(inCh, outCh, frames, 3);
        plugkit::FPControl fp;
        client->resetFromHost(48000.0, maxBlock, inCh, outCh);
        for (int at = 0; at < frames; at += block) {
            const int n = std::min(block, frames - at);
            // Input is copied block by block, so the client never gets pointers into direct.in,
            // while output is written straight into direct.out at the block's offset.
            std::vector<std::vector<float>> copies;
            std::vector<float*> in, out;
            for (auto& ch : direct.in)
                copies.emplace_back(ch.begin() + at, ch.begin() + at + n);
            for (auto& c : copies)
                in.push_back(c.data());
            for (auto& ch : direct.out)
                out.push_back(ch.data() + at);
            client->processAudioFromHost(in, out, n, plugkit::TimeInfo{});
        }
        // A loud first output rules out a pass that happens only because both sides are silent.
        float peak = 0;
        for (float x : viaPlugin.out[0])
            peak = std::max(peak, std::fabs(x));
        EXPECT_GT(peak, 0.1f);
        // Whole-vector equality is bit for bit, with no tolerance.
        for (int c = 0; c < outCh; ++c)
            EXPECT_EQ(viaPlugin.out[size_t(c)], direct.out[size_t(c)]) << "output " << c;
    }
}
