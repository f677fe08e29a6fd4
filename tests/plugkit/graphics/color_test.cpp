/*
 * Checks blendColor against integer floor-division blending for every component value and alpha,
 * average4's round-half-up four-way mean for RGBA and L16, the in-memory byte order of RGBA, and
 * component-wise += on RGBAf.
 */
#include "plugkit/graphics/color.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace plugkit;

TEST(Color, BlendMatchesFloorDivisionEverywhere)
{
    // Every (fg, bg, alpha) combination of one component against the plain formula.
    for (int alpha = 0; alpha < 256; ++alpha)
        for (int f = 0; f < 256; ++f)
            for (int b = 0; b < 256; ++b) {
                // fg and bg swap roles between channels: r blends f over b, while g and a blend b
                // over f, so one call checks both orders.
                RGBA out = blendColor(RGBA{uint8_t(f), uint8_t(b), uint8_t(f), uint8_t(b)},
                    RGBA{uint8_t(b), uint8_t(f), uint8_t(b), uint8_t(f)}, uint8_t(alpha));
                int expect = (f * alpha + b * (255 - alpha)) / 255;
                int expectSwapped = (b * alpha + f * (255 - alpha)) / 255;
                ASSERT_EQ(out.r, expect) << f << " " << b << " " << alpha;
                ASSERT_EQ(out.g, expectSwapped);
                ASSERT_EQ(out.a, expectSwapped);
            }
}

TEST(Color, BlendExamples)
{
    RGBA fg{10, 20, 30, 40}, bg{200, 150, 100, 50};
    EXPECT_EQ(blendColor(fg, bg, 255), fg);
    EXPECT_EQ(blendColor(fg, bg, 0), bg);
    // At alpha 128, r is (255*128 + 0*127)/255 = 128, and a is (128*128 + 255*127)/255 =
    // 48769/255, floored to 191.
    EXPECT_EQ(blendColor(RGBA{255, 255, 255, 128}, RGBA{0, 0, 0, 255}, 128), (RGBA{128, 128, 128, 191}));
    // (0*128 + 255*127)/255 = 127, so half alpha rounds down here rather than to nearest.
    EXPECT_EQ(blendColor(RGBA{0, 0, 0, 0}, RGBA{255, 255, 255, 255}, 128), (RGBA{127, 127, 127, 127}));
}

TEST(Color, Average)
{
    auto r = [](int v) { return RGBA{uint8_t(v), 0, 0, 0}; };
    // Sums get 2 added before dividing by 4: (0+0+1+1+2)/4 = 1 while (0+0+0+1+2)/4 = 0, so halves
    // round up.
    EXPECT_EQ(average4(r(0), r(0), r(1), r(1)).r, 1);
    EXPECT_EQ(average4(r(0), r(0), r(0), r(1)).r, 0);
    EXPECT_EQ(average4(r(255), r(255), r(255), r(255)).r, 255);
    EXPECT_EQ(average4(L16{65535}, L16{65535}, L16{65535}, L16{65535}).l, 65535);
    EXPECT_EQ(average4(L16{0}, L16{0}, L16{0}, L16{2}).l, 1);
    EXPECT_EQ(average4(L16{1}, L16{0}, L16{0}, L16{0}).l, 0);
    // The fixed seed gives the same random cases on every run; only b and a are compared.
    std::mt19937 rng(1);
    for (int i = 0; i < 10000; ++i) {
        RGBA p[4];
        for (RGBA& q : p)
            q = RGBA{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
        RGBA avg = average4(p[0], p[1], p[2], p[3]);
        EXPECT_EQ(avg.b, (p[0].b + p[1].b + p[2].b + p[3].b + 2) / 4);
        EXPECT_EQ(avg.a, (p[0].a + p[1].a + p[2].a + p[3].a + 2) / 4);
    }
}

TEST(Color, LayoutAndAccumulate)
{
    RGBA p{1, 2, 3, 4};
    uint32_t word;
    std::memcpy(&word, &p, 4);
    // r sits at the lowest address, so on a little-endian host it lands in the word's low byte.
    EXPECT_EQ(word, 0x04030201u);
    RGBAf acc{1, 2, 3, 4};
    acc += RGBAf{0.5f, 0.25f, -3, 1};
    EXPECT_EQ(acc, (RGBAf{1.5f, 2.25f, 0, 5}));
}
