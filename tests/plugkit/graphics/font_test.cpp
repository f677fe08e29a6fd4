#include "plugkit/graphics/font.h"

#include "font_builder.h"
#include "plugkit/core/alloc.h"
#include "plugkit/graphics/glyph_raster.h"
#include "test_fonts.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

using namespace plugkit;

namespace {

// A surface with a pattern in every pixel, so that any write shows.
struct Surface {
    int w, h;
    std::vector<RGBA> pixels;
    Surface(int w_, int h_) : w(w_), h(h_), pixels(size_t(w_ * h_))
    {
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = RGBA{uint8_t(i * 7), uint8_t(i * 13 + 255), uint8_t(255 - i), uint8_t(i)};
    }
    ImageRef<RGBA> view() { return ImageRef<RGBA>{w, h, int64_t(w) * 4, pixels.data()}; }
    const RGBA& at(int x, int y) const { return pixels[size_t(y * w + x)]; }
};

Owned<Font> embeddedFont()
{
    return makeOwned<Font>(testfonts::embeddedFont());
}

struct Placed {
    int index;
    uint32_t cp;
    Box box;
    float xShift, yShift;
};

std::vector<Placed> layout(Font& font, std::string_view text, float size, float spacing, float x = 0, float y = 0)
{
    std::vector<Placed> out;
    auto record = [&](int index, uint32_t cp, Box box, float, float xShift, float yShift) {
        out.push_back({index, cp, box, xShift, yShift});
    };
    font.iterateCharacterPositions(text, size, spacing, x, y, Font::CharacterCallback::to(record));
    return out;
}

constexpr RGBA kWhite{255, 255, 255, 255};

// Two rectangle glyphs 'A' and 'B' with advance 500 in a 1000-unit font: at 10 px, 5 pixels.
fontbuilder::Bytes kernFont(bool kern)
{
    using namespace fontbuilder;
    FontDesc desc;
    desc.glyphs = {rectGlyph(0, 0, 400, 700), rectGlyph(0, 0, 400, 700), rectGlyph(0, 0, 400, 700)};
    desc.advances = {500, 500, 500};
    desc.bearings = {0, 0, 0};
    desc.cmaps = {{3, 1, cmapFormat4({{'A', 1}, {'B', 2}}, false)}};
    desc.kern = kern;
    desc.kernPairs = {{{1, 2}, -100}};
    return buildFont(desc);
}

} // namespace

TEST(Font, BlendFontPixel)
{
    const struct {
        RGBA dest, color;
        uint8_t coverage;
        RGBA expect;
    } cases[] = {
        {{0, 0, 0, 0}, kWhite, 255, {254, 254, 254, 255}}, // divides by 256
        {{255, 255, 255, 0}, kWhite, 0, {254, 254, 254, 255}}, // zero coverage still writes
        {{255, 255, 255, 0}, {0, 0, 0, 0}, 0, {254, 254, 254, 0}}, // alpha is the colour's
        {{100, 50, 0, 9}, {200, 0, 255, 77}, 128, {150, 25, 128, 77}}, // (c*128 + d*127 + 128) >> 8
        {{0, 0, 0, 255}, {0, 0, 0, 255}, 255, {0, 0, 0, 255}},
    };
    for (const auto& c : cases) {
        RGBA dest = c.dest;
        blendFontPixel(dest, c.color, c.coverage);
        EXPECT_EQ(dest, c.expect) << int(c.coverage);
    }
}

TEST(Font, GlyphKeyOrder)
{
    const GlyphKey base{65, 0.005f, 0.25f, 0.5f};
    const struct {
        GlyphKey other;
        int expect; // base.compare(other)
    } cases[] = {
        {{65, 0.005f, 0.25f, 0.5f}, 0}, {{0, 0.006f, 0.0f, 0.0f}, -1}, // scale first
        {{66, 0.005f, 0.0f, 0.625f}, -1}, // then y shift
        {{64, 0.005f, 0.875f, 0.5f}, 1}, // then the code point
        {{65, 0.005f, 0.125f, 0.5f}, 1}, // then x shift
        {{65, NAN, 0.125f, 0.5f}, 1}, // NaN is equal at its level, the next decides
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base.compare(c.other), c.expect);
        EXPECT_EQ(c.other.compare(base), -c.expect);
    }
}

