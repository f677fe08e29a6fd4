/*
 * Tests image layout and image views. OwnedImage::size places rows with left, right, top and
 * bottom borders, a row alignment and a width multiple, and the tests check the resulting pitch,
 * border widths and data offset. Border replication is checked against a clamp-to-edge reference.
 * Crops, refs and blitTo are checked to share the source pixels and to copy exactly what a
 * per-pixel loop would.
 */
#include "plugkit/graphics/image.h"
#include "plugkit/graphics/view.h"

#include <gtest/gtest.h>

#include <random>

using namespace plugkit;

namespace {

// Byte distance from the start of the allocation to pixel (0,0), which lies past any top and left
// border.
template <class T>
uintptr_t offsetOfData(const OwnedImage<T>& img)
{
    return reinterpret_cast<uintptr_t>(img.data) - reinterpret_cast<uintptr_t>(img.allocation.data());
}

TEST(OwnedImage, Layouts)
{
    OwnedImage<RGBA> rgba;
    rgba.size(64, 26);
    // Pitch is in bytes: 64 RGBA pixels of 4 bytes give 256.
    EXPECT_EQ(rgba.pitch, 256);
    EXPECT_EQ(rgba.border, 0);
    EXPECT_EQ(rgba.borderRight, 0);
    EXPECT_EQ(offsetOfData(rgba), 0u);

    OwnedImage<L16> depth;
    depth.size(1000, 400, 1, 1, 1, 2);
    EXPECT_EQ(depth.borderRight, 2);
    // With border 1 and borderRight 2, a row holds 1 + 1000 + 2 = 1003 samples, or 2006 bytes.
    // Data then starts one row plus one sample in: 2006 + 2 = 2008.
    EXPECT_EQ(depth.pitch, 2006);
    EXPECT_EQ(offsetOfData(depth), 2008u);

    OwnedImage<RGBAf> acc;
    // Ten RGBAf pixels fill 160 bytes, and the 16 passed fourth puts data on a 16-byte boundary.
    acc.size(10, 3, 0, 16, 1, 0);
    EXPECT_EQ(acc.pitch, 160);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(acc.data) % 16, 0u);

    struct Case {
        int w, border, mult, trailing, borderRight;
    } cases[] = {{7, 1, 4, 0, 1}, {6, 1, 4, 0, 2}, {5, 0, 1, 0, 0}, {5, 0, 1, 3, 3}, {5, 2, 1, 1, 2}};
    for (const Case& c : cases) {
        OwnedImage<L16> img;
        img.size(c.w, 1, c.border, 1, c.mult, c.trailing);
        EXPECT_EQ(img.borderRight, c.borderRight) << c.w << " " << c.border << " " << c.mult;
    }
    // Resizing gives a fresh layout; every pixel, border included, can be written.
    depth.size(3, 2, 1, 1, 1, 2);
    // x runs from -1 to 4 because the 3-wide image has a 1-sample left border and a 2-sample right
    // border; y covers one border row above and below.
    for (int y = -1; y < 3; ++y)
        for (int x = -1; x < 5; ++x)
            depth.scanlinePtr(y)[x] = L16{uint16_t(x + 10 * y)};
    // Each sample holds x + 10y, so (2,1) holds 12, while scanline spans cover only the w interior
    // samples.
    EXPECT_EQ(depth.scanline(1)[2].l, 12);
    EXPECT_EQ(depth.scanline(0).size(), 3u);

    OwnedImage<RGBA> sized(5, 4);
    EXPECT_EQ(sized.w, 5);
    // 5 pixels of 4 bytes, with no border or padding.
    EXPECT_EQ(sized.pitchInBytes(), 20);
    OwnedImage<RGBf> never; // destroying an image that was never sized frees nothing

