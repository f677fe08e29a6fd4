// The VST2 adapter over a probe client that records what reaches it: resets, runs, timing
// and MIDI, which the product itself does not show to a host.
#include "plugkit/client/params.h"
#include "plugkit/client/preset.h"
#include "plugkit/core/alloc.h"
#include "plugkit/probe_client.h"
#include "plugkit/stub_client.h"
#include "plugkit/vst2/parameter_labels.h"
#include "plugkit/vst2/vst_client.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <vector>

using namespace plugkit;
using namespace plugkit::vst2;

namespace {

using probe::ProbeClient;
using Reset = probe::Reset;
using ProbeRun = probe::Run;

// Each call the adapter makes to the host callback is recorded here without its pointer argument,
// so a test can check the order, the opcodes and the numbers it passed.
struct HostCall {
    int32_t opcode, index;
    intptr_t value;
    float opt;
};

// These globals exist because the host callback is a plain function pointer. SetUp clears gCalls
// and gTime but not gProductAnswer, so a test that changes gProductAnswer must restore it.
std::vector<HostCall> gCalls;
const VstTimeInfo* gTime = nullptr;
intptr_t gProductAnswer = 1;

// Time requests get gTime, which is null unless a test sets it. Product-string requests get a full
// 96-byte buffer and the answer gProductAnswer. Window resizing succeeds only for 1000 by 400.
// Everything else gets 0.
intptr_t probeHost(AEffect*, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    gCalls.push_back({opcode, index, value, opt});
    if (opcode == kHostGetTime)
        return intptr_t(gTime);
    if (opcode == kHostGetProductString) {
        std::memset(ptr, 'x', 96); // no terminator anywhere in the buffer
        return gProductAnswer;
    }
    if (opcode == kHostSizeWindow)
        return index == 1000 && value == 400;
    return 0;
}

// Each test gets a new VSTClient over a new probe client. probe points into the client the
// instance owns, so it is valid only until TearDown frees the instance.
class Vst2Adapter : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clearing before construction leaves the constructor's own host calls at the front of
        // gCalls, which the MIDI test reads at index 0.
        gCalls.clear();
        gTime = nullptr;
        Owned<ProbeClient> client = createClient<ProbeClient>();
        // The raw pointer is taken before the ownership moves into the adapter.
        probe = client.get();
        instance = mallocNew<VSTClient>(std::move(client), probeHost);
    }
    void TearDown() override { destroyFree(instance); }

    // The buffers are one sample longer than the block, so process(0) still passes non-null
    // channel pointers. The inputs hold 0.1 and the outputs start at zero.
    void process(int32_t frames)
    {
        std::vector<float> a(size_t(frames) + 1, 0.1f), b(size_t(frames) + 1, 0.1f);
        float* ins[] = {a.data(), b.data()};
        std::vector<float> c(size_t(frames) + 1), d(size_t(frames) + 1);
        float* outs[] = {c.data(), d.data()};
        instance->processReplacing(ins, outs, frames);
    }

    ProbeClient* probe = nullptr;
    VSTClient* instance = nullptr;
};

// Expected choices: a host offering 2/6 or 6/6 gets 2/2, a host offering 0 inputs with 2 outputs
// gets 2/2, and exact legal pairs come back unchanged.
TEST(Vst2ChannelChoice, PicksTheBestLegalConfiguration)
{
    const LegalIO legal[] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}};
    struct Case {
        int32_t hostIn, hostOut, usedIn, usedOut;
    };
    for (Case c : {Case{2, 2, 2, 2}, Case{1, 2, 1, 2}, Case{2, 6, 2, 2}, Case{0, 2, 2, 2}, Case{1, 1, 1, 1},
             Case{2, 1, 2, 1}, Case{6, 6, 2, 2}}) {
        ChannelConfig used = chooseChannelConfig(c.hostIn, c.hostOut, legal);
        EXPECT_EQ(used.inputs, c.usedIn) << c.hostIn << "/" << c.hostOut;
        EXPECT_EQ(used.outputs, c.usedOut) << c.hostIn << "/" << c.hostOut;
    }
    // With an empty legal list, the host's own counts of 3 and 5 are returned as they are.
    ChannelConfig none = chooseChannelConfig(3, 5, {});
    EXPECT_EQ(none.inputs, 3);
    EXPECT_EQ(none.outputs, 5);
}

