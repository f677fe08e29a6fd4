/*
 * Lays out UTF-8 text on one line and draws it into RGBA views. iterateCharacterPositions decodes
 * each code point, adds kerning, advance and letter spacing, and reports each glyph's pixel box
 * with shifts rounded to 1/8 pixel. measureText collects those boxes into one area. fillText holds
 * the font's lock, measures for centring, then walks the text again, blending each glyph's
 * coverage into the surface. Coverage comes from GlyphCache, which renders a bitmap on its first
 * request and keeps it until the Font is destroyed.
 */
#include "plugkit/graphics/font.h"

#include "plugkit/core/alloc.h"
#include "plugkit/graphics/glyph_raster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace plugkit {

namespace {

constexpr uint32_t kReplacement = 0xFFFD;
constexpr float kMaxPosition = 16777216.0f;

template <class T>
int compareFloats(T a, T b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Decodes one code point at text[pos], advancing pos. A malformed sequence (bad lead byte,
// missing continuation, overlong form, surrogate or value past U+10FFFF) gives U+FFFD and
// resumes at the first byte that is not part of a valid prefix.
uint32_t decodeUtf8(std::string_view text, size_t& pos)
{
    // The caller must keep pos < text.size(); the lead byte is consumed even when it turns out
    // invalid.
    const uint8_t lead = uint8_t(text[pos++]);
    if (lead < 0x80)
        return lead;
    int extra;
    uint32_t cp;
    // Narrowing the second byte rejects overlong three- and four-byte forms (E0, F0), surrogates
    // (ED) and values past U+10FFFF (F4).
    uint8_t lo = 0x80, hi = 0xBF; // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        cp = lead & 0x0F;
        if (lead == 0xE0)
            lo = 0xA0;
        else if (lead == 0xED)
            hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        cp = lead & 0x07;
        if (lead == 0xF0)
            lo = 0x90;
        else if (lead == 0xF4)
            hi = 0x8F;
    } else {
        // Bytes 0x80 to 0xC1 and 0xF5 to 0xFF land here; C0 and C1 could only start overlong
        // forms.
        return kReplacement;
    }
    for (int k = 0; k < extra; ++k) {
        if (pos >= text.size())
            return kReplacement;
        const uint8_t c = uint8_t(text[pos]);
        // A bad continuation byte is not consumed, so it is decoded next: E2 82 41 gives U+FFFD,
        // then 'A'.
        if (c < (k == 0 ? lo : 0x80) || c > (k == 0 ? hi : 0xBF))
            return kReplacement;
        // Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        cp = cp << 6 | (c & 0x3F);
        ++pos;
    }
    return cp;
}

float quantiseShift(float fraction)
{
    // Example: 0.3 gives round(2.4) / 8 = 0.25, while 0.95 rounds up to 1.0.
    return std::round(fraction * 8.0f) / 8.0f;
}

} // namespace

int GlyphKey::compare(const GlyphKey& other) const
{
    if (int c = compareFloats(scale, other.scale))
        return c;
    if (int c = compareFloats(yShift, other.yShift))
        return c;
    if (int c = compareFloats(ch, other.ch))
        return c;
    return compareFloats(xShift, other.xShift);
}

ImageRef<L8> GlyphCache::requestGlyph(GlyphKey key, int width, int height)
{
    // A hit trusts the caller's width and height, which are not part of the key, so they must
    // match the size the bitmap was rendered at.
    if (uint8_t* const* found = glyphs.lookup(key))
        return ImageRef<L8>{width, height, width, reinterpret_cast<L8*>(*found)};

    // Empty glyphs (the space) are cached as a 0 x 0 bitmap without storage.
    uint8_t* buffer = nullptr;
    if (width > 0 && height > 0) {
        // The bitmap is zero-filled because the rasteriser may leave its output untouched.
        buffer = static_cast<uint8_t*>(std::calloc(size_t(width), size_t(height)));
        // Nothing is inserted here, so a later request tries again.
        if (!buffer)
            return ImageRef<L8>{};
        ttMakeCodepointBitmapSubpixel(
            *font, buffer, width, height, width, key.scale, key.scale, key.xShift, key.yShift, int(key.ch));
    }
    glyphs.insertOrAssign(key, buffer);
    return ImageRef<L8>{width, height, width, reinterpret_cast<L8*>(buffer)};
}

Font::Font(std::span<const uint8_t> bytes) : bytes_(bytes), mutex_(makeMutex())
{
    const int offset = ttGetFontOffsetForIndex(bytes, 0);
    if (offset < 0 || !ttInitFont(fontInfo_, bytes, offset))
        fatalError("the embedded font cannot be read");
    ttGetFontVMetrics(fontInfo_, &ascent_, &descent_, &lineGap_);
    // The address stays valid because fontInfo_ is a member and Font cannot be copied.
    glyphCache_.font = &fontInfo_;
}

Font::~Font()
{
    // Empty glyphs stored null, which std::free ignores.
    for (const auto& entry : glyphCache_.glyphs)
        std::free(entry.value);
}

ImageRef<L8> Font::getGlyphCoverage(uint32_t codepoint, float scale, int width, int height, float xShift, float yShift)
{
    return glyphCache_.requestGlyph(GlyphKey{codepoint, scale, xShift, yShift}, width, height);
}

void Font::iterateCharacterPositions(std::string_view text, float fontSizePx, float letterSpacingPx, float startX,
    float startY, CharacterCallback callback)
{
    const float scale = ttScaleForPixelHeight(fontInfo_, fontSizePx);
    // A NaN here would become a glyph-cache key that compares equal to everything.
    if (!std::isfinite(scale) || !std::isfinite(letterSpacingPx) || !std::isfinite(startX) || !std::isfinite(startY))
        return;
    float penX = startX;
    const float penY = startY;
    uint32_t previous = 0;
    int index = 0;
    for (size_t pos = 0; pos < text.size(); ++index) {
        const uint32_t cp = decodeUtf8(text, pos);
        // Kerning between the previous and current code point moves the pen before the current
        // glyph is placed.
        if (index > 0)
            penX += float(ttGetCodepointKernAdvance(fontInfo_, int(previous), int(cp))) * scale;
        // Far-off pens saturate; the text cannot reach any view there.
        const int ix = ttFloorToInt(penX);
        const int iy = ttFloorToInt(penY);
        // A pen that overflowed to infinity has no fractional part.
        const float xShift = std::isfinite(penX) ? quantiseShift(penX - float(ix)) : 0.0f;
        const float yShift = quantiseShift(penY - float(iy));
        int advance = 0;
        ttGetCodepointHMetrics(fontInfo_, int(cp), &advance, nullptr);
        int x0, y0, x1, y1;
        ttGetCodepointBitmapBoxSubpixel(fontInfo_, int(cp), scale, scale, xShift, yShift, &x0, &y0, &x1, &y1);
        callback(index, cp, Box(ix + x0, iy + y0, ix + x1, iy + y1), scale, xShift, yShift);
        penX += float(advance) * scale + letterSpacingPx;
        previous = cp;
    }
}

Box Font::measureText(std::string_view text, float fontSizePx, float letterSpacingPx)
{
    Box area(0, 0, 0, 0);
    auto extendArea = [&area](int index, uint32_t, Box position, float, float, float) {
        if (index == 0) {
            // The first box replaces the (0, 0, 0, 0) start, so the pen origin is not counted
            // unless a glyph covers it.
            area = position;
        } else {
            area = area.expand(position.min);
            area = area.expand(position.max);
        }
    };
    iterateCharacterPositions(text, fontSizePx, letterSpacingPx, 0.0f, 0.0f, CharacterCallback::to(extendArea));
    return area;
}

void fillText(ImageRef<RGBA>& surface, Font& font, std::string_view text, float fontSizePx, float letterSpacingPx,
    RGBA color, float x, float y, HorizontalAlignment horizontal, VerticalAlignment vertical)
{
    // Written as !(|x| <= limit) so that NaN fails the test too.
    if (!(std::fabs(x) <= kMaxPosition) || !(std::fabs(y) <= kMaxPosition) || !std::isfinite(fontSizePx) ||
        !std::isfinite(letterSpacingPx))
        return;
    // The lock covers measuring and both passes over the cache; the mutex is recursive.
    ScopedLock lock(font.mutex());
    // Example: x = 12.6 gives ix 12, and the 0.6 becomes the start of the pen, carried by the
    // glyph shifts.
    const int ix = int(std::floor(x));
    const int iy = int(std::floor(y));
    const Box area = font.measureText(text, fontSizePx, letterSpacingPx);
    Vector2i origin(ix, iy);
    if (horizontal == HorizontalAlignment::center)
        origin.x -= area.center().x;
    if (vertical == VerticalAlignment::center)
        origin.y -= area.center().y;

    const Box surfaceBox(0, 0, surface.w, surface.h);
    auto drawCharacter = [&](int, uint32_t codepoint, Box position, float scale, float xShift, float yShift) {
        const int w = position.width();
        const int h = position.height();
        const ImageRef<L8> coverage = font.getGlyphCoverage(codepoint, scale, w, h, xShift, yShift);
        // This skips empty glyphs and bitmaps that could not be allocated, which come back as an
        // empty view.
        if (coverage.w != w || coverage.h != h || w <= 0 || h <= 0)
            return;
        const int gx = position.min.x + origin.x;
        const int gy = position.min.y + origin.y;
        // Clips the glyph rectangle to the surface so the loops below stay in bounds.
        const Box clipped(std::max(gx, 0), std::max(gy, 0), std::min(gx + w, surface.w), std::min(gy + h, surface.h));
        if (!clipped.intersects(surfaceBox) || clipped.max.y <= clipped.min.y)
            return;
        for (int py = clipped.min.y; py < clipped.max.y; ++py) {
            RGBA* row = surface.scanlinePtr(py);
            // The glyph's row is the surface row minus gy; columns are offset by gx the same way.
            const L8* source = coverage.scanlinePtr(py - gy);
            for (int px = clipped.min.x; px < clipped.max.x; ++px)
                blendFontPixel(row[px], color, source[px - gx].l);
        }
    };
    font.iterateCharacterPositions(
        text, fontSizePx, letterSpacingPx, x - float(ix), y - float(iy), Font::CharacterCallback::to(drawCharacter));
}

void blendFontPixel(RGBA& dest, RGBA color, uint8_t coverage)
{
    const uint32_t inverse = 255u - coverage;
    // Example: coverage 0 over 200 gives (51000 + 128) >> 8 = 199.
    auto mix = [&](uint32_t c, uint32_t d) { return uint8_t((c * coverage + d * inverse + 128) >> 8); };
    dest = RGBA{mix(color.r, dest.r), mix(color.g, dest.g), mix(color.b, dest.b), color.a};
}

} // namespace plugkit
