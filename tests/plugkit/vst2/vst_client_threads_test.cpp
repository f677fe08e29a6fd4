// The adapter's two sides at once: a host thread sends settings, MIDI and parameter changes
// while the audio thread processes. Run under ThreadSanitizer too.
#include "plugkit/core/alloc.h"
#include "plugkit/probe_client.h"
#include "plugkit/vst2/vst_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace plugkit;
using namespace plugkit::vst2;

namespace {

intptr_t quietHost(AEffect*, int32_t, int32_t, intptr_t, void*, float)
{
    return 0;
}

TEST(Vst2AdapterThreads, SettingsMidiAndParametersWhileProcessing)
{
    Owned<probe::ProbeClient> made = createClient<probe::ProbeClient>(3);
    probe::ProbeClient* client = made.get();
    client->recording = false;
    VSTClient* instance = mallocNew<VSTClient>(std::move(made), quietHost);
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        constexpr int32_t kFrames = 700;
        std::vector<float> in0(kFrames, 0.1f), in1(kFrames, -0.1f);
        std::vector<std::vector<float>> out(6, std::vector<float>(kFrames));
        float* ins[] = {in0.data(), in1.data()};
        float* outs[6];
        for (int c = 0; c < 6; c++)
            outs[c] = out[size_t(c)].data();
        while (!stop.load())
            instance->processReplacing(ins, outs, kFrames);
    });

    VstMidiEvent note{};
    note.type = kMidiEventType;
    note.byteSize = sizeof note;
    note.midiData[0] = char(0x90);
    struct {
        int32_t numEvents;
        intptr_t reserved;
        VstEvent* events[1];
    } list{1, 0, {reinterpret_cast<VstEvent*>(&note)}};
    for (int i = 0; i < 2000; i++) {
        instance->dispatcher(kEffectSetSampleRate, 0, 0, nullptr, i % 2 ? 44100.0f : 48000.0f);
        instance->dispatcher(kEffectSetBlockSize, 0, 32 + i % 900, nullptr, 0);
        alignas(8) int32_t inArrangement[2] = {0, i % 3}, outArrangement[2] = {0, 1 + i % 6};
        instance->dispatcher(kEffectSetSpeakerArrangement, 0, intptr_t(inArrangement), outArrangement, 0);
        instance->dispatcher(kEffectProcessEvents, 0, 0, &list, 0);
        instance->setParameter(i % 2, float(i % 100) / 100.0f); // index 1 is none and is ignored
        instance->dispatcher(kEffectSetProgram, 0, i % 3, nullptr, 0);
    }
    stop = true;
    audio.join();
    destroyFree(instance);
}

// Events sent one at a time while the audio thread runs blocks all reach the client: none is
// left behind in the queue by a block that looked at it just before or during a push.
TEST(Vst2AdapterThreads, MidiSentWhileProcessingIsNeverLeftBehind)
{
    Owned<probe::ProbeClient> made = createClient<probe::ProbeClient>(3);
    probe::ProbeClient* client = made.get();
    client->recording = false;
    VSTClient* instance = mallocNew<VSTClient>(std::move(made), quietHost);
    constexpr int32_t kFrames = 4;
    std::vector<float> in0(kFrames), in1(kFrames), out0(kFrames), out1(kFrames);
    float* ins[] = {in0.data(), in1.data()};
    float* outs[] = {out0.data(), out1.data()};
    instance->processReplacing(ins, outs, kFrames); // the first block's reset empties the client's queue
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        while (!stop.load())
            instance->processReplacing(ins, outs, kFrames);
    });

    VstMidiEvent note{};
    note.type = kMidiEventType;
    note.byteSize = sizeof note;
    note.midiData[0] = char(0x90);
    struct {
        int32_t numEvents;
        intptr_t reserved;
        VstEvent* events[1];
    } list{1, 0, {reinterpret_cast<VstEvent*>(&note)}};
    constexpr int kEvents = 400; // below the client's queue capacity
    for (int i = 0; i < kEvents; i++) {
        instance->dispatcher(kEffectProcessEvents, 0, 0, &list, 0);
        if (i % 16 == 0)
            std::this_thread::yield();
    }
    stop = true;
    audio.join();
    instance->processReplacing(ins, outs, kFrames);
    EXPECT_EQ(client->midiCount(), kEvents);
    destroyFree(instance);
}

} // namespace
