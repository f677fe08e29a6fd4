/*
 * Drives a Client subclass through its host-facing calls and checks what the base hands down or
 * reports: block slicing and pointer advancing, the capped reset length, legal I/O with -1
 * wildcards, GUI creation, the full name, parameter clamping, and PresetBank switching and chunk
 * loading. RecordingClient fills the build hooks with fixed data and keeps each reset and process
 * call in public fields for the tests to read.
 */
#include "plugkit/client/client.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

using namespace plugkit;

namespace {

// One recorded processAudio call: the channel 0 pointers, null when a side has no channels, plus
// the frame count and the position.
struct Slice {
    const float* input;
    float* output;
    int frames;
    int64_t samplePosition;
};

// A product that records what the base hands it.
class RecordingClient : public Client {
public:
    // maxSlice is what maxFramesInProcess returns; the tests use 0 for a client whose blocks are
    // never split and whose reset length is never capped.
    explicit RecordingClient(int maxSlice, bool hasGUI = true, std::vector<LegalIO> ios = {{2, 2}, {1, 4}})
        : maxSlice_(maxSlice),
          hasGUI_(hasGUI),
          ios_(std::move(ios))
    {
    }

    // Counts the request and returns null, so tests see whether the base asked and how it copes
    // with having no graphics.
    Owned<IGraphics> createGraphics() override
    {
        ++graphicsCreated;
        return nullptr;
    }
    // Only the latest reset is kept, holding the values after the base's capping.
    void reset(double sampleRate, int maxFrames, int numInputs, int numOutputs) override
    {
        lastReset = {sampleRate, maxFrames, numInputs, numOutputs};
    }
    int maxFramesInProcess() override { return maxSlice_; }
    void processAudio(std::span<const float* const> inputs, std::span<float* const> outputs, int frames,
        const TimeInfo& info) override
    {
        // Empty spans are stored as null, so zero-channel calls still get recorded.
        slices.push_back({inputs.empty() ? nullptr : inputs[0], outputs.empty() ? nullptr : outputs[0], frames,
            info.samplePosition});
    }

    struct ResetCall {
        double sampleRate;
        int maxFrames, numInputs, numOutputs;
    };
    ResetCall lastReset{};
    std::vector<Slice> slices;
    int graphicsCreated = 0;

protected:
    PluginInfo buildPluginInfo() override
    {
        PluginInfo info{};
        info.vendorName = "Vendor";
        info.pluginName = "Thing";
        info.vendorUniqueID = "VnDr";
        info.pluginUniqueID = "ThNg";
        info.publicVersion = {2, 0, 1};
        info.hasGUI = hasGUI_;
        return info;
    }
    Vec<LegalIO> buildLegalIO() override
    {
        Vec<LegalIO> ios;
        for (LegalIO io : ios_)
            ios.pushBack(io);
        return ios;
    }
    OwnedList<Parameter> buildParameters() override
    {
        OwnedList<Parameter> params;
        // Level's default of 3 in -12..12 normalizes to (3 + 12) / 24 = 0.625.
        params.pushBack(makeOwned<LinearFloatParameter>(0, "Level", "dB", -12.0f, 12.0f, 3.0f));
        params.pushBack(makeOwned<BoolParameter>(1, "On", true));
        return params;
    }
    OwnedList<Preset> buildPresets() override
    {
        OwnedList<Preset> presets;
        presets.pushBack(makeDefaultPreset());
        return presets;
    }

private:
    int maxSlice_;
    bool hasGUI_;
    std::vector<LegalIO> ios_;
};

// Forwards the constructor arguments to createClient by value.
template <class... Args>
Owned<RecordingClient> make(Args... args)
{
    return createClient<RecordingClient>(args...);
}

} // namespace

TEST(Client, SlicesABlockAndAdvancesPointers)
{
    auto client = make(512);
    std::vector<float> in(1000), out(1000);
    float* inputs[1] = {in.data()};
    float* outputs[1] = {out.data()};
    TimeInfo info;
    info.samplePosition = 100;
    client->processAudioFromHost(inputs, outputs, 1000, info);
    // 1000 frames under a 512 cap split into 512 and 488; the second slice's pointers and position
    // move by 512, so 100 becomes 612.
    ASSERT_EQ(client->slices.size(), 2u);
    EXPECT_EQ(client->slices[0].frames, 512);
    EXPECT_EQ(client->slices[1].frames, 488);
    EXPECT_EQ(client->slices[0].input, in.data());
    EXPECT_EQ(client->slices[1].input, in.data() + 512);
    EXPECT_EQ(client->slices[1].output, out.data() + 512);
    EXPECT_EQ(client->slices[0].samplePosition, 100);
    EXPECT_EQ(client->slices[1].samplePosition, 612);
    // The caller's arrays are left advanced by the whole block; its TimeInfo is a copy.
    EXPECT_EQ(inputs[0], in.data() + 1000);
    EXPECT_EQ(outputs[0], out.data() + 1000);
    EXPECT_EQ(info.samplePosition, 100);
}

