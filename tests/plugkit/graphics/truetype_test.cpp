/*
 * Tests the TrueType reader against small fonts assembled in memory by the font builder and
 * against real fonts checked with FreeType. The hand-built fonts each pin one behaviour:
 * collection offsets, which cmap record init picks, the cmap formats, both loca forms, horizontal
 * metrics, kerning, simple and compound outlines, and the bounds on malformed or runaway glyphs.
 * shapeOf turns ttGetGlyphShape output into comparable V records and frees the reader's buffer on
 * every call. compareWithFreeType walks every mapped code point and every glyph of a real font and
 * matches glyph indices, advances, outline extents and kerning against FreeType.
 */
#include "plugkit/graphics/truetype.h"

#include "font_builder.h"
#include "test_fonts.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H

using namespace plugkit;
using namespace fontbuilder;

namespace {

// One vertex reduced to plain ints, so that whole shapes compare with == and print in failure
// messages; type holds the TTVertexType value as an int.
struct V {
    int type = 0, x = 0, y = 0, cx = 0, cy = 0;
    bool operator==(const V&) const = default;
};

// Lets gtest print a mismatching vertex as {type, x, y, cx, cy} instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const V& v)
{
    return os << "{" << v.type << ", " << v.x << ", " << v.y << ", " << v.cx << ", " << v.cy << "}";
}

// Vertex types as the expectations write them: move, line, curve. shapeOf stores
// int(TTVertexType), so these must equal the enum's values for any expected shape to match.
constexpr int M = 1, L = 2, C = 3;

// Copies a glyph's outline out of the reader's buffer and frees it. Control fields are kept only
// for curve vertices, so moves and lines compare on their end points alone.
std::vector<V> shapeOf(const TTFontInfo& info, int glyph)
{
    TTVertex* vertices = nullptr;
    const int n = ttGetGlyphShape(info, glyph, &vertices);
    std::vector<V> out;
    for (int i = 0; i < n; ++i) {
        const TTVertex& v = vertices[i];
        // Lines and moves carry no control point.
        const bool curve = v.type == TTVertexType::curve;
        out.push_back({int(v.type), v.x, v.y, curve ? v.cx : 0, curve ? v.cy : 0});
    }
    ttFreeShape(vertices);
    // An empty shape must come with a null pointer, not an allocated empty buffer.
    if (n == 0) {
        EXPECT_EQ(vertices, nullptr);
    }
    return out;
}

// A font of a few rectangles mapped from 'A' on, through a format-4 subtable.
FontDesc rectFont(int glyphs = 6)
{
    // Glyph i spans x 10i..100+50i and y -20i..500+10i, so every glyph has a distinct box; glyph 3
    // ('C'), for example, is (30, -60) to (250, 530).
    FontDesc desc;
    desc.glyphs.push_back(rectGlyph(10, 0, 90, 700)); // .notdef
    for (int i = 1; i < glyphs; ++i)
        desc.glyphs.push_back(rectGlyph(10 * i, -20 * i, 100 + 50 * i, 500 + 10 * i));
    // 'A' maps to glyph 1, 'B' to 2 and so on; with the default six glyphs 'A'..'E' are mapped and
    // glyph 0 is never a target.
    CharMap map;
    for (int i = 1; i < glyphs; ++i)
        map[uint32_t('A' + i - 1)] = uint16_t(i);
    // Platform 3, encoding 1 is the Windows Unicode record that init needs; false selects the
    // delta form of format 4 rather than range offsets.
    desc.cmaps.push_back({3, 1, cmapFormat4(map, false)});
    return desc;
}

// A subtable of a format the reader does not read, padded with zeros.
Bytes otherFormat(uint32_t format)
{
    // Offset 0 holds the format and offset 2 the length, 16, which matches the buffer, so only the
    // format number makes the subtable unreadable.
    Bytes b(16, 0);
    set16(b, 0, format);
    set16(b, 2, 16);
    return b;
}

// Records a non-fatal failure if the reader refuses the font. info.data is read later as the
// font's bytes, so callers keep the font in a named variable for as long as the info is used.
TTFontInfo init(const Bytes& font)
{
    TTFontInfo info;
    EXPECT_TRUE(ttInitFont(info, font, 0));
    return info;
}

} // namespace

