// Pixel-order conversions against a per-pixel reference, on crops of every width from 1 to 9
// starting at odd x, so the vector body, the scalar tail and unaligned starts are all covered;
// pixels outside the crop must not change.
#include "plugkit/gui/pixelorder.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace plugkit {
namespace {

RGBA reference(RGBA p, WindowPixelFormat pf)
{
    switch (pf) {
    case WindowPixelFormat::BGRA8:
        return RGBA{p.b, p.g, p.r, 255};
    case WindowPixelFormat::ARGB8:
        return RGBA{255, p.r, p.g, p.b};
    case WindowPixelFormat::RGBA8:
        return RGBA{p.r, p.g, p.b, 255};
    }
    return p;
}

TEST(PixelOrder, EveryFormatEveryCropWidthAtOddX)
{
    constexpr int kW = 24, kH = 3;
    std::mt19937 rng(5);
    const WindowPixelFormat formats[] = {
        WindowPixelFormat::BGRA8, WindowPixelFormat::ARGB8, WindowPixelFormat::RGBA8, WindowPixelFormat(3)};
    for (WindowPixelFormat pf : formats)
        for (int width = 1; width <= 9; ++width)
            for (int x0 = 1; x0 <= 7; x0 += 2) {
                std::vector<RGBA> pixels(kW * kH);
                for (RGBA& p : pixels)
                    p = RGBA{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
                const std::vector<RGBA> before = pixels;
                const ImageRef<RGBA> image{kW, kH, kW * 4, pixels.data()};
                const Box crop(x0, 1, x0 + width, 3);
                reorderComponents(cropImageRef(image, crop), pf);
                for (int y = 0; y < kH; ++y)
                    for (int x = 0; x < kW; ++x) {
                        const size_t i = size_t(y * kW + x);
                        const bool inside = x >= crop.min.x && x < crop.max.x && y >= crop.min.y;
                        ASSERT_EQ(pixels[i], inside ? reference(before[i], pf) : before[i])
                            << "format " << int(pf) << " width " << width << " x0 " << x0 << " at " << x << "," << y;
                    }
            }
}

} // namespace
} // namespace plugkit
