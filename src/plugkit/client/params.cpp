/*
 * Implements the parameter types: each keeps its plain value in an atomic, maps it to and from the
 * host's normalized [0, 1], and formats or parses display text without the C library's locale. A
 * host change runs setFromHost, which stores through setNormalized and then notifies listeners. A
 * GUI change runs storeFromGUI, which stores and reads the normalized value under lock_, reports
 * it to the host command, then notifies listeners. Begin and end edits reach the host command
 * first, then the listeners. Listener calls run under lock_, host command calls outside it.
 */
#include "plugkit/client/params.h"

#include "plugkit/core/math.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace plugkit {

namespace {

// Shared by both parseNumber overloads: the length check comes before any scanning.
constexpr size_t kMaxParsedText = 64; // texts of 64 characters or more never parse
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Lowers to 1, then raises to 0, so a NaN becomes 0.
double clamp01(double x)
{
    x = x > 1.0 ? 1.0 : x;
    return x > 0.0 ? x : 0.0;
}

// Lowers to the maximum, then raises to the minimum, so a NaN becomes the minimum.
double clampRange(double x, double minimum, double maximum)
{
    x = x > maximum ? maximum : x;
    return x > minimum ? x : minimum;
}

// Bounded copy: nothing for size 0, else at most size - 1 characters and a terminator.
void writeText(char* buffer, size_t size, std::string_view text)
{
    if (size == 0)
        return;
    // For size 4, "yes" is copied whole and "hello" becomes "hel".
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
}

// "%2.2f" without the C library's locale: always at least "0.00", so the width never pads.
void writeFixed2(char* buffer, size_t size, double value)
{
    char text[400]; // room for the largest double in fixed notation
    auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
    // A failed conversion writes an empty string; 3 gives "3.00" and -0.5 gives "-0.50".
    writeText(buffer, size, ec == std::errc() ? std::string_view(text, static_cast<size_t>(end - text)) : "");
}

void writeInteger(char* buffer, size_t size, int value)
{
    // Holds int's longest text, "-2147483648", so the result is used without checking ec.
    char text[16];
    auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    writeText(buffer, size, std::string_view(text, static_cast<size_t>(end - text)));
}

bool isCSpace(char c)
{
    // The six characters isspace accepts in the "C" locale.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Leading white space and one optional sign, as the C library's scanning accepts them.
// Returns the remaining text; negative tells whether the sign was a minus.
std::string_view skipSpaceAndSign(std::string_view text, bool& negative)
{
    size_t i = 0;
    while (i < text.size() && isCSpace(text[i]))
        ++i;
    negative = false;
    // At most one sign is taken here; a second one is refused by the caller.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    return text.substr(i);
}

// A decimal or hexadecimal floating-point number at the start of text, like "%lf" (trailing
// characters are ignored). Out-of-range numbers and texts of kMaxParsedText or more characters
// are refused.
bool parseNumber(std::string_view text, double& value)
{
    if (text.size() >= kMaxParsedText)
        return false;
    bool negative;
    std::string_view rest = skipSpaceAndSign(text, negative);
    if (rest.empty() || rest[0] == '+' || rest[0] == '-')
        return false;
    const char* first = rest.data();
    const char* last = rest.data() + rest.size();
    double parsed = 0;
    std::from_chars_result result{first, std::errc::invalid_argument};
    // Hex is read only after the prefix: "0x1p3" reads as 8. A minus right after "0x" is kept from
    // the hex reader, so "0x-1" falls through to the decimal one and reads 0.
    if (rest.size() > 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X') && rest[2] != '-')
        result = std::from_chars(first + 2, last, parsed, std::chars_format::hex);
    if (result.ec != std::errc()) // not hexadecimal, or a bare "0x" that reads as 0
        result = std::from_chars(first, last, parsed, std::chars_format::general);
    // Out-of-range numbers fail here too, since from_chars reports result_out_of_range.
    if (result.ec != std::errc())
        return false;
    // The sign is applied after parsing, so "-0" gives -0.0.
    value = negative ? -parsed : parsed;
    return true;
}

// A decimal integer at the start of text, like "%d", but refusing values outside int and texts
// of kMaxParsedText or more characters.
bool parseNumber(std::string_view text, int& value)
{
    if (text.size() >= kMaxParsedText)
        return false;
    bool negative;
    std::string_view rest = skipSpaceAndSign(text, negative);
    // The first character after the sign must be a digit, so " +5" parses but "+ 5" and "+-5" do
    // not.
    if (rest.empty() || rest[0] < '0' || rest[0] > '9')
        return false;
    long long parsed = 0;
    // Read as long long so that values just outside int can be told apart from valid ones; numbers
    // past long long fail in from_chars.
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), parsed);
    if (ec != std::errc())
        return false;
    // "-2147483648" reads 2147483648 and negates to int's minimum, which passes the range check
    // below.
    if (negative)
        parsed = -parsed;
    if (parsed < std::numeric_limits<int>::min() || parsed > std::numeric_limits<int>::max())
        return false;
    value = static_cast<int>(parsed);
    return true;
}

// The normalized value of a number read from text; NaN and false when it does not parse.
template <class Value, class ToNormalized>
bool normalizedFromText(std::string_view text, double& normalized, ToNormalized toNormalized)
{
    Value value{};
    const bool parsed = parseNumber(text, value);
    normalized = parsed ? toNormalized(value) : kNaN;
    return parsed;
}

// Outside the audio thread the value is read and written under the parameter's lock.
template <class T>
T lockedLoad(UncheckedMutex& lock, const std::atomic<T>& value)
{
    ScopedLock hold(lock);
    return value.load(std::memory_order_relaxed);
}

template <class T>
void lockedStore(UncheckedMutex& lock, std::atomic<T>& slot, T value)
{
    ScopedLock hold(lock);
    slot.store(value, std::memory_order_release);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Parameter

Parameter::Parameter(int index, std::string_view name, std::string_view label)
    : index_(index),
      name_(name),
      label_(label),
      lock_(makeMutex())
{
}

Parameter::~Parameter() = default;

void Parameter::addListener(IParameterListener* listener)
{
    // No duplicate check: a listener added twice is called twice, and each removeListener takes
    // one entry.
    ScopedLock hold(lock_);
    listeners_.pushBack(listener);
}

void Parameter::removeListener(IParameterListener* listener)
{
    ScopedLock hold(lock_);
    const int32_t at = listeners_.indexOf(listener);
    // Moves the last listener into the gap, so the order listeners are called in can change.
    if (at >= 0)
        listeners_.removeAndReplaceByLastElement(static_cast<size_t>(at));
}

Parameter* Parameter::nonAutomatable()
{
    // Returns this so the call can follow a construction in one expression.
    isAutomatable_ = false;
    return this;
}

void Parameter::setFromHost(double normalized)
{
    // No host command call here: a change from the host is not reported back to it.
    setNormalized(normalized);
    notifyListeners();
}

void Parameter::beginParamEdit()
{
    // The host hears first, outside lock_; without a host command, listeners are still told.
    if (hostCommand_)
        hostCommand_->beginParamEdit(index_);
    ScopedLock hold(lock_);
    // Listeners run while lock_ is held.
    for (IParameterListener* listener : listeners_.slice())
        listener->onBeginParameterEdit(this);
}

void Parameter::endParamEdit()
{
    if (hostCommand_)
        hostCommand_->endParamEdit(index_);
    ScopedLock hold(lock_);
    for (IParameterListener* listener : listeners_.slice())
        listener->onEndParameterEdit(this);
}

void Parameter::notifyListeners()
{
    ScopedLock hold(lock_);
    for (IParameterListener* listener : listeners_.slice())
        listener->onParameterChanged(this);
}

template <class T>
void Parameter::storeFromGUI(std::atomic<T>& slot, T value)
{
    double normalized;
    {
        // The stored value and the normalized value reported for it are taken under one hold, so a
        // concurrent setNormalized cannot come between them.
        ScopedLock hold(lock_);
        slot.store(value, std::memory_order_release);
        normalized = getNormalized();
    }
    // The host is called after lock_ is released, and only then the listeners.
    if (hostCommand_)
        hostCommand_->paramAutomate(index_, static_cast<float>(normalized));
    notifyListeners();
}

// ---------------------------------------------------------------------------------------------
// BoolParameter

BoolParameter::BoolParameter(int index, std::string_view name, bool defaultValue)
    : Parameter(index, name, ""),
      value_(defaultValue),
      default_(defaultValue)
{
}

bool BoolParameter::value()
{
    return lockedLoad(lock_, value_);
}

void BoolParameter::setFromGUI(bool value)
{
    storeFromGUI(value_, value);
}

double BoolParameter::getNormalized()
{
    return value() ? 1.0 : 0.0;
}

void BoolParameter::stringFromNormalizedValue(double normalized, char* buffer, size_t size)
{
    // NaN clamps to 0 and shows "no"; 0.5 shows "yes" and 0.49 shows "no".
    writeText(buffer, size, clamp01(normalized) >= 0.5 ? "yes" : "no");
}

bool BoolParameter::normalizedValueFromString(std::string_view text, double& normalized)
{
    normalized = kNaN;
    // Exact and case-sensitive: "Yes" fails and leaves normalized NaN.
    if (text == "yes")
        normalized = 1.0;
    else if (text == "no")
        normalized = 0.0;
    else
        return false;
    return true;
}

void BoolParameter::setNormalized(double normalized)
{
    // The same 0.5 threshold as the display text, so what is shown matches what is stored.
    lockedStore(lock_, value_, clamp01(normalized) >= 0.5);
}

void BoolParameter::toStringN(char* buffer, size_t size)
{
    writeText(buffer, size, value() ? "yes" : "no");
}

// ---------------------------------------------------------------------------------------------
// IntegerParameter

IntegerParameter::IntegerParameter(
    int index, std::string_view name, std::string_view label, int minimum, int maximum, int defaultValue)
    : Parameter(index, name, label),
      value_(defaultValue),
      min_(minimum),
      max_(maximum),
      default_(defaultValue)
{
}

int IntegerParameter::value()
{
    return lockedLoad(lock_, value_);
}

int IntegerParameter::fromNormalized(double normalized) const
{
    // Clamped in double before the conversion, so no value can overflow the int.
    const double minimum = min_;
    const double maximum = max_;
    // Example: range -10 to 10 and normalized 0.26 give -4.8, which rounds to -5.
    double x = (maximum - minimum) * clamp01(normalized) + minimum;
    x = clampRange(x, minimum, maximum);
    // Rounds half away from zero: 2.5 gives 3 and -2.5 gives -3.
    x = x >= 0 ? x + 0.5 : x - 0.5;
    return static_cast<int>(clampRange(std::trunc(x), minimum, maximum));
}

double IntegerParameter::toNormalized(int value) const
{
    // With minimum equal to maximum the division gives NaN or an infinity, which clamp01 turns
    // into 0 or 1.
    return clamp01((static_cast<double>(value) - min_) / (static_cast<double>(max_) - min_));
}

int IntegerParameter::stepCount()
{
    // Wide enough for the span of any two 32-bit limits.
    const int64_t span = int64_t(max_) - min_;
    // A maximum below the minimum gives 0; the full int range, a span of 4294967295, is capped at
    // INT32_MAX.
    return static_cast<int>(std::clamp<int64_t>(span, 0, INT32_MAX));
}

void IntegerParameter::setFromGUI(int value)
{
    // Clamped before storing, so only a value inside the range is stored.
    value = value < min_ ? min_ : value;
    storeFromGUI(value_, value > max_ ? max_ : value);
}

void IntegerParameter::stringFromNormalizedValue(double normalized, char* buffer, size_t size)
{
    writeInteger(buffer, size, fromNormalized(normalized));
}

bool IntegerParameter::normalizedValueFromString(std::string_view text, double& normalized)
{
    // A number outside the range still parses: with range 0 to 10, "15" gives 1.
    return normalizedFromText<int>(text, normalized, [this](int value) { return toNormalized(value); });
}

void IntegerParameter::setNormalized(double normalized)
{
    lockedStore(lock_, value_, fromNormalized(normalized));
}

void IntegerParameter::toStringN(char* buffer, size_t size)
{
    writeInteger(buffer, size, value());
}

// ---------------------------------------------------------------------------------------------
// EnumParameter

EnumParameter::EnumParameter(
    int index, std::string_view name, std::span<const std::string_view> valueNames, int defaultValue)
    : IntegerParameter(index, name, "", 0, static_cast<int>(valueNames.size()) - 1, defaultValue),
      names_(valueNames)
{
}

void EnumParameter::stringFromNormalizedValue(double normalized, char* buffer, size_t size)
{
    // The index is checked against the names, so a value outside them shows as an empty string.
    const int value = fromNormalized(normalized);
    writeText(buffer, size,
        value >= 0 && static_cast<size_t>(value) < names_.size() ? names_[static_cast<size_t>(value)] : "");
}

bool EnumParameter::normalizedValueFromString(std::string_view text, double& normalized)
{
    normalized = kNaN;
    // The first exact, case-sensitive match wins; an unknown name leaves normalized NaN.
    for (size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] == text) {
            normalized = toNormalized(static_cast<int>(i));
            return true;
        }
    }
    return false;
}

