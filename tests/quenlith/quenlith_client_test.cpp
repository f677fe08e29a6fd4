/*
 * Tests the Quenlith client through the plugkit Client interface: how it describes itself, its
 * parameter table, its state chunk format and errors, preset switching, and the audio path. The
 * helpers make a client, resetting it unless the rate is 0. They push whole signals through
 * processAudioFromHost in fixed host blocks, and they set parameters by plain value through each
 * FloatParameter's normalization. The audio tests work out the expected output in closed form
 * (ramps for the modulated delay, an impulse for feedback, constants for gain) or compare against
 * a second client fed the same input. Some tests cast to QuenlithClient to check delay buffer
 * sizes, indices and the LFO increment directly.
 */
#include "quenlith/quenlith_client.h"

#include "quenlith/editor_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <vector>

using namespace plugkit;
using quenlith::QuenlithClient;

namespace {

// A rate of 0 or less skips resetFromHost, so the client has no delay buffer yet. The metadata,
// parameter and chunk tests use this, and so does SilentBeforeTheFirstReset.
Owned<Client> makeClient(double sampleRate = 48000)
{
    Owned<Client> client = quenlith::createQuenlithClient();
    // Every prepared client in these tests gets a block size of 512 with two inputs and two
    // outputs, whatever block size run later uses.
    if (sampleRate > 0)
        client->resetFromHost(sampleRate, 512, 2, 2);
    return client;
}

// Runs whole signals through the client in host blocks of blockSize frames.
void run(Client& client, std::vector<float>& left, std::vector<float>& right, std::vector<float>& outLeft,
    std::vector<float>& outRight, int blockSize)
{
    // The input's length sets the frame count; right is assumed to be at least as long as left.
    const int total = static_cast<int>(left.size());
    // Each call starts both outputs over at zero, so a second run on the same vectors replaces the
    // first run's output rather than adding to it.
    outLeft.assign(left.size(), 0);
    outRight.assign(right.size(), 0);
    for (int start = 0; start < total; start += blockSize) {
        // The last block takes what remains. For example, 30000 frames in blocks of 256 give 117
        // full blocks (29952 frames) and then one block of 48.
        const int frames = std::min(blockSize, total - start);
        float* in[2] = {left.data() + start, right.data() + start};
        float* out[2] = {outLeft.data() + start, outRight.data() + start};
        client.processAudioFromHost(in, out, frames, TimeInfo{});
    }
}

void setValue(Client& client, int index, double value)
{
    // This cast holds only for float parameters. Tests set the LFO mode switches with
    // setParameterFromHost and a normalized 0 or 1 instead.
    auto* parameter = static_cast<FloatParameter*>(client.param(index));
    // The host interface takes normalized floats, so the plain value is mapped through the
    // parameter's own toNormalized before it is narrowed to float.
    client.setParameterFromHost(index, static_cast<float>(parameter->toNormalized(value)));
}

float floatValue(Client& client, int index)
{
    // The plain value as the client stores it. The closed-form expectations use it so that they
    // start from the same single-precision numbers the processors get.
    return client.readParam<float>(index);
}

} // namespace

