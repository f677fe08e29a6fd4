// The VSTClient's dispatcher: a switch over the host's opcodes, each handed to one small
// handler, and the two parameter callbacks. The effect record's callback (vst_client.cpp) lets
// only the opcodes we answer reach it; the events opcode and the settings that reset the audio
// side hand their work to the audio thread's messages (vst_client_audio.cpp).
#include "plugkit/vst2/vst_client.h"

#include "plugkit/client/host_values.h"
#include "plugkit/client/params.h"
#include "plugkit/client/preset.h"
#include "plugkit/core/text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace plugkit::vst2 {

namespace {
constexpr int32_t kIdentifyAnswer = 0x4E764566; // "NvEf"
constexpr int32_t kVstVersion = 2400;
constexpr int32_t kPlugCategoryEffect = 1;
constexpr int32_t kPlugCategorySynth = 2;

// The short label's field holds 7 characters and a terminator.
constexpr size_t kShortLabelLength = sizeof VstParameterProperties::shortLabel - 1;

// The parameter's short name, or else its name, cut to the field. Blanks a cut leaves at the
// end ("Offset Right" cut is "Offset ") are dropped, so the label holds only what a host shows.
std::string_view shortLabelOf(const Parameter& param)
{
    std::string_view text = param.shortName().empty() ? param.name() : param.shortName();
    text = text.substr(0, kShortLabelLength);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Dispatcher

intptr_t VSTClient::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
    case kEffectSetProgram:
        return setProgram(value);
    case kEffectGetProgram:
        return getProgram();
    case kEffectSetProgramName:
        return setProgramName(text);
    case kEffectGetProgramName:
        return getProgramName(text);
    case kEffectGetParamLabel:
    case kEffectGetParamDisplay:
    case kEffectGetParamName:
        return getParamText(opcode, index, text);
    case kEffectSetSampleRate:
        return setSampleRate(opt);
    case kEffectSetBlockSize:
        return setBlockSize(value);
    case kEffectMainsChanged:
        return mainsChanged(value);
    case kEffectEditGetRect:
        return editGetRect(ptr);
    case kEffectEditOpen:
        return editOpen(ptr);
    case kEffectEditClose:
        return editClose();
    case kEffectEditIdle:
        return editIdle();
    case kEffectIdentify:
        return kIdentifyAnswer;
    case kEffectProcessEvents:
        return processEvents(static_cast<const VstEvents*>(ptr));
    case kEffectCanBeAutomated:
        return canBeAutomated(index);
    case kEffectStringToParameter:
        return stringToParameter(index, text);
    case kEffectGetNumProgramCategories:
        return 1;
    case kEffectGetProgramNameIndexed:
        return getProgramNameIndexed(index, text);
    case kEffectGetInputProperties:
        return getPinProperties(true, index, static_cast<VstPinProperties*>(ptr));
    case kEffectGetOutputProperties:
        return getPinProperties(false, index, static_cast<VstPinProperties*>(ptr));
    case kEffectGetPlugCategory:
        return getPlugCategory();
    case kEffectSetSpeakerArrangement:
        return setSpeakerArrangement(value, ptr);
    case kEffectGetEffectName:
        return getEffectName(text);
    case kEffectGetVendorString:
        return getVendorString(text);
    case kEffectGetProductString:
        return getProductString(text);
    case kEffectCanDo:
        return canDo(text);
    case kEffectGetParameterProperties:
        return getParameterProperties(index, static_cast<VstParameterProperties*>(ptr));
    case kEffectGetVstVersion:
        return kVstVersion;
    default:
        return 0; // close, chunks, bypass and everything we do not support
    }
}

intptr_t VSTClient::setProgram(intptr_t value)
{
    PresetBank* bank = client_->presetBank();
    if (value >= 0 && value <= INT32_MAX && bank->isValidPresetIndex(int(value)))
        bank->loadPresetFromHost(int(value));
    return 0;
}

intptr_t VSTClient::getProgram()
{
    return client_->presetBank()->currentPresetIndex();
}

intptr_t VSTClient::setProgramName(const char* text)
{
    if (text != nullptr)
        client_->presetBank()->renameCurrentPreset(boundedText(text, kProgramNameLimit));
    return 0;
}

intptr_t VSTClient::getProgramName(char* text)
{
    if (text == nullptr)
        return 0;
    const PresetBank* bank = client_->presetBank();
    bank->withPresetName(
        bank->currentPresetIndex(), [text](std::string_view name) { stringNCopy(text, kProgramNameLimit, name); });
    return 0;
}

