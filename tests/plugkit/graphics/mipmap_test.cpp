/*
 * Checks the mipmap pyramid and its downsampling filters against plain per-pixel models that are
 * written here from the filter formulas. Random images, some filled with values at the top of
 * their range, go through each generateLevel function on a random sub-rectangle. Every output
 * pixel inside the rectangle is compared with the model, and every pixel outside it with a
 * prefilled sentinel. Further tests pin down level counts and sizes, the rectangle each filter
 * touches in the next level, incremental regeneration against a full rebuild, and bilinear and
 * between-level sampling, which take coordinates in level-0 pixels.
 */
#include "plugkit/graphics/mipmap.h"

#include "plugkit/core/alloc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <utility>

using namespace plugkit;

namespace {

using Q = MipmapQuality;

// Plain per-pixel models of the four filters, straight from their formulas.
RGBA modelRGBA(Q q, const OwnedImage<RGBA>& src, int x, int y)
{
    // P reads source pixel (xx, yy) with no bounds check, so callers keep indices in range; the
    // cubic branch does this by clamping.
    auto P = [&](int xx, int yy) { return src.scanlinePtr(yy)[xx]; };
    // Pointers to members let one loop apply the same formula to each of the four channels.
    uint8_t RGBA::*comps[4] = {&RGBA::r, &RGBA::g, &RGBA::b, &RGBA::a};
    RGBA out{};
    if (q == Q::cubic) {
        // Separable 1-3-3-1 kernel over a 4x4 footprint that starts one pixel before 2x. The
        // weights sum to 8 per axis and 64 in all, so (sum + 32) >> 6 is the rounded weighted
        // mean.
        const int w[4] = {1, 3, 3, 1};
        // Taps clamp at the image edges. For x = 0 the left tap reuses column 0, and with an even
        // width the right tap of the last output column reuses column w - 1. With an odd width, 2x
        // + 2 equals w - 1 and is read as is.
        const int xs[4] = {std::max(2 * x - 1, 0), 2 * x, 2 * x + 1, std::min(2 * x + 2, src.w - 1)};
        const int ys[4] = {std::max(2 * y - 1, 0), 2 * y, 2 * y + 1, std::min(2 * y + 2, src.h - 1)};
        for (auto m : comps) {
            int sum = 0;
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i)
                    sum += w[i] * w[j] * P(xs[i], ys[j]).*m;
            out.*m = uint8_t((sum + 32) >> 6);
        }
        return out;
    }
    // The box filters read the 2x2 block under output pixel (x, y), so an odd last source row or
    // column is never read.
    RGBA A = P(2 * x, 2 * y), B = P(2 * x + 1, 2 * y), C = P(2 * x, 2 * y + 1), D = P(2 * x + 1, 2 * y + 1);
    for (auto m : comps) {
        int sum = A.*m + B.*m + C.*m + D.*m;
        // weighted is the alpha-weighted channel sum; for the alpha channel itself it is the sum
        // of squared alphas.
        int weighted = A.*m * A.a + B.*m * B.a + C.*m * C.a + D.*m * D.a;
        int s = A.a + B.a + C.a + D.a;
        // box: rounded mean of the four values.
        if (q == Q::box)
            out.*m = uint8_t((sum + 2) >> 2);
        else if (q == Q::boxAlphaCovIntoPremul)
            out.*m = uint8_t((weighted + 512) >> 10);
        else if (s == 0)
            out.*m = 0;
        else if (m == &RGBA::a)
            out.*m = uint8_t((s + 2) >> 2);
        else
            out.*m = uint8_t(std::trunc(float(weighted) / float(s) + 0.5f));
    }
    return out;
}

// L16 model: box, and cubic for any other quality, with 64-bit sums.
uint16_t modelL16(Q q, const OwnedImage<L16>& src, int x, int y)
{
    auto P = [&](int xx, int yy) { return int64_t(src.scanlinePtr(yy)[xx].l); };
    if (q == Q::box)
        return uint16_t(
            (P(2 * x, 2 * y) + P(2 * x + 1, 2 * y) + P(2 * x, 2 * y + 1) + P(2 * x + 1, 2 * y + 1) + 2) >> 2);
    const int w[4] = {1, 3, 3, 1};
    const int xs[4] = {std::max(2 * x - 1, 0), 2 * x, 2 * x + 1, std::min(2 * x + 2, src.w - 1)};
    const int ys[4] = {std::max(2 * y - 1, 0), 2 * y, 2 * y + 1, std::min(2 * y + 2, src.h - 1)};
    int64_t sum = 0;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            sum += w[i] * w[j] * P(xs[i], ys[j]);
    return uint16_t((sum + 32) >> 6);
}

