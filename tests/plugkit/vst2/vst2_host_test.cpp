// Drives the built VST2 plug-in as a host would, through vst2_rawhost.h. How its audio compares
// with the product's client driven directly is tests/quenlith/vst2_plugin_audio_test.cpp.
#include "plugkit/vst2/parameter_labels.h"
#include "plugkit/vst2/vst2_rawhost.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <future>
#include <iterator>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xmmintrin.h>

namespace {

using namespace vst2host;

// ---------------------------------------------------------------------------------------------
// Entry and record

TEST_F(Vst2Host, BothEntriesBuildTheRecordAndRefuseANullCallback)
{
    EXPECT_EQ(library().pluginMain(nullptr), nullptr);
    EXPECT_EQ(library().legacyMain(nullptr), nullptr);
    EXPECT_EQ(dlsym(library().handle, "VSTPluginMain"), reinterpret_cast<void*>(library().pluginMain));

    for (EntryProc entry : {library().pluginMain, library().legacyMain}) {
        Plugin plugin(entry);
        const void* e = plugin.effect;
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(readAt<int32_t>(e, rec::magic), 0x56737450);
        EXPECT_EQ(readAt<int32_t>(e, 4), 0); // padding
        for (size_t slot : {rec::dispatcher, rec::process, rec::setParameter, rec::getParameter, rec::processReplacing,
                 rec::processDoubleReplacing})
            EXPECT_NE(readAt<void*>(e, slot), nullptr) << "slot at " << slot;
        EXPECT_EQ(readAt<int32_t>(e, rec::numPrograms), 1);
        EXPECT_EQ(readAt<int32_t>(e, rec::numParams), 11);
        EXPECT_EQ(readAt<int32_t>(e, rec::numInputs), 2);
        EXPECT_EQ(readAt<int32_t>(e, rec::numOutputs), 2);
        // Editor, replacing, double replacing; no program chunks, not a synth.
        EXPECT_EQ(readAt<int32_t>(e, rec::flags), 0x1011) << std::hex << readAt<int32_t>(e, rec::flags);
        EXPECT_EQ(readAt<int32_t>(e, 60), 0);
        EXPECT_EQ(readAt<intptr_t>(e, rec::reserved1), 0);
        EXPECT_EQ(readAt<intptr_t>(e, rec::reserved2), 0);
        EXPECT_EQ(readAt<int32_t>(e, rec::initialDelay), 0);
        EXPECT_EQ(readAt<int32_t>(e, rec::realQualities), 0);
        EXPECT_EQ(readAt<int32_t>(e, rec::offQualities), 0);
        EXPECT_EQ(readAt<float>(e, rec::ioRatio), 1.0f);
        EXPECT_NE(readAt<void*>(e, rec::object), nullptr);
        EXPECT_EQ(readAt<void*>(e, rec::user), nullptr);
        EXPECT_EQ(readAt<int32_t>(e, rec::uniqueID), int32_t('Q' << 24 | 'n' << 16 | 'L' << 8 | 'h'));
        EXPECT_EQ(readAt<int32_t>(e, rec::version), 1370);
        for (size_t i = rec::future; i < rec::size; i++)
            EXPECT_EQ(readAt<uint8_t>(e, i), 0xFF) << "future byte " << i;
    }
    // No host call but the ones an effect without MIDI needs: none at construction.
    EXPECT_EQ(countCalls(6), 0u);
}

// ---------------------------------------------------------------------------------------------
// Dispatcher

// How many bytes of the host's buffer an opcode may write (0: none).
size_t writeLimit(int32_t opcode)
{
    switch (opcode) {
    case 5:
    case 29:
        return 24;
    case 6:
    case 7:
        return 8;
    case 8:
    case 45:
        return 32;
    case 13:
        return sizeof(void*);
    case 33:
    case 34:
        return 68; // label[64] and flags
    case 47:
    case 48:
        return 64;
    case 56:
        return 104; // where the shortest parameter-properties records end
    default:
        return 0;
    }
}

bool writesText(int32_t opcode)
{
    return opcode != 13 && opcode != 33 && opcode != 34 && opcode != 56 && writeLimit(opcode) > 0;
}

// What opcode answers for a parameter or pin index, with a host buffer, in the initial state.
// -1: either 0 or 1 (the editor's, which depends on whether an editor can be made).
intptr_t expectedResult(int32_t opcode, int32_t index, bool hasEditor)
{
    const bool validParam = index >= 0 && index < 11;
    switch (opcode) {
    case 11:
        return 1; // block size 0 is refused
    case 13:
    case 14:
        return -1;
    case 15:
        return hasEditor ? 1 : 0;
    case 22:
        return 0x4E764566;
    case 25:
        return 1; // the canary makes a negative count
    case 26:
    case 27:
    case 56:
        return validParam ? 1 : 0;
    case 28:
        return 1;
    case 29:
        return index == 0 ? 1 : 0;
    case 33:
    case 34:
        return index == 0 || index == 1 ? 1 : 0;
    case 35:
        return 1;
    case 42:
        return 1; // no input arrangement
    case 45:
    case 47:
    case 48:
        return 1;
    case 58:
        return 2400;
    default:
        return 0;
    }
}

TEST_F(Vst2Host, DispatcherSweepStaysInsideEveryBuffer)
{
    Plugin plugin;
    const bool hasEditor = readAt<int32_t>(plugin.effect, rec::flags) & 1;
    constexpr size_t kBuffer = 512;
    constexpr unsigned char kCanary = 0xA5;
    for (int32_t opcode = 0; opcode <= 70; opcode++) {
        if (opcode == 1) // close ends the instance
            continue;
        // Open takes a window, not a buffer: it only gets the null pointer below.
        for (int32_t index : opcode == 14 ? std::vector<int32_t>{} : std::vector<int32_t>{-1, 0, 1, 2, 10, 11, 1000}) {
            SCOPED_TRACE("opcode " + std::to_string(opcode) + " index " + std::to_string(index));
            alignas(16) unsigned char buffer[kBuffer];
            std::memset(buffer, kCanary, kBuffer);
            intptr_t result = plugin.dispatch(opcode, index, 0, buffer);
            intptr_t expected = expectedResult(opcode, index, hasEditor);
            if (expected == -1)
                EXPECT_TRUE(result == 0 || result == 1) << result;
            else
                EXPECT_EQ(result, expected);
            size_t written = 0;
            for (size_t i = 0; i < kBuffer; i++)
                if (buffer[i] != kCanary)
                    written = i + 1;
            const size_t limit = opcode == 13 && result == 0 ? 0 : writeLimit(opcode);
            EXPECT_LE(written, limit);
            const bool alwaysWrites = opcode >= 6 && opcode <= 8; // an empty text for a bad index
            if (writesText(opcode) && (written > 0 || alwaysWrites)) {
                // Terminated within the limit, also when the answer is an empty text.
                EXPECT_NE(std::memchr(buffer, 0, limit), nullptr);
            }
            if ((opcode == 33 || opcode == 34) && result == 1) {
                std::string label(reinterpret_cast<char*>(buffer));
                EXPECT_EQ(label, std::string(opcode == 33 ? "Input " : "Output ") + std::to_string(index));
                EXPECT_EQ(readAt<int32_t>(buffer, 64), index % 2 == 0 ? 3 : 1);
            }
        }
        // The same request without a buffer: nothing to write into, so nothing is claimed.
        SCOPED_TRACE("opcode " + std::to_string(opcode) + " with a null pointer");
        // Open with a null parent would put the editor at the corner of the screen, over the
        // windows of the editor tests that run meanwhile: it is asked with no display to open.
        const char* display = opcode == 14 ? std::getenv("DISPLAY") : nullptr;
        const std::string savedDisplay = display ? display : "";
        if (display)
            unsetenv("DISPLAY");
        intptr_t result = plugin.dispatch(opcode, 0, 0, nullptr);
        if (display)
            setenv("DISPLAY", savedDisplay.c_str(), 1);
        if (writeLimit(opcode) > 0 || opcode == 25 || opcode == 27 || opcode == 51) {
            EXPECT_EQ(result, 0);
        } else if (expectedResult(opcode, 0, hasEditor) == -1) {
            EXPECT_TRUE(result == 0 || result == 1) << result;
        } else {
            EXPECT_EQ(result, expectedResult(opcode, 0, hasEditor));
        }
    }
}

TEST_F(Vst2Host, DispatcherTextsAndValues)
{
    Plugin plugin;
    char text[64];
    auto ask = [&](int32_t opcode, int32_t index = 0) {
        std::memset(text, 0x55, sizeof text);
        plugin.dispatch(opcode, index, 0, text);
        return std::string(text);
    };
    EXPECT_EQ(ask(5), "Default");
    EXPECT_EQ(ask(29), "Default");
    EXPECT_EQ(ask(45), "Quenlith");
    EXPECT_EQ(ask(47), "Orvanta");
    EXPECT_EQ(ask(48), "Orvanta Quenlith");
    EXPECT_EQ(ask(8, 11), "");
    EXPECT_EQ(ask(8, -1), "");
    EXPECT_FALSE(ask(8, 0).empty());
    EXPECT_EQ(plugin.dispatch(3), 0);
    EXPECT_EQ(plugin.dispatch(35), 1);

    // Opcode 13, when the editor can be made, hands out a 1000 x 400 rectangle.
    void* rect = nullptr;
    if (plugin.dispatch(13, 0, 0, &rect) == 1) {
        ASSERT_NE(rect, nullptr);
        EXPECT_EQ(readAt<int16_t>(rect, 0), 0);
        EXPECT_EQ(readAt<int16_t>(rect, 2), 0);
        EXPECT_EQ(readAt<int16_t>(rect, 4), 400);
        EXPECT_EQ(readAt<int16_t>(rect, 6), 1000);
    }

    // Can-do: time info yes, MIDI no (this effect takes none).
    char timeInfo[] = "receiveVstTimeInfo", events[] = "receiveVstEvents";
    EXPECT_EQ(plugin.dispatch(51, 0, 0, timeInfo), 1);
    EXPECT_EQ(plugin.dispatch(51, 0, 0, events), 0);

    // String to parameter: parsed in the C locale whatever the process's locale.
    char half[] = " 0.25";
    EXPECT_EQ(plugin.dispatch(27, 0, 0, half), 1);
    EXPECT_FLOAT_EQ(plugin.getParameter(0), 0.25f);
    char high[] = "7e3";
    EXPECT_EQ(plugin.dispatch(27, 0, 0, high), 1);
    EXPECT_FLOAT_EQ(plugin.getParameter(0), 1.0f) << "normalized values are held to [0, 1]";

    // Refused settings: a negative and a zero block size; absurd sample rates change nothing.
    EXPECT_EQ(plugin.dispatch(11, 0, -1), 1);
    EXPECT_EQ(plugin.dispatch(11, 0, 0), 1);
    EXPECT_EQ(plugin.dispatch(11, 0, 256), 0);
    for (float rate : {0.0f, -44100.0f, NAN, INFINITY, 1e9f})
        EXPECT_EQ(plugin.dispatch(10, 0, 0, nullptr, rate), 0);
    EXPECT_EQ(plugin.setChannels(-1, 2), 1);
    EXPECT_EQ(plugin.setChannels(1, 2), 0);
}

// Hosts that store settings by parameter name (Audacity does) need every name to be its own.
TEST_F(Vst2Host, EveryParameterHasItsOwnName)
{
    Plugin plugin;
    const int32_t count = readAt<int32_t>(plugin.effect, rec::numParams);
    std::set<std::string> names;
    for (int32_t i = 0; i < count; ++i) {
        char text[64] = {};
        plugin.dispatch(8, i, 0, text);
        EXPECT_FALSE(std::string(text).empty()) << "parameter " << i;
        EXPECT_TRUE(names.insert(text).second) << "parameter " << i << " repeats the name \"" << text << '"';
    }
    EXPECT_TRUE(names.count("LFO Mode Left") && names.count("LFO Mode Right"));
}

// Opcode 56 on a full 152-byte record filled with a marker: the label is the parameter's name
// (hosts that read the record name the parameter by it); the short label, which hosts with a
// narrow strip show instead, is the product's own for each parameter, so that Left and Right
// stay apart where the names' first 7 characters ("Offset ", "LFO Mod") would not; the switch
// flag (1) is set for the two LFO Mode switches and no other flag for any parameter, so hosts
// keep the 0..1 range; nothing from byte 104 on is written, since some hosts' records end there.
TEST_F(Vst2Host, ParameterPropertiesNameEveryParameterAndMarkTheSwitches)
{
    using namespace vst2labels;
    constexpr size_t kFlags = 76;
    constexpr unsigned char kMarker = 0xAB;
    // By parameter index; kept as data so that a changed short label shows in the diff.
    const char* const kShortLabels[] = {
        "Rate L", "Depth L", "Ofs L", "LFO L", "Rate R", "Depth R", "Ofs R", "LFO R", "Mix", "Fdbk", "Gain"};
    const std::set<int32_t> switches = {3, 7}; // LFO Mode Left, LFO Mode Right
    Plugin plugin;
    const int32_t count = readAt<int32_t>(plugin.effect, rec::numParams);
    ASSERT_EQ(size_t(count), std::size(kShortLabels));
    std::set<std::string> shortLabels;
    for (int32_t i = 0; i < count; ++i) {
        SCOPED_TRACE("parameter " + std::to_string(i));
        char name[64] = {};
        plugin.dispatch(8, i, 0, name);
        alignas(8) unsigned char record[kRecordSize];
        std::memset(record, kMarker, sizeof record);
        ASSERT_EQ(plugin.dispatch(56, i, 0, record), 1);
        EXPECT_EQ(expectLabels(record, name, shortLabels), kShortLabels[i]);
        EXPECT_EQ(readAt<int32_t>(record, kFlags), switches.count(i) ? 1 : 0);
        for (size_t b = kHostsShortest; b < kRecordSize; ++b)
            EXPECT_EQ(record[b], kMarker) << "byte " << b << " written";
    }
}

// An index outside the parameters, or no record, is answered 0 and nothing is written.
TEST_F(Vst2Host, ParameterPropertiesRefuseBadIndicesAndNoRecord)
{
    Plugin plugin;
    for (int32_t index : {11, 12, -1, INT32_MIN, INT32_MAX}) {
        alignas(8) unsigned char record[152];
        std::memset(record, 0xAB, sizeof record);
        EXPECT_EQ(plugin.dispatch(56, index, 0, record), 0) << index;
        for (size_t b = 0; b < sizeof record; ++b)
            EXPECT_EQ(record[b], 0xAB) << "index " << index << ", byte " << b << " written";
    }
    EXPECT_EQ(plugin.dispatch(56, 3, 0, nullptr), 0);
}

// Host texts that are not terminated are read only up to their field: the text is placed at
// the very end of a readable page, followed by an inaccessible one.
TEST_F(Vst2Host, UnterminatedHostTextsAreReadOnlyToTheirBound)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    auto* pages =
        static_cast<char*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    ASSERT_EQ(mprotect(pages + page, page, PROT_NONE), 0);
    std::memset(pages, '7', page);
    char* end = pages + page;

