#include "plugkit/graphics/truetype.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace plugkit {

namespace {

// Compound glyphs may refer to compound glyphs; a font that contains itself must not recurse
// without end, and one whose components fan out must not take forever. Real fonts nest one or
// two levels with a handful of components.
constexpr int kMaxCompoundDepth = 8;
constexpr int kMaxComponents = 1024;
constexpr int kMaxVertices = 1 << 20;

// The font bytes seen through bounds checks: any read that does not lie wholly inside the data
// gives 0. Offsets are 64-bit so that offset arithmetic on values read from the font cannot wrap.
struct Bytes {
    const uint8_t* data;
    int64_t length;

    explicit Bytes(const TTFontInfo& info) : data(info.data), length(info.length) { }
    Bytes(const uint8_t* d, int64_t n) : data(d), length(n) { }

    bool has(int64_t offset, int64_t count) const { return offset >= 0 && count >= 0 && offset <= length - count; }
    uint32_t u8(int64_t o) const { return has(o, 1) ? data[o] : 0; }
    uint32_t u16(int64_t o) const { return has(o, 2) ? uint32_t(data[o]) << 8 | data[o + 1] : 0; }
    int32_t s16(int64_t o) const { return int16_t(u16(o)); }
    uint32_t u32(int64_t o) const
    {
        return has(o, 4)
            ? uint32_t(data[o]) << 24 | uint32_t(data[o + 1]) << 16 | uint32_t(data[o + 2]) << 8 | data[o + 3]
            : 0;
    }
    bool tagAt(int64_t o, const char* tag) const { return has(o, 4) && std::memcmp(data + o, tag, 4) == 0; }
};

// A forward cursor for the glyph decoder; reading past the end marks it overrun (and gives 0),
// so a truncated glyph is rejected as a whole rather than decoded from zeros.
struct Cursor {
    Bytes bytes;
    int64_t pos;
    bool overrun = false;

    uint32_t u8()
    {
        overrun |= !bytes.has(pos, 1);
        return bytes.u8(pos++);
    }
    int32_t s16()
    {
        overrun |= !bytes.has(pos, 2);
        int32_t v = bytes.s16(pos);
        pos += 2;
        return v;
    }
};

int32_t findTable(const Bytes& b, int64_t fontStart, const char* tag)
{
    const uint32_t numTables = b.u16(fontStart + 4);
    const int64_t directory = fontStart + 12;
    for (uint32_t i = 0; i < numTables; ++i) {
        const int64_t record = directory + 16 * int64_t(i);
        if (!b.has(record, 16))
            return 0;
        if (b.tagAt(record, tag)) {
            const uint32_t offset = b.u32(record + 8);
            // A table that starts outside the data counts as absent.
            return offset < uint64_t(b.length) ? int32_t(offset) : 0;
        }
    }
    return 0;
}

// Offset of the glyph's data, or -1 when it has none.
int64_t glyphOffset(const TTFontInfo& info, int glyph)
{
    const Bytes b(info);
    if (glyph < 0 || glyph >= info.numGlyphs || info.indexToLocFormat > 1)
        return -1;
    int64_t start, end;
    if (info.indexToLocFormat == 0) {
        start = info.glyf + 2 * int64_t(b.u16(info.loca + 2 * int64_t(glyph)));
        end = info.glyf + 2 * int64_t(b.u16(info.loca + 2 * int64_t(glyph) + 2));
    } else {
        start = info.glyf + int64_t(b.u32(info.loca + 4 * int64_t(glyph)));
        end = info.glyf + int64_t(b.u32(info.loca + 4 * int64_t(glyph) + 4));
    }
    // A glyph whose 10-byte header does not fit in the data has no data either.
    if (start == end || !b.has(start, 10))
        return -1;
    return start;
}

void setVertex(TTVertex& v, TTVertexType type, int32_t x, int32_t y, int32_t cx, int32_t cy)
{
    v.type = type;
    v.x = int16_t(x);
    v.y = int16_t(y);
    v.cx = int16_t(cx);
    v.cy = int16_t(cy);
}

bool isOnCurve(const TTVertex& point)
{
    return uint8_t(point.type) & 1;
}

// Writes the vertices of a simple glyph's contours, one point at a time. Two off-curve points
// in a row imply an on-curve point at their midpoint, (a + b) >> 1.
struct ContourWriter {
    TTVertex* vertices;
    int count = 0;
    int32_t sx = 0, sy = 0; // where the contour starts, and so where it closes
    int32_t scx = 0, scy = 0; // the contour's first point, when that is off the curve
    int32_t cx = 0, cy = 0; // the pending off-curve point
    bool startOff = false, wasOff = false;