TEST(TrueType, FontOffsetForIndex)
{
    // Single-font tags give offset 0 for index 0 and -1 for every other index.
    const char* singles[] = {"1\0\0\0", "typ1", "OTTO", "\0\1\0\0"};
    for (const char* tag : singles) {
        Bytes b(tag, tag + 4);
        b.resize(16, 0);
        EXPECT_EQ(ttGetFontOffsetForIndex(b, 0), 0);
        EXPECT_EQ(ttGetFontOffsetForIndex(b, 1), -1);
    }
    // A collection header is tag, version, count, then one 32-bit offset per font; versions 1 and
    // 2 are both accepted, and indices 0..2 give 100, 200 and 300.
    for (uint32_t version : {0x00010000u, 0x00020000u}) {
        Bytes b = {'t', 't', 'c', 'f'};
        put32(b, version);
        put32(b, 3);
        put32(b, 100);
        put32(b, 200);
        put32(b, 300);
        EXPECT_EQ(ttGetFontOffsetForIndex(b, 0), 100);
        EXPECT_EQ(ttGetFontOffsetForIndex(b, 1), 200);
        EXPECT_EQ(ttGetFontOffsetForIndex(b, 2), 300);
        EXPECT_EQ(ttGetFontOffsetForIndex(b, 3), -1);
        EXPECT_EQ(ttGetFontOffsetForIndex(b, -1), -1);
        // A count that claims more fonts than the header holds.
        set16(b, 10, 9);
        // The count occupies bytes 8..11, so the 16-bit write at offset 10 makes it 9. Index 5's
        // entry would sit at byte 32, past the 24-byte buffer, and must be refused rather than
        // read.
        EXPECT_EQ(ttGetFontOffsetForIndex(b, 5), -1);
    }
    // A collection header with version 3 is refused even though its count and offset are well
    // formed.
    Bytes badVersion = {'t', 't', 'c', 'f', 0, 3, 0, 0, 0, 0, 0, 1, 0, 0, 0, 12};
    EXPECT_EQ(ttGetFontOffsetForIndex(badVersion, 0), -1);
    // An unrecognised tag, a two-byte buffer and an empty buffer all give -1.
    EXPECT_EQ(ttGetFontOffsetForIndex(Bytes{'w', 'O', 'F', 'F'}, 0), -1);
    EXPECT_EQ(ttGetFontOffsetForIndex(Bytes{0, 1}, 0), -1);
    EXPECT_EQ(ttGetFontOffsetForIndex({}, 0), -1);
}

TEST(TrueType, InitNeedsTablesAndAWindowsUnicodeCmap)
{
    TTFontInfo info;
    // Removing any one of these tables makes init fail; streaming the tag names the missing table
    // in the failure.
    for (const char* tag : {"cmap", "loca", "head", "glyf", "hhea", "hmtx"}) {
        FontDesc desc = rectFont();
        desc.omit = {tag};
        EXPECT_FALSE(ttInitFont(info, buildFont(desc), 0)) << tag;
    }
    {
        FontDesc desc = rectFont();
        const Bytes font = buildFont(desc);
        ASSERT_TRUE(ttInitFont(info, font, 0));
        // rectFont has no kern table, so kern stays 0 and every kerning lookup returns 0.
        EXPECT_EQ(info.kern, 0);
        EXPECT_EQ(info.numGlyphs, 6);
        EXPECT_EQ(ttGetCodepointKernAdvance(info, 'A', 'B'), 0);
        // Cut anywhere inside the directory, or started past the end, the font is refused.
        EXPECT_FALSE(ttInitFont(info, std::span(font).first(40), 0));
        EXPECT_FALSE(ttInitFont(info, font, int(font.size())));
        // A negative start offset is refused just like one past the end.
        EXPECT_FALSE(ttInitFont(info, font, -4));
    }
    {
        // Without maxp, init still succeeds and numGlyphs becomes 0xFFFF.
        FontDesc desc = rectFont();
        desc.maxp = false;
        ASSERT_TRUE(ttInitFont(info, buildFont(desc), 0));
        EXPECT_EQ(info.numGlyphs, 0xFFFF);
    }
    const CharMap map = {{'A', 1}};
    // Each case puts the same one-entry format-4 subtable under every listed record. Only platform
    // 3 with encoding 1 or 10 makes the font usable, wherever that record sits in the list.
    const struct {
        std::vector<std::pair<int, int>> records;
        bool usable;
    } cases[] = {
        {{{3, 0}}, false}, // symbol only
        {{{0, 3}, {1, 0}}, false}, // Unicode and Macintosh platforms only
        {{{3, 1}}, true},
        {{{3, 10}}, true},
        {{{0, 3}, {3, 1}, {1, 0}}, true},
    };
    for (const auto& c : cases) {
        FontDesc desc = rectFont();
        desc.cmaps.clear();
        for (auto [platform, encoding] : c.records)
            desc.cmaps.push_back({uint16_t(platform), uint16_t(encoding), cmapFormat4(map, false)});
        EXPECT_EQ(ttInitFont(info, buildFont(desc), 0), c.usable);
    }
    // The last matching record wins.
    FontDesc desc = rectFont();
    // All three records map 'A', each to a different glyph. Encoding 0 does not qualify, and of
    // encodings 1 and 10 the later record is used, so 'A' gives 2.
    desc.cmaps = {{3, 1, cmapFormat4({{'A', 1}}, false)}, {3, 10, cmapFormat4({{'A', 2}}, false)},
        {3, 0, cmapFormat4({{'A', 3}}, false)}};
    const Bytes font = buildFont(desc);
    info = init(font);
    EXPECT_EQ(ttFindGlyphIndex(info, 'A'), 2);
}