TEST(Client, ZeroFrameBlocks)
{
    auto sliced = make(512);
    auto unsliced = make(0);
    float* none[1] = {nullptr};
    sliced->processAudioFromHost(none, none, 0, {});
    unsliced->processAudioFromHost(none, none, 0, {});
    // With slicing on, an empty block makes no call; with maxSlice 0 the block goes through whole,
    // even when empty.
    EXPECT_TRUE(sliced->slices.empty());
    ASSERT_EQ(unsliced->slices.size(), 1u);
    EXPECT_EQ(unsliced->slices[0].frames, 0);
}

// Blocks that fit one slice, down to one frame: one call with the caller's pointers and
// position, and the arrays left advanced by the block, as for a sliced block.
TEST(Client, BlocksWithinOneSliceAdvancePointersToo)
{
    // 512 equals the cap, so it is the largest block still sent in one call.
    for (int frames : {1, 2, 511, 512}) {
        SCOPED_TRACE(frames);
        auto client = make(512);
        std::vector<float> in(512), in2(512), out(512);
        float* inputs[2] = {in.data(), in2.data()};
        float* outputs[1] = {out.data()};
        TimeInfo info;
        info.samplePosition = 7;
        client->processAudioFromHost(inputs, outputs, frames, info);
        ASSERT_EQ(client->slices.size(), 1u);
        EXPECT_EQ(client->slices[0].frames, frames);
        EXPECT_EQ(client->slices[0].input, in.data());
        EXPECT_EQ(client->slices[0].output, out.data());
        EXPECT_EQ(client->slices[0].samplePosition, 7);
        EXPECT_EQ(inputs[0], in.data() + frames);
        // Every input channel advances, not only the first one that is recorded.
        EXPECT_EQ(inputs[1], in2.data() + frames);
        EXPECT_EQ(outputs[0], out.data() + frames);
    }
}

TEST(Client, ResetCapsTheBlockLength)
{
    auto client = make(512);
    // The length passed down is min(requested, maxFramesInProcess): 128 stays, 4096 becomes 512,
    // and maxSlice 0 keeps 4096.
    client->resetFromHost(44100, 128, 2, 1);
    EXPECT_EQ(client->lastReset.maxFrames, 128);
    EXPECT_EQ(client->lastReset.numInputs, 2);
    EXPECT_EQ(client->lastReset.numOutputs, 1);
    client->resetFromHost(96000, 4096, 2, 2);
    EXPECT_EQ(client->lastReset.maxFrames, 512);
    EXPECT_EQ(client->lastReset.sampleRate, 96000);
    auto unsliced = make(0);
    unsliced->resetFromHost(96000, 4096, 2, 2);
    EXPECT_EQ(unsliced->lastReset.maxFrames, 4096);

    // A reset also empties the pending MIDI queue.
    client->enqueueMIDIFromHost(makeMidiMessageNoteOn(3, 0, 60, 100));
    EXPECT_EQ(client->midiQueue().count, 1);
    client->resetFromHost(96000, 64, 2, 2);
    EXPECT_EQ(client->midiQueue().count, 0);
}

TEST(Client, LegalIOWildcards)
{
    auto client = make(512);
    EXPECT_EQ(client->maxInputs(), 2);
    EXPECT_EQ(client->maxOutputs(), 4);
    struct Case {
        int inputs, outputs;
        bool legal;
    };
    // {2, 4} fails because no single pair has both counts; {3, -1} and {-1, 3} fail because no
    // pair has a 3.
    for (Case c : {Case{2, 2, true}, {1, 4, true}, {2, 4, false}, {2, -1, true}, {3, -1, false}, {-1, 4, true},
             {-1, 3, false}, {-1, -1, true}})
        EXPECT_EQ(client->isLegalIO(c.inputs, c.outputs), c.legal) << c.inputs << " " << c.outputs;
    // With no pairs nothing is legal, not even two wildcards.
    auto empty = make(512, true, std::vector<LegalIO>{});
    EXPECT_FALSE(empty->isLegalIO(-1, -1));
    EXPECT_EQ(empty->maxInputs(), 0);
}

