#include "plugkit/graphics/glyph_raster.h"

#include "plugkit/graphics/truetype.h"
#include "test_fonts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BITMAP_H

using namespace plugkit;

namespace {

// Outlines are given in pixels (y down, as in the bitmap) at quarter-pixel precision: font
// units are quarter pixels, flipped, so the renderer's scale is 0.25.
constexpr float kScale = 0.25f;

struct Outline {
    std::vector<TTVertex> vertices;

    // A rectangle; clockwise on screen unless reversed.
    Outline& rect(float x0, float y0, float x1, float y1, bool reversed = false)
    {
        auto p = [](float x, float y) { return std::pair<int16_t, int16_t>(int16_t(x * 4), int16_t(-y * 4)); };
        std::pair<int16_t, int16_t> corners[4] = {p(x0, y0), p(x1, y0), p(x1, y1), p(x0, y1)};
        if (reversed)
            std::swap(corners[1], corners[3]);
        vertices.push_back({corners[0].first, corners[0].second, 0, 0, TTVertexType::move});
        for (int i = 1; i <= 4; ++i)
            vertices.push_back({corners[i % 4].first, corners[i % 4].second, 0, 0, TTVertexType::line});
        return *this;
    }
};

// Renders the outline into a w x h bitmap whose top-left pixel is (0, 0).
std::vector<uint8_t> render(const Outline& outline, int w, int h)
{
    std::vector<uint8_t> pixels(size_t(w * h), 0);
    int* lengths = nullptr;
    int contours = 0;
    TTPoint* points =
        ttFlattenCurves(outline.vertices.data(), int(outline.vertices.size()), 0.35f / kScale, &lengths, &contours);
    EXPECT_NE(points, nullptr);
    TTBitmap bitmap{w, h, w, pixels.data()};
    ttRasterize(bitmap, points, lengths, contours, kScale, kScale, 0, 0, 0, 0, true);
    std::free(points);
    std::free(lengths);
    return pixels;
}

std::vector<uint8_t> row(const std::vector<uint8_t>& pixels, int w, int y)
{
    return std::vector<uint8_t>(pixels.begin() + y * w, pixels.begin() + (y + 1) * w);
}

using Row = std::vector<uint8_t>;

} // namespace