TEST(TrueType, CmapFormats)
{
    const CharMap map = {{'A', 1}, {'B', 2}, {'C', 3}, {'a', 4}, {0xE9, 5}};
    using Expect = std::vector<std::pair<int, int>>; // code point -> glyph
    // Checked for every subtable that holds the whole map: the mapped points, the neighbours 'D'
    // and '@', zero, and a negative code point, all unmapped ones giving glyph 0.
    const Expect common = {{'A', 1}, {'B', 2}, {'C', 3}, {'a', 4}, {0xE9, 5}, {'D', 0}, {'@', 0}, {0, 0}, {-5, 0}};
    // Builds a font whose only cmap is the given subtable. When all is set, the common
    // expectations are added to the format's own; formats that cannot hold the whole map pass
    // false.
    auto check = [&](const char* name, uint16_t encoding, const Bytes& subtable, Expect expect, bool all) {
        SCOPED_TRACE(name);
        if (all)
            expect.insert(expect.end(), common.begin(), common.end());
        FontDesc desc = rectFont();
        desc.cmaps = {{3, encoding, subtable}};
        const Bytes font = buildFont(desc);
        const TTFontInfo info = init(font);
        for (auto [cp, glyph] : expect)
            EXPECT_EQ(ttFindGlyphIndex(info, cp), glyph) << "code point " << cp;
    };
    // Format 4 reaches only the BMP: 0x10041 has the same low 16 bits as 'A' and must not wrap to
    // glyph 1, and 0xFFFF, the final segment's end, maps to nothing.
    check("format 4, deltas", 1, cmapFormat4(map, false), {{0x10041, 0}, {0xFFFF, 0}}, true);
    check("format 4, range offsets", 1, cmapFormat4(map, true), {{0x10041, 0}, {0xFFFF, 0}}, true);
    // Format 0 is a 256-entry table: 0x141 would give 'A''s glyph if truncated to a byte, 256 is
    // just past the table, and 255 is inside it but unmapped.
    check("format 0", 1, cmapFormat0(map), {{0x141, 0}, {256, 0}, {255, 0}}, true);
    // Format 6 is a dense run from 'A' (glyphs 1, 2, 3 for 'A'..'C'), so 'a' and 0xE9 fall outside
    // it and the common list is skipped.
    check("format 6", 1, cmapFormat6('A', {1, 2, 3}), {{'A', 1}, {'C', 3}, {'D', 0}, {'@', 0}, {0x10041, 0}}, false);
    // Format 12 groups give consecutive glyphs from their start glyph: U+1F600 gives 4, U+1F601
    // gives 5, and U+1F602 lies past the group. Encoding 10 is the full-Unicode record.
    check("format 12", 10, cmapGroups(12, {{'A', 'C', 1}, {'a', 'a', 4}, {0xE9, 0xE9, 5}, {0x1F600, 0x1F601, 4}}),
        {{0x1F600, 4}, {0x1F601, 5}, {0x1F602, 0}}, true);
    // Format 13 gives every point of a group the same glyph: 'A'..'C' all give 2, and anything in
    // 1F600..1F6FF gives 5.
    check("format 13", 10, cmapGroups(13, {{'A', 'C', 2}, {0x1F600, 0x1F6FF, 5}}),
        {{'A', 2}, {'C', 2}, {'D', 0}, {0x1F6AB, 5}, {0x1F700, 0}}, false);
    // A subtable of a format the reader does not decode still lets init succeed, but it maps
    // nothing.
    check("format 2 is not read", 1, otherFormat(2), {{'A', 0}, {0xE9, 0}}, false);
    check("format 14 is not read", 1, otherFormat(14), {{'A', 0}}, false);

    // A glyph index the font does not have is not a mapping.
    FontDesc desc = rectFont();
    // Glyph 40 is beyond the six glyphs, so 'Z' reports 0 rather than an index out of range.
    desc.cmaps = {{3, 1, cmapFormat4({{'A', 1}, {'Z', 40}}, false)}};
    const Bytes font = buildFont(desc);
    const TTFontInfo info = init(font);
    EXPECT_EQ(ttFindGlyphIndex(info, 'A'), 1);
    EXPECT_EQ(ttFindGlyphIndex(info, 'Z'), 0);
}