    // Starts a contour at `first` (`next` is the point after it, or null). An off-curve first
    // point becomes the control point of the closing curve, and the contour starts at its
    // midpoint with `next`, or at `next` itself when that is on the curve; true then: `next`
    // is used up.
    bool begin(const TTVertex& first, const TTVertex* next)
    {
        const int32_t px = first.x, py = first.y;
        bool tookNext = false;
        startOff = !isOnCurve(first);
        if (startOff && next) {
            scx = px;
            scy = py;
            if (!isOnCurve(*next)) {
                sx = (px + int32_t(next->x)) >> 1;
                sy = (py + int32_t(next->y)) >> 1;
            } else {
                sx = next->x;
                sy = next->y;
                tookNext = true;
            }
        } else {
            // An off-curve start with no point after it starts (and closes) on itself.
            scx = sx = px;
            scy = sy = py;
        }
        setVertex(vertices[count++], TTVertexType::move, sx, sy, 0, 0);
        wasOff = false;
        return tookNext;
    }

    void offCurve(int32_t px, int32_t py)
    {
        if (wasOff)
            setVertex(vertices[count++], TTVertexType::curve, (cx + px) >> 1, (cy + py) >> 1, cx, cy);
        cx = px;
        cy = py;
        wasOff = true;
    }

    void onCurve(int32_t px, int32_t py)
    {
        if (wasOff)
            setVertex(vertices[count++], TTVertexType::curve, px, py, cx, cy);
        else
            setVertex(vertices[count++], TTVertexType::line, px, py, 0, 0);
        wasOff = false;
    }

    // Returns to the start point, through the first point when the contour began off the curve.
    void close()
    {
        if (startOff) {
            if (wasOff)
                setVertex(vertices[count++], TTVertexType::curve, (cx + scx) >> 1, (cy + scy) >> 1, cx, cy);
            setVertex(vertices[count++], TTVertexType::curve, sx, sy, scx, scy);
        } else if (wasOff) {
            setVertex(vertices[count++], TTVertexType::curve, sx, sy, cx, cy);
        } else {
            setVertex(vertices[count++], TTVertexType::line, sx, sy, 0, 0);
        }
    }
};

// Reads the flags of a simple glyph's points into their type fields: a byte a point, which,
// with bit 3 set, is followed by a count of points that repeat it.
void readFlags(Cursor& cursor, TTVertex* points, int32_t n)
{
    uint32_t flags = 0;
    uint32_t repeat = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (repeat == 0) {
            flags = cursor.u8();
            if (flags & 8)
                repeat = cursor.u8();
        } else {
            --repeat; // a repeat count that runs past the last point just ends with it
        }
        points[i].type = TTVertexType(flags);
    }
}

// Reads one axis of a simple glyph's points, whose flags are already in their type fields. With
// `shortBit` set a byte follows, added when `sameBit` is set and subtracted when it is clear;
// without it `sameBit` repeats the previous coordinate, else a signed 16-bit delta follows.
void readCoordinates(
    Cursor& cursor, TTVertex* points, int32_t n, int16_t TTVertex::*axis, uint32_t shortBit, uint32_t sameBit)
{
    int32_t v = 0;
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t f = uint8_t(points[i].type);
        if (f & shortBit) {
            const int32_t d = int32_t(cursor.u8());
            v += (f & sameBit) ? d : -d;
        } else if (!(f & sameBit)) {
            v += cursor.s16();
        }
        v = int16_t(v); // coordinates are 16-bit; wrapping here keeps the sum bounded
        points[i].*axis = int16_t(v);
    }
}

