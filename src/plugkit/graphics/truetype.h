#pragma once
// TrueType reader: finds the tables a font needs, maps Unicode code points to glyph indices,
// and reads glyph outlines, boxes, horizontal metrics and kerning, working in place on the
// font bytes. The glyph rasteriser (glyph_raster.h) turns the outlines into coverage.
//
// [pure] Nothing here keeps state outside the caller's TTFontInfo and the outlines it
// returns; the font bytes are only read. Every read goes through a bounded accessor: an
// offset, count or index that points outside the data gives "no data" (no box, no outline,
// zero metrics) or glyph 0, never a read outside the bytes the record was given.
#include <cstdint>
#include <span>

namespace plugkit {

struct TTFontInfo {
    const uint8_t* data = nullptr; // not owned; must outlive the record
    int32_t length = 0; // bytes readable at data
    int32_t fontStart = 0; // offset of the font's table directory
    int32_t numGlyphs = 0; // from maxp; 0xFFFF when there is no maxp table
    int32_t loca = 0, head = 0, glyf = 0, hhea = 0, hmtx = 0, kern = 0; // 0 when absent
    int32_t indexMap = 0; // the chosen cmap subtable
    int32_t indexToLocFormat = 0; // 0 short offsets, 1 long offsets
};

enum class TTVertexType : uint8_t { move = 1, line = 2, curve = 3 };

// One step of an outline, in font units. (cx, cy) is the control point of a curve. Every
// contour starts with a move; its last vertex returns to its first point.
struct TTVertex {
    int16_t x, y, cx, cy;
    TTVertexType type;
};

// Offset of font number `index` in a single font (index 0) or a collection; -1 otherwise.
int ttGetFontOffsetForIndex(std::span<const uint8_t> font, int index);

// Fills the record. False when the font cannot be used: a required table (cmap, loca, head,
// glyf, hhea, hmtx) missing, no Windows Unicode cmap subtable, or an offset outside the data.
bool ttInitFont(TTFontInfo& info, std::span<const uint8_t> font, int offset);

// 0 (the missing-glyph glyph) for a code point that is not mapped.
int ttFindGlyphIndex(const TTFontInfo& info, int codepoint);

// Number of vertices; *vertices becomes a new C-heap array (free with ttFreeShape), or null
// with the count 0 for a glyph without an outline.
int ttGetGlyphShape(const TTFontInfo& info, int glyphIndex, TTVertex** vertices);
void ttFreeShape(TTVertex* vertices);

// The glyph's box in font units (any out pointer may be null). False, and nothing written,
// for a glyph without data (an empty glyph such as the space, or an index out of range).
bool ttGetGlyphBox(const TTFontInfo& info, int glyphIndex, int* x0, int* y0, int* x1, int* y1);

// Advance width and left side bearing in font units (any out pointer may be null).
void ttGetCodepointHMetrics(const TTFontInfo& info, int codepoint, int* advanceWidth, int* leftSideBearing);

// Kerning adjustment in font units between two code points, 0 when there is none.
int ttGetCodepointKernAdvance(const TTFontInfo& info, int first, int second);

void ttGetFontVMetrics(const TTFontInfo& info, int* ascent, int* descent, int* lineGap);

// Font units to pixels so that ascent - descent spans `height` pixels.
float ttScaleForPixelHeight(const TTFontInfo& info, float height);

// The integer pixel box that the glyph's rendering covers at this scale and shift. Rows grow
// downwards from the baseline, so y0 is negative for a glyph above it. A glyph without a box
// gives (0, 0, 0, 0). Any out pointer may be null.
void ttGetGlyphBitmapBoxSubpixel(const TTFontInfo& info, int glyphIndex, float scaleX, float scaleY, float shiftX,
    float shiftY, int* x0, int* y0, int* x1, int* y1);
void ttGetCodepointBitmapBoxSubpixel(const TTFontInfo& info, int codepoint, float scaleX, float scaleY, float shiftX,
    float shiftY, int* x0, int* y0, int* x1, int* y1);

// floor / ceil to int, saturating at +-2^24 and giving 0 for NaN: pixel positions come from
// font data and caller scales, and a float outside int's range must not reach a conversion.
int ttFloorToInt(float v);
int ttCeilToInt(float v);

} // namespace plugkit