TEST(TrueType, FormatFourFindsEverySegment)
{
    // Many segments, and not a power of two of them, so that the search starts with the range
    // shift jump and then halves through every level: every BMP code point maps as it should.
    std::mt19937 random(7);
    CharMap map;
    // Runs of 1 to 4 consecutive points get consecutive glyphs (modulo 40), separated by gaps of 1
    // to 250 points, until 400 points are mapped. The gaps keep the runs in separate segments.
    for (uint32_t cp = 20; map.size() < 400;) {
        const uint32_t run = 1 + random() % 4, glyph = random() % 40;
        for (uint32_t k = 0; k < run; ++k)
            map[cp++] = uint16_t(8 + (glyph + k) % 40); // above the builder's idDelta of 7
        cp += 1 + random() % 250;
    }
    for (bool rangeOffsets : {false, true}) {
        SCOPED_TRACE(rangeOffsets ? "range offsets" : "deltas");
        // With 48 glyphs every index 8..47 the map uses exists; a smaller font would turn those
        // mappings to 0.
        FontDesc desc = rectFont(48);
        desc.cmaps = {{3, 1, cmapFormat4(map, rangeOffsets)}};
        const Bytes font = buildFont(desc);
        const TTFontInfo info = init(font);
        // segCountX2 is the big-endian word 6 bytes into the subtable, so halving it gives the
        // segment count. n & (n - 1) is zero only for powers of two, which the next check rules
        // out.
        const uint32_t segCount =
            (uint32_t(font[size_t(info.indexMap) + 6]) << 8 | font[size_t(info.indexMap) + 7]) / 2;
        ASSERT_GT(segCount, 100u);
        ASSERT_NE(segCount & (segCount - 1), 0u);
        int wrong = 0;
        // Every BMP code point is checked, including the gaps and 0xFFFF. Only the first four
        // mismatches are printed so that a broken search does not flood the log.
        for (int cp = 0; cp <= 0xFFFF; ++cp) {
            const auto it = map.find(uint32_t(cp));
            const int expect = it == map.end() ? 0 : it->second;
            if (ttFindGlyphIndex(info, cp) != expect && ++wrong < 5)
                ADD_FAILURE() << "code point " << cp << " gives " << ttFindGlyphIndex(info, cp) << ", not " << expect;
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(TrueType, LocaFormsAndGlyphsWithoutData)
{
    std::vector<V> shapes[2];
    for (int format = 0; format < 2; ++format) {
        FontDesc desc = rectFont();
        // Runs once with short (0) and once with long (1) loca offsets; the two shapes are
        // compared after the loop.
        desc.locaFormat = format;
        desc.glyphs[2] = Glyph{}; // empty, like the space
        const Bytes font = buildFont(desc);
        const TTFontInfo info = init(font);
        int box[4] = {};
        // Glyph 3 comes after the empty glyph 2, so its correct box shows that the empty loca
        // entry does not shift later glyphs.
        ASSERT_TRUE(ttGetGlyphBox(info, 3, &box[0], &box[1], &box[2], &box[3]));
        EXPECT_EQ(std::vector<int>(box, box + 4), (std::vector<int>{30, -60, 250, 530}));
        shapes[format] = shapeOf(info, 3);
        // Glyph 2 has no data, 6 and 7 are just past the six glyphs, and 40000 and -1 are far
        // outside. Each must return false and leave x0 unwritten, accept null outputs, and give no
        // outline and an all-zero bitmap box, even with a scale and a shift.
        for (int glyph : {2, 6, 7, 40000, -1}) {
            SCOPED_TRACE(glyph);
            int x0 = 7;
            EXPECT_FALSE(ttGetGlyphBox(info, glyph, &x0, nullptr, nullptr, nullptr));
            EXPECT_EQ(x0, 7);
            EXPECT_TRUE(shapeOf(info, glyph).empty());
            int b[4] = {1, 1, 1, 1};
            ttGetGlyphBitmapBoxSubpixel(info, glyph, 0.37f, 0.37f, 0.625f, 0.25f, &b[0], &b[1], &b[2], &b[3]);
            EXPECT_EQ(std::vector<int>(b, b + 4), std::vector<int>(4, 0));
        }
    }
    EXPECT_EQ(shapes[0], shapes[1]);
    // A rectangle starts at (x0, y0), goes up the left side, across the top and down, then closes
    // with a line back to the start.
    EXPECT_EQ(shapes[0], (std::vector<V>{{M, 30, -60}, {L, 30, 530}, {L, 250, 530}, {L, 250, -60}, {L, 30, -60}}));
}

TEST(TrueType, HorizontalMetrics)
{
    FontDesc desc = rectFont(5);
    desc.advances = {400, 410, 420, 430, 440};
    desc.bearings = {-5, 6, 7, 8, -9};
    desc.numberOfHMetrics = 2;
    const Bytes font = buildFont(desc);
    TTFontInfo info = init(font);
    // Only glyphs 0 and 1 have long metrics, so glyphs 2..4 reuse the last advance, 410, but keep
    // their own bearings 7, 8 and -9. Row 0 is never read.
    const int expect[][2] = {{-1, -1}, {410, 6}, {410, 7}, {410, 8}, {410, -9}};
    for (int g = 1; g < 5; ++g) {
        int advance = -1, bearing = -1;
        ttGetCodepointHMetrics(info, 'A' + g - 1, &advance, &bearing);
        EXPECT_EQ(advance, expect[g][0]) << g;
        EXPECT_EQ(bearing, expect[g][1]) << g;
    }
    int advance = -1, bearing = -1;
    ttGetCodepointHMetrics(info, 'z', &advance, &bearing); // unmapped: glyph 0
    EXPECT_EQ(advance, 400);
    EXPECT_EQ(bearing, -5);
    // Both outputs may be null.
    ttGetCodepointHMetrics(info, 'A', nullptr, nullptr);

    // Without any long metric there is nothing to read the advance from.
    desc.numberOfHMetrics = 0;
    const Bytes none = buildFont(desc);
    info = init(none);
    ttGetCodepointHMetrics(info, 'B', &advance, &bearing);
    // Both outputs are written as zero rather than left at their previous values.
    EXPECT_EQ(advance, 0);
    EXPECT_EQ(bearing, 0);
}

TEST(TrueType, KerningPairs)
{
    FontDesc desc = rectFont();
    desc.kern = true;
    // Pairs are given in glyph indices, and glyph i is the letter 'A' + i - 1, so (1, 2) is
    // 'A','B'. Reversed pairs carry different values, which shows that order matters.
    desc.kernPairs = {{{1, 2}, -50}, {{2, 1}, 30}, {{5, 3}, 12}, {{3, 5}, -12}, {{4, 4}, 1}};
    Bytes font = buildFont(desc);
    TTFontInfo info = init(font);
    const struct {
        int first, second, value;
    } cases[] = {{'A', 'B', -50}, {'B', 'A', 30}, {'E', 'C', 12}, {'C', 'E', -12}, {'D', 'D', 1}, {'A', 'A', 0},
        {'A', 'z', 0}, {'E', 'E', 0}};
    for (const auto& c : cases)
        EXPECT_EQ(ttGetCodepointKernAdvance(info, c.first, c.second), c.value) << char(c.first) << char(c.second);

    // None of these coverage words is 1, the value used below that does kern, and each of them
    // makes the subtable ignored.
    for (uint16_t coverage : {0x0003, 0x0000, 0x0101, 0x0005}) {
        desc.kernCoverage = coverage;
        font = buildFont(desc);
        info = init(font);
        EXPECT_EQ(ttGetCodepointKernAdvance(info, 'A', 'B'), 0) << coverage;
    }
    // A pair count beyond the data is cut to the pairs that are there.
    desc.kernCoverage = 1;
    font = buildFont(desc);
    info = init(font);
    // Offset 10 into the kern table is the first subtable's pair count. Set to 0xFFFF, it still
    // finds pairs inside the data, both early and later ones.
    set16(font, size_t(info.kern + 10), 0xFFFF);
    EXPECT_EQ(ttGetCodepointKernAdvance(info, 'A', 'B'), -50);
    EXPECT_EQ(ttGetCodepointKernAdvance(info, 'D', 'D'), 1);
}

TEST(TrueType, SimpleOutlines)
{
    // Contour points are {x, y, onCurve}. An expected C vertex lists its end point and then its
    // control point. Each contour closes at its first on-curve point, or at an implied midpoint if
    // it has none there, with a line or a curve depending on the last point.
    const struct {
        const char* name;
        std::vector<Contour> contours;
        std::vector<V> expect;
    } cases[] = {
        {"on, off, on", {{{0, 0}, {100, 200, false}, {200, 0}}}, {{M, 0, 0}, {C, 200, 0, 100, 200}, {L, 0, 0}}},
        {"two off points imply their midpoint", {{{0, 0}, {100, 300, false}, {300, 300, false}, {400, 0}}},
            {{M, 0, 0}, {C, 200, 300, 100, 300}, {C, 400, 0, 300, 300}, {L, 0, 0}}},
        {"ends off the curve", {{{0, 0}, {100, 0}, {100, 100, false}}}, {{M, 0, 0}, {L, 100, 0}, {C, 0, 0, 100, 100}}},
        {"starts off the curve, then on", {{{-50, 50, false}, {0, 0}, {100, 0}}},
            {{M, 0, 0}, {L, 100, 0}, {C, 0, 0, -50, 50}}},
        {"starts with two off points", {{{0, 100, false}, {100, 100, false}, {100, 0}}},
            {{M, 50, 100}, {C, 100, 0, 100, 100}, {C, 50, 100, 0, 100}}},
        {"two contours, large deltas", {{{0, 0}, {0, 1000}, {2000, 1000}}, {{-3000, -300}, {-3000, -10}, {32000, -10}}},
            {{M, 0, 0}, {L, 0, 1000}, {L, 2000, 1000}, {L, 0, 0}, {M, -3000, -300}, {L, -3000, -10}, {L, 32000, -10},
                {L, -3000, -300}}},
        {"an off-curve start as the very last point", {{{0, 0}, {10, 10}, {20, 0}}, {{5, 5, false}}},
            {{M, 0, 0}, {L, 10, 10}, {L, 20, 0}, {L, 0, 0}, {M, 5, 5}, {C, 5, 5, 5, 5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FontDesc desc = rectFont(2);
        desc.glyphs[1] = Glyph{c.contours, {}, {}, {0, 0, 0, 0}, true};
        const Bytes font = buildFont(desc);
        const TTFontInfo info = init(font);
        EXPECT_EQ(shapeOf(info, 1), c.expect);
    }
}

TEST(TrueType, MalformedSimpleGlyphsStayInsideTheData)
{
    // One contour of three points whose flag repeats ten times: the repeat ends with the
    // points, and "same" coordinates need no bytes, so all three sit at the origin.
    Glyph repeat;
    repeat.raw = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0x01 | 0x08 | 0x10 | 0x20, 10};
    FontDesc desc = rectFont(3);
    desc.glyphs[1] = repeat;
    // A glyph whose coordinates run past the end of the data has no outline.
    desc.glyphs[2] = rectGlyph(0, 0, 1000, 1000);
    desc.glyphs[2].contours[0].push_back({-3000, 3000});
    const Bytes font = buildFont(desc);
    TTFontInfo info = init(font);
    // The three points at the origin give a move and two lines, plus the closing line back to the
    // start.
    EXPECT_EQ(shapeOf(info, 1), (std::vector<V>{{M, 0, 0}, {L, 0, 0}, {L, 0, 0}, {L, 0, 0}}));
    // Intact, the five-point contour gives a move, four lines and the closing line.
    EXPECT_EQ(shapeOf(info, 2).size(), 6u);
    // The glyph is the last thing in the font, followed only by its padding.
    const size_t padding = (4 - encodeSimple(desc.glyphs[2]).size() % 4) % 4;
    for (size_t cut = 1; cut < 8; ++cut) {
        const std::span<const uint8_t> truncated = std::span(font).first(font.size() - cut);
        // Init still succeeds, because only the end of the last glyph is cut away.
        ASSERT_TRUE(ttInitFont(info, truncated, 0));
        EXPECT_EQ(shapeOf(info, 2).empty(), cut > padding) << cut;
    }
}

TEST(TrueType, CompoundGlyphs)
{
    FontDesc desc = rectFont(3);
    desc.glyphs[1] = rectGlyph(0, 0, 100, 200);
    desc.glyphs[2] = rectGlyph(-40, -40, 40, 40);
    auto compound = [](std::vector<Component> components) {
        Glyph g;
        g.components = std::move(components);
        g.box[2] = g.box[3] = 100;
        return g;
    };
    desc.glyphs.push_back(compound({{1, 1000, -500}, {2, -7, 3, false}})); // 3: offsets
    // Component scales are 2.14 fixed point: 16384 is 1.0 and 8192 is 0.5.
    desc.glyphs.push_back(compound({{1, 1000, 400, true, 8, {8192}}})); // 4: scale 0.5
    desc.glyphs.push_back(compound({{1, 10, 20, true, 0x40, {16384, 8192}}})); // 5: x and y scales
    desc.glyphs.push_back(compound({{1, 0, 0, true, 0x80, {0, 16384, -16384, 0}}})); // 6: quarter turn
    desc.glyphs.push_back(compound({{3, 5, 5}, {2, 0, 0}})); // 7: nested
    desc.glyphs.push_back(compound({{8, 0, 0}, {2, 0, 0}})); // 8: contains itself
    desc.glyphs.push_back(compound({{1, 0, 0}, {2, 3, 4, true, 0, {}, true}})); // 9: point matching
    desc.glyphs.push_back(compound({{1, 0, 0}, {5000, 0, 0}})); // 10: missing component
    const Bytes font = buildFont(desc);
    const TTFontInfo info = init(font);

    auto rect = [](int x0, int y0, int x1, int y1) {
        return std::vector<V>{{M, x0, y0}, {L, x0, y1}, {L, x1, y1}, {L, x1, y0}, {L, x0, y0}};
    };
    auto concat = [](std::vector<V> a, const std::vector<V>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Glyph 1 moved by (1000, -500) spans 1000..1100 by -500..-300. Glyph 2's -40..40 box moved by
    // (-7, 3) spans -47..33 by -37..43.
    EXPECT_EQ(shapeOf(info, 3), concat(rect(1000, -500, 1100, -300), rect(-47, -37, 33, 43)));
    // x' = m (a x + dx) with m = a = 0.5: the outline shrinks to a quarter, the offset to half.
    EXPECT_EQ(shapeOf(info, 4), rect(500, 200, 525, 250));
    // m = 1, n = 0.5: y' = 0.5 (0.5 y + 20).
    EXPECT_EQ(shapeOf(info, 5), rect(10, 10, 110, 60));
    // (x, y) -> (-y, x): corners (0,0) (0,200) (100,200) (100,0) become (0,0) (-200,0) (-200,100) (0,100).
    EXPECT_EQ(shapeOf(info, 6), (std::vector<V>{{M, 0, 0}, {L, -200, 0}, {L, -200, 100}, {L, 0, 100}, {L, 0, 0}}));
    // Glyph 7 is glyph 3's two rectangles shifted by (5, 5), followed by glyph 2 unmoved.
    EXPECT_EQ(
        shapeOf(info, 7), concat(concat(rect(1005, -495, 1105, -295), rect(-42, -32, 38, 48)), rect(-40, -40, 40, 40)));
    // Self-reference ends at the nesting bound: one copy of glyph 2 per level.
    EXPECT_EQ(shapeOf(info, 8).size() % 5, 0u);
    EXPECT_LE(shapeOf(info, 8).size(), 5u * 8);
    // A point-matched component is not placed, and the whole compound then gives no outline, not
    // even glyph 1's rectangle.
    EXPECT_TRUE(shapeOf(info, 9).empty());
    // A component index past the glyph count is skipped, and glyph 1's rectangle remains.
    EXPECT_EQ(shapeOf(info, 10), rect(0, 0, 100, 200));
}

TEST(TrueType, CompoundFanOutIsBounded)
{
    // Each level refers 60 times to the level below: 60^6 leaves if nothing stopped it.
    FontDesc desc = rectFont(2);
    for (int level = 0; level < 6; ++level) {
        Glyph g;
        // Each new glyph refers 60 times to the glyph added before it, so glyph 2 holds 60 copies
        // of glyph 1 and the last glyph sits six levels above it.
        g.components.assign(60, Component{int(desc.glyphs.size()) - 1, 1, 1});
        desc.glyphs.push_back(g);
    }
    const Bytes font = buildFont(desc);
    const TTFontInfo info = init(font);
    const auto start = std::chrono::steady_clock::now();
    // The runaway glyph must be given up within two seconds, with no outline at all rather than a
    // partial one.
    const size_t n = shapeOf(info, int(desc.glyphs.size()) - 1).size();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(shapeOf(info, 2).size(), 60u * 5); // one level: well inside the bound
}

TEST(TrueType, CompoundVertexCountIsBounded)
{
    // A glyph of 65535 on-curve points, all at the origin, packed in a few hundred bytes: every
    // flag says "same x, same y" and repeats for the next 255 points.
    Glyph dense;
    dense.raw = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFE, 0, 0};
    constexpr uint8_t kFlag = 0x01 | 0x08 | 0x10 | 0x20;
    // Each flag and repeat pair covers up to 256 points. 255 full pairs cover 65280 points, and
    // the last pair, with 254 repeats, covers the remaining 255, making 65535.
    for (int left = 65535; left > 0; left -= 256) {
        dense.raw.push_back(kFlag);
        dense.raw.push_back(uint8_t(std::min(left, 256) - 1));
    }
    FontDesc desc = rectFont(2);
    desc.glyphs[1] = dense;
    for (int copies : {4, 40}) {
        Glyph g;
        g.components.assign(size_t(copies), Component{1, 0, 0});
        desc.glyphs.push_back(g);
    }
    const Bytes font = buildFont(desc);
    const TTFontInfo info = init(font);
    TTVertex* vertices = nullptr;
    EXPECT_EQ(ttGetGlyphShape(info, 1, &vertices), 65536); // a move, 65534 lines, the closing line
    ttFreeShape(vertices);
    // Four copies concatenate to 4 × 65536 = 262144 vertices, which is still accepted.
    EXPECT_EQ(ttGetGlyphShape(info, 2, &vertices), 4 * 65536);
    ttFreeShape(vertices);
    // Forty copies would make 2.6 million vertices: far more than any glyph has, so none.
    EXPECT_EQ(ttGetGlyphShape(info, 3, &vertices), 0);
    EXPECT_EQ(vertices, nullptr);
}

TEST(TrueType, VerticalMetricsScaleAndBitmapBox)
{
    FontDesc desc = rectFont(2);
    desc.ascent = 750;
    desc.descent = -250;
    desc.lineGap = 33;
    desc.glyphs[1] = rectGlyph(-10, -100, 410, 700);
    const Bytes font = buildFont(desc);
    const TTFontInfo info = init(font);
    int ascent, descent, lineGap;
    ttGetFontVMetrics(info, &ascent, &descent, &lineGap);
    EXPECT_EQ(ascent, 750);
    EXPECT_EQ(descent, -250);
    EXPECT_EQ(lineGap, 33);
    // Ascent minus descent, 750 - (-250) = 1000 units, is fitted to 20 pixels, giving 0.02.
    const float scale = ttScaleForPixelHeight(info, 20.0f);
    EXPECT_EQ(scale, 0.02f);
    // x: floor(-0.2 + 0.5) = 0, ceil(8.2 + 0.5) = 9; y flipped: floor(-14 + 0.25) = -14, ceil(2 + 0.25) = 3.
    int b[4];
    ttGetCodepointBitmapBoxSubpixel(info, 'A', scale, scale, 0.5f, 0.25f, &b[0], &b[1], &b[2], &b[3]);
    EXPECT_EQ(std::vector<int>(b, b + 4), (std::vector<int>{0, -14, 9, 3}));
    // With no shift, x runs floor(-0.2) = -1 to ceil(8.2) = 9, and flipped y runs floor(-14) = -14
    // to ceil(2) = 2.
    ttGetCodepointBitmapBoxSubpixel(info, 'A', scale, scale, 0, 0, &b[0], &b[1], &b[2], &b[3]);
    EXPECT_EQ(std::vector<int>(b, b + 4), (std::vector<int>{-1, -14, 9, 2}));
    // Scales that make no sense give boxes in range, not undefined conversions.
    for (float bad : {INFINITY, -INFINITY, NAN, 1e30f}) {
        ttGetCodepointBitmapBoxSubpixel(info, 'A', bad, bad, 0, 0, &b[0], &b[1], &b[2], &b[3]);
        for (int v : b)
            EXPECT_LE(std::abs(v), 1 << 24);
    }
}

TEST(TrueType, EmbeddedFont)
{
    const std::span<const uint8_t> bytes = testfonts::embeddedFont();
    ASSERT_EQ(ttGetFontOffsetForIndex(bytes, 0), 0);
    TTFontInfo info;
    ASSERT_TRUE(ttInitFont(info, bytes, 0));
    // These values are pinned for this particular embedded font.
    EXPECT_EQ(info.numGlyphs, 6196);
    EXPECT_EQ(info.indexToLocFormat, 1);
    EXPECT_NE(info.kern, 0);
    // Of its two Windows Unicode subtables (BMP format 4, full format 12) the later one is used.
    EXPECT_EQ(info.data[info.indexMap + 1], 12);
    int ascent, descent, lineGap;
    ttGetFontVMetrics(info, &ascent, &descent, &lineGap);
    EXPECT_EQ(ascent, 1901);
    EXPECT_EQ(descent, -483);
    EXPECT_EQ(lineGap, 0);
    // The height used is ascent minus descent: 1901 + 483 = 2384 units.
    EXPECT_EQ(ttScaleForPixelHeight(info, 12.0f), 12.0f / 2384.0f);

    int box[4] = {1, 1, 1, 1};
    // The space has no glyph data, so it has no box and no outline, and its bitmap box is zero at
    // every shift.
    EXPECT_FALSE(ttGetGlyphBox(info, ttFindGlyphIndex(info, ' '), &box[0], &box[1], &box[2], &box[3]));
    EXPECT_TRUE(shapeOf(info, ttFindGlyphIndex(info, ' ')).empty());
    for (float shift : {0.0f, 0.5f, 1.0f}) {
        ttGetCodepointBitmapBoxSubpixel(info, ' ', 0.1f, 0.1f, shift, shift, &box[0], &box[1], &box[2], &box[3]);
        EXPECT_EQ(std::vector<int>(box, box + 4), std::vector<int>(4, 0));
    }
    int withoutData = 0;
    // Counts the glyphs without outline data; null outputs keep ttGetGlyphBox to the yes-or-no
    // answer.
    for (int g = 0; g < info.numGlyphs; ++g)
        withoutData += !ttGetGlyphBox(info, g, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(withoutData, 63);
}

namespace {

// Holds the reader to FreeType on one real font. FreeType's Unicode charmap drives a walk over
// every mapped code point, checking the glyph index and the unscaled advance. Then every glyph's
// outline extent is checked, then kerning among the first 400 mapped points. ASSERT stops at the
// first mismatch, so a broken table reports once.
void compareWithFreeType(std::span<const uint8_t> bytes)
{
    TTFontInfo info;
    ASSERT_TRUE(ttInitFont(info, bytes, 0));
    testfonts::FreeTypeFace ft(bytes);
    ASSERT_NE(ft.face, nullptr);
    ASSERT_EQ(FT_Select_Charmap(ft.face, FT_ENCODING_UNICODE), 0);

    std::vector<FT_ULong> mapped;
    FT_UInt glyph = 0;
    // FreeType yields glyph 0 when no further code point is mapped, which ends the walk.
    for (FT_ULong cp = FT_Get_First_Char(ft.face, &glyph); glyph != 0; cp = FT_Get_Next_Char(ft.face, cp, &glyph)) {
        mapped.push_back(cp);
        ASSERT_EQ(ttFindGlyphIndex(info, int(cp)), int(glyph)) << "U+" << std::hex << cp;
        FT_Fixed advance = 0;
        ASSERT_EQ(FT_Get_Advance(ft.face, glyph, FT_LOAD_NO_SCALE, &advance), 0);
        int ours = 0;
        ttGetCodepointHMetrics(info, int(cp), &ours, nullptr);
        ASSERT_EQ(ours, advance) << "U+" << std::hex << cp;
    }
    EXPECT_GT(mapped.size(), 2000u);
    // Points outside the mapped list must also give whatever FreeType gives for them.
    for (int cp : {0x0378, 0xE000, 0xFFFE, 0x10FFFF})
        EXPECT_EQ(ttFindGlyphIndex(info, cp), int(FT_Get_Char_Index(ft.face, FT_ULong(cp))));

    // Outlines: the points and control points of every glyph span FreeType's control box
    // exactly, compound glyphs included.
    int compared = 0;
    for (int g = 0; g < info.numGlyphs; ++g) {
        ASSERT_EQ(FT_Load_Glyph(ft.face, FT_UInt(g), FT_LOAD_NO_SCALE), 0);
        const FT_Outline& outline = ft.face->glyph->outline;
        int x0, y0, x1, y1;
        // A glyph the reader finds without data, or with an empty shape, must also be empty in
        // FreeType.
        if (!ttGetGlyphBox(info, g, &x0, &y0, &x1, &y1)) {
            EXPECT_EQ(outline.n_points, 0) << g;
            continue;
        }
        TTVertex* vertices = nullptr;
        const int n = ttGetGlyphShape(info, g, &vertices);
        if (n == 0) {
            EXPECT_EQ(outline.n_points, 0) << g;
            continue;
        }
        // The bounds start at opposite ends of the 16-bit range, so the first vertex sets both of
        // them.
        long lo[2] = {32767, 32767}, hi[2] = {-32768, -32768};
        for (int i = 0; i < n; ++i) {
            const TTVertex& v = vertices[i];
            lo[0] = std::min<long>(lo[0], v.x), lo[1] = std::min<long>(lo[1], v.y);
            hi[0] = std::max<long>(hi[0], v.x), hi[1] = std::max<long>(hi[1], v.y);
            // FreeType's control box includes off-curve points, so curve control points count
            // toward the extent here too.
            if (v.type == TTVertexType::curve) {
                lo[0] = std::min<long>(lo[0], v.cx), lo[1] = std::min<long>(lo[1], v.cy);
                hi[0] = std::max<long>(hi[0], v.cx), hi[1] = std::max<long>(hi[1], v.cy);
            }
        }
        ttFreeShape(vertices);
        FT_BBox cbox;
        FT_Outline_Get_CBox(&outline, &cbox);
        // FreeType moves an outline sideways where the glyph's left side bearing differs from its
        // header xMin; the move is the same for every point.
        const long shift = cbox.xMin - lo[0];
        EXPECT_LE(std::abs(shift), 1) << "glyph " << g;
        ASSERT_EQ(std::vector<long>({lo[0] + shift, lo[1], hi[0] + shift, hi[1]}),
            std::vector<long>({cbox.xMin, cbox.yMin, cbox.xMax, cbox.yMax}))
            << "glyph " << g;
        ++compared;
    }
    EXPECT_GT(compared, 2000);

    // Kerning of every pair among the first mapped characters (Latin and more).
    const size_t count = std::min<size_t>(mapped.size(), 400);
    int kerned = 0;
    for (size_t i = 0; i < count; ++i)
        for (size_t j = 0; j < count; ++j) {
            FT_Vector delta;
            FT_Get_Kerning(ft.face, FT_Get_Char_Index(ft.face, mapped[i]), FT_Get_Char_Index(ft.face, mapped[j]),
                FT_KERNING_UNSCALED, &delta);
            const int ours = ttGetCodepointKernAdvance(info, int(mapped[i]), int(mapped[j]));
            ASSERT_EQ(ours, delta.x) << "U+" << std::hex << mapped[i] << " U+" << mapped[j];
            kerned += ours != 0;
        }
    std::printf("compared %zu code points, %d outlines, %d kerned pairs\n", mapped.size(), compared, kerned);
}

} // namespace

TEST(TrueType, MatchesFreeTypeOnTheEmbeddedFont)
{
    compareWithFreeType(testfonts::embeddedFont());
}

TEST(TrueType, MatchesFreeTypeOnOtherDejaVuFonts)
{
    for (const char* path : {testfonts::kSerifPath, testfonts::kMonoPath}) {
        SCOPED_TRACE(path);
        const std::vector<uint8_t> bytes = testfonts::readFile(path);
        // readFile returns empty bytes for a font that is not installed, and the test is then
        // skipped instead of failed.
        if (bytes.empty())
            GTEST_SKIP() << path << " is not installed";
        compareWithFreeType(bytes);
    }
}
