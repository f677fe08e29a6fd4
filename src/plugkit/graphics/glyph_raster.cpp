#include "plugkit/graphics/glyph_raster.h"

#include "plugkit/core/sort.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace plugkit {

namespace {

constexpr int kFixShift = 10;
constexpr int kFix = 1 << kFixShift;
constexpr int kFixMask = kFix - 1;
// Positions are kept inside +-2^29 in fixed point (half a million pixels) and a step per
// sub-scanline inside +-2^24: a near-horizontal edge has a step far larger than any bitmap,
// and the float-to-int conversion of such a value would be undefined.
constexpr float kMaxFixedPosition = float(1 << 29);
constexpr float kMaxFixedStep = float(1 << 24);

int32_t saturatingFloor(float v, float limit)
{
    if (std::isnan(v))
        return 0;
    return int32_t(std::floor(std::clamp(v, -limit, limit)));
}

struct ActiveEdge {
    int32_t x; // at the current sub-scanline, 22.10 fixed point relative to the bitmap
    int32_t dx; // per sub-scanline
    float ey;
    ActiveEdge* next;
    int32_t direction;
};

// A row's gains are kept as differences between neighbouring pixels, so a run of fully covered
// pixels costs two additions whatever its length; the row's sums come out when it is written.
// The sums wrap like the 8-bit additions they stand for, so each pixel ends with the same byte.
void addGain(uint32_t* deltas, int pixel, int32_t gain)
{
    deltas[pixel] += uint32_t(gain);
    deltas[pixel + 1] -= uint32_t(gain);
}

void fillActiveEdges(uint32_t* deltas, int width, const ActiveEdge* e, int weight)
{
    int32_t start = 0;
    int winding = 0;
    for (; e; e = e->next) {
        if (winding == 0) {
            start = e->x;
            winding += e->direction;
            continue;
        }
        const int32_t end = e->x;
        winding += e->direction;
        if (winding != 0)
            continue;
        int i = start >> kFixShift;
        int j = end >> kFixShift;
        if (i >= width || j < 0)
            continue;
        if (i == j) {
            addGain(deltas, i, ((end - start) * weight) >> kFixShift);
            continue;
        }
        if (i >= 0)
            addGain(deltas, i, ((kFix - (start & kFixMask)) * weight) >> kFixShift);
        else
            i = -1;
        if (j < width)
            addGain(deltas, j, ((end & kFixMask) * weight) >> kFixShift);
        else
            j = width;
        // Every pixel strictly between i and j gains the full weight.
        if (i + 1 < j) {
            deltas[i + 1] += uint32_t(weight);
            deltas[j] -= uint32_t(weight);
        }
    }
}

// The nodes of the active edges, taken from one block: every edge becomes active at most once.
// The node of an edge that ended is used again.
struct ActiveEdgePool {
    ActiveEdge* block;
    ActiveEdge* freeList = nullptr;
    int used = 0;

