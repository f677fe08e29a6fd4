/*
 * Checks how each parameter type maps between the host's normalized values and its own values, and
 * how it formats and parses text, clamps out-of-range or NaN input and writes into bounded
 * buffers. Two helpers turn a parameter's text into a std::string through a 64-byte buffer. A
 * recording listener and a recording host capture the exact order of notifications and host calls.
 * A one-parameter client connects a host command to its parameter, so editor edits can be traced
 * from the parameter to the host and to the listeners.
 */
#include "plugkit/client/client.h"
#include "plugkit/client/params.h"
#include "plugkit/stub_client.h"

#include <array>
#include <clocale>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace plugkit;

namespace {

// Renders the current value; returning buffer relies on toStringN ending the text with a zero
// whenever the size is nonzero, which TextBuffersAreBounded checks.
std::string text(Parameter& parameter)
{
    char buffer[64];
    parameter.toStringN(buffer, sizeof buffer);
    return buffer;
}

// Formats the normalized value passed in rather than the parameter's current one.
std::string textOf(Parameter& parameter, double normalized)
{
    char buffer[64];
    parameter.stringFromNormalizedValue(normalized, buffer, sizeof buffer);
    return buffer;
}

// Each notification becomes a tag ('c' changed, 'b' begin, 'e' end) paired with the sender's
// index, so a test can compare the whole sequence at once.
struct RecordingListener final : IParameterListener {
    void onParameterChanged(Parameter* sender) override { events.push_back({'c', sender->index()}); }
    void onBeginParameterEdit(Parameter* sender) override { events.push_back({'b', sender->index()}); }
    void onEndParameterEdit(Parameter* sender) override { events.push_back({'e', sender->index()}); }
    std::vector<std::pair<char, int>> events;
};

// Logs begin, automate and end in arrival order and keeps the last automated value; resizing is
// refused and the host reported unknown because no test needs them.
struct RecordingHost final : IHostCommand {
    void beginParamEdit(int index) override { log.push_back("begin " + std::to_string(index)); }
    void paramAutomate(int index, float value) override
    {
        log.push_back("automate " + std::to_string(index));
        lastValue = value;
    }
    void endParamEdit(int index) override { log.push_back("end " + std::to_string(index)); }
    bool requestResize(int, int) override { return false; }
    DAW getDAW() override { return DAW::unknown; }
    std::vector<std::string> log;
    // -1 lies outside [0, 1], so it can only remain if no automate call arrived.
    float lastValue = -1;
};

// The smallest client that hands a host command to its parameters.
class OneParamClient final : public probe::StubClient {
protected:
    // The test below relies on these numbers: range 0..20 with default 5, so an editor value of 30
    // clamps to 20 (normalized 1) and normalized 0.25 gives 5.
    OwnedList<Parameter> buildParameters() override
    {
        OwnedList<Parameter> params;
        params.pushBack(makeOwned<LinearFloatParameter>(0, "Depth", "%", 0.0f, 20.0f, 5.0f));
        return params;
    }
};

} // namespace

