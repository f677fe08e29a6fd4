/*
 * Tests the VST3 type helpers: speaker-arrangement masks and their channel counts, the byte order
 * of a UID and its comparison, and the bounded string copies between 8-bit and 16-bit fields. Each
 * copy is checked to stay inside its field, to terminate, and to zero-fill as specified. Fields
 * are prefilled with markers so that a stray write past the end shows.
 */
#include "plugkit/vst3/ftypes.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "plugkit/vst3/ivstcomponent.h"

using namespace plugkit::vst3;

TEST(Vst3Types, SpeakerArrangementsAndIds)
{
    // getSpeakerArrangement(n) sets the low n bits, so 2 gives 3 and 31 gives 0x7FFFFFFF.
    // getChannelCount counts the set bits, so 3 gives 2 and all 64 bits give 64.
    EXPECT_EQ(getSpeakerArrangement(0), 0u);
    EXPECT_EQ(getSpeakerArrangement(1), 1u);
    EXPECT_EQ(getSpeakerArrangement(2), 3u);
    EXPECT_EQ(getSpeakerArrangement(31), 0x7FFFFFFFu);
    EXPECT_EQ(getChannelCount(3), 2);
    EXPECT_EQ(getChannelCount(0), 0);
    EXPECT_EQ(getChannelCount(~SpeakerArrangement(0)), 64);

    constexpr Uid id = INLINE_UID(0x0B20BA92, 0x0CE0B145, 0x744E764F, 0x684C6E51);
    // Each word is laid out high byte first: 0x0B20BA92 gives 0x0B, 0x20, 0xBA, 0x92.
    const char expected[16] = {
        0x0B, 0x20, char(0xBA), char(0x92), 0x0C, char(0xE0), char(0xB1), 0x45, 't', 'N', 'v', 'O', 'h', 'L', 'n', 'Q'};
    EXPECT_TRUE(iidEqual(id.bytes, expected));
    Uid other = id;
    // Changing only the last byte is enough to make the two IDs unequal.
    other.bytes[15] = 'R';
    EXPECT_FALSE(iidEqual(id.bytes, other.bytes));
}

// Fields are filled beyond the text with a marker first, so that every byte written is visible.
TEST(Vst3Types, Strncpy8FillsTheFieldAndAlwaysTerminates)
{
    struct Case {
        const char* source;
        size_t n;
        std::string expected; // the whole field
    };
    // A shorter source is zero-filled to n, as "abc" into 6 gives abc and three zeros. A longer
    // one is cut to n - 1 characters plus a terminator. A null source counts as empty, and n of 1
    // leaves only the terminator.
    for (const Case& c : {Case{"abc", 6, std::string("abc\0\0\0", 6)}, Case{"abcdef", 6, std::string("abcde\0", 6)},
             Case{"abcdefgh", 6, std::string("abcde\0", 6)}, Case{"", 3, std::string("\0\0\0", 3)},
             Case{nullptr, 2, std::string("\0\0", 2)}, Case{"x", 1, std::string("\0", 1)}}) {
        char field[8];
        std::memset(field, '#', sizeof field);
        strncpy8(field, c.source, c.n);
        EXPECT_EQ(std::string(field, c.n), c.expected) << (c.source ? c.source : "(null)") << " into " << c.n;
        EXPECT_EQ(field[c.n], '#');
    }
    char untouched = '#';
    // A field size of 0 writes nothing at all.
    strncpy8(&untouched, "abc", 0);
    EXPECT_EQ(untouched, '#');
}

TEST(Vst3Types, WideningStaysInsideTheField)
{
    char16_t field[8];
    std::fill(std::begin(field), std::end(field), u'#');
    // The byte 0xE9 widens to the single unit U+00E9, and the units after the text are zeroed up
    // to 6.
    str8ToStr16(field, "ab\xE9", 6);
    EXPECT_EQ(std::u16string(field, 6), std::u16string(u"ab\u00e9\0\0\0", 6));
    EXPECT_EQ(field[6], u'#');

    std::fill(std::begin(field), std::end(field), u'#');
    str8ToStr16(field, "abcdefgh", 6);
    EXPECT_EQ(std::u16string(field, 6), std::u16string(u"abcde\0", 6));
    EXPECT_EQ(field[6], u'#');

    // The counted form reads only `length` bytes and writes only one terminator.
    std::fill(std::begin(field), std::end(field), u'#');
    const char notTerminated[3] = {'x', 'y', 'z'};
    str8ToStr16(field, notTerminated, 2, 6);
    EXPECT_EQ(std::u16string(field, 4), std::u16string(u"xy\0#", 4));
    // With a field of 3 units, all 3 bytes cannot fit, so the result is "xy" and a terminator.
    str8ToStr16(field, notTerminated, 3, 3);
    EXPECT_EQ(std::u16string(field, 3), std::u16string(u"xy\0", 3));
}

TEST(Vst3Types, NarrowingStaysInsideBothFields)
{
    char out[8];
    std::memset(out, '#', sizeof out);
    // The non-ASCII unit becomes '?', and 8 bytes hold 7 characters plus the terminator.
    str16ToStr8(out, u"Ardour \u00e9", 128, 8);
    EXPECT_EQ(std::string(out, 8), std::string("Ardour ?", 7) + '\0');

    // A host field of 4 units with no terminator: nothing past it is read.
    const char16_t full[4] = {u'a', u'b', u'c', u'd'};
    std::memset(out, '#', sizeof out);
    str16ToStr8(out, full, 4, 8);
    EXPECT_EQ(std::string(out, 8), std::string("abcd\0\0\0\0", 8));

    // 128 units fill 127 characters and a terminator.
    char16_t name[128];
    std::fill(std::begin(name), std::end(name), u'n');
    char host[128];
    str16ToStr8(host, name, 128, 128);
    EXPECT_EQ(std::string(host), std::string(127, 'n'));
    EXPECT_EQ(u'~', char16_t(126));
    // '~' (126) is kept, while 0x7F becomes '?' like the unit above 127.
    str16ToStr8(out, u"~\u007f", 128, 8);
    EXPECT_EQ(std::string(out), "~?");
}

TEST(Vst3Types, BusNameIsCutAndTerminated)
{
    BusInfo bus;
    std::u16string longName(200, u'x');
    // A 200-unit name is cut to 127 units plus a terminator.
    bus.setName(longName.c_str());
    EXPECT_EQ(std::u16string(bus.name), std::u16string(127, u'x'));
    bus.setName(u"In");
    EXPECT_EQ(std::u16string(bus.name), u"In");
    // A short name set after a long one leaves every unit from 2 to 127 at zero.
    for (int i = 2; i < 128; ++i)
        EXPECT_EQ(bus.name[i], 0) << i;
}