intptr_t VSTClient::getParamText(int32_t opcode, int32_t index, char* text)
{
    if (text == nullptr)
        return 0;
    if (!client_->isValidParamIndex(index)) {
        text[0] = 0;
        return 0;
    }
    Parameter* param = client_->param(index);
    switch (opcode) {
    case kEffectGetParamLabel:
        stringNCopy(text, kParamLabelLimit, param->label());
        break;
    case kEffectGetParamName:
        stringNCopy(text, kParamNameLimit, param->name());
        break;
    default:
        param->toDisplayN(text, kParamDisplayLimit);
        text[kParamDisplayLimit - 1] = 0;
        break;
    }
    return 0;
}

intptr_t VSTClient::setSampleRate(float rate)
{
    if (!isAcceptableSampleRate(rate))
        return 0;
    hostSampleRate_ = rate;
    sendResetMessage();
    return 0;
}

intptr_t VSTClient::setBlockSize(intptr_t value)
{
    if (value <= 0)
        return 1;
    hostMaxFrames_ = int32_t(std::min<intptr_t>(value, kMaxBlockSize));
    sendResetMessage();
    return 0;
}

intptr_t VSTClient::mainsChanged(intptr_t value)
{
    if (value == 0)
        sendResetMessage();
    else
        effect_.initialDelay = client_->latencySamples(hostSampleRate_);
    return 0;
}

bool VSTClient::measureEditor()
{
    int width = 0, height = 0;
    if (!client_->getGUISize(&width, &height))
        return false;
    const ERect rect{0, 0, int16_t(std::clamp(height, 0, INT16_MAX)), int16_t(std::clamp(width, 0, INT16_MAX))};
    // Rewritten only when it changes: a host may be reading the rectangle we handed out.
    if (std::memcmp(&rect, &editRect_, sizeof rect) != 0)
        editRect_ = rect;
    editorSize_.store(width, height);
    return true;
}

intptr_t VSTClient::editGetRect(void* ptr)
{
    if (ptr == nullptr || !client_->hasGUI())
        return 0;
    // Once measured, answered without the lock: this may be a host calling back from inside an
    // edit notification on the editor's thread while another thread holds the lock to close
    // that editor (which waits for the editor's thread).
    int width = 0, height = 0;
    if (!editorSize_.load(width, height)) {
        ScopedLock lock(editorMutex_);
        if (!measureEditor())
            return 0;
    }
    *static_cast<ERect**>(ptr) = &editRect_;
    return 1;
}

intptr_t VSTClient::editOpen(void* parent)
{
    if (!client_->hasGUI())
        return 0;
    ScopedLock lock(editorMutex_);
    // Measured before any window exists, so that the window's threads never wait for this lock.
    measureEditor();
    // Opened twice without a close: the first window closes as a close would close it.
    closeEditor();
    // This is the host's editor thread: the edits will wait for it once it idles the editor.
    editorSession_ = hostCalls_.editorOpened();
    // An editor that could not be made or opened is no success to report.
    if (client_->openGUI(parent, nullptr, GraphicsBackend::automatic) != nullptr)
        return 1;
    hostCalls_.editorClosed(editorSession_.exchange(EditorSession::none));
    return 0;
}

intptr_t VSTClient::editClose()
{
    if (!client_->hasGUI())
        return 0;
    ScopedLock lock(editorMutex_);
    closeEditor();
    return 1;
}

// The host idles the editor on its editor thread, every few tens of milliseconds: from the
// first idle on, the editor's edits wait for the next one. A host that never idles gets them as
// they are made, from the editor's own thread, as it always has.
intptr_t VSTClient::editIdle()
{
    hostCalls_.enableQueueing(editorSession_);
    hostCalls_.sendQueued();
    return 0;
}

void VSTClient::closeEditor()
{
    // Taken first: the end of a drag that the close sends may make the host open the editor
    // again, and that open's session is not this close's to end.
    const EditorSession session = editorSession_.exchange(EditorSession::none);
    // The close joins the editor's thread and ends a drag under way on this thread: that end,
    // after what waits, goes out before the close returns.
    client_->closeGUI();
    hostCalls_.editorClosed(session);
}

intptr_t VSTClient::canBeAutomated(int32_t index)
{
    return client_->isValidParamIndex(index) && client_->param(index)->isAutomatable() ? 1 : 0;
}