TEST(QuenlithClient, DescribesItself)
{
    Owned<Client> client = makeClient(0);
    EXPECT_EQ(client->vendorName(), "Orvanta");
    EXPECT_EQ(client->pluginName(), "Quenlith");
    // Only the first four bytes of each unique ID are compared.
    EXPECT_EQ((std::string_view{client->getVendorUniqueID().data(), 4}), "OvNt");
    EXPECT_EQ((std::string_view{client->getPluginUniqueID().data(), 4}), "QnLh");
    EXPECT_EQ(client->getPublicVersion().toAUVersion(), 66311);
    EXPECT_EQ(client->pluginCategory(), PluginCategory::effectDelay);
    EXPECT_TRUE(client->hasGUI());
    EXPECT_FALSE(client->isSynth());
    EXPECT_FALSE(client->receivesMIDI());
    EXPECT_EQ(client->maxFramesPerSlice(), 512);
    // Without a delay of its own the client reports zero latency. The 0.8 second tail lets the
    // host keep processing after the input goes quiet, so the echoes can fade.
    EXPECT_EQ(client->latencySamples(48000), 0);
    EXPECT_FLOAT_EQ(client->tailSizeInSeconds(), 0.8f);

    ASSERT_EQ(client->legalIOs().size(), 4u);
    // The order matters: the loop compares entry i with the client's i-th legal layout.
    const LegalIO expected[] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(client->legalIOs()[i].inputs, expected[i].inputs);
        EXPECT_EQ(client->legalIOs()[i].outputs, expected[i].outputs);
    }
    EXPECT_EQ(client->maxInputs(), 2);
    EXPECT_EQ(client->maxOutputs(), 2);

    ASSERT_EQ(client->presetBank()->numPresets(), 1);
    const Preset* preset = client->presetBank()->preset(0);
    EXPECT_EQ(preset->name(), "Default");
    ASSERT_EQ(preset->numValues(), 11);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(preset->value(i), static_cast<float>(client->param(i)->getNormalizedDefault())) << i;

    // No editor until the host asks for it; the first size request makes it (1000 x 400),
    // and the audio side can then borrow it, one borrower at a time.
    EXPECT_EQ(client->graphicsAcquire(), nullptr);
    int width = -1, height = -1;
    EXPECT_TRUE(client->getGUISize(&width, &height));
    EXPECT_EQ(width, 1000);
    EXPECT_EQ(height, 400);
    // The first acquire after the size request gets the editor; a second acquire while it is held
    // gets nullptr.
    IGraphics* editor = client->graphicsAcquire();
    EXPECT_NE(editor, nullptr);
    EXPECT_EQ(client->graphicsAcquire(), nullptr);
    // Release is called only when the acquire succeeded, so an acquire that failed is not matched
    // by a release.
    if (editor)
        client->graphicsRelease();
}

TEST(QuenlithClient, ParameterTable)
{
    struct Row {
        const char* name;
        const char* label;
        bool isBool;
        float minimum, maximum, defaultValue;
    };
    const Row rows[] = {
        {"Rate Left", "Hz", false, 0.02f, 5, 0.18f},
        {"Depth Left", "%", false, 0, 100, 50},
        {"Offset Left", "ms", false, 0, 20, 0},
        {"LFO Mode Left", "", true, 0, 1, 0},
        {"Rate Right", "Hz", false, 0.02f, 5, 0.18f},
        {"Depth Right", "%", false, 0, 100, 50},
        {"Offset Right", "ms", false, 0, 20, 0},
        {"LFO Mode Right", "", true, 0, 1, 0},
        {"Mix", "%", false, 0, 100, 50},
        {"Feedback", "%", false, 0, 100, 50},
        {"Gain", "dB", false, -12, 12, 0},
    };
    // No reset is needed to inspect parameters. The recording host checks that each parameter
    // takes the host command given after construction.
    Owned<Client> client = makeClient(0);
    quenlith::test::RecordingHost host;
    client->setHostCommand(&host);
    ASSERT_EQ(client->numParams(), 11);
    for (int i = 0; i < 11; ++i) {
        const Row& row = rows[i];
        Parameter* parameter = client->param(i);
        EXPECT_EQ(parameter->index(), i);
        EXPECT_EQ(parameter->name(), row.name);
        EXPECT_EQ(parameter->label(), row.label);
        EXPECT_TRUE(parameter->isAutomatable());
        EXPECT_EQ(parameter->hostCommand(), &host) << i;
        EXPECT_EQ(parameter->isDiscrete(), row.isBool) << i;
        // The two switch parameters have no float range; all this test checks is that they start
        // false.
        if (row.isBool) {
            EXPECT_FALSE(static_cast<BoolParameter*>(parameter)->defaultValue());
            continue;
        }
        auto* f = static_cast<FloatParameter*>(parameter);
        // Single-precision constants widened to double: 0.18 is 0.180000007152557...
        EXPECT_EQ(f->minValue(), static_cast<double>(row.minimum)) << i;
        EXPECT_EQ(f->maxValue(), static_cast<double>(row.maximum)) << i;
        EXPECT_EQ(f->defaultValue(), static_cast<double>(row.defaultValue)) << i;
        // The live value starts at the default before any host or GUI change.
        EXPECT_EQ(f->valueAtomic(), static_cast<double>(row.defaultValue)) << i;
    }
}

