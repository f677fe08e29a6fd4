/*
 * Declares the audio-processing interface and the records the host hands it: ProcessSetup through
 * setupProcessing(), and for each block a ProcessData carrying the sample count, the input and
 * output bus buffers, the parameter-change queues, the event lists and the timing record.
 * setBusArrangements() and getBusArrangement() exchange one speaker mask per bus. The host reads
 * and writes every record as raw memory, so static_asserts pin each size and field offset.
 */
#pragma once
// The audio processor and what the host hands it per block: buffers, parameter queues, events
// and the timing record.
#include "plugkit/vst3/ftypes.h"

namespace plugkit::vst3 {

// Values for symbolicSampleSize in ProcessSetup and ProcessData; AudioBusBuffers here exposes only
// the 32-bit pointer form.
enum : int32_t { kSample32 = 0, kSample64 = 1 };

struct ProcessSetup {
    int32_t processMode;
    int32_t symbolicSampleSize;
    int32_t maxSamplesPerBlock;
    // Three int32 fields end at byte 12; the double is aligned to 8, so four bytes of padding put
    // sampleRate at 16 and the record at 24.
    double sampleRate;
};
static_assert(sizeof(ProcessSetup) == 24 && offsetof(ProcessSetup, maxSamplesPerBlock) == 8 &&
    offsetof(ProcessSetup, sampleRate) == 16);

struct AudioBusBuffers {
    int32_t numChannels;
    // Four bytes of padding follow numChannels so this 64-bit mask lands on offset 8.
    uint64_t silenceFlags;
    float** channelBuffers32; // the 64-bit form shares this field; we only accept 32-bit samples
};
static_assert(sizeof(AudioBusBuffers) == 24 && offsetof(AudioBusBuffers, silenceFlags) == 8 &&
    offsetof(AudioBusBuffers, channelBuffers32) == 16);

struct ProcessContext {
    enum : uint32_t {
        kPlaying = 0x2,
        kCycleActive = 0x4,
        kRecording = 0x8,
        kSystemTimeValid = 0x100,
        kProjectTimeMusicValid = 0x200,
        kTempoValid = 0x400,
        kBarPositionValid = 0x800,
        kCycleValid = 0x1000,
        kTimeSigValid = 0x2000,
    };
    struct FrameRate {
        uint32_t framesPerSecond;
        uint32_t flags;
    };
    // Bits of the enum above; the k...Valid bits say which of the fields below hold values for
    // this block.
    uint32_t state;
    // Padding after the 32-bit state aligns this double to offset 8.
    double sampleRate;
    int64_t projectTimeSamples;
    int64_t systemTime;
    int64_t continousTimeSamples;
    double projectTimeMusic;
    double barPositionMusic;
    double cycleStartMusic;
    double cycleEndMusic;
    double tempo;
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    // Four raw bytes at 88, followed by a 32-bit field at 92, so no padding is needed between
    // them.
    uint8_t chord[4];
    int32_t smpteOffsetSubframes;
    FrameRate frameRate;
    // Ends at byte 108; the record's 8-byte alignment pads it to 112, as the static_assert below
    // checks.
    int32_t samplesToNextClock;
};
static_assert(sizeof(ProcessContext) == 112);
static_assert(offsetof(ProcessContext, sampleRate) == 8 && offsetof(ProcessContext, projectTimeSamples) == 16 &&
    offsetof(ProcessContext, systemTime) == 24 && offsetof(ProcessContext, continousTimeSamples) == 32 &&
    offsetof(ProcessContext, projectTimeMusic) == 40 && offsetof(ProcessContext, barPositionMusic) == 48 &&
    offsetof(ProcessContext, cycleStartMusic) == 56 && offsetof(ProcessContext, cycleEndMusic) == 64 &&
    offsetof(ProcessContext, tempo) == 72 && offsetof(ProcessContext, timeSigNumerator) == 80 &&
    offsetof(ProcessContext, timeSigDenominator) == 84 && offsetof(ProcessContext, chord) == 88 &&
    offsetof(ProcessContext, smpteOffsetSubframes) == 92 && offsetof(ProcessContext, frameRate) == 96 &&
    offsetof(ProcessContext, samplesToNextClock) == 104);

struct NoteOnEvent {
    int16_t channel;
    int16_t pitch;
    float tuning;
    float velocity;
    int32_t length;
    int32_t noteId;
};
static_assert(sizeof(NoteOnEvent) == 20 && offsetof(NoteOnEvent, pitch) == 2 && offsetof(NoteOnEvent, tuning) == 4 &&
    offsetof(NoteOnEvent, velocity) == 8 && offsetof(NoteOnEvent, length) == 12 && offsetof(NoteOnEvent, noteId) == 16);

struct NoteOffEvent {
    int16_t channel;
    int16_t pitch;
    float velocity;
    int32_t noteId;
    float tuning;
};
static_assert(sizeof(NoteOffEvent) == 16 && offsetof(NoteOffEvent, velocity) == 4 &&
    offsetof(NoteOffEvent, noteId) == 8 && offsetof(NoteOffEvent, tuning) == 12);

struct PolyPressureEvent {
    int16_t channel;
    int16_t pitch;
    float pressure;
    int32_t noteId;
};
static_assert(sizeof(PolyPressureEvent) == 12 && offsetof(PolyPressureEvent, pressure) == 4 &&
    offsetof(PolyPressureEvent, noteId) == 8);

struct LegacyMIDICCOutEvent {
    enum : uint8_t { kPitchBend = 129 };
    uint8_t controlNumber;
    int8_t channel;
    int8_t value;
    int8_t value2;
};
static_assert(sizeof(LegacyMIDICCOutEvent) == 4);

struct Event {
    // type selects the union member below: kNoteOnEvent reads noteOn, kNoteOffEvent noteOff,
    // kPolyPressureEvent polyPressure and kLegacyMIDICCOutEvent midiCCOut; other kinds are
    // reachable only as raw.
    enum : uint16_t { kNoteOnEvent = 0, kNoteOffEvent = 1, kPolyPressureEvent = 3, kLegacyMIDICCOutEvent = 65535 };
    int32_t busIndex;
    int32_t sampleOffset;
    double ppqPosition;
    uint16_t flags;
    uint16_t type;
    // The fields before the union end at byte 20; alignas(8) moves the body to 24, and the 24-byte
    // raw member sets its size, giving the 48-byte Event.
    union alignas(8) {
        NoteOnEvent noteOn;
        NoteOffEvent noteOff;
        PolyPressureEvent polyPressure;
        LegacyMIDICCOutEvent midiCCOut;
        uint8_t raw[24]; // the largest body of the format's other event kinds
    };
};
static_assert(sizeof(Event) == 48 && offsetof(Event, sampleOffset) == 4 && offsetof(Event, ppqPosition) == 8 &&
    offsetof(Event, flags) == 16 && offsetof(Event, type) == 18 && offsetof(Event, noteOn) == 24);

// Host side: one parameter's automation points for the block.
class IParamValueQueue : public FUnknown {
public:
    static constexpr Uid iid = INLINE_UID(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
    virtual ParamID getParameterId() = 0; // slot 3
    virtual int32_t getPointCount() = 0; // slot 4
    // Both outputs are references, so the host writes the point's sample offset and value straight
    // into the caller's variables.
    virtual tresult getPoint(int32_t index, int32_t& sampleOffset, ParamValue& value) = 0; // slot 5

protected:
    ~IParamValueQueue() = default;
};

class IParameterChanges : public FUnknown {
public:
    static constexpr Uid iid = INLINE_UID(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
    virtual int32_t getParameterCount() = 0; // slot 3
    // Indexed from 0 up to the count above; each queue holds one parameter's points for the block.
    virtual IParamValueQueue* getParameterData(int32_t index) = 0; // slot 4

protected:
    ~IParameterChanges() = default;
};

class IEventList : public FUnknown {
public:
    static constexpr Uid iid = INLINE_UID(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);
    virtual int32_t getEventCount() = 0; // slot 3
    virtual tresult getEvent(int32_t index, Event& e) = 0; // slot 4: the host copies a whole Event

protected:
    ~IEventList() = default;
};

// Five int32 fields end at byte 20; the first pointer is aligned to 8, which puts inputs at 24
// and, with six more pointers after it, the record at 80.
struct ProcessData {
    int32_t processMode;
    int32_t symbolicSampleSize;
    int32_t numSamples;
    int32_t numInputs;
    int32_t numOutputs;
    // numInputs and numOutputs count the entries of these two bus arrays.
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;
};
static_assert(sizeof(ProcessData) == 80);
static_assert(offsetof(ProcessData, symbolicSampleSize) == 4 && offsetof(ProcessData, numSamples) == 8 &&
    offsetof(ProcessData, numInputs) == 12 && offsetof(ProcessData, numOutputs) == 16 &&
    offsetof(ProcessData, inputs) == 24 && offsetof(ProcessData, outputs) == 32 &&
    offsetof(ProcessData, inputParameterChanges) == 40 && offsetof(ProcessData, outputParameterChanges) == 48 &&
    offsetof(ProcessData, inputEvents) == 56 && offsetof(ProcessData, outputEvents) == 64 &&
    offsetof(ProcessData, processContext) == 72);

class IAudioProcessor : public FUnknown {
public:
    static constexpr Uid iid = INLINE_UID(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
    // Each array holds one channel mask per bus, the form getSpeakerArrangement and
    // getChannelCount convert; numIns and numOuts give their lengths.
    virtual tresult setBusArrangements(
        SpeakerArrangement* inputs, int32_t numIns, SpeakerArrangement* outputs, int32_t numOuts) = 0; // slot 3
    virtual tresult getBusArrangement(BusDirection dir, int32_t index, SpeakerArrangement& arr) = 0; // slot 4
    virtual tresult canProcessSampleSize(int32_t symbolicSampleSize) = 0; // slot 5
    virtual uint32_t getLatencySamples() = 0; // slot 6
    virtual tresult setupProcessing(ProcessSetup& setup) = 0; // slot 7
    virtual tresult setProcessing(TBool state) = 0; // slot 8
    virtual tresult process(ProcessData& data) = 0; // slot 9
    virtual uint32_t getTailSamples() = 0; // slot 10

protected:
    ~IAudioProcessor() = default;
};

} // namespace plugkit::vst3
