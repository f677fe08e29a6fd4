/*
 * Tests the text helpers: bounded copying that never writes past its maximum, reading text that
 * may lack a terminator, and number parsing that gives the same result whatever the numeric locale
 * is.
 */
#include "plugkit/core/text.h"

#include <clocale>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

using namespace plugkit;

TEST(Text, StringNCopyStaysWithinItsMaximum)
{
    struct Case {
        const char* source;
        size_t maximum;
        const char* expected; // null: nothing written
    };
    // maximum counts the terminator: "exactly8" keeps 7 characters with 8 and all 8 with 9, a
    // maximum of 1 gives an empty string, and 0 writes nothing at all.
    const Case cases[] = {
        {"Default", 24, "Default"},
        {"exactly8", 8, "exactly"},
        {"exactly8", 9, "exactly8"},
        {"abc", 1, ""},
        {"abc", 0, nullptr},
        {"", 5, ""},
    };
    for (const Case& c : cases) {
        char buffer[32];
        // The 0x55 fill shows any byte written at or past maximum to the loop below.
        std::memset(buffer, 0x55, sizeof buffer);
        stringNCopy(buffer, c.maximum, c.source);
        if (c.expected == nullptr) {
            EXPECT_EQ(buffer[0], 0x55);
            continue;
        }
        EXPECT_EQ(std::string(buffer), c.expected) << c.source << " into " << c.maximum;
        for (size_t i = c.maximum; i < sizeof buffer; i++)
            ASSERT_EQ(buffer[i], 0x55) << "wrote past the maximum at " << i;
    }
    stringNCopy(nullptr, 8, "abc"); // refused, no crash
}

TEST(Text, BoundedTextStopsAtTheTerminatorOrTheBound)
{
    // With no terminator the bound alone ends the text; a terminator inside the bound cuts it
    // short.
    const char unterminated[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(boundedText(unterminated, 4), "abcd");
    EXPECT_EQ(boundedText("ab\0cd", 5), "ab");
    EXPECT_EQ(boundedText("abcdef", 3), "abc");
    EXPECT_EQ(boundedText(nullptr, 10), "");
}

TEST(Text, ParseDoubleActsLikeAtofInTheCLocale)
{
    // Leading whitespace and one sign are skipped, parsing stops at the first unusable character
    // ("1,5" gives 1), and text with no number, a doubled sign or an out-of-range "1e999" gives 0.
    const std::pair<const char*, double> cases[] = {
        {"0.25", 0.25},
        {"  -1.5e2xyz", -150.0},
        {"+3", 3.0},
        {"abc", 0.0},
        {"", 0.0},
        {"\t7", 7.0},
        {"1,5", 1.0},
        {"1e999", 0.0},
        {"+-2", 0.0},
        {".5", 0.5},
    };
    // A locale with a decimal comma, when the system has one, must not change anything.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // The name is copied because the pointer setlocale returns may be overwritten by the next
    // call; the copy restores the previous locale at the end.
    std::string saved = previous ? previous : "C";
    // If the system has no such locale this call fails and the cases run in the current locale.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    for (auto [text, expected] : cases)
        EXPECT_EQ(parseDouble(text), expected) << '"' << text << '"';
    std::setlocale(LC_NUMERIC, saved.c_str());
}
