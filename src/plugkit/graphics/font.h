#pragma once
// A TrueType font held in memory with a cache of glyph coverage bitmaps, and single-line text
// drawing: UTF-8 layout with kerning, letter spacing and 1/8-pixel subpixel positioning, blended
// into RGBA views through each glyph's coverage.
#include "plugkit/core/callback.h"
#include "plugkit/core/map.h"
#include "plugkit/core/sync.h"
#include "plugkit/graphics/color.h"
#include "plugkit/graphics/truetype.h"
#include "plugkit/graphics/view.h"
#include "plugkit/math/box.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace plugkit {

// Key of one cached coverage bitmap. Shifts are multiples of 1/8 from 0 to 1.
struct GlyphKey {
    uint32_t ch; // code point
    float scale; // pixels per font unit
    float xShift;
    float yShift;

    // Orders by scale, yShift, ch, then xShift; at a level where either float is NaN the two
    // count as equal there (no NaN is ever stored: the layout refuses non-finite input).
    int compare(const GlyphKey& other) const;
};

struct GlyphKeyLess {
    bool operator()(const GlyphKey& a, const GlyphKey& b) const { return a.compare(b) < 0; }
};

// Rendered glyphs, never evicted. Buffers are width x height bytes, rows packed.
struct GlyphCache {
    Map<GlyphKey, uint8_t*, GlyphKeyLess> glyphs;
    const TTFontInfo* font = nullptr;

    // [any thread] [font's lock] The cached bitmap, rendered on first request. A bitmap that
    // cannot be allocated gives an empty view (and is tried again next time).
    ImageRef<L8> requestGlyph(GlyphKey key, int width, int height);
};

enum class HorizontalAlignment { left = 0, center = 1 };
enum class VerticalAlignment { baseline = 0, center = 1 };

class Font {
public:
    // Position of one laid-out code point: its index in the text, the code point, the box its
    // bitmap covers (relative to the layout origin) and the rendering parameters.
    using CharacterCallback =
        Callback<void(int index, uint32_t codepoint, Box position, float scale, float xShift, float yShift)>;

    // The bytes are not copied and must outlive the font. Bytes that are not a usable TrueType
    // font stop the program: only the embedded font, fixed at build time, is ever given.
    explicit Font(std::span<const uint8_t> bytes);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // [any thread] [font's lock] For the three below.
    ImageRef<L8> getGlyphCoverage(uint32_t codepoint, float scale, int width, int height, float xShift, float yShift);
    // Lays the text out on one line from the pen position (startX, startY), fractions of a
    // pixel. Lays out nothing when any of the numbers is not finite.
    void iterateCharacterPositions(std::string_view text, float fontSizePx, float letterSpacingPx, float startX,
        float startY, CharacterCallback callback);
    // The area the glyph boxes cover with the pen starting at (0, 0); (0, 0, 0, 0) for empty text.
    Box measureText(std::string_view text, float fontSizePx, float letterSpacingPx);

    // Held for a whole text drawing call; recursive.
    UncheckedMutex& mutex() { return mutex_; }
    const TTFontInfo& info() const { return fontInfo_; }
    const GlyphCache& glyphCache() const { return glyphCache_; }
    int ascent() const { return ascent_; }
    int descent() const { return descent_; }
    int lineGap() const { return lineGap_; }

private:
    TTFontInfo fontInfo_;
    std::span<const uint8_t> bytes_;
    int ascent_ = 0, descent_ = 0, lineGap_ = 0;
    GlyphCache glyphCache_;
    UncheckedMutex mutex_;
};

// [any thread] Draws one line of UTF-8 text in `color`; (x, y) is the first glyph's pen origin
// on the baseline, or the point the text is centred on for the centre alignments. Draws
// nothing when a number is not finite or the position lies beyond any view (|x|, |y| > 2^24).
void fillText(ImageRef<RGBA>& surface, Font& font, std::string_view text, float fontSizePx, float letterSpacingPx,
    RGBA color, float x, float y, HorizontalAlignment horizontal, VerticalAlignment vertical);

// Mixes `color` into dest by coverage, dividing by 256 (so 255 over 255 gives 254); dest's
// alpha becomes the colour's.
void blendFontPixel(RGBA& dest, RGBA color, uint8_t coverage);

} // namespace plugkit