TEST(Font, LayoutKerningAndLetterSpacing)
{
    for (bool kern : {true, false}) {
        const fontbuilder::Bytes bytes = kernFont(kern);
        Owned<Font> font = makeOwned<Font>(bytes);
        const int kerned = kern ? -1 : 0;
        std::vector<Placed> p = layout(*font, "AB", 10, 0);
        ASSERT_EQ(p.size(), 2u);
        EXPECT_EQ(p[0].box, Box(0, -7, 4, 0));
        EXPECT_EQ(p[1].box, Box(5 + kerned, -7, 9 + kerned, 0));
        // The first code point gets no kerning, and the pair is ordered.
        p = layout(*font, "BA", 10, 0);
        EXPECT_EQ(p[1].box.min.x, 5);
        // Letter spacing adds after each advance; the fraction becomes the subpixel shift.
        p = layout(*font, "AB", 10, 0.5f);
        EXPECT_EQ(p[1].box.min.x, 4 + (kern ? 0 : 1));
        EXPECT_EQ(p[1].xShift, 0.5f);
        p = layout(*font, "ABA", 10, 0.5f, 0.25f, 0.75f);
        EXPECT_EQ(p[2].xShift, 0.25f);
        EXPECT_EQ(p[2].yShift, 0.75f);
        EXPECT_EQ(p[2].index, 2);
    }
}

TEST(Font, Utf8Decoding)
{
    Owned<Font> font = embeddedFont();
    auto codepoints = [&](std::string_view text) {
        std::vector<uint32_t> out;
        for (const Placed& p : layout(*font, text, 12, 0))
            out.push_back(p.cp);
        return out;
    };
    using U = std::vector<uint32_t>;
    EXPECT_EQ(codepoints("A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\n"), (U{'A', 0xE9, 0x20AC, 0x1F600, '\n'}));
    EXPECT_EQ(codepoints("\xC3"), (U{0xFFFD})); // cut short
    EXPECT_EQ(codepoints("\xE2\x82X"), (U{0xFFFD, 'X'})); // missing continuation
    EXPECT_EQ(codepoints("\xC0\xAF"), (U{0xFFFD, 0xFFFD})); // overlong
    EXPECT_EQ(codepoints("\xED\xA0\x80"), (U{0xFFFD, 0xFFFD, 0xFFFD})); // surrogate
    EXPECT_EQ(codepoints("\xF4\x90\x80\x80"), (U{0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD})); // past U+10FFFF
    EXPECT_EQ(codepoints(std::string_view("a\0b", 3)), (U{'a', 0, 'b'}));
}

