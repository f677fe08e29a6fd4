#pragma once
// The VST2 host ABI as this adapter uses it: the effect record, the callbacks, the records passed
// through the dispatcher and the host callback, and the opcode numbers. Plain records with natural
// alignment; every size and offset is pinned below each record (x86-64 Linux).
#include <cstddef>
#include <cstdint>

namespace plugkit::vst2 {

struct AEffect;

using HostCallback = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
using DispatcherProc = intptr_t (*)(
    AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
using ProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs, int32_t frames);
using ProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs, int32_t frames);
using SetParameterProc = void (*)(AEffect* effect, int32_t index, float value);
using GetParameterProc = float (*)(AEffect* effect, int32_t index);

constexpr int32_t kEffectMagic = 0x56737450; // "VstP"

enum EffectFlags : int32_t {
    kFlagHasEditor = 1 << 0,
    kFlagCanReplacing = 1 << 4,
    kFlagProgramChunks = 1 << 5,
    kFlagIsSynth = 1 << 8,
    kFlagCanDoubleReplacing = 1 << 12,
};

// The padding is spelled out so that value-initialising the record zeroes it: hosts see every byte.
struct AEffect {
    int32_t magic;
    int32_t padding1;
    DispatcherProc dispatcher;
    ProcessProc process; // accumulating
    SetParameterProc setParameter;
    GetParameterProc getParameter;
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    int32_t flags;
    int32_t padding2;
    intptr_t reserved1;
    intptr_t reserved2;
    int32_t initialDelay;
    int32_t realQualities;
    int32_t offQualities;
    float ioRatio;
    void* object;
    void* user;
    int32_t uniqueID;
    int32_t version;
    ProcessProc processReplacing;
    ProcessDoubleProc processDoubleReplacing;
    char future[56];
};
static_assert(sizeof(AEffect) == 192);
static_assert(offsetof(AEffect, padding1) == 4 && offsetof(AEffect, padding2) == 60);
static_assert(offsetof(AEffect, dispatcher) == 8 && offsetof(AEffect, process) == 16);
static_assert(offsetof(AEffect, setParameter) == 24 && offsetof(AEffect, getParameter) == 32);
static_assert(offsetof(AEffect, numPrograms) == 40 && offsetof(AEffect, numParams) == 44);
static_assert(offsetof(AEffect, numInputs) == 48 && offsetof(AEffect, numOutputs) == 52);
static_assert(offsetof(AEffect, flags) == 56 && offsetof(AEffect, reserved1) == 64);
static_assert(offsetof(AEffect, reserved2) == 72 && offsetof(AEffect, initialDelay) == 80);
static_assert(offsetof(AEffect, realQualities) == 84 && offsetof(AEffect, offQualities) == 88);
static_assert(offsetof(AEffect, ioRatio) == 92 && offsetof(AEffect, object) == 96);
static_assert(offsetof(AEffect, user) == 104 && offsetof(AEffect, uniqueID) == 112);
static_assert(offsetof(AEffect, version) == 116 && offsetof(AEffect, processReplacing) == 120);
static_assert(offsetof(AEffect, processDoubleReplacing) == 128 && offsetof(AEffect, future) == 136);

// Answer to host opcode 7 (get time), a pointer owned by the host.
struct VstTimeInfo {
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    int32_t smpteOffset;
    int32_t smpteFrameRate;
    int32_t samplesToNextClock;
    int32_t flags;
};
static_assert(sizeof(VstTimeInfo) == 88);
static_assert(offsetof(VstTimeInfo, tempo) == 32 && offsetof(VstTimeInfo, timeSigNumerator) == 64);
static_assert(offsetof(VstTimeInfo, samplesToNextClock) == 80 && offsetof(VstTimeInfo, flags) == 84);

enum TimeInfoFlags : int32_t {
    kTimeTransportPlaying = 0x2,
    kTimeTempoValid = 0x400,
};

// Pointer of dispatcher opcode 25: a count, then that many event pointers.
struct VstEvent {
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    char data[16];
};
static_assert(sizeof(VstEvent) == 32);

struct VstEvents {
    int32_t numEvents;
    intptr_t reserved;
    VstEvent* events[2]; // numEvents entries in truth
};
static_assert(offsetof(VstEvents, reserved) == 8 && offsetof(VstEvents, events) == 16);

constexpr int32_t kMidiEventType = 1;

struct VstMidiEvent {
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    int32_t noteLength;
    int32_t noteOffset;
    char midiData[4];
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};
static_assert(sizeof(VstMidiEvent) == 32 && offsetof(VstMidiEvent, midiData) == 24);