    Plugin plugin;
    const char name[] = "Twenty-four characters!!"; // 24, unterminated in the field
    std::memcpy(end - 24, name, 24);
    EXPECT_EQ(plugin.dispatch(4, 0, 0, end - 24), 0);
    char back[32];
    std::memset(back, 0x55, sizeof back);
    plugin.dispatch(5, 0, 0, back);
    EXPECT_EQ(std::string(back), std::string(name, 23));

    EXPECT_EQ(plugin.dispatch(27, 0, 0, pages), 1); // a page of digits, no terminator
    EXPECT_EQ(plugin.dispatch(51, 0, 0, pages), 0);
    munmap(pages, 2 * page);
}

// ---------------------------------------------------------------------------------------------
// Parameters

TEST_F(Vst2Host, ParameterCallbacksCheckTheirIndex)
{
    Plugin plugin;
    std::vector<float> before;
    for (int32_t i = 0; i < 11; i++)
        before.push_back(plugin.getParameter(i));
    for (int32_t index : {-1, 11, 12, 1000, INT32_MIN, INT32_MAX}) {
        plugin.setParameter(index, 0.5f);
        EXPECT_EQ(plugin.getParameter(index), 0.0f) << index;
    }
    for (int32_t i = 0; i < 11; i++)
        EXPECT_EQ(plugin.getParameter(i), before[size_t(i)]) << i;

    plugin.setParameter(0, 2.0f);
    EXPECT_EQ(plugin.getParameter(0), 1.0f);
    plugin.setParameter(0, -1.0f);
    EXPECT_EQ(plugin.getParameter(0), 0.0f);
    plugin.setParameter(0, 1.0f);
    plugin.setParameter(0, NAN);
    EXPECT_EQ(plugin.getParameter(0), 0.0f);
}

