// The VST3 adapter over a probe client (resets, runs with their timing, MIDI, five presets) and
// over a client with one parameter of each kind, driven through raw slots and record offsets
// like the dlopen host (rawhost.h).
#include "rawhost.h"

#include <cmath>
#include <string_view>

#include "plugkit/core/alloc.h"
#include "plugkit/probe_client.h"
#include "plugkit/stub_client.h"
#include "plugkit/vst3/client.h"

using namespace rawhost;

namespace {

using probe::ProbeClient;

class Vst3Probe : public ::testing::Test {
protected:
    void SetUp() override
    {
        plugkit::Owned<ProbeClient> client = plugkit::createClient<ProbeClient>(5);
        probe = client.get();
        processor = static_cast<plugkit::vst3::IAudioProcessor*>(
            plugkit::mallocNew<plugkit::vst3::VST3Client>(std::move(client)));
        component = query(processor, IComponent);
        ASSERT_NE(component, nullptr);
        BareContext context;
        ASSERT_EQ(call<int32_t>(component, slot::initialize, static_cast<void*>(&context)), kOk);
        SetupRecord setup(0, 256, 48000.0);
        ASSERT_EQ(call<int32_t>(processor, slot::setupProcessing, static_cast<void*>(setup.b)), kOk);
        ASSERT_EQ(call<int32_t>(processor, slot::setProcessing, uint8_t(1)), kOk);
    }
    void TearDown() override
    {
        release(component);
        EXPECT_EQ(release(processor), 0u);
    }

    // One block of `frames` stereo samples.
    void process(
        int32_t frames, ContextRecord* context = nullptr, ParamChanges* changes = nullptr, EventList* events = nullptr)
    {
        const size_t n = size_t(std::max(frames, 1));
        std::vector<float> in0(n, 0.25f), in1(n, 0.25f), out0(n), out1(n);
        float* ins[2] = {in0.data(), in1.data()};
        float* outs[2] = {out0.data(), out1.data()};
        BusBuffers inBus(2, ins), outBus(2, outs);
        DataRecord d(frames, &inBus, 1, &outBus, 1, changes, context, events);
        ASSERT_EQ(call<int32_t>(processor, slot::process, static_cast<void*>(d.b)), kOk);
    }

    ProbeClient* probe = nullptr; // owned by the instance
    void* processor = nullptr;
    void* component = nullptr;
};

// The first block after processing is switched on resets once; a flush (no buses, no samples)
// neither resets nor runs the client; switching processing on again asks for a new reset.
TEST_F(Vst3Probe, ResetsOnlyWhenAsked)
{
    process(64);
    process(64);
    EXPECT_EQ(probe->resets.size(), 1u);
    DataRecord flush(0, nullptr, 0, nullptr, 0);
    ASSERT_EQ(call<int32_t>(processor, slot::process, static_cast<void*>(flush.b)), kOk);
    EXPECT_EQ(probe->resets.size(), 1u);
    EXPECT_EQ(probe->runs.size(), 2u);
    ASSERT_EQ(call<int32_t>(processor, slot::setProcessing, uint8_t(1)), kOk);
    process(64);
    ASSERT_EQ(probe->resets.size(), 2u);
    EXPECT_EQ(probe->resets[1], (probe::Reset{48000, 256, 2, 2}));
}

// Tempo only with the tempo-valid bit (0x400), playing is bit 0x2, the position is the host's;
// without a context the position runs on from the previous block.
TEST_F(Vst3Probe, TimingFromTheProcessContext)
{
    process(100);
    process(50);
    ContextRecord playing(0x2 | 0x400, 4800, 97.0);
    process(64, &playing);
    ContextRecord noTempo(0x4 | 0x8 | 0x200, 9000, 55.0); // cycle, recording, musical time: none of ours
    process(64, &noTempo);
    process(32);
    ASSERT_EQ(probe->runs.size(), 5u);
    const std::pair<int64_t, double> expected[] = {{0, 120}, {100, 120}, {4800, 97}, {9000, 97}, {9064, 97}};
    const bool expectedPlaying[] = {false, false, true, false, false};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(probe->runs[i].time.samplePosition, expected[i].first) << "block " << i;
        EXPECT_EQ(probe->runs[i].time.tempo, expected[i].second) << "block " << i;
        EXPECT_EQ(probe->runs[i].time.isPlaying, expectedPlaying[i]) << "block " << i;
    }
}

// "Preset" (999) picks min(int(5 x value), 4) of the five presets, the value held to [0, 1].
TEST_F(Vst3Probe, PresetChangesFromTheAudioThread)
{
    const std::pair<double, int> cases[] = {
        {1.0, 4}, {0.5, 2}, {0.0, 0}, {0.79, 3}, {double(NAN), 0}, {7.0, 4}, {-3.0, 0}, {0.2, 1}};
    for (auto [value, index] : cases) {
        ParamChanges changes;
        changes.add(999, {{0, value}});
        process(16, nullptr, &changes);
        EXPECT_EQ(probe->presetBank()->currentPresetIndex(), index) << value;
    }
}