// The state chunk of a fresh client, byte for byte.
TEST(QuenlithClient, GoldenStateChunk)
{
    // The 68 bytes are a 24-byte header followed by 11 four-byte values, one per parameter. The
    // other chunk tests patch values at offset 24 + 4*i.
    const uint8_t golden[68] = {0x0B, 0x20, 0xBA, 0x92, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0x03,
        0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0B, 0x00, 0x00, 0x00, 0x31, 0x99, 0x03, 0x3D, 0x00, 0x00, 0x00, 0x3F,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x31, 0x99, 0x03, 0x3D, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x00, 0x3F};
    Owned<Client> client = makeClient(0);
    Vec<uint8_t> chunk = client->presetBank()->getStateChunkFromCurrentState();
    ASSERT_EQ(chunk.length(), sizeof golden);
    for (size_t i = 0; i < sizeof golden; ++i)
        EXPECT_EQ(chunk[i], golden[i]) << "byte " << i;
}

namespace {

std::vector<uint8_t> chunkOf(Client& client)
{
    Vec<uint8_t> chunk = client.presetBank()->getStateChunkFromCurrentState();
    // This copies the library's Vec into a std::vector so that bytes can be patched and whole
    // chunks compared with ==.
    return {chunk.data(), chunk.data() + chunk.length()};
}

void putLE(std::vector<uint8_t>& bytes, size_t at, int32_t value)
{
    // Writes the value little-endian, lowest byte first. For example, 0x3F800000 becomes 00 00 80
    // 3F at offsets at through at+3.
    for (size_t i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
}

std::vector<double> normalizedValues(Client& client)
{
    std::vector<double> values;
    for (Parameter* parameter : client.params())
        values.push_back(parameter->getNormalized());
    return values;
}

} // namespace

TEST(QuenlithClient, StateChunkRoundTrip)
{
    Owned<Client> source = makeClient(0);
    for (int i = 0; i < 11; ++i)
        source->setParameterFromHost(i, 0.05f * static_cast<float>(i + 3));
    std::vector<uint8_t> chunk = chunkOf(*source);

    Owned<Client> target = makeClient(0);
    target->presetBank()->loadStateChunk(chunk);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(static_cast<float>(target->param(i)->getNormalized()),
            static_cast<float>(source->param(i)->getNormalized()))
            << i;
    // Saving the loaded state again gives back the same bytes, so loading does not change any
    // value's encoding.
    EXPECT_EQ(chunkOf(*target), chunk);
}

TEST(QuenlithClient, StateChunkPartialCountsAndExtraValues)
{
    Owned<Client> client = makeClient(0);
    std::vector<uint8_t> chunk = chunkOf(*client);
    // Minor version 7 loads; twelve values for eleven parameters ignore the twelfth.
    putLE(chunk, 8, 7);
    putLE(chunk, 20, 12);
    std::vector<uint8_t> twelve = chunk;
    for (int i = 0; i < 4; ++i)
        twelve.push_back(0x3F);
    // Slot 9 is Feedback in the parameter table's order, and 0x3F800000 encodes it as normalized
    // 1.0.
    putLE(twelve, 24 + 4 * 9, 0x3F800000); // "Feedback" to 1.0
    client->presetBank()->loadStateChunk(twelve);
    EXPECT_EQ(client->param(quenlith::kFeedback)->getNormalized(), 1.0);

    // Five values set parameters 0 to 4 only.
    Owned<Client> other = makeClient(0);
    std::vector<uint8_t> five = chunkOf(*other);
    putLE(five, 20, 5);
    // All 11 slots say 1.0, but the count of 5 limits loading to the first five. No default here
    // is normalized 1.0, so == 1.0 picks out exactly the loaded parameters.
    for (int i = 0; i < 11; ++i)
        putLE(five, size_t(24 + 4 * i), 0x3F800000);
    other->presetBank()->loadStateChunk(five);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(other->param(i)->getNormalized() == 1.0, i < 5) << i;

    // Zero or a negative count reads no values; trailing bytes are ignored.
    Owned<Client> third = makeClient(0);
    std::vector<uint8_t> none = chunkOf(*third);
    // With a count of -3 no values are read, and the 44 value bytes after it count as trailing
    // data.
    putLE(none, 20, -3);
    for (int i = 0; i < 11; ++i)
        putLE(none, size_t(24 + 4 * i), 0x3F800000);
    const std::vector<double> before = normalizedValues(*third);
    third->presetBank()->loadStateChunk(none);
    EXPECT_EQ(normalizedValues(*third), before);
}

// Every corrupt chunk fails with its fixed message and changes nothing at all.
TEST(QuenlithClient, CorruptStateChunksChangeNothing)
{
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> corrupt;
        const char* message;
    };
    const char* magic = "Can not load, magic number didn't match";
    const char* newer = "Can not load chunk done with a newer, incompatible plugkit library";
    const char* index = "Invalid preset index in state chunk";
    const char* end = "Expected a byte, but found end of input";
    // Each case starts from a valid chunk whose values are all 0.75, then breaks it in one way.
    // Byte-swapping the first word shows that the magic number is read in one byte order only. The
    // "bad index before short values" case shows the preset index is checked before any value is
    // read. The wrapping case uses a count of 0x40000001, whose size in four-byte values comes to
    // exactly 4 modulo 2^32, and still expects the end-of-input error.
    const Case cases[] = {
        {"first byte", [](auto& c) { c[0] ^= 1; }, magic},
        {"magic little-endian", [](auto& c) { std::swap(c[0], c[3]), std::swap(c[1], c[2]); }, magic},
        {"empty", [](auto& c) { c.clear(); }, end},
        {"three bytes", [](auto& c) { c.resize(3); }, end},
        {"cut in major version", [](auto& c) { c.resize(6); }, end},
        {"major version 1", [](auto& c) { putLE(c, 4, 1); }, newer},
        {"cut in plug-in version", [](auto& c) { c.resize(14); }, end},
        {"preset index 1", [](auto& c) { putLE(c, 16, 1); }, index},
        {"preset index -1", [](auto& c) { putLE(c, 16, -1); }, index},
        {"bad index before short values", [](auto& c) { putLE(c, 16, 1), c.resize(30); }, index},
        {"cut in count", [](auto& c) { c.resize(22); }, end},
        {"30 bytes, 11 values", [](auto& c) { c.resize(30); }, end},
        {"one byte short", [](auto& c) { c.pop_back(); }, end},
        {"count 12, 11 values", [](auto& c) { putLE(c, 20, 12); }, end},
        {"huge count", [](auto& c) { putLE(c, 20, 0x7FFFFFFF); }, end},
        {"count whose byte size wraps", [](auto& c) { putLE(c, 20, 0x40000001); }, end},
    };
    for (const Case& test : cases) {
        Owned<Client> client = makeClient(0);
        // Values different from the chunk's, so that any partial load would show.
        std::vector<uint8_t> chunk = chunkOf(*client);
        for (int i = 0; i < 11; ++i)
            putLE(chunk, size_t(24 + 4 * i), 0x3F400000); // 0.75
        test.corrupt(chunk);
        // The state is captured after corruption but before the load, so the comparison covers
        // only what loadStateChunk did.
        const std::vector<double> before = normalizedValues(*client);
        const int indexBefore = client->presetBank()->currentPresetIndex();
        try {
            client->presetBank()->loadStateChunk(chunk);
            // Reached only when no StateChunkError was thrown, which for these inputs counts as a
            // failure.
            ADD_FAILURE() << test.what << ": loaded";
        } catch (const StateChunkError& error) {
            EXPECT_STREQ(error.what(), test.message) << test.what;
        }
        EXPECT_EQ(normalizedValues(*client), before) << test.what;
        EXPECT_EQ(client->presetBank()->currentPresetIndex(), indexBefore) << test.what;
    }
}

