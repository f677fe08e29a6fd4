/*
 * buildFont turns a FontDesc into a complete sfnt byte image. It encodes each glyph from raw
 * bytes, encodeCompound or encodeSimple, and derives loca from the padded glyph offsets. It then
 * fills head, hhea, hmtx and maxp from the description, joins the caller's cmap subtables, adds an
 * optional kern table, drops omitted tags and lays out the table directory. The cmap helpers only
 * return subtables, which the caller wraps in Encoding entries first. All multi-byte values are
 * written big-endian, and every table checksum is zero.
 */
#pragma once
// Builds small TrueType fonts in memory for the reader tests: chosen cmap subtables, either
// loca form, simple glyphs (compactly encoded, as real fonts are), compound glyphs, raw glyph
// bytes for malformed cases, horizontal metrics with any numberOfHMetrics, and a kern table.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fontbuilder {

using Bytes = std::vector<uint8_t>;

// Appends the low 16 bits of v big-endian; higher bits are dropped, so callers mask negative
// values to two's complement first.
inline void put16(Bytes& b, uint32_t v)
{
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
inline void put32(Bytes& b, uint32_t v)
{
    put16(b, v >> 16);
    put16(b, v & 0xFFFF);
}
// Overwrites two bytes in place; at + 1 must already lie inside b, as it does in the zero-filled
// fixed-size tables.
inline void set16(Bytes& b, size_t at, uint32_t v)
{
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}

struct Point {
    int x = 0, y = 0;
    // on marks an on-curve point; off-curve points leave flag bit 1 clear.
    bool on = true;
};
using Contour = std::vector<Point>;

struct Component {
    int glyph = 0;
    int dx = 0, dy = 0;
    // When false, dx and dy are written as one byte each, so values outside a byte wrap.
    bool wordArgs = true;
    int scaleKind = 0; // 0 none, 8 one scale, 0x40 x and y, 0x80 2x2
    std::vector<int> scale = {}; // F2Dot14 values
    bool matchPoints = false; // arguments are point numbers (flag 0x02 clear)
};

struct Glyph {
    std::vector<Contour> contours;
    std::vector<Component> components;
    Bytes raw; // used as the whole glyph record when not empty
    // xMin, yMin, xMax, yMax: simple glyphs replace it with the points' extent when autoBox is
    // set, while compound glyphs always write it as given.
    int box[4] = {0, 0, 0, 0};
    bool autoBox = true;
};

// Clockwise in y-up coordinates runs up the left edge first; the other order runs along the bottom
// first.
inline Glyph rectGlyph(int x0, int y0, int x1, int y1, bool clockwise = true)
{
    Glyph g;
    Contour c =
        clockwise ? Contour{{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}} : Contour{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    g.contours.push_back(c);
    return g;
}

// Simple glyph with compact flags: short vectors, "same" coordinates and flag repeats.
inline Bytes encodeSimple(const Glyph& g)
{
    Bytes out;
    int box[4] = {g.box[0], g.box[1], g.box[2], g.box[3]};
    // The box starts inverted and closes onto the points, so a rectangle from (10,0) to (90,700)
    // gives 10, 0, 90, 700.
    if (g.autoBox) {
        box[0] = box[1] = 32767;
        box[2] = box[3] = -32768;
        for (const Contour& c : g.contours)
            for (const Point& p : c) {
                box[0] = std::min(box[0], p.x);
                box[1] = std::min(box[1], p.y);
                box[2] = std::max(box[2], p.x);
                box[3] = std::max(box[3], p.y);
            }
    }
    put16(out, uint32_t(g.contours.size()));
    for (int v : box)
        put16(out, uint32_t(v) & 0xFFFF);
    // End-point indices are cumulative and zero-based: contours of 4 and 3 points give 3 and 6.
    int end = -1;
    for (const Contour& c : g.contours) {
        end += int(c.size());
        put16(out, uint32_t(end));
    }
    put16(out, 0); // no instructions
    std::vector<uint8_t> flags;
    Bytes xs, ys;
    // Coordinates are deltas from the previous point, carried across contour boundaries and
    // starting at (0,0).
    int px = 0, py = 0;
    for (const Contour& c : g.contours)
        for (const Point& p : c) {
            uint8_t f = p.on ? 1 : 0;
            const int dx = p.x - px, dy = p.y - py;
            // Zero uses the same bit 16 with no byte; |dx| up to 255 uses short bit 2, plus bit 16
            // when positive, and one magnitude byte; larger values are a signed word with neither
            // bit. For example, dx = -40 gives bit 2 and byte 40.
            if (dx == 0)
                f |= 16;
            else if (dx >= -255 && dx <= 255) {
                f |= 2 | (dx > 0 ? 16 : 0);
                xs.push_back(uint8_t(std::abs(dx)));
            } else
                put16(xs, uint32_t(dx) & 0xFFFF);
            // y uses bits 4 and 32 in the same way.
            if (dy == 0)
                f |= 32;
            else if (dy >= -255 && dy <= 255) {
                f |= 4 | (dy > 0 ? 32 : 0);
                ys.push_back(uint8_t(std::abs(dy)));
            } else
                put16(ys, uint32_t(dy) & 0xFFFF);
            flags.push_back(f);
            px = p.x;
            py = p.y;
        }
    // Runs of more than 2 equal flags become the flag with repeat bit 8 plus a count of extra
    // copies, so 5 equal flags become flag|8, 4. Shorter runs are written plainly. A run is capped
    // at 256 so its count fits a byte.
    for (size_t i = 0; i < flags.size();) {
        size_t run = 1;
        while (i + run < flags.size() && flags[i + run] == flags[i] && run < 256)
            ++run;
        if (run > 2) {
            out.push_back(flags[i] | 8);
            out.push_back(uint8_t(run - 1));
        } else {
            for (size_t k = 0; k < run; ++k)
                out.push_back(flags[i]);
        }
        i += run;
    }
    out.insert(out.end(), xs.begin(), xs.end());
    out.insert(out.end(), ys.begin(), ys.end());
    return out;
}

inline Bytes encodeCompound(const Glyph& g)
{
    Bytes out;
    // A contour count of -1 marks a compound glyph.
    put16(out, 0xFFFF);
    for (int v : g.box)
        put16(out, uint32_t(v) & 0xFFFF);
    for (size_t i = 0; i < g.components.size(); ++i) {
        const Component& c = g.components[i];
        // Bit 1 means 16-bit arguments and bit 2 means they are offsets rather than point numbers;
        // scaleKind adds its scale bit unchanged.
        uint32_t flags = (c.wordArgs ? 1 : 0) | (c.matchPoints ? 0 : 2) | uint32_t(c.scaleKind);
        // Bit 0x20 says another component follows, so it is set on all but the last.
        if (i + 1 < g.components.size())
            flags |= 0x20;
        put16(out, flags);
        put16(out, uint32_t(c.glyph));
        if (c.wordArgs) {
            put16(out, uint32_t(c.dx) & 0xFFFF);
            put16(out, uint32_t(c.dy) & 0xFFFF);
        } else {
            // Byte arguments keep only 8 bits, so -3 is stored as 253.
            out.push_back(uint8_t(c.dx));
            out.push_back(uint8_t(c.dy));
        }
        for (int s : c.scale)
            put16(out, uint32_t(s) & 0xFFFF);
    }
    return out;
}

// cmap subtables ----------------------------------------------------------------------------

using CharMap = std::map<uint32_t, uint16_t>;

// Length 262 is the 6-byte header plus 256 one-byte entries; unmapped codes get glyph 0, and glyph
// ids above 255 keep only their low byte.
inline Bytes cmapFormat0(const CharMap& m)
{
    Bytes out;
    put16(out, 0);
    put16(out, 262);
    put16(out, 0);
    for (uint32_t c = 0; c < 256; ++c) {
        auto it = m.find(c);
        out.push_back(it == m.end() ? 0 : uint8_t(it->second));
    }
    return out;
}

// The 10 header bytes are format, length, language, firstCode and entryCount.
inline Bytes cmapFormat6(uint16_t first, const std::vector<uint16_t>& glyphs)
{
    Bytes out;
    put16(out, 6);
    put16(out, uint32_t(10 + 2 * glyphs.size()));
    put16(out, 0);
    put16(out, first);
    put16(out, uint32_t(glyphs.size()));
    for (uint16_t g : glyphs)
        put16(out, g);
    return out;
}

// Runs of consecutive code points become segments; with rangeOffsets the glyphs go through
// the glyph id array (with a non-zero idDelta to exercise its addition), else through idDelta.
inline Bytes cmapFormat4(const CharMap& m, bool rangeOffsets)
{
    struct Seg {
        uint32_t start, end;
        std::vector<uint16_t> glyphs;
    };
    std::vector<Seg> segs;
    for (auto [c, g] : m) {
        // Without range offsets, a segment also needs consecutive glyph ids because idDelta maps
        // it linearly: {65:3, 66:4, 67:9} gives segments 65-66 and 67, but with range offsets it
        // gives one segment, 65-67.
        if (!segs.empty() && segs.back().end + 1 == c && (rangeOffsets || segs.back().glyphs.back() + 1 == g)) {
            segs.back().end = c;
            segs.back().glyphs.push_back(g);
        } else {
            segs.push_back({c, c, {g}});
        }
    }
    // The closing 0xFFFF segment gets idDelta 1 below, which maps 0xFFFF to glyph 0 by 16-bit
    // wrap.
    segs.push_back({0xFFFF, 0xFFFF, {0}});
    const uint32_t segCount = uint32_t(segs.size());
    // searchRange is twice the largest power of two not above segCount: 3 segments give
    // searchRange 4, entrySelector 1 and rangeShift 6 - 4 = 2.
    uint32_t searchRange = 1, entrySelector = 0;
    while (searchRange * 2 <= segCount) {
        searchRange *= 2;
        ++entrySelector;
    }
    searchRange *= 2;
    Bytes out;
    put16(out, 4);
    put16(out, 0); // length, patched below
    put16(out, 0);
    put16(out, 2 * segCount);
    put16(out, searchRange);
    put16(out, entrySelector);
    put16(out, 2 * segCount - searchRange);
    for (const Seg& s : segs)
        put16(out, s.end);
    put16(out, 0);
    for (const Seg& s : segs)
        put16(out, s.start);
    const uint32_t delta = 7; // with range offsets: stored glyphs are 7 below the real ones
    // Without range offsets, idDelta is the first glyph minus the start code, mod 65536, so start
    // 65 with glyph 3 stores 65474.
    for (size_t i = 0; i < segs.size(); ++i) {
        const Seg& s = segs[i];
        if (i + 1 == segs.size())
            put16(out, 1);
        else if (rangeOffsets)
            put16(out, delta);
        else
            put16(out, (uint32_t(s.glyphs[0]) - s.start) & 0xFFFF);
    }
    std::vector<uint16_t> array;
    const size_t rangeStart = out.size();
    // The sentinel, and every segment when range offsets are off, gets idRangeOffset 0.
    for (size_t i = 0; i < segs.size(); ++i) {
        const Seg& s = segs[i];
        if (rangeOffsets && i + 1 < segs.size()) {
            // Each offset counts bytes from its own slot to the segment's first entry in the glyph
            // array, which follows the idRangeOffset array; with 2 segments the first gets 4.
            // Stored entries are glyph - 7, so only the reader's idDelta addition restores them.
            const size_t at = rangeStart + 2 * i;
            const size_t arrayAt = rangeStart + 2 * segs.size() + 2 * array.size();
            put16(out, uint32_t(arrayAt - at));
            for (uint16_t g : s.glyphs)
                array.push_back(uint16_t(g - delta));
        } else {
            put16(out, 0);
        }
    }
    for (uint16_t g : array)
        put16(out, g);
    // The length is known only now, so it is patched into the second field.
    set16(out, 2, uint32_t(out.size()));
    return out;
}

struct Group {
    uint32_t start, end, glyph;
};

// Writes the 32-bit group layout used by formats 12 and 13: a 16-byte header, then 12 bytes per
// group. format is written as given.
inline Bytes cmapGroups(uint32_t format, const std::vector<Group>& groups)
{
    Bytes out;
    put16(out, format);
    put16(out, 0);
    put32(out, uint32_t(16 + 12 * groups.size()));
    put32(out, 0);
    put32(out, uint32_t(groups.size()));
    for (const Group& g : groups) {
        put32(out, g.start);
        put32(out, g.end);
        put32(out, g.glyph);
    }
    return out;
}

struct Encoding {
    uint16_t platform, encoding;
    Bytes subtable;
};

// The font ------------------------------------------------------------------------------------

struct FontDesc {
    std::vector<Glyph> glyphs;
    std::vector<Encoding> cmaps;
    int locaFormat = 0;
    // False leaves maxp out of the font.
    bool maxp = true;
    int ascent = 800, descent = -200, lineGap = 90;
    int numberOfHMetrics = -1; // -1: one per glyph
    // Defaults are advance 500 + 10*i and bearing i, so glyph 2 gets 520 and 2.
    std::vector<int> advances, bearings; // per glyph; missing ones default
    bool kern = false;
    uint16_t kernCoverage = 1;
    // std::map keeps the pairs in ascending (left, right) order, and they are written that way.
    std::map<std::pair<uint16_t, uint16_t>, int16_t> kernPairs;
    // Tags are erased only after every table is built, so any generated table, glyf included, can
    // be dropped.
    std::vector<std::string> omit; // tags left out
};

inline Bytes buildFont(const FontDesc& desc)
{
    std::map<std::string, Bytes> tables;
    const size_t n = desc.glyphs.size();

    Bytes glyf, loca;
    for (size_t i = 0; i < n; ++i) {
        const Glyph& g = desc.glyphs[i];
        // Each glyph's start offset goes in before its record, and a final end offset after the
        // loop gives n + 1 entries. The short form halves the offset, which is exact because every
        // record is padded to 4 bytes.
        if (desc.locaFormat == 0)
            put16(loca, uint32_t(glyf.size() / 2));
        else
            put32(loca, uint32_t(glyf.size()));
        // raw takes precedence over components, which take precedence over contours; a glyph with
        // none has an empty record and so two equal loca entries.
        Bytes rec = !g.raw.empty()  ? g.raw
            : !g.components.empty() ? encodeCompound(g)
            : !g.contours.empty()   ? encodeSimple(g)
                                    : Bytes{};
        glyf.insert(glyf.end(), rec.begin(), rec.end());
        while (glyf.size() % 4)
            glyf.push_back(0);
    }
    if (desc.locaFormat == 0)
        put16(loca, uint32_t(glyf.size() / 2));
    else
        put32(loca, uint32_t(glyf.size()));
    tables["glyf"] = glyf;
    tables["loca"] = loca;

    // Only the version, unitsPerEm and indexToLocFormat at 50 are set; the rest of the 54 bytes
    // stay zero.
    Bytes head(54, 0);
    set16(head, 0, 1);
    set16(head, 18, 1000); // unitsPerEm
    set16(head, 50, uint32_t(desc.locaFormat));
    tables["head"] = head;

    const int longMetrics = desc.numberOfHMetrics < 0 ? int(n) : desc.numberOfHMetrics;
    Bytes hhea(36, 0);
    set16(hhea, 0, 1);
    set16(hhea, 4, uint32_t(desc.ascent) & 0xFFFF);
    set16(hhea, 6, uint32_t(desc.descent) & 0xFFFF);
    set16(hhea, 8, uint32_t(desc.lineGap) & 0xFFFF);
    set16(hhea, 34, uint32_t(longMetrics));
    tables["hhea"] = hhea;

    Bytes hmtx;
    for (size_t i = 0; i < n; ++i) {
        const int advance = i < desc.advances.size() ? desc.advances[i] : 500 + 10 * int(i);
        const int bearing = i < desc.bearings.size() ? desc.bearings[i] : int(i);
        // Glyphs at index longMetrics or later get only a bearing: 5 glyphs with 2 long metrics
        // give 2*4 + 3*2 = 14 bytes.
        if (int(i) < longMetrics)
            put16(hmtx, uint32_t(advance) & 0xFFFF);
        put16(hmtx, uint32_t(bearing) & 0xFFFF);
    }
    tables["hmtx"] = hmtx;

    if (desc.maxp) {
        Bytes maxp(6, 0);
        set16(maxp, 0, 0);
        set16(maxp, 2, 0x5000);
        set16(maxp, 4, uint32_t(n));
        tables["maxp"] = maxp;
    }

    Bytes cmap;
    put16(cmap, 0);
    put16(cmap, uint32_t(desc.cmaps.size()));
    // Subtable offsets count from the start of cmap: a 4-byte header, 8 bytes per encoding record,
    // then the subtables in record order.
    uint32_t offset = uint32_t(4 + 8 * desc.cmaps.size());
    for (const Encoding& e : desc.cmaps) {
        put16(cmap, e.platform);
        put16(cmap, e.encoding);
        put32(cmap, offset);
        offset += uint32_t(e.subtable.size());
    }
    for (const Encoding& e : desc.cmaps)
        cmap.insert(cmap.end(), e.subtable.begin(), e.subtable.end());
    tables["cmap"] = cmap;

    if (desc.kern) {
        Bytes kern;
        put16(kern, 0);
        put16(kern, 1);
        put16(kern, 0);
        // The subtable length is its 6-byte header, the 8-byte format 0 header and 6 bytes per
        // pair; searchRange, entrySelector and rangeShift stay 0.
        put16(kern, uint32_t(14 + 6 * desc.kernPairs.size()));
        put16(kern, desc.kernCoverage);
        put16(kern, uint32_t(desc.kernPairs.size()));
        put16(kern, 0);
        put16(kern, 0);
        put16(kern, 0);
        for (auto [pair, value] : desc.kernPairs) {
            put16(kern, pair.first);
            put16(kern, pair.second);
            // Going through uint16_t stores a negative adjustment as its two's complement.
            put16(kern, uint32_t(uint16_t(value)));
        }
        tables["kern"] = kern;
    }

    for (const std::string& tag : desc.omit)
        tables.erase(tag);

    Bytes out;
    put32(out, 0x00010000);
    put16(out, uint32_t(tables.size()));
    put16(out, 0);
    put16(out, 0);
    put16(out, 0);
    // The directory is sorted by tag; the glyf data goes last, so cutting the font's tail
    // truncates its last glyph and nothing else.
    std::vector<std::string> dataOrder;
    for (auto& [tag, data] : tables)
        if (tag != "glyf")
            dataOrder.push_back(tag);
    if (tables.count("glyf"))
        dataOrder.push_back("glyf");
    std::map<std::string, uint32_t> offsets;
    // Table data starts after the 12-byte header and one 16-byte directory entry per table; the
    // padded size of each table advances the next offset.
    uint32_t dataOffset = uint32_t(12 + 16 * tables.size());
    for (const std::string& tag : dataOrder) {
        offsets[tag] = dataOffset;
        dataOffset += uint32_t((tables[tag].size() + 3) & ~size_t(3));
    }
    std::vector<const Bytes*> order;
    // Entries go out in tag order with checksum 0; each tag must be four characters to keep
    // entries 16 bytes.
    for (auto& [tag, data] : tables) {
        out.insert(out.end(), tag.begin(), tag.end());
        put32(out, 0);
        put32(out, offsets[tag]);
        put32(out, uint32_t(data.size()));
    }
    for (const std::string& tag : dataOrder)
        order.push_back(&tables[tag]);
    // Data follows dataOrder, matching the offsets computed above, with the same 4-byte padding.
    for (const Bytes* data : order) {
        out.insert(out.end(), data->begin(), data->end());
        while (out.size() % 4)
            out.push_back(0);
    }
    return out;
}

} // namespace fontbuilder