    ActiveEdge* take()
    {
        if (ActiveEdge* node = freeList) {
            freeList = node->next;
            return node;
        }
        return &block[used++];
    }
    void giveBack(ActiveEdge* node)
    {
        node->next = freeList;
        freeList = node;
    }
};

// Writes a row's coverage: the running sums of its gains.
void writeRow(uint8_t* out, const uint32_t* deltas, int width)
{
    uint32_t sum = 0;
    for (int x = 0; x < width; ++x) {
        sum += deltas[x];
        out[x] = uint8_t(sum);
    }
}

// Drops the edges that ended above this sub-scanline and steps the others down to it. True
// when two of them crossed, so the list is no longer in order of x.
bool stepActiveEdges(ActiveEdge*& active, float scanY, ActiveEdgePool& pool)
{
    bool unordered = false;
    int32_t previousX = INT32_MIN;
    ActiveEdge** step = &active;
    while (*step) {
        ActiveEdge* z = *step;
        if (z->ey <= scanY) {
            *step = z->next;
            pool.giveBack(z);
        } else {
            z->x = int32_t(uint32_t(z->x) + uint32_t(z->dx)); // wraps rather than overflows
            unordered |= z->x < previousX;
            previousX = z->x;
            step = &z->next;
        }
    }
    return unordered;
}

// Edges rarely cross, so a few passes of adjacent swaps restore the order by x.
void sortActiveEdges(ActiveEdge*& active)
{
    for (bool changed = true; changed;) {
        changed = false;
        for (ActiveEdge** p = &active; *p && (*p)->next; p = &(*p)->next) {
            ActiveEdge* t = *p;
            ActiveEdge* q = t->next;
            if (t->x > q->x) {
                t->next = q->next;
                q->next = t;
                *p = q;
                changed = true;
            }
        }
    }
}

// Starts edge e at the sub-scanline centred on scanY and puts it into the list in order of x.
void activateEdge(ActiveEdge*& active, ActiveEdge* z, const TTEdge& e, float scanY, uint32_t xBase)
{
    const float dxdy = (e.x1 - e.x0) / (e.y1 - e.y0);
    // Rounded toward zero, so the edge never overshoots.
    z->dx = dxdy >= 0 ? saturatingFloor(float(kFix) * dxdy, kMaxFixedStep)
                      : -saturatingFloor(-float(kFix) * dxdy, kMaxFixedStep);
    const int32_t x = saturatingFloor(float(kFix) * (e.x0 + dxdy * (scanY - e.y0)), kMaxFixedPosition);
    z->x = int32_t(uint32_t(x) - xBase);
    z->ey = e.y1;
    z->direction = e.invert ? 1 : -1;
    if (!active || z->x < active->x) {
        z->next = active;
        active = z;
        return;
    }
    ActiveEdge* p = active;
    while (p->next && p->next->x < z->x)
        p = p->next;
    z->next = p->next;
    p->next = z;
}

// Orders the edges by their tops, keeping the order of creation among equals. Any stable sort
// gives the same order. A glyph at text sizes has a few dozen to a few hundred edges, which an
// insertion sort orders faster than the block merge sort needs to get going.
void sortEdges(TTEdge* edges, int count)
{
    if (count > 256) {
        grailSort(edges, count, [](const TTEdge& a, const TTEdge& b) { return edgeCompare(a, b); });
        return;
    }
    for (int i = 1; i < count; ++i) {
        const TTEdge e = edges[i];
        int j = i;
        for (; j > 0 && edgeCompare(e, edges[j - 1]) < 0; --j)
            edges[j] = edges[j - 1];
        edges[j] = e;
    }
}

} // namespace

void ttRasterizeSortedEdges(TTBitmap& bitmap, TTEdge* edges, int count, int subScanlines, int xOffset, int yOffset)
{
    const int width = bitmap.w;
    const int weight = 255 / subScanlines;

    // The row and every node come from buffers taken up front: a glyph either gets every buffer
    // it needs or is not drawn at all.
    uint32_t stackRow[513];
    uint32_t* deltas = stackRow;
    if (width > 512) {
        deltas = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * (size_t(width) + 1)));
        if (!deltas)
            return;
    }
    ActiveEdge stackNodes[64];
    ActiveEdgePool pool{
        count <= 64 ? stackNodes : static_cast<ActiveEdge*>(std::malloc(sizeof(ActiveEdge) * size_t(count)))};
    if (!pool.block) {
        if (deltas != stackRow)
            std::free(deltas);
        return;
    }

    ActiveEdge* active = nullptr;
    int64_t y = int64_t(yOffset) * subScanlines;
    edges[count].y0 = float((int64_t(yOffset) + bitmap.h) * subScanlines) + 1.0f;
    int next = 0;
    // Wrapping like the positions: only differences between them matter.
    const uint32_t xBase = uint32_t(xOffset) << kFixShift;

    for (int row = 0; row < bitmap.h; ++row) {
        std::memset(deltas, 0, sizeof(uint32_t) * (size_t(width) + 1));
        for (int s = 0; s < subScanlines; ++s, ++y) {
            const float scanY = float(y) + 0.5f;
            if (stepActiveEdges(active, scanY, pool))
                sortActiveEdges(active);
            // The sentinel's y0 lies below every sub-scanline; the count check still bounds the
            // walk where float rounding far from the origin would let a sub-scanline reach it.
            for (; next < count && edges[next].y0 <= scanY; ++next)
                if (edges[next].y1 > scanY)
                    activateEdge(active, pool.take(), edges[next], scanY, xBase);
            if (active)
                fillActiveEdges(deltas, width, active, weight);
        }
        writeRow(bitmap.pixels + int64_t(row) * bitmap.stride, deltas, width);
    }

    if (pool.block != stackNodes)
        std::free(pool.block);
    if (deltas != stackRow)
        std::free(deltas);
}