TEST(QuenlithClient, PresetSwitchKeepsAndRestoresValues)
{
    Owned<Client> client = makeClient(0);
    client->setParameterFromHost(quenlith::kMix, 0.25f);
    // Loading the current preset 0 first stores the live values into it and then applies them
    // again, so Mix stays at 0.25 in both places.
    client->presetBank()->loadPresetFromHost(0);
    // The same preset first stores the present values, then re-applies them.
    EXPECT_FLOAT_EQ(client->presetBank()->preset(0)->value(quenlith::kMix), 0.25f);
    EXPECT_DOUBLE_EQ(client->param(quenlith::kMix)->getNormalized(), 0.25);
    // An index past the single preset is ignored: the current preset stays 0 and no exception is
    // expected.
    client->presetBank()->loadPresetFromHost(5); // invalid: ignored
    EXPECT_EQ(client->presetBank()->currentPresetIndex(), 0);
}

// With feedback 0 and mix 1 a ramp input x[n] comes out as x[n] - D[n], D the instantaneous
// delay in samples: one run checks the LFO's shape, phase and rate, the depth, the offset and
// the interpolation against the closed form.
TEST(QuenlithClient, RampRevealsTheInstantaneousDelay)
{
    struct Case {
        double sampleRate;
        double rate, depth, offset;
        bool triangle;
    };
    // Each case sets both sides the same. The second case's 19.9 ms offset is used as 19 ms,
    // truncated, and the expectation below applies the same truncation.
    const Case cases[] = {
        {48000, 5, 100, 0, false},
        {44100, 0.18, 50, 19.9, false}, // offset truncated to 19 ms
        {96000, 1.3, 37, 7, true},
        {192000, 2.5, 80, 3, false},
        {48000, 4, 100, 0, true},
    };
    for (const Case& test : cases) {
        Owned<Client> client = makeClient(test.sampleRate);
        for (int side : {quenlith::kRateLeft, quenlith::kRateRight}) {
            setValue(*client, side + 0, test.rate);
            setValue(*client, side + 1, test.depth);
            setValue(*client, side + 2, test.offset);
            client->setParameterFromHost(side + 3, test.triangle ? 1.0f : 0.0f);
        }
        setValue(*client, quenlith::kMix, 100);
        setValue(*client, quenlith::kFeedback, 0);

        const int total = 30000;
        std::vector<float> left(total), right(total), outLeft, outRight;
        for (int n = 0; n < total; ++n)
            left[size_t(n)] = right[size_t(n)] = static_cast<float>(n - total / 2);
        // Blocks of 256 do not line up with the LFO period, so the closed form also checks that
        // phase carries across blocks.
        run(*client, left, right, outLeft, outRight, 256);

        const float rate = floatValue(*client, quenlith::kRateLeft);
        const double depth = floatValue(*client, quenlith::kDepthLeft) / 100.0;
        const double offset = std::trunc(floatValue(*client, quenlith::kOffsetLeft));
        // Phase steps through 1024 positions per LFO period. For example, 5 Hz at 48000 gives 5 *
        // 1024 / 48000 ≈ 0.1067 positions per sample, so one period lasts 9600 samples.
        const double increment = static_cast<double>(rate) * 1024 / static_cast<float>(test.sampleRate);
        double worst = 0;
        // The first 8000 samples are skipped. That is more than the largest delay any case
        // reaches: at 192 kHz, 0.8 * 20 + 3 = 19 ms, about 3648 samples.
        for (int n = 8000; n < total; ++n) {
            const double phase = std::fmod(n * increment, 1024.0) / 1024.0; // in periods
            double lfo;
            if (test.triangle)
                lfo = phase < 0.25 ? 4 * phase : phase < 0.75 ? 2 - 4 * phase : 4 * phase - 4;
            else
                lfo = std::sin(6.2831853 * phase);
            // The LFO maps to 0..20 ms scaled by depth, plus the offset. For example, lfo 1 at
            // depth 100% and offset 0 gives 20 ms, which is 960 samples at 48 kHz.
            const double delayMs = 20 * (lfo + 1) * 0.5 * depth + offset;
            const double expected = test.sampleRate / 1000 * delayMs;
            const double measuredLeft = left[size_t(n)] - outLeft[size_t(n)];
            const double measuredRight = right[size_t(n)] - outRight[size_t(n)];
            worst = std::max({worst, std::abs(measuredLeft - expected), std::abs(measuredRight - expected)});
            // Only the left channel fails per sample. The right channel is checked only through
            // worst at the end.
            if (std::abs(measuredLeft - expected) > 0.02) {
                ADD_FAILURE() << "rate " << test.sampleRate << " sample " << n << ": delay " << measuredLeft
                              << " expected " << expected;
                break;
            }
        }
        EXPECT_LT(worst, 0.02) << test.sampleRate;
    }
}