// Positions round to the nearest sample, so 1000.4 gives 1000 and 1000.6 gives 1001. Tempo comes
// from the record only with flag 0x400 and a nonzero value, otherwise it is 120. Playing follows
// flag 0x2 alone. Rows with a zero rate or non-finite values lose the whole record and get the
// fallback position 77.
TEST(Vst2Timing, TimeRecordFields)
{
    struct Case {
        double position, rate, tempo;
        int32_t flags;
        int64_t wantPosition;
        double wantTempo;
        bool wantPlaying;
    };
    const Case cases[] = {
        {1000.4, 48000, 90, 0x2 | 0x400, 1000, 90, true},
        {1000.6, 48000, 90, 0x400, 1001, 90, false},
        {1000.0, 48000, 0, 0x400, 1000, 120, false}, // tempo valid but 0
        {1000.0, 48000, 90, 0x2, 1000, 120, true}, // tempo not valid
        {1000.0, 48000, 90, 0x4 | 0x400, 1000, 90, false}, // cycle active is not playing
        {1000.0, 0, 90, 0x2 | 0x400, 77, 120, false}, // no sample rate: not a record
        {NAN, 48000, NAN, 0x400, 77, 120, false},
        {1e300, 48000, INFINITY, 0x400, 77, 120, false},
    };
    for (const Case& c : cases) {
        VstTimeInfo record{};
        record.samplePos = c.position;
        record.sampleRate = c.rate;
        record.tempo = c.tempo;
        record.flags = c.flags;
        // The second argument is the position used when the record is null or rejected.
        TimeInfo info = timeInfoFromHost(&record, 77);
        EXPECT_EQ(info.samplePosition, c.wantPosition) << c.position;
        EXPECT_EQ(info.tempo, c.wantTempo) << c.tempo;
        EXPECT_EQ(info.isPlaying, c.wantPlaying) << std::hex << c.flags;
    }
    // A null record gives the fallback position 512, tempo 120 and not playing.
    TimeInfo none = timeInfoFromHost(nullptr, 512);
    EXPECT_EQ(none.samplePosition, 512);
    EXPECT_EQ(none.tempo, 120);
    EXPECT_FALSE(none.isPlaying);
}

TEST_F(Vst2Adapter, FirstBlockResetsWithTheDefaultsThenSettingsCoalesce)
{
    // The first block resets with the defaults: 44100 Hz, 128 frames, 2 inputs and 2 outputs.
    process(16);
    ASSERT_EQ(probe->resets.size(), 1u);
    EXPECT_EQ(probe->resets[0], (Reset{44100, 128, 2, 2}));

    instance->dispatcher(kEffectSetSampleRate, 0, 0, nullptr, 48000);
    instance->dispatcher(kEffectSetBlockSize, 0, 64, nullptr, 0);
    process(16);
    ASSERT_EQ(probe->resets.size(), 2u) << "two settings before one block: one reset with both";
    EXPECT_EQ(probe->resets[1], (Reset{48000, 64, 2, 2}));

    // Only the last of these settings counts: 1 + 4999 = 5000 frames, and there is still only one
    // reset.
    for (int i = 0; i < 5000; i++)
        instance->dispatcher(kEffectSetBlockSize, 0, 1 + i, nullptr, 0);
    // Each array's second int is the channel count, which gives the reset's 1 input and 2 outputs.
    alignas(8) int32_t in[2] = {0, 1}, out[2] = {0, 2};
    instance->dispatcher(kEffectSetSpeakerArrangement, 0, intptr_t(in), out, 0);
    instance->dispatcher(kEffectMainsChanged, 0, 1, nullptr, 0); // switching on resets nothing
    process(16);
    ASSERT_EQ(probe->resets.size(), 3u);
    EXPECT_EQ(probe->resets[2], (Reset{48000, 5000, 1, 2}));
    // With no new settings pending, a block runs without a reset.
    process(16);
    EXPECT_EQ(probe->resets.size(), 3u);

    // Refused settings queue nothing.
    for (intptr_t frames : {-1, 0})
        instance->dispatcher(kEffectSetBlockSize, 0, frames, nullptr, 0);
    // Each of these rates is refused, so the block below still shows three resets.
    for (float rate : {NAN, INFINITY, 0.0f, -48000.0f, 999.0f, 1536001.0f})
        instance->dispatcher(kEffectSetSampleRate, 0, 0, nullptr, rate);
    // A null input arrangement is refused along with the rest.
    instance->dispatcher(kEffectSetSpeakerArrangement, 0, 0, out, 0);
    process(16);
    EXPECT_EQ(probe->resets.size(), 3u);
}