// Host events by their raw layout: note on and off, controllers and pitch bend become MIDI
// messages at their sample offsets; other kinds are ignored.
TEST_F(Vst3Probe, EventsBecomeMidiMessages)
{
    EventList events;
    auto& on = events.add(0, 5); // note on: channel, pitch, tuning, velocity, length, note id
    put<int16_t>(on.b, 24, 3);
    put<int16_t>(on.b, 26, 60);
    put<float>(on.b, 32, 0.5f);
    auto& off = events.add(1, 9); // note off: channel, pitch, velocity, note id, tuning
    put<int16_t>(off.b, 24, 2);
    put<int16_t>(off.b, 26, 61);
    put<float>(off.b, 28, 0.9f);
    auto& pressure = events.add(3, 10); // poly pressure: not ours
    put<int16_t>(pressure.b, 26, 60);
    auto& cc = events.add(65535, 11); // legacy controller: number, channel, value, second value
    cc.b[24] = 7;
    cc.b[25] = 1;
    cc.b[26] = 100;
    auto& bend = events.add(65535, 12);
    bend.b[24] = 129;
    bend.b[25] = 0;
    bend.b[26] = 0x10;
    bend.b[27] = 0x40;
    auto& other = events.add(65535, 13); // a controller number above the pitch bend: ignored
    other.b[24] = 130;
    process(64, nullptr, nullptr, &events);

    struct Expected {
        int32_t offset;
        uint8_t status, data1, data2;
    };
    const Expected expected[] = {{5, 0x93, 60, 64}, {9, 0x82, 61, 0}, {11, 0xB1, 7, 100}, {12, 0xE0, 0x10, 0x40}};
    ASSERT_EQ(probe->midi.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(probe->midi[i].offset, expected[i].offset) << i;
        EXPECT_EQ(probe->midi[i].status, expected[i].status) << i;
        EXPECT_EQ(probe->midi[i].data1, expected[i].data1) << i;
        if (expected[i].status >> 4 != 8) { // a note off's velocity is the message's own affair
            EXPECT_EQ(probe->midi[i].data2, expected[i].data2) << i;
        }
    }
}

// A host that clears its component handler in the middle of a drag, from inside the handler's
// own begin-edit, and drops its last reference there: the report under way holds a reference of
// its own, so the handler lives until that call returns, and the rest of the gesture reaches
// nobody.
TEST_F(Vst3Probe, HandlerClearedInTheMiddleOfAGesture)
{
    void* controller = query(processor, IEditController);
    ASSERT_NE(controller, nullptr);
    std::vector<std::string> calls;
    auto* handler = new CountedHandler;
    handler->onCall = [&](const std::string& what) {
        calls.push_back(what);
        if (what == "begin 0") {
            call<int32_t>(controller, slot::setComponentHandler, static_cast<void*>(nullptr));
            CountedHandler::release(handler);
        }
    };
    ASSERT_EQ(call<int32_t>(controller, slot::setComponentHandler, static_cast<void*>(handler)), kOk);
    plugkit::IHostCommand& host = *probe->hostCommand();
    host.beginParamEdit(0);
    host.paramAutomate(0, 0.5f);
    host.endParamEdit(0);
    EXPECT_EQ(calls, std::vector<std::string>{"begin 0"});
    EXPECT_EQ(CountedHandler::live, 0);
    release(controller);
}

constexpr std::string_view kShapes[] = {"Sine", "Triangle", "Saw", "Square"};

class EveryKindClient final : public probe::StubClient {
protected:
    plugkit::OwnedList<plugkit::Parameter> buildParameters() override
    {
        using namespace plugkit;
        OwnedList<Parameter> params;
        params.pushBack(makeOwned<LinearFloatParameter>(0, "Depth", "%", 0.0f, 20.0f, 5.0f));
        params.pushBack(makeOwned<BoolParameter>(1, "Sync", true));
        params.pushBack(makeOwned<IntegerParameter>(2, "Voices", "vc", -2, 6, 4))->nonAutomatable();
        params.pushBack(makeOwned<EnumParameter>(3, "Shape", kShapes, 1));
        return params;
    }
};

// What a host learns of each kind of parameter: a discrete one offers one step fewer than it
// has values (a switch one, an integer its span, an enumeration one fewer than its names), a
// continuous one none. Rows 0 and 1 of the list are the adapter's own Bypass and Preset.
TEST(Vst3ParameterInfo, EachKindOfParameter)
{
    auto* processor = static_cast<plugkit::vst3::IAudioProcessor*>(
        plugkit::mallocNew<plugkit::vst3::VST3Client>(plugkit::createClient<EveryKindClient>()));
    void* controller = query(processor, IEditController);
    ASSERT_NE(controller, nullptr);
    ASSERT_EQ(call<int32_t>(controller, slot::getParameterCount), 6);
    struct Row {
        int32_t index;
        uint32_t id;
        const char* title;
        const char* units;
        int32_t steps;
        double defaultNormalized;
        int32_t flags; // 1: can automate
    };
    const Row rows[] = {
        {2, 0, "Depth", "%", 0, 0.25, 1},
        {3, 1, "Sync", "", 1, 1.0, 1},
        {4, 2, "Voices", "vc", 8, 0.75, 0},
        {5, 3, "Shape", "", 3, 1.0 / 3, 1},
    };
    uint8_t info[792];
    for (const Row& r : rows) {
        SCOPED_TRACE(r.title);
        std::memset(info, 0xAA, sizeof info);
        ASSERT_EQ(call<int32_t>(controller, slot::getParameterInfo, r.index, static_cast<void*>(info)), kOk);
        EXPECT_EQ(at<uint32_t>(info, 0), r.id);
        EXPECT_EQ(u16(info, 4, 128), r.title);
        EXPECT_EQ(u16(info, 260, 128), r.title);
        EXPECT_EQ(u16(info, 516, 128), r.units);
        EXPECT_EQ(at<int32_t>(info, 772), r.steps);
        EXPECT_DOUBLE_EQ(at<double>(info, 776), r.defaultNormalized);
        EXPECT_EQ(at<int32_t>(info, 784), 0);
        EXPECT_EQ(at<int32_t>(info, 788), r.flags);
    }
    release(controller);
    EXPECT_EQ(release(processor), 0u);
}

} // namespace
