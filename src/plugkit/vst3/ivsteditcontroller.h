/*
 * Declares the binary interfaces between a host and a plug-in's edit controller. The controller
 * answers parameter queries and state calls, the host's IComponentHandler receives the
 * controller's edits, and IEditController2 adds knob mode, help and the about box. The structs'
 * static_asserts pin the byte layout both sides read. Each method's place in its class fixes its
 * vtable slot, so members must not be reordered or inserted.
 */
#pragma once
// The edit controller side of a plug-in: its parameter list and the host's component handler.
#include "plugkit/vst3/ibstream.h"
#include "plugkit/vst3/ipluginbase.h"

namespace plugkit::vst3 {

// Named only as createView's return type; a pointer needs no definition.
class IPlugView;

struct ParameterInfo {
    // Single bits or-ed together into flags: an automatable bypass parameter has 0x10001.
    enum : int32_t {
        kCanAutomate = 1,
        kIsList = 8,
        kIsProgramChange = 0x8000,
        kIsBypass = 0x10000,
    };
    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    int32_t stepCount;
    ParamValue defaultNormalizedValue;
    UnitID unitId;
    int32_t flags;
};
// String128 takes 256 bytes here (title at 4, shortTitle at 260). The 8-byte default value starts
// at 776, the next multiple of 8 after stepCount at 772.
static_assert(sizeof(ParameterInfo) == 792);
static_assert(offsetof(ParameterInfo, title) == 4 && offsetof(ParameterInfo, shortTitle) == 260 &&
    offsetof(ParameterInfo, units) == 516 && offsetof(ParameterInfo, stepCount) == 772 &&
    offsetof(ParameterInfo, defaultNormalizedValue) == 776 && offsetof(ParameterInfo, unitId) == 784 &&
    offsetof(ParameterInfo, flags) == 788);

// Host side: receives the user's edits.
class IComponentHandler : public FUnknown {
public:
    static constexpr Uid iid = INLINE_UID(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
    // A bit for restartComponent's flags.
    enum : int32_t { kLatencyChanged = 8 };
    // A parameter's performEdit calls belong between beginEdit and endEdit of the same id.
    virtual tresult beginEdit(ParamID id) = 0; // slot 3
    virtual tresult performEdit(ParamID id, ParamValue normalized) = 0; // slot 4
    virtual tresult endEdit(ParamID id) = 0; // slot 5
    virtual tresult restartComponent(int32_t flags) = 0; // slot 6

protected:
    // Protected and non-virtual, so nobody deletes through the interface; the object's lifetime
    // goes through release.
    ~IComponentHandler() = default;
};

class IEditController : public IPluginBase {
public:
    static constexpr Uid iid = INLINE_UID(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
    // Slot 5 because FUnknown holds slots 0 to 2 and IPluginBase holds 3 and 4.
    virtual tresult setComponentState(IBStream* state) = 0; // slot 5
    virtual tresult setState(IBStream* state) = 0; // slot 6
    virtual tresult getState(IBStream* state) = 0; // slot 7
    virtual int32_t getParameterCount() = 0; // slot 8
    virtual tresult getParameterInfo(int32_t index, ParameterInfo& info) = 0; // slot 9
    virtual tresult getParamStringByValue(ParamID id, ParamValue normalized, String128 text) = 0; // slot 10
    virtual tresult getParamValueByString(ParamID id, TChar* text, ParamValue& normalized) = 0; // slot 11
    virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue normalized) = 0; // slot 12
    virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plain) = 0; // slot 13
    virtual ParamValue getParamNormalized(ParamID id) = 0; // slot 14
    virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0; // slot 15
    virtual tresult setComponentHandler(IComponentHandler* handler) = 0; // slot 16
    virtual IPlugView* createView(const char* name) = 0; // slot 17

protected:
    ~IEditController() = default;
};

class IEditController2 : public FUnknown {
public:
    static constexpr Uid iid = INLINE_UID(0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038);
    enum : KnobMode { kCircularMode = 0, kRelativCircularMode = 1, kLinearMode = 2 };
    virtual tresult setKnobMode(KnobMode mode) = 0; // slot 3
    virtual tresult openHelp(TBool onlyCheck) = 0; // slot 4
    virtual tresult openAboutBox(TBool onlyCheck) = 0; // slot 5

protected:
    ~IEditController2() = default;
};

} // namespace plugkit::vst3