// ---------------------------------------------------------------------------------------------
// Audio

TEST_F(Vst2Host, ZeroFramesChangeNoOutput)
{
    Plugin plugin;
    Channel<double> out0(4, 3.0), out1(4, 3.0);
    double* outs[] = {out0.data(), out1.data()};
    plugin.processDouble(nullptr, outs, 0);
    for (int f = 0; f < 4; f++)
        EXPECT_EQ(out0.data()[f] + out1.data()[f], 6.0);
}

TEST_F(Vst2Host, NullChannelBuffersAreSilenceOrSkipped)
{
    // A host may hand a null buffer for a channel it does not use: it reads as silence and
    // receives nothing, and the other channels still play.
    Plugin plugin;
    ASSERT_EQ(plugin.setChannels(2, 2), 0);
    plugin.dispatch(10, 0, 0, nullptr, 48000.0f);
    plugin.dispatch(11, 0, 64);
    plugin.dispatch(12, 0, 1);
    plugin.setParameter(2, 1.0f); // all wet, so the delayed input reaches the output
    Channel<float> in0(64, 0.5f), out1(64, kCanaryF);
    Channel<double> inD(64, 0.5), outD(64, double(kCanaryF));
    float* ins[] = {in0.data(), nullptr};
    float* outs[] = {nullptr, out1.data()};
    double* insD[] = {nullptr, inD.data()};
    double* outsD[] = {outD.data(), nullptr};
    for (int block = 0; block < 20; block++) {
        plugin.processReplacing(ins, outs, 64);
        plugin.processAccumulating(ins, outs, 64);
        plugin.processDouble(insD, outsD, 64);
    }
    EXPECT_TRUE(out1.guardsIntact() && outD.guardsIntact() && in0.guardsIntact());
    EXPECT_NE(out1.data()[63], kCanaryF);
    EXPECT_NE(outD.data()[63], double(kCanaryF));
}