// Writes the contours of the decoded points from the start of `vertices`; the points lie in its
// tail. A contour starts at the point after the previous one's end point (`endPts`, 16-bit
// each); the count of vertices written is returned.
int emitContours(TTVertex* vertices, const TTVertex* points, int32_t n, const Bytes& b, int64_t endPts)
{
    ContourWriter writer{vertices};
    int32_t nextMove = 0;
    int64_t contour = 0;
    for (int32_t i = 0; i < n; ++i) {
        const TTVertex& p = points[i];
        if (i == nextMove) {
            if (i != 0)
                writer.close();
            if (writer.begin(p, i + 1 < n ? &points[i + 1] : nullptr))
                ++i;
            nextMove = 1 + int32_t(b.u16(endPts + 2 * contour));
            ++contour;
        } else if (isOnCurve(p)) {
            writer.onCurve(p.x, p.y);
        } else {
            writer.offCurve(p.x, p.y);
        }
    }
    writer.close();
    return writer.count;
}

int simpleShape(const TTFontInfo& info, int64_t g, int numberOfContours, TTVertex** out)
{
    const Bytes b(info);
    const int64_t endPts = g + 10;
    const int32_t n = int32_t(b.u16(endPts + 2 * int64_t(numberOfContours) - 2)) + 1;
    if (!b.has(endPts, 2 * int64_t(numberOfContours) + 2))
        return 0;
    const int64_t instructionLength = b.u16(endPts + 2 * int64_t(numberOfContours));

    // Each point yields at most one vertex and each contour at most two more. The points are
    // decoded into the tail of the array, so the vertices, written from its start, never
    // overtake what is still to be read.
    const int32_t off = 2 * numberOfContours;
    auto* vertices = static_cast<TTVertex*>(std::malloc(sizeof(TTVertex) * size_t(n + off)));
    if (!vertices)
        return 0;
    TTVertex* points = vertices + off;
    Cursor cursor{b, endPts + 2 * int64_t(numberOfContours) + 2 + instructionLength};
    readFlags(cursor, points, n);
    readCoordinates(cursor, points, n, &TTVertex::x, 2, 16);
    readCoordinates(cursor, points, n, &TTVertex::y, 4, 32);
    if (cursor.overrun) {
        std::free(vertices);
        return 0;
    }
    *out = vertices;
    return emitContours(vertices, points, n, b, endPts);
}

// Where a compound glyph puts one component: x' = m (a x + c y + dx), y' = n (b x + d y + dy),
// where m and n are the lengths of the matrix's columns (a, b) and (c, d).
struct ComponentTransform {
    float a = 1, b = 0, c = 0, d = 1, dx = 0, dy = 0;
    float m = 1, n = 1;

    // The entries are F2Dot14 numbers below 2 in size, so m, n < 3 and |m (a x + c y + dx)| stays
    // below 3 * 5 * 32768: the int32 conversion is always in range.
    int16_t x(int32_t px, int32_t py) const { return int16_t(int32_t(m * (a * float(px) + c * float(py) + dx))); }
    int16_t y(int32_t px, int32_t py) const { return int16_t(int32_t(n * (b * float(px) + d * float(py) + dy))); }
};

float f2Dot14(const Bytes& b, int64_t o)
{
    return float(b.s16(o)) / 16384.0f;
}