TEST(Font, DrawsAboveTheBaselineAtTheFlooredOrigin)
{
    Owned<Font> font = embeddedFont();
    Surface s(48, 32), before = s;
    ImageRef<RGBA> view = s.view();
    fillText(view, *font, "H", 24, 0, kWhite, 10.0f, 20.0f, HorizontalAlignment::left, VerticalAlignment::baseline);
    // 'H' sits on the baseline: its lowest row of ink is the one just above y = 20.
    int lowest = -1, leftmost = 1000;
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x)
            if (s.at(x, y) == RGBA{254, 254, 254, 255}) {
                lowest = std::max(lowest, y);
                leftmost = std::min(leftmost, x);
            }
    EXPECT_EQ(lowest, 19);
    for (int x = 0; x < s.w; ++x)
        EXPECT_EQ(s.at(x, 20), before.at(x, 20));
    // Its left stem starts at the pen plus the left side bearing.
    int advance, bearing;
    ttGetCodepointHMetrics(font->info(), 'H', &advance, &bearing);
    EXPECT_EQ(leftmost, 10 + int(std::ceil(float(bearing) * ttScaleForPixelHeight(font->info(), 24))));

    // x = 10.9 floors to 10 (shift 7/8), and y = 20.99 to 20 (shift 1).
    Surface t(48, 32);
    ImageRef<RGBA> tv = t.view();
    fillText(tv, *font, "H", 24, 0, kWhite, 10.99f, 19.99f, HorizontalAlignment::left, VerticalAlignment::baseline);
    Surface u(48, 32);
    ImageRef<RGBA> uv = u.view();
    fillText(uv, *font, "H", 24, 0, kWhite, 11.0f, 20.0f, HorizontalAlignment::left, VerticalAlignment::baseline);
    EXPECT_EQ(t.pixels, u.pixels) << "a shift of 1 is one whole pixel";
}

TEST(Font, SubpixelPositionsShareCacheEntries)
{
    Owned<Font> font = embeddedFont();
    Surface s(64, 32);
    ImageRef<RGBA> view = s.view();
    auto draw = [&](float x) {
        fillText(view, *font, "A", 12, 0, kWhite, x, 20, HorizontalAlignment::left, VerticalAlignment::baseline);
        return font->glyphCache().glyphs.length();
    };
    EXPECT_EQ(draw(10.05f), 1u);
    EXPECT_EQ(draw(10.0f), 1u); // shift 0 as well
    EXPECT_EQ(draw(10.07f), 2u); // shift 1/8
    EXPECT_EQ(draw(30.07f), 2u); // same shift elsewhere
    EXPECT_EQ(draw(10.95f), 3u); // shift 1
    EXPECT_EQ(draw(-500.0f), 3u); // entirely outside: nothing drawn, still the same entry
    EXPECT_EQ(draw(-500.5f), 4u); // ... or rendered into the cache all the same
}

TEST(Font, EmptyTextAndNonFiniteInputDrawNothing)
{
    Owned<Font> font = embeddedFont();
    Surface s(64, 32), before = s;
    ImageRef<RGBA> view = s.view();
    const float bad[] = {NAN, INFINITY, -INFINITY};
    for (float b : bad) {
        fillText(view, *font, "Gain", 12, 0.5f, kWhite, b, 10, HorizontalAlignment::center, VerticalAlignment::center);
        fillText(view, *font, "Gain", 12, 0.5f, kWhite, 10, b, HorizontalAlignment::center, VerticalAlignment::center);
        fillText(view, *font, "Gain", b, 0.5f, kWhite, 10, 10, HorizontalAlignment::center, VerticalAlignment::center);
        fillText(view, *font, "Gain", 12, b, kWhite, 10, 10, HorizontalAlignment::center, VerticalAlignment::center);
        EXPECT_EQ(font->measureText("Gain", b, 0), Box(0, 0, 0, 0));
        EXPECT_EQ(font->measureText("Gain", 12, b), Box(0, 0, 0, 0));
    }
    fillText(view, *font, "Gain", 12, 0.5f, kWhite, 3e9f, 10, HorizontalAlignment::left, VerticalAlignment::baseline);
    fillText(view, *font, "", 12, 0.5f, kWhite, 10, 10, HorizontalAlignment::center, VerticalAlignment::center);
    EXPECT_EQ(s.pixels, before.pixels);
    EXPECT_EQ(font->glyphCache().glyphs.length(), 0u);
    EXPECT_EQ(font->measureText("", 12, 0), Box(0, 0, 0, 0));

    // A space is cached as an empty bitmap and draws nothing; a leading one still counts in
    // the measured area.
    fillText(view, *font, " ", 12, 0, kWhite, 10, 10, HorizontalAlignment::left, VerticalAlignment::baseline);
    EXPECT_EQ(s.pixels, before.pixels);
    EXPECT_EQ(font->glyphCache().glyphs.length(), 1u);
    const Box spaced = font->measureText(" A", 12, 0);
    EXPECT_EQ(spaced.min.x, 0);
    EXPECT_LT(font->measureText("A", 12, 0).max.x, spaced.max.x);
}

