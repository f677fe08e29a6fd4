#pragma once
// Timed MIDI channel messages and the per-client queue that holds them, ordered by offset.
#include <array>
#include <cstdint>

namespace plugkit {

// MIDI status nibble.
enum class MidiStatus : int32_t {
    noteOff = 8,
    noteOn = 9,
    controlChange = 11,
    pitchBend = 14,
};

struct MidiMessage {
    int32_t offset = 0; // frame within the current block
    uint8_t status = 0; // kind << 4 | channel
    uint8_t data1 = 0;
    uint8_t data2 = 0;

    MidiMessage() = default;
    constexpr MidiMessage(int32_t frame, uint8_t statusByte, uint8_t firstData, uint8_t secondData)
        : offset(frame),
          status(statusByte),
          data1(firstData),
          data2(secondData)
    {
    }
};

// The channel is masked to 4 bits, so it can never change the kind; data bytes are truncated.
MidiMessage makeMidiMessage(int offset, int channel, MidiStatus kind, int data1, int data2);
MidiMessage makeMidiMessageNoteOn(int offset, int channel, int noteNumber, int velocity);
MidiMessage makeMidiMessageNoteOff(int offset, int channel, int noteNumber);

// [audio thread] Binary min-heap on offset in fixed inline storage: enqueueing never
// allocates, and messages beyond kCapacity per reset period are dropped silently.
struct MidiQueue {
    static constexpr int kCapacity = 511;

    int32_t framesElapsed = 0;
    int32_t count = 0;
    std::array<MidiMessage, kCapacity + 1> heap{}; // slot 0 unused; children of i are 2i and 2i + 1

    void initialize();
    void enqueue(MidiMessage message);
    // The message with the smallest offset; count > 0 required.
    const MidiMessage& top() const { return heap[1]; }
};

MidiQueue makeMidiQueue();

} // namespace plugkit