// Reads a component's offsets (16-bit with flag 0x01, else bytes) and its scale (one with flag
// 0x08, one an axis with 0x40, a 2 x 2 matrix with 0x80) from `p` on, and moves `p` past them.
ComponentTransform readComponentTransform(const Bytes& b, int64_t& p, uint32_t flags)
{
    ComponentTransform t;
    if (flags & 1) {
        t.dx = float(b.s16(p));
        t.dy = float(b.s16(p + 2));
        p += 4;
    } else {
        t.dx = float(int8_t(b.u8(p)));
        t.dy = float(int8_t(b.u8(p + 1)));
        p += 2;
    }
    if (flags & 8) {
        t.a = t.d = f2Dot14(b, p);
        p += 2;
    } else if (flags & 0x40) {
        t.a = f2Dot14(b, p);
        t.d = f2Dot14(b, p + 2);
        p += 4;
    } else if (flags & 0x80) {
        t.a = f2Dot14(b, p);
        t.b = f2Dot14(b, p + 2);
        t.c = f2Dot14(b, p + 4);
        t.d = f2Dot14(b, p + 6);
        p += 8;
    }
    t.m = std::sqrt(t.a * t.a + t.b * t.b);
    t.n = std::sqrt(t.c * t.c + t.d * t.d);
    return t;
}

// Moves a component's own outline, points and control points, to where the compound glyph
// puts it.
void placeComponent(TTVertex* vertices, int count, const ComponentTransform& t)
{
    for (int i = 0; i < count; ++i) {
        TTVertex& v = vertices[i];
        const int16_t x = t.x(v.x, v.y), y = t.y(v.x, v.y);
        const int16_t cx = t.x(v.cx, v.cy), cy = t.y(v.cx, v.cy);
        v.x = x;
        v.y = y;
        v.cx = cx;
        v.cy = cy;
    }
}

// The outlines of a compound glyph's components so far, one after the other in one C-heap
// block that doubles as it fills.
struct GatheredOutline {
    TTVertex* vertices = nullptr;
    int count = 0;
    int capacity = 0;

    // False, and nothing appended, when the outline would pass kMaxVertices or the block
    // cannot grow.
    bool append(const TTVertex* part, int partCount)
    {
        if (partCount > kMaxVertices - count)
            return false;
        if (count + partCount > capacity) {
            const int grown = count + partCount > kMaxVertices / 2 ? kMaxVertices : 2 * (count + partCount);
            auto* bigger = static_cast<TTVertex*>(std::realloc(vertices, sizeof(TTVertex) * size_t(grown)));
            if (!bigger)
                return false;
            vertices = bigger;
            capacity = grown;
        }
        std::memcpy(vertices + count, part, sizeof(TTVertex) * size_t(partCount));
        count += partCount;
        return true;
    }
};

int glyphShape(const TTFontInfo& info, int glyph, int depth, int& componentBudget, TTVertex** out);

int compoundShape(const TTFontInfo& info, int64_t g, int depth, int& componentBudget, TTVertex** out)
{
    const Bytes b(info);
    GatheredOutline outline;
    auto fail = [&] {
        std::free(outline.vertices);
        return 0;
    };
    for (int64_t p = g + 10;;) {
        if (--componentBudget < 0 || !b.has(p, 4))
            return fail();
        const uint32_t flags = b.u8(p + 1); // only the low byte matters here
        const int component = int(b.u16(p + 2));
        p += 4;
        // Components placed by matching points are not supported: the glyph gets no outline.
        if (!(flags & 2))
            return fail();
        const ComponentTransform transform = readComponentTransform(b, p, flags);
        TTVertex* part = nullptr;
        const int partCount = glyphShape(info, component, depth + 1, componentBudget, &part);
        if (partCount > 0) {
            placeComponent(part, partCount, transform);
            const bool appended = outline.append(part, partCount);
            std::free(part);
            if (!appended)
                return fail();
        }
        if (!(flags & 0x20))
            break;
    }
    if (outline.count == 0)
        return fail();
    *out = outline.vertices;
    return outline.count;
}

int glyphShape(const TTFontInfo& info, int glyph, int depth, int& componentBudget, TTVertex** out)
{
    *out = nullptr;
    const int64_t g = glyphOffset(info, glyph);
    if (g < 0)
        return 0;
    const int numberOfContours = Bytes(info).s16(g);
    if (numberOfContours > 0)
        return simpleShape(info, g, numberOfContours, out);
    if (numberOfContours == -1 && depth < kMaxCompoundDepth)
        return compoundShape(info, g, depth, componentBudget, out);
    // No contours, deeper nesting than any real font uses, or an unknown kind of glyph.
    return 0;
}