TEST(LinearFloatParameter, GainRange)
{
    // The span is 24, so default 0 normalizes to (0 + 12) / 24 = 0.5 and host value 0.75 gives -12
    // + 0.75 * 24 = 6.
    LinearFloatParameter gain(10, "Gain", "dB", -12, 12, 0);
    EXPECT_DOUBLE_EQ(gain.getNormalizedDefault(), 0.5);
    gain.setFromHost(0.75);
    EXPECT_EQ(gain.value(), 6.0);
    EXPECT_EQ(gain.valueAtomic(), 6.0);
    EXPECT_EQ(text(gain), "6.00");
    EXPECT_DOUBLE_EQ(gain.getForHost(), 0.75);

    // n starts at a value none of the successful parses produce, so each success must overwrite
    // it.
    double n = 0.5;
    EXPECT_TRUE(gain.normalizedValueFromString("-12", n));
    EXPECT_EQ(n, 0.0);
    // Leading spaces, a plus sign and trailing unit text are accepted; 6 normalizes to (6 + 12) /
    // 24 = 0.75.
    EXPECT_TRUE(gain.normalizedValueFromString("  +6.0dB", n));
    EXPECT_DOUBLE_EQ(n, 0.75);
    // 1000 is far above 12, so the result clamps to the top, 1.
    EXPECT_TRUE(gain.normalizedValueFromString("1e3", n));
    EXPECT_EQ(n, 1.0);
    // Hex float notation is read: 0x1p2 is 4, and (4 + 12) / 24 = 16/24.
    EXPECT_TRUE(gain.normalizedValueFromString("0x1p2", n)); // 4
    EXPECT_DOUBLE_EQ(n, 16.0 / 24);
    // "nan" counts as a successful parse, yet it lands at the bottom of the range.
    EXPECT_TRUE(gain.normalizedValueFromString("nan", n));
    EXPECT_EQ(n, 0.0);
    // Each rejected text (empty, unit only, doubled signs, blank, leading letter) also sets n to
    // NaN instead of leaving the previous result.
    for (const char* bad : {"", "dB", "+-1", "--1", " ", "x1"}) {
        EXPECT_FALSE(gain.normalizedValueFromString(bad, n)) << bad;
        EXPECT_TRUE(std::isnan(n)) << bad;
    }
    // The length limit falls between 63 and 64 characters: 64 or 70 digits are refused, while 63
    // zeros parse.
    EXPECT_FALSE(gain.normalizedValueFromString(std::string(70, '1'), n));
    EXPECT_TRUE(std::isnan(n));
    EXPECT_FALSE(gain.normalizedValueFromString(std::string(64, '1'), n));
    EXPECT_TRUE(gain.normalizedValueFromString(std::string(63, '0'), n));

    // 0.25 gives -12 + 6 = -6; 2.0 clamps to the top, 12; NaN maps to the bottom, -12.
    EXPECT_EQ(textOf(gain, 0.25), "-6.00");
    EXPECT_EQ(textOf(gain, 2.0), "12.00");
    EXPECT_EQ(textOf(gain, std::nan("")), "-12.00");
}

TEST(FloatParameter, SinglePrecisionDefaultsAndClamping)
{
    // The bounds and default are floats, so 0.18f is stored as the nearest float and compared
    // exactly as that double; normalized default is (0.18 - 0.02) / (5 - 0.02) = 0.16 / 4.98 ≈
    // 0.0321285.
    LinearFloatParameter rate(0, "Rate Left", "Hz", 0.02f, 5, 0.18f);
    EXPECT_EQ(rate.defaultValue(), 0.180000007152557373046875);
    EXPECT_NEAR(rate.getNormalizedDefault(), 0.0321285, 1e-6);

    // Host values outside [0, 1], and NaN, never leave the range.
    struct Case {
        double normalized, value;
    };
    // Below 0 and -inf clamp to the lower bound, above 1 and +inf to the upper, and NaN goes to
    // the lower; each expected bound goes through float first, matching the stored
    // single-precision value.
    for (Case c : {Case{-0.5, 0.02f}, {1.5, 5.0f}, {std::nan(""), 0.02f}, {INFINITY, 5.0f}, {-INFINITY, 0.02f}}) {
        rate.setFromHost(c.normalized);
        EXPECT_EQ(rate.value(), static_cast<double>(static_cast<float>(c.value))) << c.normalized;
    }
}

TEST(FloatParameter, TextIgnoresTheProcessLocale)
{
    // A null argument only queries the locale; the name is copied because the next setlocale call
    // may overwrite the returned string.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    // Only a locale whose decimal point is not '.' can show a dependence on it.
    bool switched = false;
    // The first installed locale whose decimal point is not '.' stays active for the checks below.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
        if (std::setlocale(LC_NUMERIC, name) && std::localeconv()->decimal_point[0] != '.') {
            switched = true;
            break;
        }
    // Formatting and parsing run under the comma locale, yet must still use '.'.
    LinearFloatParameter gain(0, "Gain", "dB", -12, 12, 0);
    gain.setFromHost(0.75);
    EXPECT_EQ(text(gain), "6.00");
    double n;
    EXPECT_TRUE(gain.normalizedValueFromString("6.0", n));
    EXPECT_DOUBLE_EQ(n, 0.75);
    // The locale is restored before the skip, because GTEST_SKIP returns from the test and would
    // otherwise leave it changed for later tests.
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (!switched)
        GTEST_SKIP() << "no locale with a decimal comma installed (LOCPATH may name a folder made by localedef)";
}