TEST(Client, EditorCreationFollowsHasGUI)
{
    auto without = make(512, false);
    int width = 0, height = 0;
    // Without a GUI the base never asks for graphics and reports no size.
    EXPECT_FALSE(without->getGUISize(&width, &height));
    EXPECT_EQ(without->graphicsCreated, 0);

    auto with = make(512, true);
    EXPECT_FALSE(with->getGUISize(&width, &height)); // the product made none
    // With a GUI the base asks once; a null answer makes size, open and acquire all report
    // nothing.
    EXPECT_EQ(with->graphicsCreated, 1);
    EXPECT_EQ(with->openGUI(nullptr, nullptr, GraphicsBackend::automatic), nullptr);
    EXPECT_EQ(with->graphicsAcquire(), nullptr);
    with->closeGUI();
}

TEST(Client, DescriptionAndDefaultPreset)
{
    auto client = make(512);
    char name[32];
    client->getPluginFullName(name, sizeof name);
    // The vendor and plugin names joined by one space.
    EXPECT_STREQ(name, "Vendor Thing");
    client->getPluginFullName(name, 5);
    // Size 5 keeps four characters plus the terminator.
    EXPECT_STREQ(name, "Vend");

    const Preset* preset = client->presetBank()->preset(0);
    EXPECT_EQ(preset->name(), "Default");
    ASSERT_EQ(preset->numValues(), 2);
    // Presets hold normalized values, 0.625 and 1.0, while readParam gives the plain ones.
    EXPECT_FLOAT_EQ(preset->value(0), 0.625f);
    EXPECT_EQ(preset->value(1), 1.0f);
    EXPECT_TRUE(client->readParam<bool>(1));
    EXPECT_FLOAT_EQ(client->readParam<float>(0), 3.0f);

    client->setParameterFromHost(0, 1.5f); // clamped
    // 1.5 clamps to 1, the top of the range.
    EXPECT_FLOAT_EQ(client->readParam<float>(0), 12.0f);
    // NaN counts as 0, the bottom of the range, so -12 dB.
    client->setParameterFromHost(0, std::nanf(""));
    EXPECT_FLOAT_EQ(client->readParam<float>(0), -12.0f);
}

namespace {

// Two presets: "Default" and "Loud", so that a preset index can really change.
class TwoPresetClient final : public RecordingClient {
public:
    TwoPresetClient() : RecordingClient(512) { }

protected:
    OwnedList<Preset> buildPresets() override
    {
        // Index 0 keeps the base's Default; Loud at index 1 puts Level at the top and On off.
        OwnedList<Preset> presets = RecordingClient::buildPresets();
        const float loud[] = {1.0f, 0.0f};
        presets.pushBack(makeOwned<Preset>("Loud", loud));
        return presets;
    }
};

} // namespace

TEST(PresetBank, SwitchingRemembersTheStateAndChunksSetTheIndexAllOrNothing)
{
    Owned<Client> client = createClient<TwoPresetClient>();
    PresetBank& bank = *client->presetBank();
    ASSERT_EQ(bank.numPresets(), 2);

    // Leaving preset 0 stores the present values into it; coming back restores them.
    client->setParameterFromHost(0, 0.25f);
    bank.loadPresetFromHost(1);
    EXPECT_EQ(bank.currentPresetIndex(), 1);
    EXPECT_EQ(client->param(0)->getNormalized(), 1.0);
    EXPECT_FALSE(client->readParam<bool>(1));
    bank.loadPresetFromHost(0);
    EXPECT_EQ(bank.currentPresetIndex(), 0);
    EXPECT_EQ(client->param(0)->getNormalized(), 0.25);
    EXPECT_TRUE(client->readParam<bool>(1));

    // A chunk naming preset 1 that is then cut short, or comes from a newer library, changes
    // neither the index nor any value; the whole chunk does.
    Vec<uint8_t> saved = bank.getStateChunkFromCurrentState();
    std::vector<uint8_t> chunk(saved.data(), saved.data() + saved.length());
    // Byte 16 is the preset index, little-endian as in the bank-only test's expected bytes, so
    // this names preset 1.
    chunk[16] = 1;
    std::vector<uint8_t> cut(chunk.begin(), chunk.end() - 1);
    std::vector<uint8_t> newer = chunk;
    // Setting byte 4 gives the newer-library case.
    newer[4] = 1;
    for (const std::vector<uint8_t>* bad : {&cut, &newer}) {
        EXPECT_THROW(bank.loadStateChunk(*bad), StateChunkError);
        EXPECT_EQ(bank.currentPresetIndex(), 0);
        EXPECT_EQ(client->param(0)->getNormalized(), 0.25);
    }
    bank.loadStateChunk(chunk);
    EXPECT_EQ(bank.currentPresetIndex(), 1);
    EXPECT_EQ(client->param(0)->getNormalized(), 0.25); // the chunk's values, not the preset's
}

