/*
 * Drives loadOwnedImage and readImageFromMem with PNG files written by pngwriter and a JPEG made
 * by the cjpeg tool. The tests check size, pitch and pixel values, and that an opaque or
 * straight-alpha source reaches the RGBA buffer unchanged. Input that decodes as neither format is
 * expected to end the process with a message naming the format.
 */
#include "plugkit/graphics/embedded_image.h"

#include "png_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

using namespace plugkit;
using pngwriter::Bytes;

namespace {

TEST(ImageLoading, BackgroundWithoutAlphaLoadsOpaque)
{
    std::mt19937 rng(2);
    Bytes rgb(1000 * 400 * 3);
    for (auto& v : rgb)
        v = uint8_t(rng() % 32);
    pngwriter::Options o;
    // colorType 2 is RGB without alpha, so the loader must supply a = 255 for each pixel.
    o.colorType = 2;
    Bytes file = pngwriter::writePng(rgb.data(), 1000, 400, o);
    Owned<OwnedImage<RGBA>> img = loadOwnedImage({file.data(), file.size()});
    ASSERT_EQ(img->w, 1000);
    ASSERT_EQ(img->h, 400);
    // Pitch is in bytes: 1000 pixels * 4 = 4000 with no padding, and data starts at the front of
    // its own allocation.
    EXPECT_EQ(img->pitch, 4000);
    EXPECT_EQ(static_cast<void*>(img->data), img->allocation.data());
    for (int y = 0; y < 400; ++y)
        for (size_t x = 0; x < 1000; ++x) {
            const uint8_t* s = &rgb[(size_t(y) * 1000 + x) * 3];
            ASSERT_EQ(img->scanline(y)[x], (RGBA{s[0], s[1], s[2], 255})) << x << "," << y;
        }
}

TEST(ImageLoading, FilmstripInFiveChunksKeepsStraightAlpha)
{
    Bytes px(64 * 4160 * 4);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = uint8_t(i * 7 + i / 4096);
    pngwriter::Options o;
    o.colorType = 6;
    // Split IDAT data and ancillary chunks ahead of it must be handled without changing a single
    // pixel byte.
    o.idatChunks = 5;
    o.beforeIdat = {{"gAMA", {0, 0, 0xB1, 0x8F}}, {"pHYs", Bytes(9, 0)}};
    Bytes file = pngwriter::writePng(px.data(), 64, 4160, o);
    Owned<OwnedImage<RGBA>> img = loadOwnedImage({file.data(), file.size()});
    ASSERT_EQ(img->w, 64);
    ASSERT_EQ(img->h, 4160);
    EXPECT_EQ(img->pitch, 256);
    // Byte-for-byte equality shows alpha is kept straight, not premultiplied into the colour.
    EXPECT_EQ(0, std::memcmp(img->data, px.data(), px.size()));

    // Asking for 3 channels drops alpha, so output byte 3 is the second pixel's red, which is byte
    // 4 of the source.
    DecodedImage d = readImageFromMem({file.data(), file.size()}, 3);
    EXPECT_EQ(d.channels, 3);
    EXPECT_EQ(d.pixels.size(), size_t(64) * 4160 * 3);
    EXPECT_EQ(d.pixels[3], px[4]);
    // The pixel buffer belongs to the caller and is released with std::free.
    std::free(d.pixels.data());
}

TEST(ImageLoading, JpegGoesToTheJpegDecoder)
{
    // Needs cjpeg on the PATH; the test is skipped when command -v cannot find it.
    if (std::system("command -v cjpeg >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "cjpeg not installed";
    const std::string dir = QUENLITH_BINARY_DIR;
    const std::string ppm = dir + "/embedded_image_test.ppm", jpg = dir + "/embedded_image_test.jpg";
    {
        FILE* f = std::fopen(ppm.c_str(), "wb");
        ASSERT_TRUE(f);
        // A 16x8 binary PPM filled with a single colour.
        std::fprintf(f, "P6\n16 8\n255\n");
        for (int i = 0; i < 16 * 8; ++i)
            std::fwrite("\x50\xA0\x30", 1, 3, f);
        std::fclose(f);
    }
    ASSERT_EQ(std::system(("cjpeg -quality 100 -outfile " + jpg + " " + ppm).c_str()), 0);
    FILE* f = std::fopen(jpg.c_str(), "rb");
    ASSERT_TRUE(f);
    Bytes file;
    for (int c; (c = std::fgetc(f)) != EOF;)
        file.push_back(uint8_t(c));
    std::fclose(f);
    Owned<OwnedImage<RGBA>> img = loadOwnedImage({file.data(), file.size()});
    ASSERT_EQ(img->w, 16);
    ASSERT_EQ(img->h, 8);
    for (int y = 0; y < 8; ++y)
        for (RGBA p : img->scanline(y)) {
            // JPEG is lossy even at quality 100, so each channel may be off by up to 3; alpha must
            // still be exactly 255.
            EXPECT_NEAR(p.r, 0x50, 3);
            EXPECT_NEAR(p.g, 0xA0, 3);
            EXPECT_NEAR(p.b, 0x30, 3);
            EXPECT_EQ(p.a, 255);
        }
}

TEST(ImageLoadingDeathTest, UndecodableImagesStopTheProgram)
{
    const uint8_t signatureOnly[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // EXPECT_DEATH matches its second argument as a regex against stderr: a lone PNG signature
    // must fail in the PNG decoder, a 4-byte JPEG header in the JPEG decoder, and other bytes,
    // even a single one, with a message containing neither.
    EXPECT_DEATH(readImageFromMem({signatureOnly, 8}, 4), "PNG");
    const uint8_t shortJpeg[4] = {0xFF, 0xD8, 0xFF, 0xE0};
    EXPECT_DEATH(readImageFromMem({shortJpeg, 4}, 4), "JPEG");
    const uint8_t other[3] = {1, 2, 3};
    EXPECT_DEATH(readImageFromMem({other, 3}, 4), "neither");
    EXPECT_DEATH(readImageFromMem({other, 1}, 4), "neither");
}

} // namespace
