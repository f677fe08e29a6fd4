/*
 * Packs kind and channel into the status byte, and inserts messages into the queue's min-heap by
 * sifting each new one up from the end.
 */
#include "plugkit/client/midi.h"

#include <cstddef>

namespace plugkit {

MidiMessage makeMidiMessage(int offset, int channel, MidiStatus kind, int data1, int data2)
{
    // A note-on on channel 18: 9 << 4 | (18 & 0x0F) gives 0x92, the same as channel 2.
    const int status = (static_cast<int>(kind) << 4) | (channel & 0x0F);
    return MidiMessage(offset, static_cast<uint8_t>(status), static_cast<uint8_t>(data1), static_cast<uint8_t>(data2));
}

MidiMessage makeMidiMessageNoteOn(int offset, int channel, int noteNumber, int velocity)
{
    return makeMidiMessage(offset, channel, MidiStatus::noteOn, noteNumber, velocity);
}

MidiMessage makeMidiMessageNoteOff(int offset, int channel, int noteNumber)
{
    return makeMidiMessage(offset, channel, MidiStatus::noteOff, noteNumber, 0);
}

MidiQueue makeMidiQueue()
{
    return MidiQueue{};
}

void MidiQueue::initialize()
{
    count = 0;
    framesElapsed = 0;
}

void MidiQueue::enqueue(MidiMessage message)
{
    if (count >= kCapacity)
        return;
    // Offsets are stored plus framesElapsed: 512 and an offset of 10 give 522.
    message.offset += framesElapsed;
    auto slot = static_cast<size_t>(++count); // count is in [1, kCapacity] here
    // Strictly greater: a message never overtakes an earlier one with the same offset.
    while (slot > 1 && heap[slot / 2].offset > message.offset) {
        heap[slot] = heap[slot / 2];
        slot /= 2;
    }
    heap[slot] = message;
}

} // namespace plugkit