TEST(Parameter, TextBuffersAreBounded)
{
    LinearFloatParameter gain(0, "Gain", "dB", -12, 12, 0);
    gain.setFromHost(0.0);
    // Filling the buffer with 'x' shows exactly which bytes each call wrote.
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    // Size 0 writes nothing, size 1 only the terminator, and size 4 truncates "-12.00" to "-12"
    // plus terminator.
    gain.toStringN(buffer, 0);
    EXPECT_EQ(buffer[0], 'x');
    gain.toStringN(buffer, 1);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[1], 'x');
    gain.toStringN(buffer, 4);
    EXPECT_STREQ(buffer, "-12");

    BoolParameter mode(3, "LFO Mode", false);
    std::memset(buffer, 'x', sizeof buffer);
    mode.toStringN(buffer, 0);
    EXPECT_EQ(buffer[0], 'x');
    // Size 2 keeps one character of "no" and the terminator.
    mode.toStringN(buffer, 2);
    EXPECT_STREQ(buffer, "n");

    static constexpr std::string_view names[] = {"Sine", "Triangle"};
    EnumParameter shape(4, "Shape", names, 1);
    // The buffer still starts with "n" from the previous call, so an unchanged first byte proves
    // size 0 wrote nothing; size 5 cuts "Triangle" to "Tria".
    shape.toStringN(buffer, 0);
    EXPECT_EQ(buffer[0], 'n');
    shape.toStringN(buffer, 5);
    EXPECT_STREQ(buffer, "Tria");
}

TEST(Parameter, EditsFromTheEditorReachHostAndListeners)
{
    // Parameter edits reach the host through the command set on the client, so it is set before
    // any edit.
    Owned<Client> client = createClient<OneParamClient>();
    RecordingHost host;
    client->setHostCommand(&host);
    auto& depth = *static_cast<FloatParameter*>(client->param(0));
    RecordingListener listener;
    depth.addListener(&listener);

    // Each of the three calls yields one host call and one listener event, in the same order; 30
    // clamps to 20, which the host receives as normalized 1.
    depth.beginParamEdit();
    depth.setFromGUI(30); // above the 0..20 range
    depth.endParamEdit();
    EXPECT_EQ(depth.value(), 20.0);
    EXPECT_EQ(host.lastValue, 1.0f);
    EXPECT_EQ(host.log, (std::vector<std::string>{"begin 0", "automate 0", "end 0"}));
    EXPECT_EQ(listener.events, (std::vector<std::pair<char, int>>{{'b', 0}, {'c', 0}, {'e', 0}}));

    // 0.25 of the 0..20 span is 5, and the host receives the normalized 0.25.
    depth.setFromGUINormalized(0.25);
    EXPECT_EQ(depth.value(), 5.0);
    EXPECT_EQ(host.lastValue, 0.25f);

    // Host changes notify the listeners but send nothing back.
    host.log.clear();
    // The log is cleared just before, so an empty log shows the host-side change was not echoed
    // back as automation.
    client->setParameterFromHost(0, 0.5f);
    EXPECT_TRUE(host.log.empty());
    EXPECT_EQ(listener.events.back(), std::make_pair('c', 0));
    // The listener is declared after the client and so destroyed first; removing it here keeps the
    // parameter from holding its address.
    depth.removeListener(&listener);
}