TEST(GlyphRaster, RectanglesAtFractionalOffsets)
{
    // A pixel covered over a fraction f of its width gains floor(1024 f * weight / 1024) on each
    // sub-scanline: 5 of weight 51 from a height of 8 up, 15 of weight 17 below.
    struct Case {
        float x0, y0, x1, y1;
        int w, h;
        std::vector<Row> rows;
    };
    const std::vector<Case> cases = {
        // 0.75 of pixels 1 and 3: 38 per sub-scanline.
        {1.25f, 0, 3.75f, 2, 5, 8, {{0, 190, 255, 190, 0}, {0, 190, 255, 190, 0}, {0, 0, 0, 0, 0}}},
        // Inside one pixel: 0.25 of it, 12 per sub-scanline.
        {1.25f, 0, 1.5f, 8, 3, 8, {{0, 60, 0}}},
        // Half a row: the sub-scanlines whose centres lie above y = 0.5 (2 of 5, 7 of 15).
        {0, 0, 2, 0.5f, 2, 8, {{102, 102}, {0, 0}}},
        {0, 0, 2, 0.5f, 2, 7, {{119, 119}, {0, 0}}},
        // Every sub-scanline of a small bitmap: 15 x 17.
        {0, 0, 1, 7, 1, 7, {{255}, {255}, {255}, {255}, {255}, {255}, {255}}},
        // Fractional top and bottom: rows 1 and 4 each see the centres inside.
        {0.5f, 1.25f, 2, 4.5f, 2, 8, {{0, 0}, {100, 204}, {125, 255}, {125, 255}, {50, 102}, {0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rect " << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1 << " in "
                                        << c.w << "x" << c.h);
        const std::vector<uint8_t> pixels = render(Outline().rect(c.x0, c.y0, c.x1, c.y1), c.w, c.h);
        for (size_t y = 0; y < c.rows.size(); ++y)
            EXPECT_EQ(row(pixels, c.w, int(y)), c.rows[y]) << "row " << y;
    }
}

TEST(GlyphRaster, WindingRule)
{
    // Same direction: one filled area, not counted twice. Opposite: a ring.
    const std::vector<uint8_t> same = render(Outline().rect(0, 0, 8, 8).rect(2, 2, 6, 6), 8, 8);
    const std::vector<uint8_t> ring = render(Outline().rect(0, 0, 8, 8).rect(2, 2, 6, 6, true), 8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool inner = x >= 2 && x < 6 && y >= 2 && y < 6;
            EXPECT_EQ(same[size_t(y * 8 + x)], 255) << x << "," << y;
            EXPECT_EQ(ring[size_t(y * 8 + x)], inner ? 0 : 255) << x << "," << y;
        }
    // Overlapping rectangles of the same direction cover their union once.
    const std::vector<uint8_t> overlap = render(Outline().rect(0, 0, 5, 8).rect(3, 0, 8, 8), 8, 8);
    EXPECT_EQ(row(overlap, 8, 3), Row(8, 255));
}

TEST(GlyphRaster, WideGlyphsUseAHeapRowAndRenderAlike)
{
    const std::vector<uint8_t> wide = render(Outline().rect(0.5f, 0, 700.5f, 8), 702, 8);
    Row expect(702, 255);
    expect[0] = expect[700] = 5 * 25;
    expect[701] = 0;
    for (int y = 0; y < 8; ++y)
        ASSERT_EQ(row(wide, 702, y), expect) << y;
    const std::vector<uint8_t> narrow = render(Outline().rect(0.5f, 0, 300.5f, 8), 302, 8);
    EXPECT_EQ(Row(narrow.begin(), narrow.begin() + 300), Row(wide.begin(), wide.begin() + 300));
}

TEST(GlyphRaster, CurveFlattening)
{
    // A curve that never gets flat enough stops splitting past depth 16: 2^17 points, the last
    // exactly at the curve's end.
    int64_t count = 0;
    ttTesselateCurve(nullptr, &count, 0, 0, 100, 100, 200, 0, 0.0, 0);
    EXPECT_EQ(count, 1 << 17);
    std::vector<TTPoint> points(static_cast<size_t>(count));
    count = 0;
    ttTesselateCurve(points.data(), &count, 0, 0, 100, 100, 200, 0.5, 0.0, 0);
    EXPECT_EQ(points.back().x, 200.0f);
    EXPECT_EQ(points.back().y, 0.5f);
    // A flat one needs a single point.
    count = 0;
    ttTesselateCurve(nullptr, &count, 0, 0, 100, 0, 200, 0, 0.01, 0);
    EXPECT_EQ(count, 1);

    // Contours: a move, a line and a curve per contour; lengths count the points of each.
    const TTVertex vertices[] = {{0, 0, 0, 0, TTVertexType::move}, {400, 0, 0, 0, TTVertexType::line},
        {0, 0, 200, 400, TTVertexType::curve}, {10, 10, 0, 0, TTVertexType::move}, {20, 10, 0, 0, TTVertexType::line},
        {10, 10, 0, 0, TTVertexType::line}};
    int* lengths = nullptr;
    int contours = 0;
    TTPoint* flat = ttFlattenCurves(vertices, 6, 1.0f, &lengths, &contours);
    ASSERT_NE(flat, nullptr);
    ASSERT_EQ(contours, 2);
    EXPECT_GT(lengths[0], 4);
    EXPECT_EQ(lengths[1], 3);
    EXPECT_EQ(flat[lengths[0] - 1].x, 0.0f);
    EXPECT_EQ(flat[lengths[0]].x, 10.0f);
    std::free(flat);
    std::free(lengths);

    EXPECT_EQ(ttFlattenCurves(vertices, 0, 1.0f, &lengths, &contours), nullptr);
    EXPECT_EQ(contours, 0);
}

TEST(GlyphRaster, PathologicalInputStaysBounded)
{
    // More points than any glyph needs: refused as a whole.
    std::vector<TTVertex> curls = {{0, 0, 0, 0, TTVertexType::move}};
    for (int i = 0; i < 12; ++i)
        curls.push_back({int16_t(i % 2 ? 0 : 30000), 0, 15000, 30000, TTVertexType::curve});
    int* lengths = nullptr;
    int contours = 7;
    EXPECT_EQ(ttFlattenCurves(curls.data(), int(curls.size()), 0.0f, &lengths, &contours), nullptr);
    EXPECT_EQ(contours, 0);
    EXPECT_EQ(lengths, nullptr);

    // A nearly horizontal edge (a step of billions of pixels per sub-scanline), NaN and
    // infinite coordinates: no undefined conversion, nothing written outside the bitmap.
    std::vector<uint8_t> pixels(4 * 4 + 8, 0xAB);
    TTBitmap bitmap{4, 4, 4, pixels.data() + 4};
    std::fill(pixels.begin() + 4, pixels.begin() + 20, 0);
    TTEdge edges[] = {{0, 0.49f, 3e9f, 0.51f, 1}, {-3e9f, 0.49f, 4, 19.5f, 0}, {NAN, 1, NAN, 5, 1},
        {INFINITY, 2, -INFINITY, 9, 0}, {1, 3, 1e30f, 3.0001f, 1}, {0, 0, 0, 0, 0}};
    ttRasterizeSortedEdges(bitmap, edges, 5, 5, 0, 0);
    EXPECT_EQ(Row(pixels.begin(), pixels.begin() + 4), Row(4, 0xAB));
    EXPECT_EQ(Row(pixels.end() - 4, pixels.end()), Row(4, 0xAB));
    ttRasterizeSortedEdges(bitmap, edges, 5, 5, 1 << 24, -(1 << 24));

    // Non-finite scales through the glyph renderer: nothing drawn, nothing undefined.
    const std::span<const uint8_t> font = testfonts::embeddedFont();
    TTFontInfo info;
    ASSERT_TRUE(ttInitFont(info, font, 0));
    std::fill(pixels.begin(), pixels.end(), 0);
    for (float bad : {NAN, INFINITY, 1e30f, 0.0f, -0.01f})
        ttMakeCodepointBitmapSubpixel(info, pixels.data(), 4, 4, 4, bad, bad, 0, 0, 'W');
    ttMakeCodepointBitmapSubpixel(info, pixels.data(), 4, 4, 4, 0.01f, 0.01f, NAN, INFINITY, 'W');
}

TEST(GlyphRaster, EmptyGlyphsAndSizesLeaveTheOutputUntouched)
{
    TTFontInfo info;
    ASSERT_TRUE(ttInitFont(info, testfonts::embeddedFont(), 0));
    std::vector<uint8_t> pixels(64, 0x5A);
    ttMakeCodepointBitmapSubpixel(info, pixels.data(), 8, 8, 8, 0.01f, 0.01f, 0, 0, ' ');
    ttMakeCodepointBitmapSubpixel(info, pixels.data(), 0, 8, 8, 0.01f, 0.01f, 0, 0, 'H');
    ttMakeCodepointBitmapSubpixel(info, pixels.data(), 8, 0, 8, 0.01f, 0.01f, 0, 0, 'H');
    EXPECT_EQ(pixels, std::vector<uint8_t>(64, 0x5A));
}

namespace {

struct FreeTypeRenderer : testfonts::FreeTypeFace {
    using FreeTypeFace::FreeTypeFace;

    // FreeType's exact-area coverage of the same outline, placed as ours: the bitmap's top-left
    // pixel at (x0, y0) of the glyph's pixel space, positions rounded to 1/64 pixel.
    std::vector<uint8_t> render(
        const TTFontInfo& info, int glyph, float scale, float shiftX, float shiftY, int x0, int y0, int w, int h)
    {
        std::vector<uint8_t> pixels(size_t(w * h), 0);
        if (FT_Load_Glyph(face, FT_UInt(glyph), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
            return pixels;
        FT_Outline& source = face->glyph->outline;
        if (source.n_points == 0)
            return pixels;
        // FreeType moves an outline sideways by its left side bearing minus its xMin; undo that
        // with our own outline's extent.
        TTVertex* vertices = nullptr;
        const int n = ttGetGlyphShape(info, glyph, &vertices);
        long ourMin = 32767;
        for (int i = 0; i < n; ++i) {
            ourMin = std::min<long>(ourMin, vertices[i].x);
            if (vertices[i].type == TTVertexType::curve)
                ourMin = std::min<long>(ourMin, vertices[i].cx);
        }
        ttFreeShape(vertices);
        FT_BBox cbox;
        FT_Outline_Get_CBox(&source, &cbox);
        const double unshift = double(ourMin - cbox.xMin);

        FT_Outline outline;
        FT_Outline_New(library, FT_UInt(source.n_points), source.n_contours, &outline);
        FT_Outline_Copy(&source, &outline);
        for (int i = 0; i < outline.n_points; ++i) {
            const double fx = double(source.points[i].x) + unshift, fy = double(source.points[i].y);
            outline.points[i].x = FT_Pos(std::lround((fx * scale + shiftX - x0) * 64.0));
            outline.points[i].y = FT_Pos(std::lround((h + fy * scale - shiftY + y0) * 64.0));
        }
        rasterize(outline, pixels, w, h);
        FT_Outline_Done(library, &outline);
        return pixels;
    }
    // FreeType's coverage of our own flattened outline: the same polygons, so any difference
    // is the scan conversion alone.
    std::vector<uint8_t> renderPolygons(
        const TTFontInfo& info, int glyph, float scale, float shiftX, float shiftY, int x0, int y0, int w, int h)
    {
        std::vector<uint8_t> pixels(size_t(w * h), 0);
        TTVertex* vertices = nullptr;
        const int n = ttGetGlyphShape(info, glyph, &vertices);
        int* lengths = nullptr;
        int contours = 0;
        TTPoint* points = ttFlattenCurves(vertices, n, 0.35f / scale, &lengths, &contours);
        ttFreeShape(vertices);
        if (!points)
            return pixels;
        int total = 0;
        for (int c = 0; c < contours; ++c)
            total += lengths[c];
        FT_Outline outline;
        FT_Outline_New(library, FT_UInt(total), contours, &outline);
        for (int i = 0, c = 0, end = 0; c < contours; ++c) {
            end += lengths[c];
            outline.contours[c] = short(end - 1);
            for (; i < end; ++i) {
                outline.points[i].x = FT_Pos(std::lround((double(points[i].x * scale + shiftX) - x0) * 64.0));
                outline.points[i].y = FT_Pos(std::lround((h + double(points[i].y * scale - shiftY) + y0) * 64.0));
                outline.tags[i] = FT_CURVE_TAG_ON;
            }
        }
        std::free(points);
        std::free(lengths);
        rasterize(outline, pixels, w, h);
        FT_Outline_Done(library, &outline);
        return pixels;
    }

    void rasterize(FT_Outline& outline, std::vector<uint8_t>& pixels, int w, int h)
    {
        FT_Bitmap bitmap;
        FT_Bitmap_Init(&bitmap);
        bitmap.rows = unsigned(h);
        bitmap.width = unsigned(w);
        bitmap.pitch = w;
        bitmap.buffer = pixels.data();
        bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
        bitmap.num_grays = 256;
        FT_Outline_Get_Bitmap(library, &outline, &bitmap);
    }
};

struct Difference {
    double meanAbs = 0; // over the pixels either bitmap touches
    int maxAbs = 0;
    double inkRatio = 1; // ours / theirs
    double centroid[2] = {0, 0}; // ours - theirs, pixels
};

Difference compare(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& theirs, int w)
{
    Difference d;
    long touched = 0, sum = 0;
    double ink[2] = {0, 0}, mx[2] = {0, 0}, my[2] = {0, 0};
    for (size_t i = 0; i < ours.size(); ++i) {
        const int diff = std::abs(int(ours[i]) - int(theirs[i]));
        touched += ours[i] || theirs[i];
        sum += diff;
        d.maxAbs = std::max(d.maxAbs, diff);
        const double x = double(i % size_t(w)) + 0.5, y = double(i / size_t(w)) + 0.5;
        const int values[2] = {ours[i], theirs[i]};
        for (int k = 0; k < 2; ++k) {
            ink[k] += values[k];
            mx[k] += values[k] * x;
            my[k] += values[k] * y;
        }
    }
    d.meanAbs = touched ? double(sum) / double(touched) : 0.0;
    if (ink[0] > 0 && ink[1] > 0) {
        d.inkRatio = ink[0] / ink[1];
        d.centroid[0] = mx[0] / ink[0] - mx[1] / ink[1];
        d.centroid[1] = my[0] / ink[0] - my[1] / ink[1];
    }
    return d;
}

void compareCoverage(std::span<const uint8_t> bytes, const char* name)
{
    TTFontInfo info;
    ASSERT_TRUE(ttInitFont(info, bytes, 0));
    FreeTypeRenderer ft(bytes);
    ASSERT_NE(ft.face, nullptr);
    std::vector<int> codepoints;
    for (int c = 33; c < 127; ++c)
        codepoints.push_back(c);
    for (int c : {0xC5, 0xE9, 0xDF, 0xF1, 0x0151, 0x1E9E, 0x2030, 0x20AC})
        codepoints.push_back(c);

    // Totals per size: pixels either bitmap touches, absolute differences and ink of the
    // scan comparison; ink of the curve comparison; signed centroid moves.
    struct Totals {
        double touched = 0, absDiff = 0, inkOurs = 0, inkPolygons = 0, inkCurves = 0, moveX = 0, moveY = 0;
        int glyphs = 0, worstPixel = 0;
        double worstMove = 0;
    };
    for (float px : {12.0f, 16.0f, 48.0f}) {
        Totals t;
        const float scale = ttScaleForPixelHeight(info, px);
        for (float shift : {0.0f, 0.375f, 0.875f}) {
            for (int cp : codepoints) {
                const int glyph = ttFindGlyphIndex(info, cp);
                if (glyph == 0)
                    continue;
                SCOPED_TRACE(testing::Message()
                    << name << " U+" << std::hex << cp << std::dec << " at " << px << " px, shift " << shift);
                int x0, y0, x1, y1;
                ttGetGlyphBitmapBoxSubpixel(info, glyph, scale, scale, shift, shift / 2, &x0, &y0, &x1, &y1);
                const int w = x1 - x0, h = y1 - y0;
                std::vector<uint8_t> ours(size_t(w * h), 0);
                ttMakeGlyphBitmapSubpixel(info, ours.data(), w, h, w, scale, scale, shift, shift / 2, glyph);
                const std::vector<uint8_t> polygons =
                    ft.renderPolygons(info, glyph, scale, shift, shift / 2, x0, y0, w, h);
                const std::vector<uint8_t> curves = ft.render(info, glyph, scale, shift, shift / 2, x0, y0, w, h);

                // Ours samples 5 (or 15) sub-scanlines per row where FreeType integrates exact
                // areas: a sliver between two sub-scanline centres is missed or counted whole
                // (one sub-scanline's weight, 51), and each sub-scanline truncates partial pixels.
                const Difference scan = compare(ours, polygons, w);
                EXPECT_LE(scan.maxAbs, 56);
                const Difference whole = compare(ours, curves, w);
                EXPECT_LE(std::abs(whole.centroid[0]), 0.4);
                EXPECT_LE(std::abs(whole.centroid[1]), 0.4);

                for (size_t i = 0; i < ours.size(); ++i) {
                    t.touched += ours[i] || polygons[i];
                    t.absDiff += std::abs(int(ours[i]) - int(polygons[i]));
                    t.inkOurs += ours[i];
                    t.inkPolygons += polygons[i];
                    t.inkCurves += curves[i];
                }
                t.moveX += whole.centroid[0];
                t.moveY += whole.centroid[1];
                t.worstPixel = std::max(t.worstPixel, scan.maxAbs);
                t.worstMove = std::max({t.worstMove, std::abs(whole.centroid[0]), std::abs(whole.centroid[1])});
                ++t.glyphs;
            }
        }
        const double meanDiff = t.absDiff / t.touched;
        const double scanInk = t.inkOurs / t.inkPolygons;
        const double curveInk = t.inkOurs / t.inkCurves;
        const double moveX = t.moveX / t.glyphs, moveY = t.moveY / t.glyphs;
        std::printf("%s at %g px, %d glyphs: same polygons: mean difference %.2f, worst pixel %d, ink ratio %.4f; "
                    "FreeType's curves: ink ratio %.4f, mean centroid move (%.3f, %.3f) px, worst %.3f px\n",
            name, px, t.glyphs, meanDiff, t.worstPixel, scanInk, curveInk, moveX, moveY, t.worstMove);
        SCOPED_TRACE(testing::Message() << name << " at " << px << " px");
        EXPECT_LE(meanDiff, 5.0);
        EXPECT_NEAR(scanInk, 1.0, 0.02);
        // Flattening to within 0.35 pixel cuts chords inside every curve: small round glyphs
        // lose some ink, and nothing moves on average.
        EXPECT_GE(curveInk, px < 20 ? 0.93 : 0.97);
        EXPECT_LE(curveInk, 1.01);
        EXPECT_LE(std::abs(moveX), 0.03);
        EXPECT_LE(std::abs(moveY), 0.03);
    }
}

} // namespace

TEST(GlyphRaster, CoverageMatchesFreeTypeOnTheEmbeddedFont)
{
    compareCoverage(testfonts::embeddedFont(), "DejaVu Sans Bold");
}

TEST(GlyphRaster, CoverageMatchesFreeTypeOnDejaVuSerif)
{
    const std::vector<uint8_t> bytes = testfonts::readFile(testfonts::kSerifPath);
    if (bytes.empty())
        GTEST_SKIP() << testfonts::kSerifPath << " is not installed";
    compareCoverage(bytes, "DejaVu Serif");
}