// A block longer than the reset's size reaches the client in pieces. At 128, 300 frames become
// 128, 128 and 44. After the size changes to 64, 200 frames become 64, 64, 64 and 8. Positions
// keep counting across the reset: 300, 364, 428, 492. A zero-frame block still runs once, at
// position 500.
TEST_F(Vst2Adapter, LongBlocksArriveInRunsOfTheResetsSize)
{
    process(300); // the host's default block size: 128
    instance->dispatcher(kEffectSetBlockSize, 0, 64, nullptr, 0);
    process(200);
    process(0);
    std::vector<int> frames;
    std::vector<int64_t> positions;
    for (const ProbeRun& run : probe->runs) {
        frames.push_back(run.frames);
        positions.push_back(run.time.samplePosition);
    }
    EXPECT_EQ(frames, (std::vector<int>{128, 128, 44, 64, 64, 64, 8, 0}));
    EXPECT_EQ(positions, (std::vector<int64_t>{0, 128, 256, 300, 364, 428, 492, 500}));
}

// The record reaches the adapter through the host's time request, and 4800.4 becomes position
// 4800.
TEST_F(Vst2Adapter, HostTimingReachesTheClient)
{
    VstTimeInfo record{};
    record.samplePos = 4800.4;
    record.sampleRate = 48000;
    record.tempo = 97;
    record.flags = kTimeTransportPlaying | kTimeTempoValid;
    gTime = &record;
    process(32);
    ASSERT_EQ(probe->runs.size(), 1u);
    EXPECT_EQ(probe->runs[0].time.samplePosition, 4800);
    EXPECT_EQ(probe->runs[0].time.tempo, 97);
    EXPECT_TRUE(probe->runs[0].time.isPlaying);
}

TEST_F(Vst2Adapter, MidiBeyondTheQueueIsDroppedNotWaitedFor)
{
    // The constructor asked for MIDI, since this client takes it.
    ASSERT_FALSE(gCalls.empty());
    EXPECT_EQ(gCalls[0].opcode, kHostWantMidi);
    EXPECT_EQ(gCalls[0].value, 1);
    char events[] = "receiveVstEvents";
    EXPECT_EQ(instance->dispatcher(kEffectCanDo, 0, 0, events, 0), 1);

    process(8); // the first reset empties the client's MIDI queue; afterwards MIDI stays
    std::vector<VstMidiEvent> midi(5000);
    std::vector<VstEvent*> pointers;
    for (size_t i = 0; i < midi.size(); i++) {
        midi[i] = {};
        midi[i].type = kMidiEventType;
        midi[i].byteSize = sizeof(VstMidiEvent);
        midi[i].deltaFrames = int32_t(i % 8);
        midi[i].midiData[0] = char(0x90);
        midi[i].midiData[1] = 60;
        midi[i].midiData[2] = 100;
        pointers.push_back(reinterpret_cast<VstEvent*>(&midi[i]));
    }
    // The list record holds the event count as an int32 at byte 0 and the pointer array from byte
    // 16, 8 bytes per pointer.
    std::vector<unsigned char> list(16 + 8 * pointers.size());
    int32_t count = int32_t(pointers.size());
    std::memcpy(list.data(), &count, 4);
    std::memcpy(list.data() + 16, pointers.data(), 8 * pointers.size());
    // The dispatcher answers 1 even though most of the 5000 events cannot be queued.
    EXPECT_EQ(instance->dispatcher(kEffectProcessEvents, 0, 0, list.data(), 0), 1);
    process(8);
    // Only kCapacity events reach the client. The rest are dropped, and the call does not block
    // waiting for room.
    EXPECT_EQ(probe->midiCount(), MidiQueue::kCapacity);
    EXPECT_EQ(probe->midiQueue().top().status, 0x90);
}