TEST(BoolParameter, MappingAndText)
{
    // A bool parameter has no unit label, and a false default normalizes to 0.
    BoolParameter mode(3, "LFO Mode", false);
    EXPECT_EQ(mode.label(), "");
    EXPECT_EQ(mode.getNormalizedDefault(), 0.0);
    // Normalized 0.5 and above map to true, below it to false, and NaN to false.
    mode.setNormalized(0.5);
    EXPECT_TRUE(mode.value());
    EXPECT_EQ(text(mode), "yes");
    mode.setNormalized(std::nan(""));
    EXPECT_FALSE(mode.valueAtomic());
    EXPECT_EQ(textOf(mode, 0.49), "no");
    EXPECT_EQ(textOf(mode, 0.5), "yes");
    double n;
    // Only the exact words "yes" and "no" parse; case matters, and a failure sets n to NaN.
    EXPECT_TRUE(mode.normalizedValueFromString("yes", n));
    EXPECT_EQ(n, 1.0);
    EXPECT_TRUE(mode.normalizedValueFromString("no", n));
    EXPECT_EQ(n, 0.0);
    EXPECT_FALSE(mode.normalizedValueFromString("Yes", n));
    EXPECT_TRUE(std::isnan(n));
    mode.setFromGUI(true);
    EXPECT_EQ(mode.getNormalized(), 1.0);
    // nonAutomatable returns the parameter itself, so it can be chained, and afterwards
    // isAutomatable reports false.
    EXPECT_TRUE(mode.nonAutomatable() == &mode && !mode.isAutomatable());
}

TEST(IntegerParameter, RoundingAndParsing)
{
    // On 0..10, 0.25 gives 2.5, which rounds to 3, and 0.24 gives 2.4, which rounds to 2; values
    // beyond [0, 1] clamp, and NaN gives the minimum.
    IntegerParameter steps(2, "Steps", "", 0, 10, 4);
    struct Case {
        double normalized;
        int value;
    };
    for (Case c : {Case{0.25, 3}, {0.24, 2}, {0.0, 0}, {1.0, 10}, {1.7, 10}, {-3, 0}, {std::nan(""), 0}}) {
        steps.setNormalized(c.normalized);
        EXPECT_EQ(steps.value(), c.value) << c.normalized;
    }
    IntegerParameter signedSteps(2, "Signed", "", -10, 10, 0);
    // -10 + 0.125 * 20 = -7.5, which rounds away from zero to -8.
    signedSteps.setNormalized(0.125); // -7.5 rounds away from zero
    EXPECT_EQ(signedSteps.value(), -8);
    // The full int32 span is 2^32 - 1 wide; both ends must come out exactly, without overflow.
    IntegerParameter wide(2, "Wide", "", INT32_MIN, INT32_MAX, 0);
    wide.setNormalized(1.0);
    EXPECT_EQ(wide.value(), INT32_MAX);
    wide.setNormalized(0.0);
    EXPECT_EQ(wide.value(), INT32_MIN);
    // Hosts get one step per whole value after the first; the widest span is held to an int.
    EXPECT_EQ(steps.stepCount(), 10);
    EXPECT_EQ(signedSteps.stepCount(), 20);
    EXPECT_EQ(wide.stepCount(), INT32_MAX);

    double n;
    // " 5" gives 5 / 10 = 0.5; 12 and -3 are in int range, so they clamp to 1 and 0.
    EXPECT_TRUE(steps.normalizedValueFromString(" 5", n));
    EXPECT_DOUBLE_EQ(n, 0.5);
    EXPECT_TRUE(steps.normalizedValueFromString("12", n));
    EXPECT_EQ(n, 1.0);
    EXPECT_TRUE(steps.normalizedValueFromString("-3", n));
    EXPECT_EQ(n, 0.0);
    // Numbers outside int range are refused rather than clamped like 12 and -3 above.
    for (const char* bad : {"", "x", "99999999999", "-99999999999", "+-2"}) {
        EXPECT_FALSE(steps.normalizedValueFromString(bad, n)) << bad;
        EXPECT_TRUE(std::isnan(n));
    }
    EXPECT_EQ(textOf(steps, 0.25), "3");
    // -4 clamps to the minimum, so the text reads "0".
    steps.setFromGUI(-4);
    EXPECT_EQ(text(steps), "0");
    EXPECT_TRUE(steps.isDiscrete());
}