void EnumParameter::toStringN(char* buffer, size_t size)
{
    const int current = value();
    writeText(buffer, size,
        current >= 0 && static_cast<size_t>(current) < names_.size() ? names_[static_cast<size_t>(current)] : "");
}

// ---------------------------------------------------------------------------------------------
// FloatParameter

FloatParameter::FloatParameter(
    int index, std::string_view name, std::string_view label, double minimum, double maximum, double defaultValue)
    : Parameter(index, name, label),
      value_(defaultValue),
      min_(minimum),
      max_(maximum),
      default_(defaultValue)
{
}

double FloatParameter::value()
{
    return lockedLoad(lock_, value_);
}

void FloatParameter::setFromGUI(double value)
{
    // Every GUI value is held to [min_, max_] before storing, including one from
    // setFromGUINormalized.
    storeFromGUI(value_, clampRange(value, min_, max_));
}

void FloatParameter::setFromGUINormalized(double normalized)
{
    setFromGUI(fromNormalized(normalized));
}

void FloatParameter::stringFromNormalizedValue(double normalized, char* buffer, size_t size)
{
    // Shows the mapped plain value with two decimals, not the normalized one.
    writeFixed2(buffer, size, fromNormalized(normalized));
}

bool FloatParameter::normalizedValueFromString(std::string_view text, double& normalized)
{
    return normalizedFromText<double>(text, normalized, [this](double value) { return toNormalized(value); });
}