// A constant 10 ms delay (depth 0), feedback 0.5 and the default mix 0.5: the dry impulse at
// 0.5, then echoes of 0.5^k every 480 samples at 48 kHz, and nothing in between.
TEST(QuenlithClient, ImpulseEchoesHalveWithFeedbackOneHalf)
{
    Owned<Client> client = makeClient(48000);
    for (int side : {quenlith::kRateLeft, quenlith::kRateRight}) {
        // Depth 0 with a 10 ms offset gives a fixed delay of 480 samples at 48 kHz. The right
        // impulse is negative so that any mixing between channels would change the sign.
        setValue(*client, side + 1, 0);
        setValue(*client, side + 2, 10);
    }
    setValue(*client, quenlith::kFeedback, 50);
    const int total = 480 * 8 + 10;
    std::vector<float> left(total, 0), right(total, 0), outLeft, outRight;
    left[0] = 1;
    right[0] = -1;
    // Blocks of 64 do not divide 480, so echoes fall across block boundaries.
    run(*client, left, right, outLeft, outRight, 64);
    for (int n = 0; n < total; ++n) {
        // Sample 0 is the dry impulse times the 0.5 mix; echo k at 480k is 0.5^k. For example, n =
        // 960 expects 0.25. Powers of two are exact in float, so ASSERT_EQ can compare without a
        // tolerance.
        const double expected = n % 480 == 0 ? std::pow(0.5, n / 480 + (n == 0 ? 1 : 0)) : 0.0;
        ASSERT_EQ(outLeft[size_t(n)], static_cast<float>(expected)) << n;
        ASSERT_EQ(outRight[size_t(n)], -static_cast<float>(expected)) << n;
    }
}