intptr_t VSTClient::stringToParameter(int32_t index, const char* text)
{
    if (text == nullptr || !client_->isValidParamIndex(index))
        return 0;
    setParameter(index, float(parseDouble(boundedText(text, kHostTextLimit))));
    return 1;
}

intptr_t VSTClient::getProgramNameIndexed(int32_t index, char* text)
{
    PresetBank* bank = client_->presetBank();
    if (text == nullptr || !bank->isValidPresetIndex(index))
        return 0;
    bank->withPresetName(index, [text](std::string_view name) { stringNCopy(text, kProgramNameLimit, name); });
    return text[0] != 0 ? 1 : 0;
}

intptr_t VSTClient::getPinProperties(bool input, int32_t index, VstPinProperties* pin)
{
    int32_t count = input ? maxInputs_ : maxOutputs_;
    if (pin == nullptr || index < 0 || index >= count)
        return 0;
    char label[32];
    std::snprintf(label, sizeof label, input ? "Input %d" : "Output %d", int(index));
    stringNCopy(pin->label, sizeof pin->label, label);
    pin->flags = index % 2 == 0 ? kPinIsActive | kPinIsStereo : kPinIsActive;
    return 1;
}

intptr_t VSTClient::getPlugCategory()
{
    return client_->isSynth() ? kPlugCategorySynth : kPlugCategoryEffect;
}

intptr_t VSTClient::setSpeakerArrangement(intptr_t inputs, void* outputs)
{
    const auto* in = reinterpret_cast<const VstSpeakerArrangementHeader*>(inputs);
    const auto* out = static_cast<const VstSpeakerArrangementHeader*>(outputs);
    if (in == nullptr || out == nullptr || in->numChannels < 0 || out->numChannels < 0)
        return 1;
    hostInputs_ = in->numChannels;
    hostOutputs_ = out->numChannels;
    ChannelConfig used = chooseChannelConfig(hostInputs_, hostOutputs_, client_->legalIOs());
    usedInputs_ = used.inputs;
    usedOutputs_ = used.outputs;
    sendResetMessage();
    return 0;
}

intptr_t VSTClient::getEffectName(char* text)
{
    if (text == nullptr)
        return 0;
    stringNCopy(text, kEffectNameLimit, client_->pluginName());
    return 1;
}

intptr_t VSTClient::getVendorString(char* text)
{
    if (text == nullptr)
        return 0;
    stringNCopy(text, kVendorStringLimit, client_->vendorName());
    return 1;
}

intptr_t VSTClient::getProductString(char* text)
{
    if (text == nullptr)
        return 0;
    client_->getPluginFullName(text, int(kProductStringLimit));
    return 1;
}

intptr_t VSTClient::canDo(const char* text)
{
    if (text == nullptr)
        return 0;
    std::string_view what = boundedText(text, kHostTextLimit);
    if (what == "receiveVstTimeInfo")
        return 1;
    if (client_->receivesMIDI() &&
        (what == "receiveVstEvents" || what == "receiveVstMidiEvent" || what == "receiveVstMidiEvents"))
        return 1;
    return 0;
}

intptr_t VSTClient::getParameterProperties(int32_t index, VstParameterProperties* properties)
{
    if (properties == nullptr || !client_->isValidParamIndex(index))
        return 0;
    Parameter* param = client_->param(index);
    // Only the part every host's record has, cleared first: the host's bytes may be garbage,
    // and with every flag but the switch clear the host keeps its own 0..1 range and steps.
    std::memset(properties, 0, kParameterPropertiesWritable);
    // Hosts that read this record take the label as the parameter's name.
    stringNCopy(properties->label, sizeof properties->label, param->name());
    // Hosts with a narrow strip show this one instead.
    stringNCopy(properties->shortLabel, sizeof properties->shortLabel, shortLabelOf(*param));
    // One step between the ends is two states: a switch, which hosts show as a toggle and
    // never ramp.
    if (param->stepCount() == 1)
        properties->flags = kParameterIsSwitch;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Parameter callbacks

void VSTClient::setParameter(int32_t index, float value)
{
    if (!client_->isValidParamIndex(index))
        return;
    client_->setParameterFromHost(index, clampNormalized(value));
}

float VSTClient::getParameter(int32_t index)
{
    return client_->isValidParamIndex(index) ? float(client_->param(index)->getForHost()) : 0.0f;
}

} // namespace plugkit::vst2
