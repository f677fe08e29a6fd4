// Drives the built VST3 bundle as a host would: dlopen, exported entry points, raw slots and
// record offsets only (see rawhost.h). How its audio compares with the product's client driven
// directly is tests/quenlith/vst3_plugin_audio_test.cpp.
#include "rawhost.h"

#include <cmath>
#include <functional>
#include <memory>
#include <set>

#include "plugkit/core/alloc.h"
#include "plugkit/core/fpcontrol.h"

using namespace rawhost;

namespace {

// Each test needs the bundle loaded. A load failure reports dlerror and the bundle path, then
// stops the test.
class Vst3Host : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(module().ok()) << dlerror() << " loading " << bundlePath();
        // Puts the test thread into the floating-point state that enterHostFpState sets, before
        // any test calls the plug-in.
        enterHostFpState();
    }
};

// Returns an Instance that is already initialized with a bare context, set up for maxBlock samples
// and switched to processing. The caller owns it. The checks are EXPECTs rather than ASSERTs, so
// the instance is returned even if a step failed.
Instance* startedInstance(int maxBlock = 256)
{
    auto* p = new Instance;
    BareContext context;
    EXPECT_EQ(p->initialize(&context), kOk);
    EXPECT_EQ(p->setup(maxBlock), kOk);
    EXPECT_EQ(p->setProcessing(true), kOk);
    return p;
}

TEST_F(Vst3Host, ExportsAndFactoryRecordsByteForByte)
{
    // moduleEntry accepts a null argument.
    EXPECT_TRUE(module().moduleEntry(nullptr));
    void* factory = module().getPluginFactory();
    ASSERT_NE(factory, nullptr);
    // getPluginFactory returns the same object on each call and adds a reference each time, which
    // is why two releases are needed at the end.
    EXPECT_EQ(module().getPluginFactory(), factory);
    // All three factory interface IDs and FUnknown give back the factory pointer itself. Each
    // query adds a reference, which is released at once.
    for (const Id* iid : {&IPluginFactory, &IPluginFactory2, &IPluginFactory3, &FUnknown}) {
        void* f = query(factory, *iid);
        EXPECT_EQ(f, factory);
        release(f);
    }
    EXPECT_EQ(query(factory, IComponent), nullptr);

    // The factory info record is 452 bytes: vendor in 64 bytes at 0, URL in 256 at 64, email in
    // 128 at 320, and int32 flags at 448. The 0xAA fill makes any byte the plug-in leaves
    // untouched visible.
    uint8_t info[452];
    std::memset(info, 0xAA, sizeof info);
    ASSERT_EQ(call<int32_t>(factory, slot::getFactoryInfo, static_cast<void*>(info)), kOk);
    EXPECT_EQ(str8(info, 0, 64), "Orvanta");
    EXPECT_FALSE(str8(info, 64, 256).empty());
    EXPECT_FALSE(str8(info, 320, 128).empty());
    // The flags must read 16.
    EXPECT_EQ(at<int32_t>(info, 448), 16);
    // Bytes after the 7-character vendor name must be zero, so the writer has to pad the field
    // rather than leave the 0xAA fill.
    for (size_t i = 7; i < 64; ++i)
        EXPECT_EQ(info[i], 0) << "vendor field byte " << i;
    // A null record pointer still gets kOk.
    EXPECT_EQ(call<int32_t>(factory, slot::getFactoryInfo, static_cast<void*>(nullptr)), kOk);

    // The factory exposes exactly one class.
    ASSERT_EQ(call<int32_t>(factory, slot::countClasses), 1);
    const Id cid = classId();

    // PClassInfo: the first 116 bytes of PClassInfo2 below.
    uint8_t expected2[440]{};
    // PClassInfo2 layout: class ID in 16 bytes, int32 cardinality at 16, category in 32 bytes at
    // 20, name in 64 at 52, class flags at 116, subcategories in 128 at 120, then vendor, version
    // and SDK version in 64 bytes each at 248, 312 and 376. 376 + 64 = 440 bytes in all.
    std::memcpy(expected2, cid.b, 16);
    put<int32_t>(expected2, 16, 0x7FFFFFFF);
    std::memcpy(expected2 + 20, "Audio Module Class", 18);
    std::memcpy(expected2 + 52, "Quenlith", 8);
    put<uint32_t>(expected2, 116, 2);
    std::memcpy(expected2 + 120, "Fx|Delay", 8);
    std::memcpy(expected2 + 248, "Orvanta", 7);
    std::memcpy(expected2 + 312, "1.3.7", 5);
    std::memcpy(expected2 + 376, "VST 3.6.11", 10);

    uint8_t c1[116];
    std::memset(c1, 0xAA, sizeof c1);
    ASSERT_EQ(call<int32_t>(factory, slot::getClassInfo, int32_t(0), static_cast<void*>(c1)), kOk);
    // Only 116 bytes are compared, because PClassInfo ends right after the class name.
    EXPECT_EQ(std::memcmp(c1, expected2, 116), 0);

    uint8_t c2[440];
    std::memset(c2, 0xAA, sizeof c2);
    ASSERT_EQ(call<int32_t>(factory, slot::getClassInfo2, int32_t(0), static_cast<void*>(c2)), kOk);
    EXPECT_EQ(std::memcmp(c2, expected2, 440), 0);

    // In the Unicode record the strings are UTF-16. The name takes 128 bytes at 52 and ends at
    // 180, where the flags sit. The subcategories stay 8-bit in 128 bytes at 184. Vendor, version
    // and SDK version follow at 312, 440 and 568, and 568 + 128 = 696.
    uint8_t expectedW[696]{};
    std::memcpy(expectedW, cid.b, 16);
    put<int32_t>(expectedW, 16, 0x7FFFFFFF);
    std::memcpy(expectedW + 20, "Audio Module Class", 18);
    // Widens each ASCII character to one char16_t, two bytes each. The zero-initialized array
    // already supplies the terminator and the padding.
    auto wide = [&](size_t offset, const char* text) {
        for (size_t i = 0; text[i]; ++i)
            put<char16_t>(expectedW, offset + 2 * i, char16_t(text[i]));
    };
    wide(52, "Quenlith");
    put<uint32_t>(expectedW, 180, 2);
    std::memcpy(expectedW + 184, "Fx|Delay", 8);
    wide(312, "Orvanta");
    wide(440, "1.3.7");
    wide(568, "VST 3.6.11");
    uint8_t cw[696];
    std::memset(cw, 0xAA, sizeof cw);
    ASSERT_EQ(call<int32_t>(factory, slot::getClassInfoUnicode, int32_t(0), static_cast<void*>(cw)), kOk);
    EXPECT_EQ(std::memcmp(cw, expectedW, 696), 0);

    // Index 1 is past the only class and -1 is negative. Every class-record getter refuses both
    // with kInvalidArgument.
    for (int32_t bad : {1, -1}) {
        EXPECT_EQ(call<int32_t>(factory, slot::getClassInfo, bad, static_cast<void*>(c1)), kInvalidArgument);
        EXPECT_EQ(call<int32_t>(factory, slot::getClassInfo2, bad, static_cast<void*>(c2)), kInvalidArgument);
        EXPECT_EQ(call<int32_t>(factory, slot::getClassInfoUnicode, bad, static_cast<void*>(cw)), kInvalidArgument);
    }
    EXPECT_EQ(call<int32_t>(factory, slot::getClassInfo, int32_t(0), static_cast<void*>(nullptr)), kInvalidArgument);
    // setHostContext is not implemented.
    EXPECT_EQ(call<int32_t>(factory, slot::setHostContext, static_cast<void*>(nullptr)), kNotImplemented);

    // Two references were handed out; the factory survives the first release.
    EXPECT_EQ(release(factory), 1u);
    EXPECT_EQ(release(factory), 0u);
    // Once the count has reached 0, getPluginFactory still returns a working factory. It matches
    // the same records, and one release takes it to 0.
    void* again = module().getPluginFactory();
    ASSERT_NE(again, nullptr);
    std::memset(c2, 0xAA, sizeof c2);
    EXPECT_EQ(call<int32_t>(again, slot::getClassInfo2, int32_t(0), static_cast<void*>(c2)), kOk);
    EXPECT_EQ(std::memcmp(c2, expected2, 440), 0);
    EXPECT_EQ(release(again), 0u);
    // moduleExit is called only after every factory reference has been given back.
    EXPECT_TRUE(module().moduleExit());
}