TEST(QuenlithClient, OutputDoesNotDependOnHostBlockSize)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1, 1);
    const int total = 48000 / 2;
    std::vector<float> left(total), right(total);
    for (int n = 0; n < total; ++n) {
        left[size_t(n)] = noise(random);
        right[size_t(n)] = noise(random);
    }
    std::vector<float> referenceLeft, referenceRight;
    // The first block size gives the reference output. A block of 1000 is larger than the 512
    // passed to resetFromHost, and it must still give the same samples.
    for (int blockSize : {1, 7, 64, 512, 1000}) {
        Owned<Client> client = makeClient(48000);
        setValue(*client, quenlith::kRateLeft, 3.1);
        setValue(*client, quenlith::kOffsetRight, 4);
        // Different left and right settings, so that processing that depends on block size would
        // show on either side.
        client->setParameterFromHost(quenlith::kLfoModeRight, 1.0f);
        std::vector<float> outLeft, outRight;
        run(*client, left, right, outLeft, outRight, blockSize);
        if (referenceLeft.empty()) {
            referenceLeft = outLeft;
            referenceRight = outRight;
            continue;
        }
        // memcmp asks for bit-for-bit equality, not closeness.
        EXPECT_EQ(0, std::memcmp(outLeft.data(), referenceLeft.data(), total * sizeof(float))) << blockSize;
        EXPECT_EQ(0, std::memcmp(outRight.data(), referenceRight.data(), total * sizeof(float))) << blockSize;
    }
}

TEST(QuenlithClient, GainScalesTheOutput)
{
    for (double gain : {-12.0, 0.0, 12.0}) {
        Owned<Client> client = makeClient(48000);
        for (int side : {quenlith::kRateLeft, quenlith::kRateRight})
            setValue(*client, side + 1, 0); // delay 0: the output is the input
        setValue(*client, quenlith::kGain, gain);
        std::vector<float> left(100, 0.5f), right(100, -0.25f), outLeft, outRight;
        // Only the last sample of the single block is checked.
        run(*client, left, right, outLeft, outRight, 100);
        const double factor = std::pow(10.0, gain / 20);
        EXPECT_NEAR(outLeft[99], 0.5 * factor, 1e-6) << gain;
        EXPECT_NEAR(outRight[99], -0.25 * factor, 1e-6) << gain;
    }
    // These check the gain's end values as levels: -12 dB is about 0.2512 and +12 dB is about
    // 3.981.
    EXPECT_NEAR(std::pow(10.0, -12.0 / 20), 0.2512, 1e-4);
    EXPECT_NEAR(std::pow(10.0, 12.0 / 20), 3.981, 1e-3);
}