// Pointer of dispatcher opcodes 33 and 34.
struct VstPinProperties {
    char label[64];
    int32_t flags;
    int32_t arrangementType;
    char shortLabel[8];
    char future[48];
};
static_assert(sizeof(VstPinProperties) == 128 && offsetof(VstPinProperties, flags) == 64);
static_assert(offsetof(VstPinProperties, shortLabel) == 72);

enum PinFlags : int32_t {
    kPinIsActive = 1,
    kPinIsStereo = 2,
};

// Pointer of dispatcher opcode 56. Some hosts pass a record that ends after shortLabel, so
// nothing from displayIndex on is ever written.
struct VstParameterProperties {
    float stepFloat;
    float smallStepFloat;
    float largeStepFloat;
    char label[64];
    int32_t flags;
    int32_t minInteger;
    int32_t maxInteger;
    int32_t stepInteger;
    int32_t largeStepInteger;
    char shortLabel[8];
    int16_t displayIndex;
    int16_t category;
    int16_t numParametersInCategory;
    int16_t reserved;
    char categoryLabel[24];
    char future[16];
};
static_assert(sizeof(VstParameterProperties) == 152 && offsetof(VstParameterProperties, label) == 12);
static_assert(offsetof(VstParameterProperties, flags) == 76 && offsetof(VstParameterProperties, minInteger) == 80);
static_assert(offsetof(VstParameterProperties, largeStepInteger) == 92);
static_assert(
    offsetof(VstParameterProperties, shortLabel) == 96 && offsetof(VstParameterProperties, displayIndex) == 104);
static_assert(
    offsetof(VstParameterProperties, categoryLabel) == 112 && offsetof(VstParameterProperties, future) == 136);

// The part of the record every host provides.
constexpr size_t kParameterPropertiesWritable = offsetof(VstParameterProperties, displayIndex);

enum ParameterPropertiesFlags : int32_t {
    kParameterIsSwitch = 1,
};

// Value and pointer of dispatcher opcode 42; only the header is read.
struct VstSpeakerArrangementHeader {
    int32_t type;
    int32_t numChannels;
};
static_assert(sizeof(VstSpeakerArrangementHeader) == 8 && offsetof(VstSpeakerArrangementHeader, numChannels) == 4);

// Editor rectangle handed out by dispatcher opcode 13.
struct ERect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};
static_assert(sizeof(ERect) == 8 && offsetof(ERect, right) == 6);

// Opcodes the plug-in's dispatcher understands.
enum EffectOpcode : int32_t {
    kEffectOpen = 0,
    kEffectClose = 1,
    kEffectSetProgram = 2,
    kEffectGetProgram = 3,
    kEffectSetProgramName = 4,
    kEffectGetProgramName = 5,
    kEffectGetParamLabel = 6,
    kEffectGetParamDisplay = 7,
    kEffectGetParamName = 8,
    kEffectSetSampleRate = 10,
    kEffectSetBlockSize = 11,
    kEffectMainsChanged = 12,
    kEffectEditGetRect = 13,
    kEffectEditOpen = 14,
    kEffectEditClose = 15,
    kEffectEditIdle = 19,
    kEffectIdentify = 22,
    kEffectGetChunk = 23,
    kEffectSetChunk = 24,
    kEffectProcessEvents = 25,
    kEffectCanBeAutomated = 26,
    kEffectStringToParameter = 27,
    kEffectGetNumProgramCategories = 28,
    kEffectGetProgramNameIndexed = 29,
    kEffectGetInputProperties = 33,
    kEffectGetOutputProperties = 34,
    kEffectGetPlugCategory = 35,
    kEffectSetSpeakerArrangement = 42,
    kEffectSetBypass = 44,
    kEffectGetEffectName = 45,
    kEffectGetVendorString = 47,
    kEffectGetProductString = 48,
    kEffectCanDo = 51,
    kEffectGetParameterProperties = 56,
    kEffectGetVstVersion = 58,
};

// Field sizes the standard gives the host's text buffers.
constexpr size_t kProgramNameLimit = 24;
constexpr size_t kParamLabelLimit = 8;
constexpr size_t kParamDisplayLimit = 8;
constexpr size_t kParamNameLimit = 32;
constexpr size_t kEffectNameLimit = 32;
constexpr size_t kVendorStringLimit = 64;
constexpr size_t kProductStringLimit = 64;
// Texts the host hands us without a fixed field (can-do, string-to-parameter) are read this far.
constexpr size_t kHostTextLimit = 256;

// Opcodes the plug-in sends to the host callback.
enum HostOpcode : int32_t {
    kHostAutomate = 0,
    kHostWantMidi = 6,
    kHostGetTime = 7,
    kHostSizeWindow = 15,
    kHostGetProductString = 33,
    kHostBeginEdit = 43,
    kHostEndEdit = 44,
};

} // namespace plugkit::vst2