// A negative value count reads no values, unless the caller asks for such chunks to be refused:
// then the chunk fails with its own message and changes nothing.
TEST(PresetBank, NegativeValueCountReadsNoneOrIsRefused)
{
    Owned<Client> client = createClient<TwoPresetClient>();
    PresetBank& bank = *client->presetBank();
    client->setParameterFromHost(0, 0.25f);
    Vec<uint8_t> saved = bank.getStateChunkFromCurrentState();
    std::vector<uint8_t> chunk(saved.data(), saved.data() + saved.length());
    chunk[16] = 1; // preset 1
    chunk[20] = chunk[21] = chunk[22] = chunk[23] = 0xFF; // count -1
    chunk[24] = chunk[25] = chunk[26] = 0;
    chunk[27] = 0x3F; // a first value of 0.5 that must not be read

    try {
        // Refused mode throws before it applies anything.
        bank.loadStateChunk(chunk, NegativeValueCount::refused);
        ADD_FAILURE() << "a negative count was accepted";
    } catch (const StateChunkError& error) {
        EXPECT_STREQ(error.what(), kNegativeValueCountMessage);
    }
    EXPECT_EQ(bank.currentPresetIndex(), 0);
    EXPECT_EQ(client->param(0)->getNormalized(), 0.25);

    // By default the same chunk loads: the index becomes 1, and with no values read Level keeps
    // 0.25 instead of the 0.5 after the count.
    bank.loadStateChunk(chunk);
    EXPECT_EQ(bank.currentPresetIndex(), 1);
    EXPECT_EQ(client->param(0)->getNormalized(), 0.25);
}

// The bank needs no client: the parameters and the version it is given are what it switches,
// writes and reads.
TEST(PresetBank, WorksOnTheParametersAndVersionItIsGiven)
{
    // Depth spans 0 to 100, so a normalized 1.0 reads back as 100.
    LinearFloatParameter depth(0, "Depth", "%", 0.0f, 100.0f, 50.0f);
    BoolParameter mode(1, "Mode", false);
    Parameter* params[] = {&depth, &mode};
    OwnedList<Preset> presets;
    const float loud[] = {1.0f, 1.0f};
    // A zero-length span gives Quiet no values, so loading it applies each parameter's default.
    presets.pushBack(makeOwned<Preset>("Quiet", std::span<const float>(loud, 0))); // defaults
    presets.pushBack(makeOwned<Preset>("Loud", loud));
    PresetBank bank(params, PluginVersion{2, 5, 1}, std::move(presets));

    bank.loadPresetFromHost(1);
    EXPECT_EQ(depth.value(), 100.0);
    EXPECT_TRUE(mode.value());
    Vec<uint8_t> chunk = bank.getStateChunkFromCurrentState();
    // A fixed big-endian header word, eight zero bytes, version 2.5.1 as 0x00020501 little-endian,
    // preset index 1, value count 2, then two little-endian 1.0f values.
    const uint8_t expected[] = {0x0B, 0x20, 0xBA, 0x92, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x05, 0x02, 0x00, 1, 0, 0, 0, 2,
        0, 0, 0, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x80, 0x3F};
    ASSERT_EQ(chunk.length(), sizeof expected);
    EXPECT_EQ(std::memcmp(chunk.data(), expected, sizeof expected), 0);

    bank.loadPresetFromHost(0); // no values of its own: the defaults
    EXPECT_EQ(depth.value(), 50.0);
    EXPECT_FALSE(mode.value());
    // The chunk restores index 1 and its stored values over preset 0's defaults.
    bank.loadStateChunk(std::span<const uint8_t>(chunk.data(), chunk.length()));
    EXPECT_EQ(bank.currentPresetIndex(), 1);
    EXPECT_EQ(depth.value(), 100.0);
    EXPECT_TRUE(mode.value());
}

TEST(PluginVersion, Conversions)
{
    const PluginVersion version{1, 3, 7};
    // 66311 is 0x010307, one byte each for major, minor and patch.
    EXPECT_EQ(version.toAUVersion(), 66311);
    EXPECT_EQ((PluginVersion{0, 0, 0}).toAUVersion(), 0);
    EXPECT_EQ(version.toVSTVersion(), 1370);

    char text[8];
    std::memset(text, 'x', sizeof text);
    // Size 8 fits "1.3.7" and its terminator.
    version.toVST3VersionString(text, sizeof text);
    EXPECT_STREQ(text, "1.3.7");
    version.toVST3VersionString(text, 4);
    EXPECT_STREQ(text, "1.3");
    std::memset(text, 'x', sizeof text);
    // Size 1 writes only the terminator; the 'x' at index 1 shows nothing past it changed.
    version.toVST3VersionString(text, 1);
    EXPECT_EQ(text[0], 0);
    EXPECT_EQ(text[1], 'x');
    version.toVST3VersionString(text, 0);
    // Sizes 0 and -3 must write nothing.
    version.toVST3VersionString(text, -3);
    EXPECT_EQ(text[1], 'x');
}
