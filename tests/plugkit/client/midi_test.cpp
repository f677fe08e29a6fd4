/*
 * Checks the MIDI message builders and the offset-ordered queue: status bytes combine kind and
 * channel, out-of-range data values are cut down, and the queue yields the earliest offset first,
 * keeps ties in arrival order and holds at most 511 messages.
 */
#include "plugkit/client/midi.h"

#include <gtest/gtest.h>

using namespace plugkit;

TEST(Midi, MessageMakers)
{
    const MidiMessage on = makeMidiMessageNoteOn(10, 2, 60, 100);
    EXPECT_EQ(on.offset, 10);
    EXPECT_EQ(on.status, 0x92);
    EXPECT_EQ(on.data1, 60);
    EXPECT_EQ(on.data2, 100);
    const MidiMessage off = makeMidiMessageNoteOff(4, 15, 61);
    EXPECT_EQ(off.status, 0x8F);
    EXPECT_EQ(off.data2, 0);
    // The channel cannot leak into the kind; data bytes are truncated.
    const MidiMessage masked = makeMidiMessage(0, 0x13, MidiStatus::controlChange, 0x17F, 0x100);
    EXPECT_EQ(masked.status, 0xB3);
    EXPECT_EQ(masked.data1, 0x7F);
    EXPECT_EQ(masked.data2, 0);
}

TEST(MidiQueue, OrdersByOffsetAndDropsOverflow)
{
    MidiQueue queue = makeMidiQueue();
    for (int offset : {5, 3, 9})
        queue.enqueue(makeMidiMessageNoteOn(offset, 0, 60, 1));
    EXPECT_EQ(queue.count, 3);
    EXPECT_EQ(queue.top().offset, 3);

    // Equal offsets keep their arrival order on the way up.
    MidiQueue ties = makeMidiQueue();
    ties.enqueue(makeMidiMessageNoteOn(2, 0, 1, 1));
    ties.enqueue(makeMidiMessageNoteOn(2, 0, 2, 1));
    EXPECT_EQ(ties.top().data1, 1);

    queue.initialize();
    // Offsets fall from 1000 to 489; the 512th, offset 489, is refused, so the earliest kept is
    // 490.
    for (int i = 0; i < 512; ++i)
        queue.enqueue(makeMidiMessageNoteOn(1000 - i, 0, i & 0x7F, 1));
    EXPECT_EQ(queue.count, 511);
    EXPECT_EQ(queue.top().offset, 1000 - 510); // the 512th was dropped
    queue.initialize();
    EXPECT_EQ(queue.count, 0);
    for (int i = 0; i < 511; ++i)
        queue.enqueue(makeMidiMessageNoteOn(i, 0, 0, 1));
    EXPECT_EQ(queue.count, 511);
}
