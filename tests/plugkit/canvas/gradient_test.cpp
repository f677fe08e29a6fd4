#include "plugkit/canvas/gradient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace plugkit;

namespace {

uint32_t rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
}

TEST(Gradient, BlackToWhite)
{
    CanvasGradient cg;
    cg.addColorStop(1, RGBA{255, 255, 255, 255});
    cg.addColorStop(0, RGBA{0, 0, 0, 255}); // out of order: sorted when the table is built
    Gradient& g = *cg.gradient;
    EXPECT_EQ(g.length(), 2u);
    EXPECT_TRUE(g.hasChanged());
    auto lut = g.getLookup();
    ASSERT_EQ(lut.size(), 256u);
    EXPECT_FALSE(g.hasChanged());
    EXPECT_EQ(lut[0], rgba(0, 0, 0, 255));
    EXPECT_EQ(lut[128], rgba(127, 127, 127, 255));
    EXPECT_EQ(lut[255], rgba(254, 254, 254, 255));
    EXPECT_EQ(g.lutLength(), 256);
}

TEST(Gradient, StopsAndFills)
{
    Gradient g;
    g.addStop(0.3f, rgba(1, 2, 3, 4));
    for (uint32_t v : g.getLookup())
        EXPECT_EQ(v, rgba(1, 2, 3, 4));
    g.reset();
    EXPECT_TRUE(g.hasChanged());
    for (uint32_t v : g.getLookup())
        EXPECT_EQ(v, 0u);

    g.addStop(-1, 0).addStop(7, 0);
    EXPECT_EQ(g.stops[0].pos, 0.0f);
    EXPECT_EQ(g.stops[1].pos, 1.0f);

    // Two stops at one position: no entries between them; before and after are flat fills.
    g.reset();
    const uint32_t a = rgba(10, 10, 10, 10), b = rgba(200, 0, 0, 255), c = rgba(0, 200, 0, 255);
    g.addStop(0.25f, a).addStop(0.5f, b).addStop(0.5f, c);
    auto lut = g.getLookup();
    EXPECT_EQ(lut[0], a);
    EXPECT_EQ(lut[63], a);
    EXPECT_EQ(lut[64], a); // start of the a -> b segment
    EXPECT_NE(lut[127], a);
    EXPECT_EQ(lut[128], lut[255]); // the final fill takes the last stop after sorting
}

TEST(Gradient, NaNStopStaysInsideTheTable)
{
    Gradient g;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    g.addStop(nan, rgba(1, 1, 1, 1)).addStop(0.5f, rgba(2, 2, 2, 2)).addStop(nan, rgba(3, 3, 3, 3));
    for (const auto& s : g.stops.slice())
        EXPECT_FALSE(std::isnan(s.pos));
    auto lut = g.getLookup();
    EXPECT_EQ(lut[255], rgba(2, 2, 2, 2));
}

} // namespace