    // Shrinking to an empty image (an editor squeezed to nothing) keeps a valid, empty
    // layout rather than losing the block; growing again afterwards works.
    for (int emptyW : {0, 5}) {
        OwnedImage<RGBA> img(8, 8);
        img.size(emptyW, 0);
        EXPECT_EQ(img.w, emptyW);
        EXPECT_EQ(img.h, 0);
        EXPECT_FALSE(img.allocation.empty());
        img.size(0, 3);
        EXPECT_EQ(img.h, 3);
        img.size(4, 2);
        img.scanline(1)[3] = RGBA{1, 2, 3, 4};
        EXPECT_EQ(img.scanline(1)[3], (RGBA{1, 2, 3, 4}));
    }
}

// Fills an L16 image of w x h with border 2 and trailing samples 3, every pixel (border too) 0.
void resetDepth(OwnedImage<L16>& img, int w, int h)
{
    // Border 2 with trailing 3 and multiple 1 makes borderRight 3, so rows reach x = w + 2.
    img.size(w, h, 2, 1, 1, 3);
    for (int y = -2; y < h + 2; ++y)
        for (int x = -2; x < w + 3; ++x)
            img.scanlinePtr(y)[x] = L16{0};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.scanlinePtr(y)[x] = L16{uint16_t(1 + x + 100 * y)};
}

// The border value that repeats the nearest edge pixel.
uint16_t edgeValue(int x, int y, int w, int h)
{
    int cx = x < 0 ? 0 : x >= w ? w - 1 : x;
    int cy = y < 0 ? 0 : y >= h ? h - 1 : y;
    return uint16_t(1 + cx + 100 * cy);
}

TEST(OwnedImage, ReplicateBorders)
{
    const int w = 12, h = 9;
    OwnedImage<L16> img;
    resetDepth(img, w, h);
    // The box touches no image edge, so no border sample may change.
    img.replicateBordersTouching(Box(3, 3, 6, 6));
    for (int y = -2; y < h + 2; ++y)
        for (int x = -2; x < w + 3; ++x)
            if (x < 0 || y < 0 || x >= w || y >= h) {
                ASSERT_EQ(img.scanlinePtr(y)[x].l, 0) << x << " " << y;
            }

    // A box covering the whole image must fill every border sample, corners included, with its
    // clamped edge value.
    img.replicateBordersTouching(Box(0, 0, w, h));
    for (int y = -2; y < h + 2; ++y)
        for (int x = -2; x < w + 3; ++x)
            ASSERT_EQ(img.scanlinePtr(y)[x].l, edgeValue(x, y, w, h)) << x << " " << y;

    resetDepth(img, w, h);
    img.replicateBordersTouching(Box(0, 5, 10, h));
    for (int y = -2; y < h + 2; ++y)
        for (int x = -2; x < w + 3; ++x) {
            if (x >= 0 && y >= 0 && x < w && y < h)
                continue;
            // Touches left and bottom: left border of rows 5..8, bottom rows for columns 0..9,
            // the bottom-left corner.
            bool expected = (x < 0 && y >= 5) || (y >= h && x >= 0 && x < 10);
            ASSERT_EQ(img.scanlinePtr(y)[x].l, expected ? edgeValue(x, y, w, h) : 0) << x << " " << y;
        }

    resetDepth(img, w, h);
    // Max y 8 stops short of h, so only the left border of rows 5 to 7 changes and no corner does.
    img.replicateBordersTouching(Box(0, 5, 10, 8));
    for (int y = -2; y < h + 2; ++y)
        for (int x = -2; x < 0; ++x)
            ASSERT_EQ(img.scanlinePtr(y)[x].l, (y >= 5 && y < 8) ? edgeValue(x, y, w, h) : 0);
}