TEST(Font, CentredTextAndRepeatedDrawing)
{
    Owned<Font> font = embeddedFont();
    Surface s(120, 40), before = s;
    ImageRef<RGBA> view = s.view();
    fillText(view, *font, "Gain 3.5 dB", 12, 0.5f, kWhite, 60.3f, 20.6f, HorizontalAlignment::center,
        VerticalAlignment::center);
    const size_t entries = font->glyphCache().glyphs.length();
    EXPECT_GE(entries, 8u); // at least one per distinct character, more where the shifts differ
    // The written area (every glyph rectangle is written, ink or not) is centred on (60, 20).
    Box written(1000, 1000, -1000, -1000);
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x)
            if (!(s.at(x, y) == before.at(x, y)))
                written = Box(std::min(written.min.x, x), std::min(written.min.y, y), std::max(written.max.x, x + 1),
                    std::max(written.max.y, y + 1));
    EXPECT_LE(std::abs(written.center().x - 60), 1);
    EXPECT_LE(std::abs(written.center().y - 20), 1);
    Surface again = before;
    ImageRef<RGBA> againView = again.view();
    fillText(againView, *font, "Gain 3.5 dB", 12, 0.5f, kWhite, 60.3f, 20.6f, HorizontalAlignment::center,
        VerticalAlignment::center);
    EXPECT_EQ(font->glyphCache().glyphs.length(), entries);
    EXPECT_EQ(again.pixels, s.pixels);
}

TEST(Font, AlignmentPlacesTheGlyphRectangleExactly)
{
    // One rectangle glyph whose bitmap box at 10 px (0.01 px per unit) is (-5, -7) - (2, 0): the
    // measured area's centre is (-3 / 2, -7 / 2) = (-1, -3), rounded toward zero. Every pixel of
    // a drawn glyph's rectangle takes the colour's alpha, so the written rectangle shows exactly.
    using namespace fontbuilder;
    FontDesc desc;
    desc.glyphs = {rectGlyph(0, 0, 400, 700), rectGlyph(-500, 0, 200, 700)};
    desc.cmaps = {{3, 1, cmapFormat4({{'A', 1}}, false)}};
    const Bytes bytes = buildFont(desc);
    Owned<Font> font = makeOwned<Font>(bytes);
    const struct {
        float x, y;
        HorizontalAlignment horizontal;
        VerticalAlignment vertical;
        Box written;
    } cases[] = {
        {20.0f, 20.0f, HorizontalAlignment::left, VerticalAlignment::baseline, Box(15, 13, 22, 20)},
        {20.0f, 20.0f, HorizontalAlignment::center, VerticalAlignment::center, Box(16, 16, 23, 23)},
        {20.0f, 20.0f, HorizontalAlignment::center, VerticalAlignment::baseline, Box(16, 13, 23, 20)},
        {20.0f, 20.0f, HorizontalAlignment::left, VerticalAlignment::center, Box(15, 16, 22, 23)},
        // Fractions (0.6, 0.3) shift the glyph by 5/8 and 2/8: its box grows by a pixel each
        // way, and the centring, measured at fraction 0, stays the same.
        {20.6f, 20.3f, HorizontalAlignment::center, VerticalAlignment::center, Box(16, 16, 24, 24)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << ", " << int(c.horizontal) << int(c.vertical));
        std::vector<RGBA> pixels(40 * 40, RGBA{0, 0, 0, 0});
        ImageRef<RGBA> view{40, 40, 40 * 4, pixels.data()};
        fillText(view, *font, "A", 10, 0, kWhite, c.x, c.y, c.horizontal, c.vertical);
        Box written(1000, 1000, -1000, -1000);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                if (pixels[size_t(y * 40 + x)].a == 255)
                    written = Box(std::min(written.min.x, x), std::min(written.min.y, y),
                        std::max(written.max.x, x + 1), std::max(written.max.y, y + 1));
        EXPECT_EQ(written, c.written);
    }
}