void FloatParameter::setNormalized(double normalized)
{
    lockedStore(lock_, value_, fromNormalized(normalized));
}

void FloatParameter::toStringN(char* buffer, size_t size)
{
    writeFixed2(buffer, size, value());
}

// ---------------------------------------------------------------------------------------------
// Mappings

LinearFloatParameter::LinearFloatParameter(
    int index, std::string_view name, std::string_view label, float minimum, float maximum, float defaultValue)
    : FloatParameter(index, name, label, minimum, maximum, defaultValue)
{
}

double LinearFloatParameter::toNormalized(double value)
{
    return clamp01((value - min_) / (max_ - min_));
}

double LinearFloatParameter::fromNormalized(double normalized)
{
    // Linear mapping: range 0 to 10 and normalized 0.3 give 3.
    return clampRange((max_ - min_) * clamp01(normalized) + min_, min_, max_);
}

LogFloatParameter::LogFloatParameter(
    int index, std::string_view name, std::string_view label, float minimum, float maximum, float defaultValue)
    : FloatParameter(index, name, label, minimum, maximum, defaultValue)
{
}

double LogFloatParameter::toNormalized(double value)
{
    // Computed in long double, then clamped to [0, 1].
    const long double ratio = std::log(static_cast<long double>(value) / min_);
    const long double range = std::log(static_cast<long double>(max_) / min_);
    return clamp01(static_cast<double>(ratio / range));
}

