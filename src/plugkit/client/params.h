#pragma once
// Parameters: one automatable control each, stored in its own units, seen by hosts and presets
// as a normalized value in [0, 1].
//
// Threads: every write and every locked read takes the parameter's recursive lock; the audio
// thread reads only valueAtomic() (one relaxed atomic load, no lock). Listeners and the host
// command (the format adapter's, handed down by the client) are called on the writer's thread.
// Listener lists are guarded by the same lock, also while they are notified, so a listener
// removed on another thread is never called afterwards.
//
// Text is formatted and parsed in the "C" locale whatever the host's locale.
#include "plugkit/client/host_command.h"
#include "plugkit/core/sync.h"
#include "plugkit/core/vec.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace plugkit {

class Parameter;

// Implemented by editor widgets, which add themselves on creation and remove themselves on
// destruction. May be called on any thread, the audio thread included: only record what
// changed and mark areas dirty.
class IParameterListener {
public:
    virtual void onParameterChanged(Parameter* sender) = 0;
    virtual void onBeginParameterEdit(Parameter* sender) = 0;
    virtual void onEndParameterEdit(Parameter* sender) = 0;

protected:
    ~IParameterListener() = default;
};

class Parameter {
public:
    virtual ~Parameter();
    Parameter(const Parameter&) = delete;
    Parameter& operator=(const Parameter&) = delete;

    // [construction only] Where edits from the editor go: the client hands every parameter the
    // adapter's host command (Client::setHostCommand). Null until then; edits then reach only
    // the listeners.
    void setHostCommand(IHostCommand* command) { hostCommand_ = command; }
    IHostCommand* hostCommand() const { return hostCommand_; }

    void addListener(IParameterListener* listener);
    // Moves the last listener into the removed one's place; absent listeners are ignored.
    void removeListener(IParameterListener* listener);
    std::string_view name() const { return name_; }
    // What hosts with a narrow display show instead of the name; empty when the plug-in chose
    // none, and each format adapter then makes one from the name to fit its field.
    std::string_view shortName() const { return shortName_; }
    // [construction only] shortName must outlive the parameter (constant data).
    void setShortName(std::string_view shortName) { shortName_ = shortName; }
    std::string_view label() const { return label_; }
    int index() const { return index_; }
    bool isAutomatable() const { return isAutomatable_; }
    Parameter* nonAutomatable();

    // [any thread] A change from the host, a preset or a state chunk: setNormalized, then the
    // listeners. Nothing goes back to the host. n is clamped to [0, 1] (NaN gives 0).
    void setFromHost(double normalized);
    double getForHost() { return getNormalized(); }
    void toDisplayN(char* buffer, size_t size) { toStringN(buffer, size); }
    // [event thread] Bracket a user gesture: host command first, then the listeners.
    void beginParamEdit();
    void endParamEdit();

    virtual double getNormalized() = 0;
    virtual double getNormalizedDefault() = 0;
    // Text for a normalized value, without changing the parameter. Writes nothing when size is
    // 0, else at most size - 1 characters and a terminator.
    virtual void stringFromNormalizedValue(double normalized, char* buffer, size_t size) = 0;
    // Parses text in the parameter's format; false (and n = NaN) when it does not parse.
    virtual bool normalizedValueFromString(std::string_view text, double& normalized) = 0;
    virtual bool isDiscrete() = 0;
    // The steps a host offers between the ends of the range: 0 for a continuous control, 1 for a
    // switch, so that hosts show a toggle and automate it in steps rather than as a ramp.
    virtual int stepCount() { return 0; }
    // n is clamped to [0, 1] (NaN gives 0) before it is mapped.
    virtual void setNormalized(double normalized) = 0;
    // The current value as text; same buffer rules as stringFromNormalizedValue.
    virtual void toStringN(char* buffer, size_t size) = 0;
    void notifyListeners();

protected:
    Parameter(int index, std::string_view name, std::string_view label);

    // An edit made in the editor: stores the value under the lock, then sends its normalized
    // value to the host and tells the listeners (both after the lock is released).
    template <class T>
    void storeFromGUI(std::atomic<T>& slot, T value);

    IHostCommand* hostCommand_ = nullptr;
    int index_;
    std::string_view name_;
    std::string_view shortName_;
    std::string_view label_;
    bool isAutomatable_ = true;
    Vec<IParameterListener*> listeners_;
    UncheckedMutex lock_;
};

class BoolParameter : public Parameter {
public:
    BoolParameter(int index, std::string_view name, bool defaultValue);

    bool value();
    // [any thread] [no alloc, no lock] One atomic load: what the audio path reads.
    bool valueAtomic() const { return value_.load(std::memory_order_relaxed); }
    bool defaultValue() const { return default_; }
    // [event thread] Stores the value, tells the host, notifies the listeners.
    void setFromGUI(bool value);