TEST(QuenlithClient, ChannelLayouts)
{
    struct Layout {
        int inputs, outputs;
    };
    Owned<Client> reference = makeClient(48000);
    std::vector<float> signal(300);
    for (int n = 0; n < 300; ++n)
        signal[size_t(n)] = std::sin(float(n) * 0.1f);
    std::vector<float> zeros(300, 0), expectedLeft, expectedRight;
    // The reference is the stereo path with only the left input active, so a layout's processed
    // channel 0 must match expectedLeft and channel 1 must match expectedRight.
    run(*reference, signal, zeros, expectedLeft, expectedRight, 300);

    for (Layout layout : {Layout{1, 2}, Layout{2, 1}, Layout{1, 1}, Layout{3, 3}, Layout{0, 2}}) {
        Owned<Client> client = makeClient(48000);
        std::vector<std::vector<float>> ins(size_t(layout.inputs), zeros),
            outs(size_t(layout.outputs), std::vector<float>(300, 7));
        if (layout.inputs > 0)
            ins[0] = signal;
        std::vector<float*> in, out;
        for (auto& channel : ins)
            in.push_back(channel.data());
        for (auto& channel : outs)
            out.push_back(channel.data());
        client->processAudioFromHost(in, out, 300, TimeInfo{});
        for (int c = 0; c < layout.outputs; ++c) {
            // Only the first min(inputs, outputs, 2) channels are processed; the client writes
            // every other output channel to zero. For example, 3x3 processes channels 0 and 1 and
            // zeroes channel 2, while 0x2 zeroes both channels.
            const bool processed = c < std::min({layout.inputs, layout.outputs, 2});
            for (int n = 0; n < 300; ++n) {
                const float expected = !processed ? 0.0f : c == 0 ? expectedLeft[size_t(n)] : expectedRight[size_t(n)];
                ASSERT_EQ(outs[size_t(c)][size_t(n)], expected)
                    << layout.inputs << "x" << layout.outputs << " channel " << c;
            }
        }
    }
}

// Before any reset (no delay buffer yet) the client outputs silence instead of crashing.
TEST(QuenlithClient, SilentBeforeTheFirstReset)
{
    Owned<Client> client = makeClient(0);
    std::vector<float> left(64, 1), right(64, 1), outLeft, outRight;
    run(*client, left, right, outLeft, outRight, 64);
    for (int n = 0; n < 64; ++n)
        ASSERT_EQ(outLeft[size_t(n)] + outRight[size_t(n)], 0.0f);
}

TEST(QuenlithClient, RejectedSampleRatesKeepTheProcessors)
{
    std::vector<float> left(2000), right(2000);
    for (int n = 0; n < 2000; ++n)
        left[size_t(n)] = right[size_t(n)] = std::sin(float(n) * 0.01f);
    std::vector<float> expectedLeft, expectedRight, outLeft, outRight;
    Owned<Client> reference = makeClient(48000);
    // The second run continues from the first run's delay state and replaces expectedLeft and
    // expectedRight. That continuation is what the client must match after its rejected resets.
    run(*reference, left, right, expectedLeft, expectedRight, 100);
    run(*reference, left, right, expectedLeft, expectedRight, 100);

    Owned<Client> client = makeClient(48000);
    run(*client, left, right, outLeft, outRight, 100);
    // NaN, zero, negative, 999, 1536001 and infinity are all ignored: the buffers, delay contents
    // and parameters stay as they were.
    for (double bad : {std::nan(""), 0.0, -48000.0, 999.0, 1536001.0, static_cast<double>(INFINITY)})
        client->resetFromHost(bad, 512, 2, 2);
    run(*client, left, right, outLeft, outRight, 100);
    EXPECT_EQ(outLeft, expectedLeft);
    EXPECT_EQ(outRight, expectedRight);
    EXPECT_FLOAT_EQ(client->readParam<float>(quenlith::kMix), 50.0f);
    // The buffer still holds 48001 samples, one more than the 48000 rate.
    // SampleRateDropKeepsIndicesInside shows the same rate-plus-one size at 44100.
    EXPECT_EQ(static_cast<QuenlithClient&>(*client).processor(0).delay().bufferSize(), 48001u);
}