TEST_F(Vst3Host, InstancesAndInterfaceQueries)
{
    void* factory = module().getPluginFactory();
    const Id cid = classId();
    // createInstance works for each of these three interfaces and hands one reference to the
    // caller.
    for (const Id* iid : {&IAudioProcessor, &IComponent, &IEditController}) {
        void* obj = nullptr;
        ASSERT_EQ(call<int32_t>(factory, slot::createInstance, cid.b, iid->b, &obj), kOk);
        ASSERT_NE(obj, nullptr);
        EXPECT_EQ(addRef(obj), 2u); // one reference for us, one just added
        EXPECT_EQ(release(obj), 1u);
        EXPECT_EQ(release(obj), 0u);
    }
    // obj is preset to a non-null value so the test can see that a refusal writes null into it.
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(call<int32_t>(factory, slot::createInstance, cid.b, IHostApplication.b, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    Id other = cid;
    // Flipping one bit of the last byte gives an unknown class ID, which is refused in the same
    // way.
    other.b[15] ^= 1;
    obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(call<int32_t>(factory, slot::createInstance, other.b, IAudioProcessor.b, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    release(factory);

    Instance p;
    ASSERT_NE(p.processor, nullptr);
    ASSERT_NE(p.component, nullptr);
    ASSERT_NE(p.controller, nullptr);
    // FUnknown is the processor pointer; IPluginBase the component's.
    void* unknown = query(p.processor, FUnknown);
    EXPECT_EQ(unknown, p.processor);
    void* base = query(p.controller, IPluginBase);
    EXPECT_EQ(base, p.component);
    void* ctrl2 = query(p.component, IEditController2);
    void* units = query(p.component, IUnitInfo);
    ASSERT_NE(ctrl2, nullptr);
    ASSERT_NE(units, nullptr);
    EXPECT_EQ(query(p.processor, IComponent), p.component);
    release(p.component);
    // Refused: -1, null, count unchanged.
    const uint32_t count = addRef(p.processor) - 1;
    release(p.processor);
    void* none = reinterpret_cast<void*>(1);
    // A refused query must write null and must leave the count unchanged.
    EXPECT_EQ(call<int32_t>(p.processor, slot::queryInterface, IPluginFactory.b, &none), kNoInterface);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(addRef(p.processor) - 1, count);
    release(p.processor);

    // Knob mode 2 is accepted and 0 is refused with kFalse, and openHelp is refused.
    EXPECT_EQ(call<int32_t>(ctrl2, slot::setKnobMode, int32_t(2)), kOk);
    EXPECT_EQ(call<int32_t>(ctrl2, slot::setKnobMode, int32_t(0)), kFalse);
    EXPECT_EQ(call<int32_t>(ctrl2, slot::openHelp, uint8_t(0)), kFalse);
    EXPECT_EQ(call<int32_t>(units, slot::getUnitCount), 1);
    // UnitInfo is 268 bytes: unit ID at 0, parent unit at 4, a UTF-16 name of 128 units at 8, and
    // the program list ID at 264 (8 + 256).
    uint8_t unit[268];
    ASSERT_EQ(call<int32_t>(units, slot::getUnitInfo, int32_t(0), static_cast<void*>(unit)), kOk);
    EXPECT_EQ(at<int32_t>(unit, 0), 0);
    EXPECT_EQ(at<int32_t>(unit, 4), -1);
    EXPECT_EQ(u16(unit, 8, 128), "Root Unit");
    EXPECT_EQ(at<int32_t>(unit, 264), 999);
    EXPECT_EQ(call<int32_t>(units, slot::getUnitInfo, int32_t(1), static_cast<void*>(unit)), kFalse);
    // ProgramListInfo is 264 bytes: list ID at 0, UTF-16 name at 4, program count at 260. The list
    // ID is the same 999 the unit reported.
    uint8_t list[264];
    ASSERT_EQ(call<int32_t>(units, slot::getProgramListInfo, int32_t(0), static_cast<void*>(list)), kOk);
    EXPECT_EQ(at<int32_t>(list, 0), 999);
    EXPECT_EQ(u16(list, 4, 128), "Factory Presets");
    EXPECT_EQ(at<int32_t>(list, 260), 1);
    char16_t name[128];
    // Program 0 is the only one in list 999, so index 1 is refused.
    ASSERT_EQ(call<int32_t>(units, slot::getProgramName, int32_t(999), int32_t(0), name), kOk);
    EXPECT_EQ(u16(name, 0, 128), "Default");
    EXPECT_EQ(call<int32_t>(units, slot::getProgramName, int32_t(999), int32_t(1), name), kFalse);
    // The editor view, with one reference for the caller; no view by any other name.
    void* view = call<void*>(p.controller, slot::createView, "editor");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(release(view), 0u);
    EXPECT_EQ(call<void*>(p.controller, slot::createView, "other"), nullptr);
    // Every reference this test got from query is given back.
    release(ctrl2);
    release(units);
    release(base);
    release(unknown);
}

TEST_F(Vst3Host, InitializeBusesAndArrangements)
{
    Instance p;
    // Initializing with a null context is refused.
    EXPECT_NE(p.initialize(nullptr), kOk);
    HostApplication host(u"Ardour \u00e9dition"); // a unit above 126 becomes '?'
    ASSERT_EQ(p.initialize(&host), kOk);
    EXPECT_EQ(host.refs, 2); // held by the plug-in
    ASSERT_EQ(p.initialize(&host), kOk);
    EXPECT_EQ(host.refs, 2); // a second initialize keeps one reference, not two
    // terminate gives back the plug-in's reference to the host application, leaving only the
    // test's own.
    EXPECT_EQ(call<int32_t>(p.component, slot::terminate), kOk);
    EXPECT_EQ(host.refs, 1);

    BareContext bare;
    ASSERT_EQ(p.initialize(&bare), kOk);
    // getBusCount takes media type and direction. There is one audio bus in each direction and no
    // event buses.
    EXPECT_EQ(call<int32_t>(p.component, slot::getBusCount, int32_t(0), int32_t(0)), 1);
    EXPECT_EQ(call<int32_t>(p.component, slot::getBusCount, int32_t(0), int32_t(1)), 1);
    EXPECT_EQ(call<int32_t>(p.component, slot::getBusCount, int32_t(1), int32_t(0)), 0);
    for (int32_t dir : {0, 1}) {
        // BusInfo is 276 bytes: media type, direction, channel count, a UTF-16 name of 128 units
        // at 12, bus type at 268, and flags at 272 (12 + 256 = 268).
        uint8_t bus[276];
        std::memset(bus, 0xAA, sizeof bus);
        ASSERT_EQ(
            call<int32_t>(p.component, slot::getBusInfo, int32_t(0), dir, int32_t(0), static_cast<void*>(bus)), kOk);
        EXPECT_EQ(at<int32_t>(bus, 0), 0);
        EXPECT_EQ(at<int32_t>(bus, 4), dir);
        EXPECT_EQ(at<int32_t>(bus, 8), 2);
        EXPECT_EQ(u16(bus, 12, 128), dir == 0 ? "Audio Input" : "Audio Output");
        // The last unit of the name field must be zero, so the name ends inside the field.
        EXPECT_EQ(at<char16_t>(bus, 12 + 2 * 127), 0);
        EXPECT_EQ(at<int32_t>(bus, 268), 0);
        EXPECT_EQ(at<uint32_t>(bus, 272), 1u);
        // Bus index 1 or -1 with a valid type and direction gets kFalse. Type 2 or direction 2
        // gets kInvalidArgument.
        for (int32_t index : {1, -1})
            EXPECT_EQ(
                call<int32_t>(p.component, slot::getBusInfo, int32_t(0), dir, index, static_cast<void*>(bus)), kFalse);
        EXPECT_EQ(call<int32_t>(p.component, slot::getBusInfo, int32_t(2), dir, int32_t(0), static_cast<void*>(bus)),
            kInvalidArgument);
        EXPECT_EQ(
            call<int32_t>(p.component, slot::getBusInfo, int32_t(0), int32_t(2), int32_t(0), static_cast<void*>(bus)),
            kInvalidArgument);
        // Deactivating bus 0 is accepted, while activating bus 3, which does not exist, is
        // refused.
        EXPECT_EQ(call<int32_t>(p.component, slot::activateBus, int32_t(0), dir, int32_t(0), uint8_t(0)), kOk);
        EXPECT_EQ(call<int32_t>(p.component, slot::activateBus, int32_t(0), dir, int32_t(3), uint8_t(1)), kFalse);
    }

    // 1/1, 1/2, 2/1 and 2/2 are accepted; everything else is refused and changes nothing.
    for (uint64_t in : {1u, 3u})
        for (uint64_t out : {1u, 3u}) {
            // Masks 1 and 3 are the one- and two-channel cases named in the comment above. Each
            // accepted pair reads back unchanged for input and output.
            EXPECT_EQ(p.setArrangements(in, out), kOk) << in << "/" << out;
            uint64_t got = 0;
            EXPECT_EQ(call<int32_t>(p.processor, slot::getBusArrangement, int32_t(0), int32_t(0), &got), kOk);
            EXPECT_EQ(got, in);
            EXPECT_EQ(call<int32_t>(p.processor, slot::getBusArrangement, int32_t(1), int32_t(0), &got), kOk);
            EXPECT_EQ(got, out);
        }
    // Mask 7 has three bits and 0x3F has six, both more channels than the maxima, and 0 has none.
    // All of these pairs are refused.
    for (auto [in, out] : {std::pair<uint64_t, uint64_t>{7, 3}, {3, 7}, {0, 3}, {3, 0}, {0x3F, 0x3F}})
        EXPECT_EQ(p.setArrangements(in, out), kFalse) << in << "/" << out;
    uint64_t got = 0;
    EXPECT_EQ(call<int32_t>(p.processor, slot::getBusArrangement, int32_t(0), int32_t(0), &got), kOk);
    // After the refusals, the last accepted arrangement is still in place: 3 on both sides, from
    // the final pass of the loop.
    EXPECT_EQ(got, 3u);
    // Index 1 on the input side and direction 2 are both out of range.
    EXPECT_EQ(call<int32_t>(p.processor, slot::getBusArrangement, int32_t(0), int32_t(1), &got), kInvalidArgument);
    EXPECT_EQ(call<int32_t>(p.processor, slot::getBusArrangement, int32_t(2), int32_t(0), &got), kInvalidArgument);
    uint64_t two[2] = {3, 3};
    // Two input buses where the plug-in has one is refused with kFalse. A negative count is an
    // invalid argument.
    EXPECT_EQ(call<int32_t>(p.processor, slot::setBusArrangements, two, int32_t(2), two, int32_t(1)), kFalse);
    EXPECT_EQ(
        call<int32_t>(p.processor, slot::setBusArrangements, two, int32_t(-1), two, int32_t(1)), kInvalidArgument);

    // A second initialize rebuilds the buses from the client's maxima.
    ASSERT_EQ(p.setArrangements(1, 1), kOk);
    ASSERT_EQ(p.initialize(&bare), kOk);
    EXPECT_EQ(call<int32_t>(p.processor, slot::getBusArrangement, int32_t(0), int32_t(0), &got), kOk);
    // The input mask is back to 3 even though 1/1 was set before the second initialize.
    EXPECT_EQ(got, 3u);
}

TEST_F(Vst3Host, ParameterList)
{
    Instance p;
    BareContext context;
    ASSERT_EQ(p.initialize(&context), kOk);
    ASSERT_EQ(call<int32_t>(p.controller, slot::getParameterCount), 13);
    // ParameterInfo is 792 bytes: ID at 0; UTF-16 title, short title and units of 128 units each
    // at 4, 260 and 516; step count at 772; default normalized value as a double at 776; unit ID
    // at 784; flags at 788.
    uint8_t info[792];
    struct Row {
        int32_t index;
        uint32_t id;
        const char* title;
        const char* shortTitle;
        const char* units;
        int32_t steps;
        int32_t flags;
    };
    // Indices 0 and 1 hold the adapter's IDs 998 and 999. Client parameter n sits at index n + 2,
    // for example ID 10 at index 12.
    for (const Row& r : {Row{0, 998, "Bypass", "Byp", "", 1, 0x10009}, Row{1, 999, "Preset", "Pre", "", 0, 0x8000},
             Row{2, 0, "Rate Left", "Rate Left", "Hz", 0, 1}, Row{5, 3, "LFO Mode Left", "LFO Mode Left", "", 1, 1},
             Row{9, 7, "LFO Mode Right", "LFO Mode Right", "", 1, 1}, Row{10, 8, "Mix", "Mix", "%", 0, 1},
             Row{12, 10, "Gain", "Gain", "dB", 0, 1}}) {
        std::memset(info, 0xAA, sizeof info);
        ASSERT_EQ(call<int32_t>(p.controller, slot::getParameterInfo, r.index, static_cast<void*>(info)), kOk);
        EXPECT_EQ(at<uint32_t>(info, 0), r.id);
        EXPECT_EQ(u16(info, 4, 128), r.title);
        EXPECT_EQ(u16(info, 260, 128), r.shortTitle);
        EXPECT_EQ(u16(info, 516, 128), r.units);
        EXPECT_EQ(at<int32_t>(info, 772), r.steps);
        // Every sampled parameter belongs to unit 0.
        EXPECT_EQ(at<int32_t>(info, 784), 0);
        EXPECT_EQ(at<int32_t>(info, 788), r.flags);
    }
    // Hosts that key settings by name need every title to be its own.
    std::set<std::string> titles;
    for (int32_t index = 0; index < 13; ++index) {
        ASSERT_EQ(call<int32_t>(p.controller, slot::getParameterInfo, index, static_cast<void*>(info)), kOk);
        EXPECT_TRUE(titles.insert(u16(info, 4, 128)).second) << "parameter " << index << " repeats a title";
    }
    ASSERT_EQ(call<int32_t>(p.controller, slot::getParameterInfo, int32_t(12), static_cast<void*>(info)), kOk);
    EXPECT_DOUBLE_EQ(at<double>(info, 776), 0.5); // Gain: 0 dB in -12..12
    // 13 is one past the last index.
    for (int32_t bad : {13, -1})
        EXPECT_EQ(call<int32_t>(p.controller, slot::getParameterInfo, bad, static_cast<void*>(info)), kFalse);

    char16_t text[128];
    // 998 prints Yes at 0.5 and No at 0.25.
    ASSERT_EQ(call<int32_t>(p.controller, slot::getParamStringByValue, uint32_t(998), 0.5, text), kOk);
    EXPECT_EQ(u16(text, 0, 128), "Yes");
    ASSERT_EQ(call<int32_t>(p.controller, slot::getParamStringByValue, uint32_t(998), 0.25, text), kOk);
    EXPECT_EQ(u16(text, 0, 128), "No");
    // 999 names its one program at any value.
    ASSERT_EQ(call<int32_t>(p.controller, slot::getParamStringByValue, uint32_t(999), 0.7, text), kOk);
    EXPECT_EQ(u16(text, 0, 128), "Default");
    // ID 10 at 0.75 prints 6.00, matching the -12..12 dB range: -12 + 0.75 × 24 = 6.
    ASSERT_EQ(call<int32_t>(p.controller, slot::getParamStringByValue, uint32_t(10), 0.75, text), kOk);
    EXPECT_EQ(u16(text, 0, 128), "6.00");
    // ID 11 is not a parameter, and a null text buffer is refused.
    EXPECT_EQ(call<int32_t>(p.controller, slot::getParamStringByValue, uint32_t(11), 0.5, text), kFalse);
    EXPECT_EQ(
        call<int32_t>(p.controller, slot::getParamStringByValue, uint32_t(0), 0.5, static_cast<char16_t*>(nullptr)),
        kFalse);

    double v = -1;
    char16_t yes[] = u"Yes";
    // Converting text to a value is refused for 998 but works for ID 10, where "-12", the bottom
    // of its range, gives 0.0.
    EXPECT_EQ(call<int32_t>(p.controller, slot::getParamValueByString, uint32_t(998), yes, &v), kFalse);
    char16_t minus12[] = u"-12";
    ASSERT_EQ(call<int32_t>(p.controller, slot::getParamValueByString, uint32_t(10), minus12, &v), kOk);
    EXPECT_DOUBLE_EQ(v, 0.0);

    // For 998, values above and below 0.5 map to plain 1 and 0. For 999, plain 3 gives 0. ID 4
    // passes 0.3 through unchanged, and unknown ID 77 gives 0.
    EXPECT_DOUBLE_EQ(call<double>(p.controller, slot::normalizedParamToPlain, uint32_t(998), 0.75), 1.0);
    EXPECT_DOUBLE_EQ(call<double>(p.controller, slot::normalizedParamToPlain, uint32_t(998), 0.25), 0.0);
    EXPECT_DOUBLE_EQ(call<double>(p.controller, slot::plainParamToNormalized, uint32_t(999), 3.0), 0.0);
    EXPECT_DOUBLE_EQ(call<double>(p.controller, slot::normalizedParamToPlain, uint32_t(4), 0.3), 0.3);
    EXPECT_DOUBLE_EQ(call<double>(p.controller, slot::normalizedParamToPlain, uint32_t(77), 0.3), 0.0);

    // Host values are clamped to [0, 1]; NaN gives 0; unknown IDs are refused.
    EXPECT_EQ(p.setParam(8, 0.25), kOk);
    EXPECT_NEAR(p.getParam(8), 0.25, 1e-7);
    EXPECT_EQ(p.setParam(8, 7.0), kOk);
    EXPECT_DOUBLE_EQ(p.getParam(8), 1.0);
    EXPECT_EQ(p.setParam(8, NAN), kOk);
    EXPECT_DOUBLE_EQ(p.getParam(8), 0.0);
    // ID 11 is refused, while the adapter's IDs 998 and 999 accept values. 999 turns NaN into 0 in
    // the same way as the client's parameters.
    EXPECT_EQ(p.setParam(11, 0.5), kFalse);
    EXPECT_EQ(p.setParam(998, 1.0), kOk);
    EXPECT_DOUBLE_EQ(p.getParam(998), 1.0);
    EXPECT_EQ(p.setParam(999, NAN), kOk);
    EXPECT_DOUBLE_EQ(p.getParam(999), 0.0);

    // Edits made by the client reach the host's handler; a latency restart comes with the first setup.
    ComponentHandler handler;
    // The plug-in holds one reference to the handler. Setting the same handler again still leaves
    // one, and setting null gives it back.
    ASSERT_EQ(call<int32_t>(p.controller, slot::setComponentHandler, static_cast<void*>(&handler)), kOk);
    EXPECT_EQ(handler.refs, 2);
    ASSERT_EQ(call<int32_t>(p.controller, slot::setComponentHandler, static_cast<void*>(&handler)), kOk);
    EXPECT_EQ(handler.refs, 2);
    // Of the two setups with the same block, only the first sends a restart, logged with flags 8.
    ASSERT_EQ(p.setup(256), kOk);
    ASSERT_EQ(p.setup(256), kOk);
    ASSERT_EQ(handler.log.size(), 1u);
    EXPECT_EQ(handler.log[0], "restart 8");
    ASSERT_EQ(call<int32_t>(p.controller, slot::setComponentHandler, static_cast<void*>(nullptr)), kOk);
    EXPECT_EQ(handler.refs, 1);
}

TEST_F(Vst3Host, ProcessingSetup)
{
    Instance p;
    BareContext context;
    ASSERT_EQ(p.initialize(&context), kOk);
    // Only 32-bit samples, size 0, are accepted. Size 1, 64-bit, is refused.
    EXPECT_EQ(call<int32_t>(p.processor, slot::canProcessSampleSize, int32_t(0)), kOk);
    EXPECT_EQ(call<int32_t>(p.processor, slot::canProcessSampleSize, int32_t(1)), kFalse);
    EXPECT_EQ(call<uint32_t>(p.processor, slot::getLatencySamples), 0u);
    EXPECT_EQ(p.setup(512, 44100.0), kOk);
    // The tail follows the rate: 35280 / 44100 = 0.8 s. After the 48000 Hz setup, 38400 / 48000 is
    // the same 0.8 s.
    EXPECT_EQ(call<uint32_t>(p.processor, slot::getTailSamples), 35280u);
    // A 64-bit request is refused but its rate is taken.
    EXPECT_EQ(p.setup(512, 48000.0, 1), kFalse);
    EXPECT_EQ(call<uint32_t>(p.processor, slot::getTailSamples), 38400u);
    // Impossible rates and block lengths are refused and change nothing.
    for (double rate : {0.0, -48000.0, double(NAN), double(INFINITY), 1e9})
        EXPECT_EQ(p.setup(512, rate), kInvalidArgument) << rate;
    EXPECT_EQ(p.setup(0, 48000.0), kInvalidArgument);
    EXPECT_EQ(call<uint32_t>(p.processor, slot::getTailSamples), 38400u);
}

// The last point of each queue applies, once, at the start of the block; 998 and 999 are the
// adapter's own; unknown IDs are ignored.
TEST_F(Vst3Host, ParameterQueuesApplyTheirLastPoint)
{
    std::unique_ptr<Instance> p(startedInstance());
    Buffers b(2, 2, 64);
    BusBuffers inBus(2, b.inPtr.data()), outBus(2, b.outPtr.data());
    ParamChanges changes;
    // ID 8 has three points, and the last one, 0.3 at offset 60, is what remains after the block.
    changes.add(8, {{0, 0.1}, {10, 0.2}, {60, 0.3}});
    // IDs 11 and 4711 are unknown and ignored. The empty queue for ID 2 changes nothing.
    changes.add(11, {{0, 0.9}});
    changes.add(4711, {{0, 0.9}});
    changes.add(2, {});
    // 998 ends at 0.5, the value that prints Yes, so the block runs bypassed.
    changes.add(998, {{0, 0.4}, {5, 0.5}});
    // 999 reads back 0 even after a point at 1.0.
    changes.add(999, {{0, 1.0}});
    // 1e300 is clamped to 1.
    changes.add(9, {{0, 1e300}});
    DataRecord d(64, &inBus, 1, &outBus, 1, &changes);
    ASSERT_EQ(p->process(d), kOk);
    EXPECT_NEAR(p->getParam(8), 0.3, 1e-7);
    EXPECT_DOUBLE_EQ(p->getParam(9), 1.0);
    EXPECT_DOUBLE_EQ(p->getParam(998), 1.0);
    EXPECT_DOUBLE_EQ(p->getParam(999), 0.0);
    // Bypassed: the input comes out unchanged.
    EXPECT_EQ(b.out[0], b.in[0]);
    EXPECT_EQ(b.out[1], b.in[1]);

    // A flush (no buses, no samples) still delivers parameter changes.
    ParamChanges unbypass;
    // 0.49 brings the bypass back to 0, as the check after the flush expects.
    unbypass.add(998, {{0, 0.49}});
    DataRecord flush(0, nullptr, 0, nullptr, 0, &unbypass);
    ASSERT_EQ(p->process(flush), kOk);
    EXPECT_DOUBLE_EQ(p->getParam(998), 0.0);
}

TEST_F(Vst3Host, BypassCopiesInPlaceAndSilencesExtraOutputs)
{
    std::unique_ptr<Instance> p(startedInstance());
    ASSERT_EQ(p->setParam(998, 1.0), kOk);
    Buffers b(1, 2, 100);
    const std::vector<float> original = b.in[0];
    // In place: output 0 is input 0's buffer.
    float* in[1] = {b.in[0].data()};
    // out[0] shares in[0]'s memory, so the bypass must leave that buffer unchanged. The second
    // output has no input and must come out as zeros.
    float* out[2] = {b.in[0].data(), b.out[1].data()};
    BusBuffers inBus(1, in), outBus(2, out);
    DataRecord d(100, &inBus, 1, &outBus, 1);
    ASSERT_EQ(p->process(d), kOk);
    EXPECT_EQ(b.in[0], original);
    EXPECT_EQ(b.out[1], std::vector<float>(100, 0.0f));
}

// One long run through the client equals the same audio through the plug-in, whatever the host's
// buffers: separate or in place, in blocks or in one block longer than announced.
TEST_F(Vst3Host, InPlaceSeparateAndOversizedBlocksAgree)
{
    const int frames = 3000;
    // Three instances get the same settings. a runs separate buffers in 256-sample blocks through
    // run, c runs in place, and o runs one 3000-sample block. The Buffers arguments are identical,
    // so all three get the same input.
    std::unique_ptr<Instance> a(startedInstance(256)), c(startedInstance(256)), o(startedInstance(256));
    for (Instance* p : {a.get(), c.get(), o.get()}) {
        ASSERT_EQ(p->setParam(9, 0.8), kOk);
        ASSERT_EQ(p->setParam(2, 0.5), kOk);
    }
    Buffers separate(2, 2, frames, 7);
    run(*a, separate, frames, 256);

    // In place: the output buffers are the inputs.
    Buffers inPlace(2, 2, frames, 7);
    // Copying the inputs into out and then pointing both buses at out makes each block read and
    // write the same memory.
    inPlace.out = inPlace.in;
    for (int at = 0; at < frames; at += 256) {
        // The last block is 3000 − 11 × 256 = 184 samples.
        const int n = std::min(256, frames - at);
        float* ch[2] = {inPlace.out[0].data() + at, inPlace.out[1].data() + at};
        BusBuffers inBus(2, ch), outBus(2, ch);
        DataRecord d(n, &inBus, 1, &outBus, 1);
        ASSERT_EQ(c->process(d), kOk);
    }
    EXPECT_EQ(inPlace.out[0], separate.out[0]);
    EXPECT_EQ(inPlace.out[1], separate.out[1]);

    // A block of 3000 samples when 256 were announced runs in pieces, reading and writing only
    // inside the host's buffers (ASan watches).
    Buffers big(2, 2, frames, 7);
    BusBuffers inBus(2, big.inPtr.data()), outBus(2, big.outPtr.data());
    DataRecord d(frames, &inBus, 1, &outBus, 1);
    ASSERT_EQ(o->process(d), kOk);
    EXPECT_EQ(big.out[0], separate.out[0]);
    EXPECT_EQ(big.out[1], separate.out[1]);
}

TEST_F(Vst3Host, NullBuffersAndOddChannelCounts)
{
    std::unique_ptr<Instance> p(startedInstance(128));
    Buffers b(2, 2, 128);
    // A null channel array, null channel buffers, more channels than the maxima, negative counts,
    // a bus count without a bus array, and more samples than announced.
    float* someNull[6] = {b.in[0].data(), nullptr, nullptr, nullptr, nullptr, nullptr};
    float* outs[6] = {nullptr, b.out[1].data(), nullptr, nullptr, nullptr, nullptr};
    struct Case {
        int32_t inCh, outCh;
        float** in;
        float** out;
        int32_t samples;
    };
    // Each case only has to return kOk without touching memory it was not given.
    for (const Case& k : {Case{2, 2, nullptr, nullptr, 128}, Case{2, 2, someNull, outs, 128},
             Case{6, 6, someNull, outs, 128}, Case{-3, 2, someNull, outs, 64}, Case{1, 2, someNull, outs, 0},
             Case{2, 2, b.inPtr.data(), b.outPtr.data(), -5}}) {
        BusBuffers inBus(k.inCh, k.in), outBus(k.outCh, k.out);
        DataRecord d(k.samples, &inBus, 1, &outBus, 1);
        EXPECT_EQ(p->process(d), kOk);
    }
    // A bus count of 1 with null bus arrays.
    DataRecord noArrays(64, nullptr, 1, nullptr, 1);
    EXPECT_EQ(p->process(noArrays), kOk);
    // Input 1 read as silence: output 1 carries only the delayed echo of nothing.
    BusBuffers inBus(2, someNull), outBus(2, b.outPtr.data());
    ASSERT_EQ(p->setParam(9, 0.0), kOk);
    ASSERT_EQ(p->setParam(8, 1.0), kOk);
    DataRecord d(128, &inBus, 1, &outBus, 1);
    ASSERT_EQ(p->process(d), kOk);
    // Every sample of output 1 must be exactly zero.
    for (float s : b.out[1])
        EXPECT_FLOAT_EQ(s, 0.0f);
}

// getState, then setState on a second instance, gives the same parameters and the same bytes.
TEST_F(Vst3Host, StateRoundTripOntoASecondInstance)
{
    Instance a, b;
    BareContext context;
    ASSERT_EQ(a.initialize(&context), kOk);
    ASSERT_EQ(b.initialize(&context), kOk);
    ASSERT_EQ(a.setParam(0, 0.3), kOk);
    ASSERT_EQ(a.setParam(3, 1.0), kOk);
    ASSERT_EQ(a.setParam(10, 0.9), kOk);
    ASSERT_EQ(a.setParam(998, 1.0), kOk);
    const std::vector<uint8_t> saved = a.state();
    // The state is 2 header bytes plus a 68-byte chunk. It starts with bytes 0 and 1, followed by
    // the four fixed bytes checked next.
    ASSERT_EQ(saved.size(), 2u + 68u);
    EXPECT_EQ(saved[0], 0);
    EXPECT_EQ(saved[1], 1);
    EXPECT_EQ(
        std::vector<uint8_t>(saved.begin() + 2, saved.begin() + 6), (std::vector<uint8_t>{0x0B, 0x20, 0xBA, 0x92}));

    MemoryStream s(saved);
    ASSERT_EQ(b.setState(s), kOk);
    const std::vector<double> expected = a.allParams(), got = b.allParams();
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(got[i], expected[i], 1e-7) << "parameter " << i; // the chunk holds floats
    EXPECT_EQ(b.state(), saved);
    // The controller's setState is not implemented, and the component refuses a null stream. A
    // stream that refuses writes makes getState fail.
    EXPECT_EQ(call<int32_t>(a.controller, slot::ctrlSetState, static_cast<void*>(&s)), kNotImplemented);
    EXPECT_EQ(call<int32_t>(a.component, slot::setState, static_cast<void*>(nullptr)), kInvalidArgument);
    MemoryStream refusesWrites;
    refusesWrites.failWrite = true;
    EXPECT_NE(call<int32_t>(a.component, slot::getState, static_cast<void*>(&refusesWrites)), kOk);
}

// Every corrupt stream is refused and leaves the instance exactly as it was, bypass included.
TEST_F(Vst3Host, CorruptStreamsChangeNothing)
{
    Instance source, target;
    BareContext context;
    ASSERT_EQ(source.initialize(&context), kOk);
    ASSERT_EQ(target.initialize(&context), kOk);
    // Client IDs 0 to 10 are set to 0.9 and bypass is turned on, so a load that applied only part
    // of good would show up in target's state.
    for (uint32_t id = 0; id < 11; ++id)
        ASSERT_EQ(source.setParam(id, 0.9), kOk);
    ASSERT_EQ(source.setParam(998, 1.0), kOk);
    const std::vector<uint8_t> good = source.state();
    ASSERT_EQ(target.setParam(5, 0.125), kOk);
    // Captures target after its one change, to compare against after each refused load.
    const std::vector<uint8_t> before = target.state();
    const std::vector<double> paramsBefore = target.allParams();

    struct Case {
        std::string name;
        std::function<void(MemoryStream&)> spoil;
    };
    // Each case spoils a fresh copy of the good state: failing stream calls, false sizes, header
    // fields, counts, and then every truncation length.
    std::vector<Case> cases{
        {"first byte 1", [](MemoryStream& m) { m.bytes[0] = 1; }},
        {"short read", [](MemoryStream& m) { m.shortReadBy = 1; }},
        {"read reports more than it moved", [](MemoryStream& m) { m.lieReadBy = 3; }},
        {"failing read", [](MemoryStream& m) { m.failRead = true; }},
        {"refused seek", [](MemoryStream& m) { m.failSeek = true; }},
        {"refused tell", [](MemoryStream& m) { m.failTell = true; }},
        {"huge size", [](MemoryStream& m) { m.endOverride = int64_t(1) << 40; }},
        {"end before position", [](MemoryStream& m) { m.endOverride = 1; }},
        {"wrong magic", [](MemoryStream& m) { m.bytes[2] ^= 0xFF; }},
        {"newer major version", [](MemoryStream& m) { m.bytes[6] = 1; }},
        {"preset index 1", [](MemoryStream& m) { m.bytes[18] = 1; }},
        {"negative value count", [](MemoryStream& m) { m.bytes[25] = 0xFF; }},
        {"value count beyond the data", [](MemoryStream& m) { m.bytes[22] = 12; }},
    };
    // cut runs from 0 to good.size() − 1, so every prefix shorter than the whole state is tried.
    for (size_t cut = 0; cut < good.size(); ++cut)
        cases.push_back({"cut at " + std::to_string(cut), [cut](MemoryStream& m) { m.bytes.resize(cut); }});

    for (const Case& k : cases) {
        MemoryStream m(good);
        k.spoil(m);
        // A refusal must leave both the saved bytes and the parameter values as they were.
        EXPECT_NE(target.setState(m), kOk) << k.name;
        EXPECT_EQ(target.state(), before) << k.name;
        EXPECT_EQ(target.allParams(), paramsBefore) << k.name;
    }
    // The unspoiled copy still loads and saves back byte for byte, so the refusals came from the
    // damage.
    MemoryStream intact(good);
    EXPECT_EQ(target.setState(intact), kOk);
    EXPECT_EQ(target.state(), good);
}

} // namespace