    double getNormalized() override;
    double getNormalizedDefault() override { return default_ ? 1.0 : 0.0; }
    void stringFromNormalizedValue(double normalized, char* buffer, size_t size) override;
    bool normalizedValueFromString(std::string_view text, double& normalized) override;
    bool isDiscrete() override { return true; }
    int stepCount() override { return 1; }
    void setNormalized(double normalized) override;
    void toStringN(char* buffer, size_t size) override;

private:
    std::atomic<bool> value_;
    bool default_;
};

class IntegerParameter : public Parameter {
public:
    IntegerParameter(
        int index, std::string_view name, std::string_view label, int minimum, int maximum, int defaultValue);

    int value();
    // [any thread] [no alloc, no lock] One atomic load: what the audio path reads.
    int valueAtomic() const { return value_.load(std::memory_order_relaxed); }
    int defaultValue() const { return default_; }
    int minValue() const { return min_; }
    int maxValue() const { return max_; }
    // [event thread] Clamps, stores, tells the host, notifies the listeners.
    void setFromGUI(int value);

    double getNormalized() override { return toNormalized(value()); }
    double getNormalizedDefault() override { return toNormalized(default_); }
    void stringFromNormalizedValue(double normalized, char* buffer, size_t size) override;
    bool normalizedValueFromString(std::string_view text, double& normalized) override;
    bool isDiscrete() override { return true; }
    // One step between neighbouring whole values: maximum - minimum (for an enumeration, one
    // fewer than its names); 0 when the limits leave no step.
    int stepCount() override;
    void setNormalized(double normalized) override;
    void toStringN(char* buffer, size_t size) override;

    // Rounded half away from zero, inside [minimum, maximum].
    int fromNormalized(double normalized) const;
    double toNormalized(int value) const;

protected:
    std::atomic<int32_t> value_;
    int32_t min_;
    int32_t max_;
    int32_t default_;
};

class EnumParameter : public IntegerParameter {
public:
    // valueNames must outlive the parameter (constant data); value i is named valueNames[i].
    EnumParameter(int index, std::string_view name, std::span<const std::string_view> valueNames, int defaultValue);

    void stringFromNormalizedValue(double normalized, char* buffer, size_t size) override;
    // Exact, case-sensitive match of a value name.
    bool normalizedValueFromString(std::string_view text, double& normalized) override;
    void toStringN(char* buffer, size_t size) override;

private:
    std::span<const std::string_view> names_;
};

class FloatParameter : public Parameter {
public:
    double value();
    // [any thread] [no alloc, no lock] One atomic load: what the audio path reads.
    double valueAtomic() const { return value_.load(std::memory_order_relaxed); }
    double defaultValue() const { return default_; }
    double minValue() const { return min_; }
    double maxValue() const { return max_; }
    // [event thread] Clamps to [minimum, maximum], stores, tells the host, notifies the listeners.
    void setFromGUI(double value);
    void setFromGUINormalized(double normalized);

    double getNormalized() override { return toNormalized(value()); }
    double getNormalizedDefault() override { return toNormalized(default_); }
    // "%2.2f" of the value.
    void stringFromNormalizedValue(double normalized, char* buffer, size_t size) override;
    // A decimal number (like "%lf"), less than 64 characters.
    bool normalizedValueFromString(std::string_view text, double& normalized) override;
    bool isDiscrete() override { return false; }
    void setNormalized(double normalized) override;
    void toStringN(char* buffer, size_t size) override;

    virtual double toNormalized(double value) = 0;
    // n is clamped to [0, 1] first.
    virtual double fromNormalized(double normalized) = 0;

protected:
    FloatParameter(
        int index, std::string_view name, std::string_view label, double minimum, double maximum, double defaultValue);

    static_assert(std::atomic<double>::is_always_lock_free, "the audio thread reads values without a lock");
    std::atomic<double> value_;
    double min_;
    double max_;
    double default_;
};

class LinearFloatParameter : public FloatParameter {
public:
    // The limits are single-precision constants widened to double.
    LinearFloatParameter(
        int index, std::string_view name, std::string_view label, float minimum, float maximum, float defaultValue);
    double toNormalized(double value) override;
    double fromNormalized(double normalized) override;
};

class LogFloatParameter : public FloatParameter {
public:
    // 0 < minimum < maximum.
    LogFloatParameter(
        int index, std::string_view name, std::string_view label, float minimum, float maximum, float defaultValue);
    double toNormalized(double value) override;
    double fromNormalized(double normalized) override;
};

// Limits in dB; the mapping works on linear gain and ignores the minimum. n = 0 gives -inf dB.
class GainParameter : public FloatParameter {
public:
    GainParameter(int index, std::string_view name, float minimumDecibels, float maximumDecibels, float defaultDecibels,
        float shape);
    double toNormalized(double value) override;
    double fromNormalized(double normalized) override;

private:
    double shape_;
};

class PowFloatParameter : public FloatParameter {
public:
    PowFloatParameter(int index, std::string_view name, std::string_view label, float minimum, float maximum,
        float defaultValue, float shape);
    double toNormalized(double value) override;
    double fromNormalized(double normalized) override;

private:
    double shape_;
};

} // namespace plugkit