TEST_F(Vst2Adapter, HostCommandCallsAndTheProductString)
{
    // The constructor's host calls are cleared first, so the five edit and resize calls start at
    // index 0.
    gCalls.clear();
    IHostCommand* host = probe->hostCommand();
    ASSERT_NE(host, nullptr);
    host->beginParamEdit(0);
    host->paramAutomate(0, 0.75f);
    host->endParamEdit(0);
    // This succeeds only because probeHost returns 1 for exactly 1000 by 400. The 10 by 10 request
    // gets 0 and fails.
    EXPECT_TRUE(host->requestResize(1000, 400));
    EXPECT_FALSE(host->requestResize(10, 10));
    ASSERT_EQ(gCalls.size(), 5u);
    EXPECT_EQ(gCalls[0].opcode, kHostBeginEdit);
    EXPECT_EQ(gCalls[1].opcode, kHostAutomate);
    EXPECT_EQ(gCalls[1].opt, 0.75f);
    EXPECT_EQ(gCalls[2].opcode, kHostEndEdit);
    EXPECT_EQ(gCalls[3].opcode, kHostSizeWindow);
    EXPECT_EQ(gCalls[3].index, 1000);
    EXPECT_EQ(gCalls[3].value, 400);

    // A host that fills the whole buffer: the name is cut, never read past the buffer.
    EXPECT_EQ(host->getDAW(), identifyDAW(std::string(95, 'x').c_str()));
    // A zero answer means the host gave no product string, and the adapter identifies the host as
    // "unknown".
    gProductAnswer = 0;
    EXPECT_EQ(host->getDAW(), identifyDAW("unknown"));
    gProductAnswer = 1;
}

// Each editor opcode answers 0, and the rect pointer stays null.
TEST_F(Vst2Adapter, EditorOpcodesWithoutAnEditor)
{
    // This client has no editor: nothing to size, open, idle or close.
    void* rect = nullptr;
    EXPECT_EQ(instance->dispatcher(kEffectEditGetRect, 0, 0, &rect, 0), 0);
    EXPECT_EQ(rect, nullptr);
    EXPECT_EQ(instance->dispatcher(kEffectEditOpen, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(instance->dispatcher(kEffectEditIdle, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(instance->dispatcher(kEffectEditClose, 0, 0, nullptr, 0), 0);
}

// Parameters of a client whose names do not fit a short label, most without a short name.
struct LabelRow {
    const char* name;
    const char* shortName; // "": none
    const char* shortLabel; // what opcode 56 must give
};
// Traces of the cut to 7 characters: "Offset Right Side" gives "Offset " and then "Offset"; "Tone
// Colour" gives "Tone   " and then "Tone"; "Resonance" gives "Resonan".
constexpr LabelRow kLabelRows[] = {
    {"Offset Right Side", "", "Offset"}, // the cut ends on a blank
    {"Tone   Colour", "", "Tone"}, // on several
    {"Resonance", "", "Resonan"}, // inside a word
    {"Offset Left Side", "Ofs L", "Ofs L"}, // a short name, taken as it is
    {"Mix", "", "Mix"}, // a name that fits
};

// One linear parameter per row, with index equal to the row's position, range 0 to 1, default 0.5,
// and the row's short name ("" for none).
class LabelClient final : public probe::StubClient {
protected:
    OwnedList<Parameter> buildParameters() override
    {
        OwnedList<Parameter> params;
        int index = 0;
        for (const LabelRow& row : kLabelRows)
            params.pushBack(makeOwned<LinearFloatParameter>(index++, row.name, "", 0.0f, 1.0f, 0.5f))
                ->setShortName(row.shortName);
        return params;
    }
};

// Opcode 56 for parameters without a short name: their names cut to the 7 characters that
// fit, less the blanks a cut leaves at the end; the label stays the whole name.
TEST(Vst2ParameterProperties, ShortLabelsOfNamesThatDoNotFit)
{
    Owned<VSTClient> instance = makeOwned<VSTClient>(createClient<LabelClient>(), probeHost);
    std::set<std::string> shortLabels;
    for (int32_t i = 0; i < int32_t(std::size(kLabelRows)); ++i) {
        const LabelRow& row = kLabelRows[i];
        SCOPED_TRACE(row.name);
        char name[64] = {};
        // The zeroed 64-byte buffer must come back holding the whole name, uncut.
        instance->dispatcher(kEffectGetParamName, i, 0, name, 0);
        EXPECT_STREQ(name, row.name);
        alignas(8) unsigned char record[vst2labels::kRecordSize];
        // The marker fill keeps any byte the adapter leaves unwritten distinct from a written
        // zero.
        std::memset(record, 0xAB, sizeof record);
        ASSERT_EQ(instance->dispatcher(kEffectGetParameterProperties, i, 0, record, 0), 1);
        // shortLabels is shared across all rows and collects every short label checked so far.
        EXPECT_EQ(vst2labels::expectLabels(record, row.name, shortLabels), row.shortLabel);
    }
}

} // namespace