TEST(EnumParameter, NamesMapToValues)
{
    // With three names, index 1 normalizes to 1/2 = 0.5, and 0.9 lands on the last entry.
    static constexpr std::string_view names[] = {"Sine", "Square", "Saw"};
    EnumParameter shape(4, "Shape", names, 1);
    EXPECT_EQ(text(shape), "Square");
    EXPECT_DOUBLE_EQ(shape.getNormalizedDefault(), 0.5);
    EXPECT_EQ(textOf(shape, 0.9), "Saw");
    double n;
    EXPECT_TRUE(shape.normalizedValueFromString("Saw", n));
    EXPECT_EQ(n, 1.0);
    // Name lookup is exact: wrong case and prefixes fail.
    EXPECT_FALSE(shape.normalizedValueFromString("saw", n));
    EXPECT_FALSE(shape.normalizedValueFromString("Sa", n));
    shape.setFromHost(0.0);
    EXPECT_EQ(shape.valueAtomic(), 0);
}

TEST(FloatParameter, OtherMappings)
{
    // The log mapping puts the geometric mean sqrt(20 * 20000) ≈ 632.46 at 0.5; 1 is below the
    // minimum and clamps to 0, and 2.0 clamps to 20000.
    LogFloatParameter frequency(0, "Frequency", "Hz", 20, 20000, 1000);
    EXPECT_NEAR(frequency.fromNormalized(0.5), std::sqrt(20.0 * 20000.0), 1e-9);
    EXPECT_NEAR(frequency.toNormalized(632.4555320336759), 0.5, 1e-12);
    EXPECT_EQ(frequency.toNormalized(1), 0.0);
    EXPECT_NEAR(frequency.fromNormalized(2.0), 20000, 1e-9);

    // The label is always "dB", normalized 1 gives the 6 maximum, normalized 0 gives an infinite
    // value, and -20 survives a round trip.
    GainParameter gain(1, "Out", -60, 6, 0, 2);
    EXPECT_EQ(gain.label(), "dB");
    EXPECT_NEAR(gain.fromNormalized(1.0), 6, 1e-12);
    EXPECT_TRUE(std::isinf(gain.fromNormalized(0.0)));
    EXPECT_NEAR(gain.fromNormalized(gain.toNormalized(-20)), -20, 1e-9);

    // With exponent 2, 0.5 maps to 0.5² * 100 = 25 and back; NaN gives 0.
    PowFloatParameter time(2, "Time", "ms", 0, 100, 10, 2);
    EXPECT_DOUBLE_EQ(time.fromNormalized(0.5), 25);
    EXPECT_DOUBLE_EQ(time.toNormalized(25), 0.5);
    EXPECT_EQ(time.fromNormalized(std::nan("")), 0.0);
}

TEST(Parameter, RemovingAListenerMovesTheLastIntoItsPlace)
{
    // Removing a listener moves the last one into its slot: after adding 1, 2 and 3, removing 1
    // leaves [3, 2], removing an unknown listener changes nothing, and notification follows list
    // order.
    LinearFloatParameter mix(8, "Mix", "%", 0, 100, 50);
    std::vector<int> order;
    struct Tagged final : IParameterListener {
        Tagged(int id, std::vector<int>& calls) : tag(id), order(calls) { }
        void onParameterChanged(Parameter*) override { order.push_back(tag); }
        void onBeginParameterEdit(Parameter*) override { }
        void onEndParameterEdit(Parameter*) override { }
        int tag;
        std::vector<int>& order;
    };
    Tagged first(1, order), second(2, order), third(3, order), stranger(4, order);
    mix.addListener(&first);
    mix.addListener(&second);
    mix.addListener(&third);
    mix.removeListener(&first);
    mix.removeListener(&stranger);
    mix.notifyListeners();
    EXPECT_EQ(order, (std::vector<int>{3, 2}));
}
