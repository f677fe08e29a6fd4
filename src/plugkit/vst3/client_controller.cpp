// The VST3Client's controller side: IEditController, IEditController2, IUnitInfo and the host
// command that carries the editor's edits to the component handler.
#include "plugkit/vst3/client.h"

#include <algorithm>
#include <cstring>

#include "plugkit/client/host_values.h"
#include "plugkit/client/params.h"
#include "plugkit/client/preset.h"

// ---------------------------------------------------------------------------------------------
// IEditController, IEditController2: "Bypass" (998) and "Preset" (999) first, then the client's
// parameters, whose IDs are their indices.

namespace plugkit::vst3 {

namespace {
// Fills a 128-unit String128 field from a narrow string; every fixed label in this file goes
// through here.
void setText(String128 field, const char* text)
{
    str8ToStr16(field, text, 128);
}
} // namespace

// Component and controller are one object over the same fields, so there is no separate controller
// copy to bring up to date from a stream; the host is told this is not implemented.
tresult VST3Client::setComponentState(IBStream*)
{
    return kNotImplemented;
}

tresult VST3Client::setStateController(IBStream*)
{
    return kNotImplemented;
}

tresult VST3Client::getStateController(IBStream*)
{
    return kNotImplemented;
}

int32_t VST3Client::getParameterCount()
{
    // The two own parameters come before the client's. For example, a client with 5 parameters
    // reports 7, at host indices 0 to 6.
    return int32_t(client->numParams()) + kNumOwnParams;
}

tresult VST3Client::getParameterInfo(int32_t index, ParameterInfo& info)
{
    // The range is checked against the combined count, so host index 2 + k maps to client
    // parameter k below.
    if (index < 0 || index >= getParameterCount())
        return kResultFalse;
    // Zeroed first so that fields not set below, such as the default value and units of the own
    // parameters, read as zero or empty.
    std::memset(&info, 0, sizeof info);
    info.unitId = 0;
    if (index == 0) {
        info.id = kBypassId;
        setText(info.title, "Bypass");
        setText(info.shortTitle, "Byp");
        // A step count of 1 makes Bypass a two-state list: 0 is off and 1 is on, matching the 0.5
        // threshold used when it is set.
        info.stepCount = 1;
        info.flags = ParameterInfo::kCanAutomate | ParameterInfo::kIsList | ParameterInfo::kIsBypass;
    } else if (index == 1) {
        info.id = kPresetId;
        setText(info.title, "Preset");
        setText(info.shortTitle, "Pre");
        // Uses the same presetStepCount that getParamNormalized and plainParamToNormalized divide
        // by, so the host's steps line up with preset indices.
        info.stepCount = presetStepCount;
        info.flags = ParameterInfo::kIsProgramChange;
    } else {
        // Client parameters get their own index as ID, not the host index: host index 2 is ID 0.
        // This is why the other methods compare IDs with numParams() directly.
        const int k = index - kNumOwnParams;
        Parameter* p = client->param(k);
        info.id = ParamID(k);
        const std::string_view name = p->name(), label = p->label();
        // The length is passed explicitly because a string_view need not end in a terminator.
        str8ToStr16(info.title, name.data(), name.size(), 128);
        str8ToStr16(info.shortTitle, name.data(), name.size(), 128);
        str8ToStr16(info.units, label.data(), label.size(), 128);
        info.defaultNormalizedValue = p->getNormalizedDefault();
        info.stepCount = p->stepCount();
        info.flags = p->isAutomatable() ? ParameterInfo::kCanAutomate : 0;
    }
    return kResultOk;
}

tresult VST3Client::getParamStringByValue(ParamID id, ParamValue normalized, String128 text)
{
    // A null output buffer fails rather than being written.
    if (!text)
        return kResultFalse;
    // Clamped once here, so the preset index mapping and the 0.5 bypass threshold only see values
    // from 0 to 1.
    normalized = clampNormalized(normalized);
    if (id == kPresetId) {
        PresetBank* bank = client->presetBank();
        // An empty bank still gets a display string instead of a name lookup for an index that
        // cannot exist.
        if (bank->numPresets() == 0) {
            setText(text, "None");
        } else {
            bank->withPresetName(presetIndexFromNormalized(normalized),
                [text](std::string_view name) { str8ToStr16(text, name.data(), name.size(), 128); });
        }
        return kResultOk;
    }
    if (id == kBypassId) {
        setText(text, normalized < 0.5 ? "No" : "Yes");
        return kResultOk;
    }
    // Preset and bypass are handled above, so any other ID at or above numParams() is unknown.
    if (id >= ParamID(client->numParams()))
        return kResultFalse;
    // The formatter writes into a local buffer whose last byte is then forced to zero, so setText
    // sees a terminated string even if all 128 bytes were filled.
    char buffer[128];
    client->param(int(id))->stringFromNormalizedValue(normalized, buffer, sizeof buffer);
    buffer[sizeof buffer - 1] = 0;
    setText(text, buffer);
    return kResultOk;
}

tresult VST3Client::getParamValueByString(ParamID id, TChar* text, ParamValue& normalized)
{
    // Text is parsed only for IDs below numParams(), and a null string fails.
    if (!text || id >= ParamID(client->numParams()))
        return kResultFalse;
    // Each unit's low byte, at most 128 units, up to the terminator.
    char narrow[129];
    size_t n = 0;
    // Stops at the terminator or after 128 units, which leaves narrow[128] free for the final
    // zero; a 200-unit string is cut to its first 128.
    for (; n < 128 && text[n]; ++n)
        narrow[n] = char(text[n] & 0xFF);
    narrow[n] = 0;
    double value = 0;
    // The caller's output is written only on success, so normalized is untouched when parsing
    // fails.
    if (!client->param(int(id))->normalizedValueFromString(std::string_view(narrow, n), value))
        return kResultFalse;
    normalized = value;
    return kResultOk;
}

ParamValue VST3Client::normalizedParamToPlain(ParamID id, ParamValue normalized)
{
    normalized = clampNormalized(normalized);
    if (id == kPresetId)
        return presetIndexFromNormalized(normalized);
    if (id == kBypassId)
        return std::min(int(2 * normalized), 1);
    // Client parameters use the normalized value as their plain value; unknown IDs give 0.
    return id < ParamID(client->numParams()) ? normalized : 0.0;
}

ParamValue VST3Client::plainParamToNormalized(ParamID id, ParamValue plain)
{
    if (id == kPresetId)
        return presetStepCount == 0 ? 0.0 : plain / presetStepCount;
    if (id == kBypassId)
        return plain;
    return id < ParamID(client->numParams()) ? plain : 0.0;
}

ParamValue VST3Client::getParamNormalized(ParamID id)
{
    if (id == kPresetId)
        return presetStepCount == 0 ? 0.0 : double(client->presetBank()->currentPresetIndex()) / presetStepCount;
    if (id == kBypassId)
        return bypassed.load() ? 1.0 : 0.0;
    return id < ParamID(client->numParams()) ? client->param(int(id))->getForHost() : 0.0;
}

tresult VST3Client::setParamNormalized(ParamID id, ParamValue value)
{
    // Clamped before any branch, so a host value of 1.2 turns Bypass on and reaches a client
    // parameter as 1.0.
    value = clampNormalized(value);
    if (id == kPresetId) {
        loadPresetFromNormalized(value);
        return kResultOk;
    }
    if (id == kBypassId) {
        // Uses the same 0.5 threshold as the display text and applyParameterChanges.
        bypassed.store(value >= 0.5);
        return kResultOk;
    }
    if (id >= ParamID(client->numParams()))
        return kResultFalse;
    client->param(int(id))->setFromHost(value);
    return kResultOk;
}

tresult VST3Client::setComponentHandler(IComponentHandler* newHandler)
{
    // The new handler's reference is taken before the swap, so getHandler can hand it out as soon
    // as it is stored.
    if (newHandler)
        newHandler->addRef();
    IComponentHandler* old;
    {
        ScopedLock lock(handlerLock);
        // The swap is done under handlerLock, so a concurrent getHandler sees either the old
        // handler or the new one.
        old = handler;
        handler = newHandler;
    }
    // Outside the lock: the host's release may call back into us.
    if (old)
        old->release();
    return kResultOk;
}

HostRef<IComponentHandler> VST3Client::getHandler() const
{
    // The addRef is done under the lock; done after it, setComponentHandler could release the last
    // reference in between.
    ScopedLock lock(handlerLock);
    if (handler)
        handler->addRef();
    return HostRef<IComponentHandler>(handler);
}

IPlugView* VST3Client::createView(const char* name)
{
    // Only the name "editor" is served, and a null name is tested before strcmp reads it.
    if (!client->hasGUI() || name == nullptr || std::strcmp(name, "editor") != 0)
        return nullptr;
    return mallocNew<PlugkitView>(*this);
}

tresult VST3Client::setKnobMode(KnobMode mode)
{
    // Only linear knob mode is accepted; the other modes report kResultFalse.
    return mode == kLinearMode ? kResultOk : kResultFalse;
}

tresult VST3Client::openHelp(TBool)
{
    return kResultFalse;
}

tresult VST3Client::openAboutBox(TBool)
{
    return kResultFalse;
}

// ---------------------------------------------------------------------------------------------
// IUnitInfo: one root unit with the factory presets as its one program list.

int32_t VST3Client::getUnitCount()
{
    // There is one root unit, ID 0, which every parameter's unitId and getUnitByBus point to.
    return 1;
}

tresult VST3Client::getUnitInfo(int32_t index, UnitInfo& info)
{
    if (index != 0)
        return kResultFalse;
    info.id = 0;
    // A parent of -1 marks this as the root unit.
    info.parentUnitId = -1;
    setText(info.name, "Root Unit");
    info.programListId = kPresetListId;
    return kResultOk;
}

int32_t VST3Client::getProgramListCount()
{
    return 1;
}

tresult VST3Client::getProgramListInfo(int32_t, ProgramListInfo& info)
{
    // The index is not checked: any index describes the single factory list.
    info.id = kPresetListId;
    setText(info.name, "Factory Presets");
    // programCount is read from the bank on each call.
    info.programCount = client->presetBank()->numPresets();
    return kResultOk;
}

tresult VST3Client::getProgramName(ProgramListID listId, int32_t programIndex, String128 name)
{
    PresetBank* bank = client->presetBank();
    // The list ID, the index and the name buffer are all checked before withPresetName runs.
    if (listId != kPresetListId || !name || !bank->isValidPresetIndex(programIndex))
        return kResultFalse;
    bank->withPresetName(
        programIndex, [name](std::string_view text) { str8ToStr16(name, text.data(), text.size(), 128); });
    return kResultOk;
}

tresult VST3Client::getProgramInfo(ProgramListID, int32_t, const char*, String128)
{
    return kNotImplemented;
}

tresult VST3Client::hasProgramPitchNames(ProgramListID, int32_t)
{
    return kResultFalse;
}

tresult VST3Client::getProgramPitchName(ProgramListID, int32_t, int16_t, String128)
{
    return kResultFalse;
}

UnitID VST3Client::getSelectedUnit()
{
    return 0;
}

tresult VST3Client::selectUnit(UnitID unitId)
{
    // Only the root unit can be selected.
    return unitId == 0 ? kResultOk : kResultFalse;
}

tresult VST3Client::getUnitByBus(MediaType, BusDirection, int32_t, int32_t, UnitID& unitId)
{
    // Every bus and channel belongs to the root unit.
    unitId = 0;
    return kResultOk;
}

tresult VST3Client::setUnitProgramData(int32_t, int32_t, IBStream*)
{
    return kNotImplemented;
}

// ---------------------------------------------------------------------------------------------
// VST3HostCommand: no floating-point scope; each report holds its own reference to the handler
// and calls it without a lock of ours held. The handler's results are not used.

void VST3HostCommand::beginParamEdit(int paramIndex)
{
    // With no handler set, the report is dropped.
    if (HostRef<IComponentHandler> h = owner.getHandler())
        h->beginEdit(ParamID(paramIndex));
}

void VST3HostCommand::paramAutomate(int paramIndex, float normalizedValue)
{
    // paramIndex is the client's index, which is also its VST3 ID, so it passes through unchanged;
    // the float is widened to a double.
    if (HostRef<IComponentHandler> h = owner.getHandler())
        h->performEdit(ParamID(paramIndex), double(normalizedValue));
}

void VST3HostCommand::endParamEdit(int paramIndex)
{
    if (HostRef<IComponentHandler> h = owner.getHandler())
        h->endEdit(ParamID(paramIndex));
}

bool VST3HostCommand::requestResize(int, int)
{
    // Every resize request is refused.
    return false;
}

DAW VST3HostCommand::getDAW()
{
    // Reports the DAW held by the owning VST3Client.
    return owner.getDAW();
}

} // namespace plugkit::vst3