void ttRasterize(TTBitmap& bitmap, const TTPoint* points, const int* contourLengths, int numContours, float scaleX,
    float scaleY, float shiftX, float shiftY, int xOffset, int yOffset, bool invert)
{
    const float yScale = invert ? -scaleY : scaleY;
    const int subScanlines = bitmap.h < 8 ? 15 : 5;

    int64_t total = 0;
    for (int i = 0; i < numContours; ++i)
        total += contourLengths[i];
    auto* edges = static_cast<TTEdge*>(std::malloc(sizeof(TTEdge) * size_t(total + 1)));
    if (!edges)
        return;

    int count = 0;
    const TTPoint* contour = points;
    for (int i = 0; i < numContours; ++i) {
        const TTPoint* p = contour;
        const int length = contourLengths[i];
        contour += length;
        for (int k = 0, j = length - 1; k < length; j = k++) {
            if (p[j].y == p[k].y)
                continue;
            int a = k, b = j;
            edges[count].invert = 0;
            if (invert ? p[j].y > p[k].y : p[j].y < p[k].y) {
                edges[count].invert = 1;
                a = j;
                b = k;
            }
            edges[count].x0 = p[a].x * scaleX + shiftX;
            edges[count].y0 = (p[a].y * yScale + shiftY) * float(subScanlines);
            edges[count].x1 = p[b].x * scaleX + shiftX;
            edges[count].y1 = (p[b].y * yScale + shiftY) * float(subScanlines);
            // Only a non-finite scale or shift gives NaN here; such an edge cannot be ordered.
            if (std::isnan(edges[count].y0) || std::isnan(edges[count].y1))
                continue;
            ++count;
        }
    }

    sortEdges(edges, count);
    ttRasterizeSortedEdges(bitmap, edges, count, subScanlines, xOffset, yOffset);
    std::free(edges);
}

int ttTesselateCurve(TTPoint* points, int64_t* numPoints, double x0, double y0, double x1, double y1, double x2,
    double y2, double flatnessSquared, int depth)
{
    if (*numPoints >= kMaxFlattenedPoints)
        return 1;
    const double mx = (x0 + 2 * x1 + x2) / 4;
    const double my = (y0 + 2 * y1 + y2) / 4;
    const double dx = (x0 + x2) / 2 - mx;
    const double dy = (y0 + y2) / 2 - my;
    if (depth <= 16 && dx * dx + dy * dy > flatnessSquared) {
        ttTesselateCurve(points, numPoints, x0, y0, (x0 + x1) / 2, (y0 + y1) / 2, mx, my, flatnessSquared, depth + 1);
        ttTesselateCurve(points, numPoints, mx, my, (x1 + x2) / 2, (y1 + y2) / 2, x2, y2, flatnessSquared, depth + 1);
    } else {
        if (points)
            points[*numPoints] = TTPoint{float(x2), float(y2)};
        ++*numPoints;
    }
    return 1;
}

