#pragma once
// Glyph rasteriser: turns one TrueType outline into an 8-bit coverage bitmap at a given scale
// and subpixel shift. Curves are flattened into segments, each non-horizontal segment becomes
// an edge, and the edges are swept top to bottom over several sub-scanlines per pixel row,
// accumulating horizontal coverage in 22.10 fixed point under the non-zero winding rule.
// Coverage 0 is empty, 255 fully covered.
//
// [pure] It allocates, but every buffer is created and freed within the call. A glyph whose
// working buffers cannot be allocated, or whose outline would flatten into more points than
// any real glyph needs, leaves the output untouched.
#include "plugkit/graphics/truetype.h"

#include <cstdint>

namespace plugkit {

struct TTBitmap {
    int32_t w, h, stride; // stride in bytes
    uint8_t* pixels; // one byte per pixel, rows top to bottom
};

// A flattened outline point in font units.
struct TTPoint {
    float x, y;
};

// One outline segment in pixel units, y already multiplied by the number of sub-scanlines;
// y0 < y1 for every edge that can become active. invert: 1 when the segment runs upwards in
// font space (it adds +1 to the winding), 0 otherwise.
struct TTEdge {
    float x0, y0, x1, y1;
    int32_t invert;
};

// Renders the glyph into `output` (width x height bytes, rows `stride` apart), sized from
// ttGetGlyphBitmapBoxSubpixel with the same scales and shifts. Every row is written in full when
// the glyph has an outline and its buffers can be had; otherwise (the space, a failed
// allocation) the output is left as it was, so callers hand over a zero-filled one.
void ttMakeGlyphBitmapSubpixel(const TTFontInfo& info, uint8_t* output, int width, int height, int stride, float scaleX,
    float scaleY, float shiftX, float shiftY, int glyph);
void ttMakeCodepointBitmapSubpixel(const TTFontInfo& info, uint8_t* output, int width, int height, int stride,
    float scaleX, float scaleY, float shiftX, float shiftY, int codepoint);

// Flattens the outline into points (C heap, free with std::free) with one length per contour in
// *contourLengths (C heap too). Null, with *numContours = 0, for an outline without contours,
// a failed allocation, or more than kMaxFlattenedPoints points.
TTPoint* ttFlattenCurves(
    const TTVertex* vertices, int numVertices, float flatness, int** contourLengths, int* numContours);
constexpr int64_t kMaxFlattenedPoints = int64_t(1) << 20;

// Adds the points of the quadratic curve (x0, y0) (x1, y1) (x2, y2) after its start, splitting
// until each piece is flat within sqrt(flatnessSquared) or depth passes 16. With points null
// only *numPoints grows (the counting pass). Stops adding once *numPoints reaches
// kMaxFlattenedPoints. Always 1.
int ttTesselateCurve(TTPoint* points, int64_t* numPoints, double x0, double y0, double x1, double y1, double x2,
    double y2, double flatnessSquared, int depth);

// Builds the edges of a flattened outline and sweeps them into the bitmap, whose top-left
// pixel sits at (xOffset, yOffset) in the glyph's pixel space.
void ttRasterize(TTBitmap& bitmap, const TTPoint* points, const int* contourLengths, int numContours, float scaleX,
    float scaleY, float shiftX, float shiftY, int xOffset, int yOffset, bool invert);
// `edges` holds count sorted edges plus one spare slot after them for the sentinel.
void ttRasterizeSortedEdges(TTBitmap& bitmap, TTEdge* edges, int count, int subScanlines, int xOffset, int yOffset);

// The order of the edge sort: by y0 only, so a stable sort keeps creation order among equals.
inline int edgeCompare(const TTEdge& a, const TTEdge& b)
{
    return a.y0 < b.y0 ? -1 : (a.y0 > b.y0 ? 1 : 0);
}

} // namespace plugkit