int32_t formatFourGlyph(const Bytes& b, int64_t map, uint32_t cp)
{
    if (cp > 0xFFFF)
        return 0;
    const uint32_t segCount = b.u16(map + 6) >> 1;
    uint32_t searchRange = b.u16(map + 8) >> 1;
    // Past 16 halvings the 16-bit search range is 0 and the search stands still.
    uint32_t entrySelector = b.u16(map + 10);
    if (entrySelector > 16)
        entrySelector = 16;
    const uint32_t rangeShift = b.u16(map + 12) >> 1;
    const int64_t endCount = map + 14;
    int64_t search = endCount;
    if (cp >= b.u16(search + 2 * int64_t(rangeShift)))
        search += 2 * int64_t(rangeShift);
    search -= 2;
    while (entrySelector) {
        searchRange >>= 1;
        if (cp > b.u16(search + 2 * int64_t(searchRange)))
            search += 2 * int64_t(searchRange);
        --entrySelector;
    }
    search += 2;
    const int64_t item = (search - endCount) >> 1;
    const uint32_t start = b.u16(endCount + 2 * int64_t(segCount) + 2 + 2 * item);
    if (cp < start)
        return 0;
    const uint32_t idDelta = b.u16(endCount + 4 * int64_t(segCount) + 2 + 2 * item);
    const int64_t rangeOffsetAt = endCount + 6 * int64_t(segCount) + 2 + 2 * item;
    const uint32_t rangeOffset = b.u16(rangeOffsetAt);
    if (rangeOffset == 0)
        return int32_t((cp + idDelta) & 0xFFFF);
    const uint32_t glyph = b.u16(rangeOffsetAt + rangeOffset + 2 * int64_t(cp - start));
    return glyph == 0 ? 0 : int32_t((glyph + idDelta) & 0xFFFF);
}

int64_t groupGlyph(const Bytes& b, int64_t map, uint32_t format, uint32_t cp)
{
    const int64_t groups = map + 16;
    // A group count that claims more groups than the data holds is cut to what is there.
    int64_t high = b.u32(map + 12);
    if (b.length - groups < 12 * high)
        high = b.length > groups ? (b.length - groups) / 12 : 0;
    int64_t low = 0;
    while (low < high) {
        const int64_t mid = low + ((high - low) >> 1);
        const uint32_t start = b.u32(groups + 12 * mid);
        const uint32_t end = b.u32(groups + 12 * mid + 4);
        if (cp < start)
            high = mid;
        else if (cp > end)
            low = mid + 1;
        else {
            const uint32_t startGlyph = b.u32(groups + 12 * mid + 8);
            return format == 12 ? int64_t(startGlyph) + (cp - start) : int64_t(startGlyph);
        }
    }
    return 0;
}

int glyphForCodepoint(const TTFontInfo& info, int codepoint)
{
    if (codepoint < 0)
        return 0;
    const Bytes b(info);
    const int64_t map = info.indexMap;
    const uint32_t cp = uint32_t(codepoint);
    const uint32_t format = b.u16(map);
    int64_t glyph = 0;
    switch (format) {
    case 0: {
        const int64_t bytes = b.u16(map + 2);
        if (int64_t(cp) < bytes - 6)
            glyph = b.u8(map + 6 + cp);
        break;
    }
    case 6: {
        const uint32_t first = b.u16(map + 6);
        const uint32_t count = b.u16(map + 8);
        if (cp >= first && cp < first + count)
            glyph = b.u16(map + 10 + 2 * int64_t(cp - first));
        break;
    }
    case 4:
        glyph = formatFourGlyph(b, map, cp);
        break;
    case 12:
    case 13:
        glyph = groupGlyph(b, map, format, cp);
        break;
    default:
        break;
    }
    // An index the font has no glyph for is not mapped.
    return glyph < info.numGlyphs ? int(glyph) : 0;
}

} // namespace

namespace {

template <class Round>
int roundToIntSaturated(float v, Round round)
{
    constexpr float kLimit = 16777216.0f;
    if (!(v > -kLimit))
        return std::isnan(v) ? 0 : -16777216;
    if (!(v < kLimit))
        return 16777216;
    return int(round(v));
}

} // namespace