double LogFloatParameter::fromNormalized(double normalized)
{
    // Equal steps of normalized value are equal ratios: range 20 to 20000 and normalized 0.5 give
    // about 632, the geometric middle.
    return std::exp(std::log(max_ / min_) * clamp01(normalized)) * min_;
}

GainParameter::GainParameter(
    int index, std::string_view name, float minimumDecibels, float maximumDecibels, float defaultDecibels, float shape)
    : FloatParameter(index, name, "dB", minimumDecibels, maximumDecibels, defaultDecibels),
      shape_(shape)
{
}

double GainParameter::toNormalized(double value)
{
    const double ratio = convertDecibelToLinearGain(value) / convertDecibelToLinearGain(max_);
    // The normalized value is the shape-th root of the gain's linear ratio to the maximum's: with
    // shape 2, normalized 0.5 stands for a quarter of the maximum's linear gain.
    return clamp01(std::pow(ratio, 1.0 / shape_));
}

double GainParameter::fromNormalized(double normalized)
{
    // Maps back by the same rule: the maximum's linear gain times normalized to the power shape,
    // then converted to decibels.
    return convertLinearGainToDecibel(convertDecibelToLinearGain(max_) * std::pow(clamp01(normalized), shape_));
}

PowFloatParameter::PowFloatParameter(int index, std::string_view name, std::string_view label, float minimum,
    float maximum, float defaultValue, float shape)
    : FloatParameter(index, name, label, minimum, maximum, defaultValue),
      shape_(shape)
{
}

double PowFloatParameter::toNormalized(double value)
{
    // Range 0 to 100 with shape 2: value 25 gives 0.25 before the root and 0.5 after, and
    // fromNormalized maps 0.5 back to 25.
    return std::pow(clamp01((value - min_) / (max_ - min_)), 1.0 / shape_);
}

double PowFloatParameter::fromNormalized(double normalized)
{
    // Clamped to [min_, max_] after the curve.
    return clampRange((max_ - min_) * std::pow(clamp01(normalized), shape_) + min_, min_, max_);
}

} // namespace plugkit