// A lower rate shrinks the delay buffers under positions written at the higher rate.
TEST(QuenlithClient, SampleRateDropKeepsIndicesInside)
{
    Owned<Client> client = makeClient(96000);
    std::vector<float> left(96000 - 17), right(96000 - 17), outLeft, outRight;
    for (size_t n = 0; n < left.size(); ++n)
        left[n] = right[n] = std::sin(static_cast<float>(n) * 0.003f);
    run(*client, left, right, outLeft, outRight, 512);
    const auto& delay = static_cast<QuenlithClient&>(*client).processor(0).delay();
    // After 95983 samples at 96 kHz the write position lies beyond the 44101 samples the buffer
    // keeps at 44100.
    EXPECT_GT(delay.writeIndex(), 44101u);

    client->resetFromHost(44100, 512, 2, 2);
    // delay is a reference into the processor, so it shows the resized buffer without being looked
    // up again.
    EXPECT_EQ(delay.bufferSize(), 44101u);
    EXPECT_LT(delay.writeIndex(), delay.bufferSize());
    EXPECT_LT(delay.readIndex(), delay.bufferSize());
    run(*client, left, right, outLeft, outRight, 512);
    // A position left outside the smaller buffer would show up as reads past its end or as
    // non-finite samples.
    for (float sample : outLeft)
        ASSERT_TRUE(std::isfinite(sample));
    EXPECT_LT(delay.writeIndex(), delay.bufferSize());
}

// The processors are configured again only when a reading changed: every parameter, changed
// between two slices, changes the second slice's output.
TEST(QuenlithClient, EveryParameterChangeBetweenSlicesTakesEffect)
{
    struct Change {
        int index;
        double value;
    };
    const Change changes[] = {
        {quenlith::kRateLeft, 5},
        {quenlith::kDepthLeft, 90},
        {quenlith::kOffsetLeft, 7},
        {quenlith::kLfoModeLeft, 1},
        {quenlith::kRateRight, 5},
        {quenlith::kDepthRight, 90},
        {quenlith::kOffsetRight, 7},
        {quenlith::kLfoModeRight, 1},
        {quenlith::kMix, 80},
        {quenlith::kFeedback, 90},
        {quenlith::kGain, 6},
    };
    std::vector<float> left(4096), right(4096);
    for (size_t n = 0; n < left.size(); ++n) {
        left[n] = std::sin(static_cast<float>(n) * 0.05f);
        right[n] = std::cos(static_cast<float>(n) * 0.03f);
    }
    for (const Change& change : changes) {
        Owned<Client> changed = makeClient(48000), unchanged = makeClient(48000);
        std::vector<float> outLeft, outRight, otherLeft, otherRight;
        run(*changed, left, right, outLeft, outRight, 512);
        run(*unchanged, left, right, otherLeft, otherRight, 512);
        // The switches have no FloatParameter range, so they are set straight to normalized 1.0.
        if (change.index == quenlith::kLfoModeLeft || change.index == quenlith::kLfoModeRight)
            changed->setParameterFromHost(change.index, 1.0f);
        else
            setValue(*changed, change.index, change.value);
        // The first slice ran with equal settings in both clients, so only the change made between
        // the slices can make the second slices differ.
        run(*changed, left, right, outLeft, outRight, 512);
        run(*unchanged, left, right, otherLeft, otherRight, 512);
        // Indices 0 to 3 are the left side's and 4 to 7 the right side's. Mix, Feedback and Gain,
        // from kMix on, reach both sides.
        const bool leftSide = change.index <= quenlith::kLfoModeLeft || change.index >= quenlith::kMix;
        const bool rightSide = change.index >= quenlith::kRateRight;
        EXPECT_EQ(outLeft != otherLeft, leftSide) << change.index;
        EXPECT_EQ(outRight != otherRight, rightSide) << change.index;
    }
}

// A new sample rate clears the processors' settings; the next slice applies them again even
// though no parameter moved.
TEST(QuenlithClient, NewSampleRateAppliesTheUnchangedSettingsAgain)
{
    Owned<Client> client = makeClient(48000);
    std::vector<float> left(512, 0.5f), right(512, 0.5f), outLeft, outRight;
    run(*client, left, right, outLeft, outRight, 512);
    client->resetFromHost(44100, 512, 2, 2);
    run(*client, left, right, outLeft, outRight, 512);
    // Processor 1 is checked after the rate change, though nothing was moved there either.
    const auto& processor = static_cast<QuenlithClient&>(*client).processor(1);
    // The default 0.18 Hz, read in single precision, stepped through 1024 phase positions at the
    // new 44100 rate.
    EXPECT_EQ(processor.lfo().increment(), static_cast<double>(0.18f) * 1024 / 44100.0);
    EXPECT_EQ(processor.delay().getMixAmount(), 0.5f);
    EXPECT_EQ(processor.delay().getFeedbackAmount(), 0.5f);
}