TTPoint* ttFlattenCurves(
    const TTVertex* vertices, int numVertices, float flatness, int** contourLengths, int* numContours)
{
    *contourLengths = nullptr;
    *numContours = 0;
    int contours = 0;
    for (int i = 0; i < numVertices; ++i)
        contours += vertices[i].type == TTVertexType::move;
    if (contours == 0)
        return nullptr;
    int* lengths = static_cast<int*>(std::malloc(sizeof(int) * size_t(contours)));
    if (!lengths)
        return nullptr;

    const double flatnessSquared = double(flatness * flatness);
    TTPoint* points = nullptr;
    int64_t numPoints = 0;
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            // The counting pass ran into the cap: far more points than any glyph needs.
            if (numPoints >= kMaxFlattenedPoints)
                break;
            points = static_cast<TTPoint*>(std::malloc(sizeof(TTPoint) * size_t(numPoints > 0 ? numPoints : 1)));
            if (!points)
                break;
        }
        float x = 0, y = 0;
        int64_t start = 0;
        int contour = -1;
        numPoints = 0;
        for (int i = 0; i < numVertices; ++i) {
            const TTVertex& v = vertices[i];
            switch (v.type) {
            case TTVertexType::move:
                if (contour >= 0)
                    lengths[contour] = int(numPoints - start);
                ++contour;
                start = numPoints;
                [[fallthrough]];
            case TTVertexType::line:
                x = v.x;
                y = v.y;
                // Points before the first move have no contour to belong to.
                if (contour < 0)
                    break;
                if (points)
                    points[numPoints] = TTPoint{x, y};
                ++numPoints;
                break;
            case TTVertexType::curve:
                if (contour >= 0)
                    ttTesselateCurve(points, &numPoints, x, y, v.cx, v.cy, v.x, v.y, flatnessSquared, 0);
                x = v.x;
                y = v.y;
                break;
            }
            if (numPoints >= kMaxFlattenedPoints)
                break;
        }
        lengths[contour] = int(numPoints - start);
    }
    if (!points || numPoints >= kMaxFlattenedPoints) {
        std::free(points);
        std::free(lengths);
        return nullptr;
    }
    *contourLengths = lengths;
    *numContours = contours;
    return points;
}

void ttMakeGlyphBitmapSubpixel(const TTFontInfo& info, uint8_t* output, int width, int height, int stride, float scaleX,
    float scaleY, float shiftX, float shiftY, int glyph)
{
    TTVertex* vertices = nullptr;
    const int numVertices = ttGetGlyphShape(info, glyph, &vertices);
    int x0 = 0, y0 = 0;
    ttGetGlyphBitmapBoxSubpixel(info, glyph, scaleX, scaleY, shiftX, shiftY, &x0, &y0, nullptr, nullptr);
    TTBitmap bitmap{width, height, stride, output};
    if (width > 0 && height > 0 && numVertices > 0) {
        int* lengths = nullptr;
        int contours = 0;
        const float flatness = 0.35f / std::min(scaleX, scaleY);
        TTPoint* points = ttFlattenCurves(vertices, numVertices, flatness, &lengths, &contours);
        if (points) {
            ttRasterize(bitmap, points, lengths, contours, scaleX, scaleY, shiftX, shiftY, x0, y0, true);
            std::free(points);
            std::free(lengths);
        }
    }
    ttFreeShape(vertices);
}

void ttMakeCodepointBitmapSubpixel(const TTFontInfo& info, uint8_t* output, int width, int height, int stride,
    float scaleX, float scaleY, float shiftX, float shiftY, int codepoint)
{
    ttMakeGlyphBitmapSubpixel(
        info, output, width, height, stride, scaleX, scaleY, shiftX, shiftY, ttFindGlyphIndex(info, codepoint));
}

} // namespace plugkit