TEST(ImageViews, CropsAndRefs)
{
    OwnedImage<RGBA> img(1000, 400);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 1000; ++x)
            img.scanlinePtr(y)[x] = RGBA{uint8_t(x), uint8_t(x >> 8), uint8_t(y), uint8_t(y >> 8)};
    ImageRef<RGBA> ref = toRef(img);
    EXPECT_EQ(ref.w, 1000);
    EXPECT_EQ(ref.pitch, 4000);
    // Box takes min x, min y, max x, max y with exclusive max, giving 20 x 5. The crop keeps the
    // parent pitch and shares its pixels, so a write at (19,4) lands at img (29,24).
    ImageRef<RGBA> sub = cropImageRef(ref, Box(10, 20, 30, 25));
    EXPECT_EQ(sub.w, 20);
    EXPECT_EQ(sub.h, 5);
    EXPECT_EQ(sub.pitch, 4000);
    EXPECT_EQ(sub.scanline(0)[0], img.scanline(20)[10]);
    sub.scanline(4)[19] = RGBA{1, 2, 3, 4};
    EXPECT_EQ(img.scanline(24)[29], (RGBA{1, 2, 3, 4}));

    // toRef of a bordered image starts inside the border and keeps the full pitch.
    OwnedImage<L16> bordered;
    bordered.size(10, 10, 1, 1, 1, 2);
    ImageRef<L16> bref = toRef(bordered);
    EXPECT_EQ(bref.pixels, bordered.data);
    // 13 samples of 2 bytes: the left border, the width and the trailing-derived right border.
    EXPECT_EQ(bref.pitch, (1 + 10 + 2) * 2);

    // A crop of a crop of a 64 x 4160 filmstrip.
    OwnedImage<RGBA> strip(64, 4160);
    for (int y = 0; y < 4160; ++y)
        for (int x = 0; x < 64; ++x)
            strip.scanlinePtr(y)[x] = RGBA{uint8_t(x), uint8_t(y), uint8_t(y >> 8), 255};
    auto frame = crop(strip, Box(0, 128, 64, 192));
    auto inner = crop(frame, Box(8, 8, 56, 56));
    EXPECT_EQ(inner.width(), 48);
    auto row = inner.scanline(0);
    ASSERT_EQ(row.size(), 48u);
    // frame starts at row 128 and inner adds 8 rows and 8 columns, so inner row 0 is strip row 136
    // from column 8, in the same memory.
    EXPECT_EQ(row.data(), strip.scanlinePtr(136) + 8);
    EXPECT_EQ(row[47], strip.scanline(136)[55]);
    auto viaRef = crop(ref, Box(5, 6, 7, 8));
    EXPECT_EQ(viaRef.scanline(1)[1], img.scanline(7)[6]);
    // Min x equals max x, so the crop has zero width.
    EXPECT_EQ(crop(strip, Box(3, 3, 3, 9)).scanline(2).size(), 0u);
}

TEST(ImageViews, BlitMatchesPixelCopy)
{
    std::mt19937 rng(5);
    OwnedImage<RGBA> a(50, 40), b(60, 45);
    for (int y = 0; y < 40; ++y)
        for (auto& p : a.scanline(y))
            p = RGBA{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
    for (int y = 0; y < 45; ++y)
        for (auto& p : b.scanline(y))
            p = RGBA{7, 7, 7, 7};
    Box from(3, 4, 23, 19), to(30, 20, 50, 35);
    // Both boxes are 20 x 15, so destination (x,y) takes source from.min + (x,y) - to.min; pixels
    // outside stay 7.
    blitTo(cropImageRef(toRef(a), from), cropImageRef(toRef(b), to));
    for (int y = 0; y < 45; ++y)
        for (int x = 0; x < 60; ++x) {
            bool inside = x >= to.min.x && x < to.max.x && y >= to.min.y && y < to.max.y;
            RGBA expect =
                inside ? a.scanlinePtr(y - to.min.y + from.min.y)[x - to.min.x + from.min.x] : RGBA{7, 7, 7, 7};
            ASSERT_EQ(b.scanlinePtr(y)[x], expect) << x << " " << y;
        }
    // Height 0 copies nothing.
    blitTo(ImageRef<RGBA>{5, 0, 20, nullptr}, ImageRef<RGBA>{5, 0, 20, nullptr});
}

} // namespace