int ttFloorToInt(float v)
{
    return roundToIntSaturated(v, [](float f) { return std::floor(f); });
}

int ttCeilToInt(float v)
{
    return roundToIntSaturated(v, [](float f) { return std::ceil(f); });
}

int ttGetFontOffsetForIndex(std::span<const uint8_t> font, int index)
{
    const Bytes b(font.data(), int64_t(font.size()));
    const bool single = b.tagAt(0, "1\0\0\0") || b.tagAt(0, "typ1") || b.tagAt(0, "OTTO") || b.tagAt(0, "\0\1\0\0");
    if (single)
        return index == 0 ? 0 : -1;
    if (b.tagAt(0, "ttcf")) {
        const uint32_t version = b.u32(4);
        if (version == 0x00010000 || version == 0x00020000) {
            const int64_t count = b.u32(8);
            if (index < 0 || index >= count || !b.has(12 + 4 * int64_t(index), 4))
                return -1;
            const uint32_t offset = b.u32(12 + 4 * int64_t(index));
            return offset <= uint32_t(INT32_MAX) ? int(offset) : -1;
        }
    }
    return -1;
}

bool ttInitFont(TTFontInfo& info, std::span<const uint8_t> font, int offset)
{
    info = TTFontInfo{};
    if (font.size() > size_t(INT32_MAX) || offset < 0)
        return false;
    info.data = font.data();
    info.length = int32_t(font.size());
    info.fontStart = offset;
    const Bytes b(info);
    if (!b.has(offset, 12))
        return false;

    const int32_t cmap = findTable(b, offset, "cmap");
    info.loca = findTable(b, offset, "loca");
    info.head = findTable(b, offset, "head");
    info.glyf = findTable(b, offset, "glyf");
    info.hhea = findTable(b, offset, "hhea");
    info.hmtx = findTable(b, offset, "hmtx");
    info.kern = findTable(b, offset, "kern");
    if (!cmap || !info.loca || !info.head || !info.glyf || !info.hhea || !info.hmtx)
        return false;

    const int32_t maxp = findTable(b, offset, "maxp");
    info.numGlyphs = maxp ? int32_t(b.u16(maxp + 4)) : 0xFFFF;

    const uint32_t numTables = b.u16(cmap + 2);
    info.indexMap = 0;
    for (uint32_t i = 0; i < numTables; ++i) {
        const int64_t record = cmap + 4 + 8 * int64_t(i);
        if (!b.has(record, 8))
            break;
        const uint32_t platform = b.u16(record);
        const uint32_t encoding = b.u16(record + 2);
        if (platform == 3 && (encoding == 1 || encoding == 10)) {
            const int64_t subtable = cmap + int64_t(b.u32(record + 4));
            if (subtable < b.length)
                info.indexMap = int32_t(subtable);
        }
    }
    if (!info.indexMap)
        return false;

    info.indexToLocFormat = int32_t(b.u16(info.head + 50));
    return true;
}

int ttFindGlyphIndex(const TTFontInfo& info, int codepoint)
{
    return glyphForCodepoint(info, codepoint);
}

int ttGetGlyphShape(const TTFontInfo& info, int glyphIndex, TTVertex** vertices)
{
    int componentBudget = kMaxComponents;
    return glyphShape(info, glyphIndex, 0, componentBudget, vertices);
}

void ttFreeShape(TTVertex* vertices)
{
    std::free(vertices);
}

bool ttGetGlyphBox(const TTFontInfo& info, int glyphIndex, int* x0, int* y0, int* x1, int* y1)
{
    const int64_t g = glyphOffset(info, glyphIndex);
    if (g < 0)
        return false;
    const Bytes b(info);
    if (x0)
        *x0 = b.s16(g + 2);
    if (y0)
        *y0 = b.s16(g + 4);
    if (x1)
        *x1 = b.s16(g + 6);
    if (y1)
        *y1 = b.s16(g + 8);
    return true;
}