// ---------------------------------------------------------------------------------------------
// Time record

TEST_F(Vst2Host, TimeRecordIsAskedEveryBlockAndSurvivesOddAnswers)
{
    Plugin plugin;
    host.timeRecord.assign(88, 0);
    writeAt<double>(host.timeRecord.data(), 0, 1000.4); // sample position
    writeAt<double>(host.timeRecord.data(), 8, 48000.0); // sample rate
    writeAt<double>(host.timeRecord.data(), 32, 90.0); // tempo
    writeAt<int32_t>(host.timeRecord.data(), 84, 0x2 | 0x400);
    Channel<float> in0(64, 0.1f), in1(64, 0.1f), out0(64), out1(64);
    float* ins[] = {in0.data(), in1.data()};
    float* outs[] = {out0.data(), out1.data()};
    const size_t before = countCalls(7);
    plugin.processReplacing(ins, outs, 64);
    EXPECT_EQ(countCalls(7), before + 1);
    // Positions no 64-bit count holds, and non-finite tempos, must not upset anything.
    for (double odd : {double(NAN), double(INFINITY), -double(INFINITY), 1e300, -1e300}) {
        writeAt<double>(host.timeRecord.data(), 0, odd);
        writeAt<double>(host.timeRecord.data(), 32, odd);
        plugin.processReplacing(ins, outs, 64);
    }
    EXPECT_TRUE(out0.guardsIntact() && out1.guardsIntact());
}