TEST(Font, PiecewiseThroughCropsEqualsWhole)
{
    Owned<Font> font = embeddedFont();
    const char* texts[] = {"Gain 3.5 dB", "Feedback -12 %", "WAVY jgq", "0.25 Hz"};
    std::mt19937 random(1234);
    for (const char* text : texts) {
        for (int round = 0; round < 10; ++round) {
            const float x = 50.0f + float(random() % 1000) / 100.0f, y = 16.0f + float(random() % 800) / 100.0f;
            const float size = round % 2 ? 12.0f : 20.0f;
            Surface whole(100, 36);
            ImageRef<RGBA> wholeView = whole.view();
            fillText(wholeView, *font, text, size, 0.5f, RGBA{200, 180, 20, 255}, x, y, HorizontalAlignment::center,
                VerticalAlignment::center);

            // Random cuts split the area into a grid of disjoint crops that cover it once.
            Surface pieces(100, 36);
            ImageRef<RGBA> piecesView = pieces.view();
            std::vector<int> xs = {0, 100}, ys = {0, 36};
            for (int k = 0; k < 4; ++k) {
                xs.push_back(int(random() % 100));
                ys.push_back(int(random() % 36));
            }
            std::sort(xs.begin(), xs.end());
            std::sort(ys.begin(), ys.end());
            for (size_t i = 0; i + 1 < xs.size(); ++i)
                for (size_t j = 0; j + 1 < ys.size(); ++j) {
                    const Box rect(xs[i], ys[j], xs[i + 1], ys[j + 1]);
                    ImageRef<RGBA> crop = cropImageRef(piecesView, rect);
                    fillText(crop, *font, text, size, 0.5f, RGBA{200, 180, 20, 255}, x - float(rect.min.x),
                        y - float(rect.min.y), HorizontalAlignment::center, VerticalAlignment::center);
                }
            ASSERT_EQ(pieces.pixels, whole.pixels) << text << " round " << round;
        }
    }
}

TEST(Font, ClippedGlyphsShowTheirOwnPart)
{
    // A glyph cut by any edge of the view shows exactly the part that lies inside it.
    Owned<Font> font = embeddedFont();
    Surface big(80, 80);
    ImageRef<RGBA> bigView = big.view();
    fillText(bigView, *font, "W@", 40, 0, kWhite, 30.4f, 50.2f, HorizontalAlignment::left, VerticalAlignment::baseline);
    for (Box rect : {Box(35, 30, 70, 60), Box(20, 10, 40, 45), Box(0, 0, 80, 40), Box(50, 45, 80, 80)}) {
        Surface small(rect.width(), rect.height());
        // Start from the same pattern as the big surface.
        for (int y = 0; y < small.h; ++y)
            for (int x = 0; x < small.w; ++x)
                small.pixels[size_t(y * small.w + x)] = Surface(80, 80).at(x + rect.min.x, y + rect.min.y);
        ImageRef<RGBA> view = small.view();
        fillText(view, *font, "W@", 40, 0, kWhite, 30.4f - float(rect.min.x), 50.2f - float(rect.min.y),
            HorizontalAlignment::left, VerticalAlignment::baseline);
        for (int y = 0; y < small.h; ++y)
            for (int x = 0; x < small.w; ++x)
                ASSERT_EQ(small.at(x, y), big.at(x + rect.min.x, y + rect.min.y)) << x << "," << y;
    }
}

TEST(Font, UnusableBytesStopTheProgram)
{
    const std::vector<uint8_t> junk(64, 0x17);
    EXPECT_DEATH({ Font font(junk); }, "font");
}