void ttGetCodepointHMetrics(const TTFontInfo& info, int codepoint, int* advanceWidth, int* leftSideBearing)
{
    const Bytes b(info);
    const int64_t glyph = ttFindGlyphIndex(info, codepoint);
    const int64_t longMetrics = b.u16(info.hhea + 34);
    int advance = 0, bearing = 0;
    if (glyph < longMetrics) {
        advance = b.s16(info.hmtx + 4 * glyph);
        bearing = b.s16(info.hmtx + 4 * glyph + 2);
    } else if (longMetrics > 0) {
        // A font without long metrics has no metrics at all: it keeps (0, 0).
        advance = b.s16(info.hmtx + 4 * (longMetrics - 1));
        bearing = b.s16(info.hmtx + 4 * longMetrics + 2 * (glyph - longMetrics));
    }
    if (advanceWidth)
        *advanceWidth = advance;
    if (leftSideBearing)
        *leftSideBearing = bearing;
}

int ttGetCodepointKernAdvance(const TTFontInfo& info, int first, int second)
{
    if (!info.kern)
        return 0;
    const Bytes b(info);
    const uint32_t g1 = uint32_t(ttFindGlyphIndex(info, first));
    const uint32_t g2 = uint32_t(ttFindGlyphIndex(info, second));
    if (b.u16(info.kern + 2) < 1 || b.u16(info.kern + 8) != 1)
        return 0;
    const int64_t pairs = info.kern + 18;
    int64_t count = b.u16(info.kern + 10);
    if (b.length - pairs < 6 * count)
        count = b.length > pairs ? (b.length - pairs) / 6 : 0;
    const uint32_t needle = g1 << 16 | g2;
    int64_t low = 0, high = count - 1;
    while (low <= high) {
        const int64_t mid = (low + high) >> 1;
        const uint32_t straw = b.u32(pairs + 6 * mid);
        if (needle < straw)
            high = mid - 1;
        else if (needle > straw)
            low = mid + 1;
        else
            return b.s16(pairs + 6 * mid + 4);
    }
    return 0;
}

void ttGetFontVMetrics(const TTFontInfo& info, int* ascent, int* descent, int* lineGap)
{
    const Bytes b(info);
    if (ascent)
        *ascent = b.s16(info.hhea + 4);
    if (descent)
        *descent = b.s16(info.hhea + 6);
    if (lineGap)
        *lineGap = b.s16(info.hhea + 8);
}

float ttScaleForPixelHeight(const TTFontInfo& info, float height)
{
    const Bytes b(info);
    const int fheight = b.s16(info.hhea + 4) - b.s16(info.hhea + 6);
    return height / float(fheight);
}

void ttGetGlyphBitmapBoxSubpixel(const TTFontInfo& info, int glyphIndex, float scaleX, float scaleY, float shiftX,
    float shiftY, int* x0, int* y0, int* x1, int* y1)
{
    int bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;
    int ix0 = 0, iy0 = 0, ix1 = 0, iy1 = 0;
    if (ttGetGlyphBox(info, glyphIndex, &bx0, &by0, &bx1, &by1)) {
        ix0 = ttFloorToInt(float(bx0) * scaleX + shiftX);
        iy0 = ttFloorToInt(float(-by1) * scaleY + shiftY);
        ix1 = ttCeilToInt(float(bx1) * scaleX + shiftX);
        iy1 = ttCeilToInt(float(-by0) * scaleY + shiftY);
    }
    if (x0)
        *x0 = ix0;
    if (y0)
        *y0 = iy0;
    if (x1)
        *x1 = ix1;
    if (y1)
        *y1 = iy1;
}

void ttGetCodepointBitmapBoxSubpixel(const TTFontInfo& info, int codepoint, float scaleX, float scaleY, float shiftX,
    float shiftY, int* x0, int* y0, int* x1, int* y1)
{
    ttGetGlyphBitmapBoxSubpixel(
        info, ttFindGlyphIndex(info, codepoint), scaleX, scaleY, shiftX, shiftY, x0, y0, x1, y1);
}

} // namespace plugkit