// ---------------------------------------------------------------------------------------------
// The message queue never blocks the host

template <class F>
bool finishesWithin(std::chrono::seconds limit, F f)
{
    auto done = std::async(std::launch::async, f);
    if (done.wait_for(limit) == std::future_status::ready)
        return true;
    std::fprintf(stderr, "hang: the plug-in blocked its caller\n");
    std::fflush(stderr);
    _exit(1); // a blocked thread cannot be joined
}

TEST_F(Vst2Host, FloodsOfMidiAndSettingsNeverBlock)
{
    Plugin plugin;
    // 5,000 MIDI events in one call: more than the queue holds.
    std::vector<std::array<unsigned char, 32>> events(5000);
    std::vector<unsigned char> list(16 + 8 * events.size());
    writeAt<int32_t>(list.data(), 0, int32_t(events.size()));
    for (size_t i = 0; i < events.size(); i++) {
        events[i].fill(0);
        writeAt<int32_t>(events[i].data(), 0, 1); // MIDI
        writeAt<int32_t>(events[i].data(), 4, 32); // byte size
        writeAt<int32_t>(events[i].data(), 8, int32_t(i % 64));
        events[i][24] = 0x90;
        events[i][25] = 60;
        events[i][26] = 100;
        writeAt<void*>(list.data(), 16 + 8 * i, events[i].data());
    }
    EXPECT_TRUE(finishesWithin(std::chrono::seconds(20), [&] {
        for (int round = 0; round < 3; round++)
            EXPECT_EQ(plugin.dispatch(25, 0, 0, list.data()), 1);
    }));

    // A burst of settings from the host's thread, with no audio callback draining them.
    EXPECT_TRUE(finishesWithin(std::chrono::seconds(20), [&] {
        for (int i = 0; i < 20000; i++) {
            plugin.dispatch(10, 0, 0, nullptr, i % 2 ? 44100.0f : 96000.0f);
            plugin.dispatch(11, 0, 32 + i % 100);
            plugin.dispatch(12, 0, 0);
            plugin.setChannels(1 + i % 2, 2);
        }
    }));
    // The audio thread applies only the latest settings: 96 kHz... 44.1 kHz, 131 frames, 2/2.
    Channel<float> in0(300, 0.1f), in1(300, 0.1f), out0(300), out1(300);
    float* ins[] = {in0.data(), in1.data()};
    float* outs[] = {out0.data(), out1.data()};
    plugin.processReplacing(ins, outs, 300);
    EXPECT_TRUE(out0.guardsIntact() && out1.guardsIntact());
}