// Fills an image with random pixels. With extremes set, RGBA pixels are white with alpha 0 or 255,
// and L16 pixels lie in 65532..65535, which keeps the filter sums at their largest.
template <class T>
void fillRandom(OwnedImage<T>& img, std::mt19937& rng, bool extremes)
{
    for (int y = 0; y < img.h; ++y)
        for (auto& p : img.scanline(y)) {
            auto v = static_cast<uint32_t>(rng());
            if constexpr (std::is_same_v<T, RGBA>) {
                p = RGBA{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
                if (extremes)
                    p = RGBA{255, 255, 255, uint8_t(v & 1 ? 255 : 0)};
            } else {
                p = L16{uint16_t(extremes ? 65535 - (v & 3) : v)};
            }
        }
}

// Each level halves the one above and rounds down, so 125 becomes 62 and 25 becomes 12. size(5,
// ...) gives five levels below level 0. A 3x3 base is expected to give only two levels although
// five were asked.
TEST(Mipmap, SizeCountsLevels)
{
    Mipmap<RGBA> m;
    m.size(5, 1000, 400);
    ASSERT_EQ(m.numLevels(), 6);
    const int sizes[6][2] = {{1000, 400}, {500, 200}, {250, 100}, {125, 50}, {62, 25}, {31, 12}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(m.levels[size_t(i)]->w, sizes[i][0]);
        EXPECT_EQ(m.levels[size_t(i)]->h, sizes[i][1]);
        // pitch is in bytes: four per RGBA pixel with no row padding.
        EXPECT_EQ(m.levels[size_t(i)]->pitch, sizes[i][0] * 4);
    }
    Mipmap<L16> d;
    d.size(5, 3, 3);
    EXPECT_EQ(d.numLevels(), 2);
    d.size(0, 64, 64);
    EXPECT_EQ(d.numLevels(), 1); // fewer levels than before: the surplus is dropped
    d.size(4, 1000, 400);
    EXPECT_EQ(d.numLevels(), 5);
    EXPECT_EQ(d.width(), 1000);
    EXPECT_EQ(d.height(), 400);
}

// Box halves the rectangle. Cubic widens it by one output pixel on each side, because output x
// reads source columns 2x-1 to 2x+2: source columns 10..19 reach output columns 4..10, hence 4 and
// 11. Results are clipped to the 500x200 next level.
TEST(Mipmap, ImpactRule)
{
    EXPECT_EQ(mipmapImpact(Q::box, Box(10, 10, 20, 20), 1000, 400), Box(5, 5, 10, 10));
    EXPECT_EQ(mipmapImpact(Q::cubic, Box(10, 10, 20, 20), 1000, 400), Box(4, 4, 11, 11));
    // Source column 0 reaches only output column 0, since output -1 does not exist.
    EXPECT_EQ(mipmapImpact(Q::cubic, Box(0, 0, 1, 1), 1000, 400), Box(0, 0, 1, 1));
    EXPECT_EQ(mipmapImpact(Q::cubic, Box(998, 398, 1000, 400), 1000, 400), Box(498, 198, 500, 200));
    EXPECT_EQ(mipmapImpact(Q::boxAlphaCov, Box(0, 0, 1000, 400), 1000, 400), Box(0, 0, 500, 200));
    EXPECT_EQ(mipmapImpact(Q::cubic, Box(0, 0, 1000, 400), 1000, 400), Box(0, 0, 500, 200));
}

TEST(Mipmap, FiltersMatchTheModel)
{
    std::mt19937 rng(11);
    for (int round = 0; round < 40; ++round) {
        // Sizes from 2..71 by 2..51 include odd ones, so the unread last row or column is covered
        // too.
        const int w = 2 + int(rng() % 70), h = 2 + int(rng() % 50);
        const bool extremes = round % 4 == 3;
        OwnedImage<RGBA> src(w, h);
        fillRandom(src, rng, extremes);
        OwnedImage<L16> srcL(w, h);
        fillRandom(srcL, rng, extremes);
        OwnedImage<RGBA> dst(w / 2, h / 2);
        OwnedImage<L16> dstL(w / 2, h / 2);
        // A random sub-rectangle, or the whole level.
        int x0 = int(rng() % static_cast<unsigned>(w / 2 + 1)), y0 = int(rng() % static_cast<unsigned>(h / 2 + 1));
        Box rect = round % 2 ? Box(0, 0, w / 2, h / 2)
                             : Box(x0, y0, x0 + int(rng() % static_cast<unsigned>(w / 2 - x0 + 1)),
                                   y0 + int(rng() % static_cast<unsigned>(h / 2 - y0 + 1)));
        for (Q q : {Q::box, Q::cubic, Q::boxAlphaCov, Q::boxAlphaCovIntoPremul}) {
            // The sentinel {1, 2, 3, 4} shows whether a filter writes outside its rectangle.
            for (int y = 0; y < dst.h; ++y)
                for (auto& p : dst.scanline(y))
                    p = RGBA{1, 2, 3, 4};
            switch (q) {
            case Q::box:
                generateLevelBoxRGBA(dst, src, rect);
                break;
            case Q::cubic:
                generateLevelCubicRGBA(dst, src, rect);
                break;
            case Q::boxAlphaCov:
                generateLevelBoxAlphaCovRGBA(dst, src, rect);
                break;
            case Q::boxAlphaCovIntoPremul:
                generateLevelBoxAlphaCovIntoPremulRGBA(dst, src, rect);
                break;
            }
            for (int y = 0; y < dst.h; ++y)
                for (int x = 0; x < dst.w; ++x) {
                    bool inside = x >= rect.min.x && x < rect.max.x && y >= rect.min.y && y < rect.max.y;
                    RGBA expect = inside ? modelRGBA(q, src, x, y) : RGBA{1, 2, 3, 4};
                    ASSERT_EQ(dst.scanlinePtr(y)[x], expect)
                        << int(q) << " at " << x << "," << y << " of " << w << "x" << h;
                }
        }
        // L16 is checked with the box and cubic filters, using the same rectangle and a sentinel
        // of 7.
        for (Q q : {Q::box, Q::cubic}) {
            for (int y = 0; y < dstL.h; ++y)
                for (auto& p : dstL.scanline(y))
                    p = L16{7};
            if (q == Q::box)
                generateLevelBoxL16(dstL, srcL, rect);
            else
                generateLevelCubicL16(dstL, srcL, rect);
            for (int y = 0; y < dstL.h; ++y)
                for (int x = 0; x < dstL.w; ++x) {
                    bool inside = x >= rect.min.x && x < rect.max.x && y >= rect.min.y && y < rect.max.y;
                    ASSERT_EQ(dstL.scanlinePtr(y)[x].l, inside ? modelL16(q, srcL, x, y) : 7)
                        << int(q) << " " << x << "," << y;
                }
        }
    }
}

// Hand-traced cases. In the first, only the red pixel is opaque, so the colour is pure red and
// alpha is (255 + 2) >> 2 = 64. In the second, all alphas are zero, so the result is zero despite
// colour 9. In the third, 4 * 200 * 128 = 102400 and (102400 + 512) >> 10 = 100, and alpha 128
// gives 64.
TEST(Mipmap, FilterExamples)
{
    OwnedImage<RGBA> src(2, 2), dst(1, 1);
    auto set = [&](RGBA a, RGBA b, RGBA c, RGBA d) {
        src.scanline(0)[0] = a;
        src.scanline(0)[1] = b;
        src.scanline(1)[0] = c;
        src.scanline(1)[1] = d;
    };
    set({255, 0, 0, 255}, {0, 255, 0, 0}, {0, 0, 255, 0}, {0, 0, 0, 0});
    generateLevelBoxAlphaCovRGBA(dst, src, Box(0, 0, 1, 1));
    EXPECT_EQ(dst.scanline(0)[0], (RGBA{255, 0, 0, 64}));
    set({9, 9, 9, 0}, {9, 9, 9, 0}, {9, 9, 9, 0}, {9, 9, 9, 0});
    generateLevelBoxAlphaCovRGBA(dst, src, Box(0, 0, 1, 1));
    EXPECT_EQ(dst.scanline(0)[0], (RGBA{0, 0, 0, 0}));
    set({200, 100, 0, 128}, {200, 100, 0, 128}, {200, 100, 0, 128}, {200, 100, 0, 128});
    generateLevelBoxAlphaCovIntoPremulRGBA(dst, src, Box(0, 0, 1, 1));
    EXPECT_EQ(dst.scanline(0)[0], (RGBA{100, 50, 0, 64}));
    set({255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255});
    generateLevelBoxAlphaCovIntoPremulRGBA(dst, src, Box(0, 0, 1, 1));
    // Opaque white comes out one step low at 254, because the premultiplied filter divides by 1024
    // rather than by 4 * 255.
    EXPECT_EQ(dst.scanline(0)[0], (RGBA{254, 254, 254, 254}));

    // Cubic on a constant keeps the constant everywhere, edges included; also for 65535.
    OwnedImage<L16> flat(9, 7), half(4, 3);
    for (int y = 0; y < 7; ++y)
        for (auto& p : flat.scanline(y))
            p = L16{65535};
    // 9x7 to 4x3: clamped taps repeat the same value, and (64 * 65535 + 32) >> 6 stays 65535, so
    // nothing overflows or drifts at the edges.
    generateLevelCubicL16(half, flat, Box(0, 0, 4, 3));
    for (int y = 0; y < 3; ++y)
        for (auto p : half.scanline(y))
            EXPECT_EQ(p.l, 65535);
}

TEST(Mipmap, RegenerationFollowsDirtyAreas)
{
    // The editor's diffuse chain: premultiplied box for level 1, cubic below. Regenerating a
    // dirty rectangle level by level gives the same pyramid as a full rebuild.
    std::mt19937 rng(8);
    Mipmap<RGBA> m, full;
    m.size(5, 200, 120);
    full.size(5, 200, 120);
    fillRandom(*m.levels[0], rng, false);
    // generateNextLevel fills level from level - 1 within area, and its returned rectangle becomes
    // the area for the next level down.
    auto chain = [](Mipmap<RGBA>& mm, Box area) {
        for (int level = 1; level < mm.numLevels(); ++level)
            area = mm.generateNextLevel(level == 1 ? Q::boxAlphaCovIntoPremul : Q::cubic, area, level);
        return area;
    };
    chain(m, Box(0, 0, 200, 120));
    Box dirty(37, 50, 101, 114);
    for (int y = dirty.min.y; y < dirty.max.y; ++y)
        for (int x = dirty.min.x; x < dirty.max.x; ++x)
            m.levels[0]->scanlinePtr(y)[x] = RGBA{uint8_t(rng()), uint8_t(rng()), 9, 200};
    // Only the dirty rectangle and what it reaches in each level is regenerated, so the comparison
    // below holds only if each returned area covers every changed pixel.
    chain(m, dirty);
    for (int y = 0; y < 120; ++y)
        std::copy(
            m.levels[0]->scanline(y).begin(), m.levels[0]->scanline(y).end(), full.levels[0]->scanline(y).begin());
    chain(full, Box(0, 0, 200, 120));
    for (int level = 1; level < 6; ++level)
        for (int y = 0; y < m.levels[size_t(level)]->h; ++y)
            for (int x = 0; x < m.levels[size_t(level)]->w; ++x)
                ASSERT_EQ(m.levels[size_t(level)]->scanlinePtr(y)[x], full.levels[size_t(level)]->scanlinePtr(y)[x])
                    << level << " " << x << "," << y;

    // generateMipmaps(box) uses box for levels 1 and 2 and cubic from 3 on.
    Mipmap<L16> d;
    d.size(4, 64, 64);
    fillRandom(*d.levels[0], rng, false);
    d.generateMipmaps(Q::box);
    // Each check applies the model to the previous level as it was generated, so each level is
    // built from the one above rather than from level 0.
    EXPECT_EQ(d.levels[1]->scanline(3)[5].l, modelL16(Q::box, *d.levels[0], 5, 3));
    EXPECT_EQ(d.levels[2]->scanline(2)[1].l, modelL16(Q::box, *d.levels[1], 1, 2));
    EXPECT_EQ(d.levels[3]->scanline(4)[0].l, modelL16(Q::cubic, *d.levels[2], 0, 4));
    EXPECT_EQ(d.levels[4]->scanline(3)[3].l, modelL16(Q::cubic, *d.levels[3], 3, 3));
}

TEST(Mipmap, Sampling)
{
    Owned<OwnedImage<RGBA>> image = makeOwned<OwnedImage<RGBA>>(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            image->scanlinePtr(y)[x] = RGBA{uint8_t(x * 10), uint8_t(y * 10), uint8_t(x + y), 255};
    const OwnedImage<RGBA>* img = image.get();
    // The constructor takes ownership, keeps the same image object as level 0 and adds 3 levels
    // below it.
    Mipmap<RGBA> m(3, std::move(image)); // takes the image as level 0
    ASSERT_EQ(m.numLevels(), 4);
    EXPECT_EQ(m.levels[0], img);
    m.generateMipmaps(Q::box);

    // Pixel centres sit at half-integers, so (0.5, 0.5) is exactly pixel (0, 0), and (3.5, 2.5) is
    // pixel (3, 2) with r = 30 and g = 20.
    Vector4f p = m.linearSample(0, 0.5f, 0.5f);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.z, 0);
    p = m.linearSample(0, 3.5f, 2.5f);
    EXPECT_EQ(p.x, 30);
    EXPECT_EQ(p.y, 20);
    // Level 1 at (2, 2): the mean of its pixels (0,0), (1,0), (0,1), (1,1).
    const OwnedImage<RGBA>& l1 = *m.levels[1];
    // Coordinates stay in level-0 units. 2.0 becomes 1.0 on level 1, midway between the centres of
    // its first four pixels, which yields their mean.
    p = m.linearSample(1, 2.0f, 2.0f);
    float mean = float(l1.scanline(0)[0].r + l1.scanline(0)[1].r + l1.scanline(1)[0].r + l1.scanline(1)[1].r) / 4.0f;
    EXPECT_FLOAT_EQ(p.x, mean);
    // Level 99 reads the last level; past the edges the edge pixels repeat.
    const OwnedImage<RGBA>& last = *m.levels[3];
    EXPECT_EQ(m.linearSample(99, 0, 0).x, float(last.scanline(0)[0].r));
    // Clamped to pixel (7, 7), whose r and g are both 70.
    EXPECT_EQ(m.linearSample(0, 100.0f, 100.0f).x, 70);
    EXPECT_EQ(m.linearSample(0, 100.0f, 100.0f).y, 70);
    // Coordinates too large for an integer pixel index still land on the edge pixels.
    const float inf = std::numeric_limits<float>::infinity();
    for (float far : {3e9f, 1e30f, inf}) {
        Vector4f e = m.linearSample(0, far, far);
        EXPECT_EQ(e.x, 70) << far;
        EXPECT_EQ(e.y, 70) << far;
        // On the 2x2 level 2 a huge x clamps to column 1, and y = 0.5 (0.125 there) lies before
        // the first row centre, so row 0 is read.
        EXPECT_EQ(m.linearSample(2, far, 0.5f).x, float(m.levels[2]->scanline(0)[1].r)) << far;
    }

    // Fractional levels blend the two levels around them.
    Vector4f two = m.linearMipmapSample(2.0f, 3.3f, 5.1f);
    Vector4f l2 = m.linearSample(2, 3.3f, 5.1f), l3 = m.linearSample(3, 3.3f, 5.1f);
    EXPECT_EQ(two.x, l2.x);
    // Level 2.25 weighs level 2 by 0.75 and level 3 by 0.25.
    Vector4f quarter = m.linearMipmapSample(2.25f, 3.3f, 5.1f);
    EXPECT_FLOAT_EQ(quarter.x, l2.x * 0.75f + l3.x * 0.25f);
    EXPECT_FLOAT_EQ(quarter.y, l2.y * 0.75f + l3.y * 0.25f);

    Mipmap<L16> d;
    d.size(0, 4, 4);
    for (int y = 0; y < 4; ++y)
        for (auto& q : d.levels[0]->scanline(y))
            q = L16{65535};
    // L16 samples come back as floats on the 0..65535 scale, with no loss at the maximum.
    EXPECT_EQ(d.linearSample(0, 1.7f, 2.2f), 65535.0f);
}

} // namespace