TEST_F(Vst2Host, SettingsFromOneThreadWhileAnotherProcesses)
{
    Plugin plugin;
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        // As many channels as the host announces at most below.
        std::vector<Channel<float>> in(2, Channel<float>(512, 0.1f)), out(6, Channel<float>(512));
        std::vector<float*> ins, outs;
        for (auto& c : in)
            ins.push_back(c.data());
        for (auto& c : out)
            outs.push_back(c.data());
        while (!stop.load()) {
            plugin.processReplacing(ins.data(), outs.data(), 512);
            for (auto& c : out)
                ASSERT_TRUE(c.guardsIntact());
        }
    });
    EXPECT_TRUE(finishesWithin(std::chrono::seconds(30), [&] {
        for (int i = 0; i < 3000; i++) {
            plugin.dispatch(11, 0, 16 + i % 700);
            plugin.dispatch(10, 0, 0, nullptr, i % 2 ? 44100.0f : 192000.0f);
            plugin.setChannels(i % 3, 1 + i % 6);
        }
    }));
    stop = true;
    audio.join();
}

TEST_F(Vst2Host, ManyInstancesOpenAndClose)
{
    // Run under LeakSanitizer in the address build: closing must free the whole instance.
    for (int i = 0; i < 20; i++) {
        Plugin plugin(i % 2 ? library().legacyMain : library().pluginMain);
        Channel<float> in0(64, 0.1f), in1(64, 0.1f), out0(64), out1(64);
        float* ins[] = {in0.data(), in1.data()};
        float* outs[] = {out0.data(), out1.data()};
        plugin.processReplacing(ins, outs, 64);
    }
}

} // namespace
