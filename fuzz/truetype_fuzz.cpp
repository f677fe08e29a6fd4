// Reads every part of an untrusted font and rasterises its glyphs: table lookup, all cmap
// formats, outlines (simple and compound), boxes, metrics, kerning and the sweep.
#include "plugkit/graphics/glyph_raster.h"
#include "plugkit/graphics/truetype.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

using namespace plugkit;

namespace {

// Bitmaps of a fuzzed font can claim any size; larger ones only cost time.
constexpr int64_t kMaxBitmapBytes = 128 * 128;

void renderGlyph(const TTFontInfo& info, int glyph, float scale, float shiftX, float shiftY)
{
    int x0, y0, x1, y1;
    ttGetGlyphBitmapBoxSubpixel(info, glyph, scale, scale, shiftX, shiftY, &x0, &y0, &x1, &y1);
    const int64_t w = int64_t(x1) - x0, h = int64_t(y1) - y0;
    if (w <= 0 || h <= 0 || w * h > kMaxBitmapBytes)
        return;
    std::vector<uint8_t> pixels(size_t(w * h));
    ttMakeGlyphBitmapSubpixel(info, pixels.data(), int(w), int(h), int(w), scale, scale, shiftX, shiftY, glyph);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    for (int index = 0; index < 3; ++index) {
        const int offset = ttGetFontOffsetForIndex(bytes, index);
        if (offset < 0)
            continue;
        TTFontInfo info;
        if (!ttInitFont(info, bytes, offset))
            continue;

        int ascent, descent, lineGap;
        ttGetFontVMetrics(info, &ascent, &descent, &lineGap);
        const float scales[] = {ttScaleForPixelHeight(info, 12.0f), 0.01f, 0.06f};

        // Code points of every cmap range the formats cover, plus ones the data itself names.
        std::vector<int> codepoints = {-1, 0, ' ', 'A', 'a', 'g', 0xE9, 0x100, 0xFFFD, 0xFFFF, 0x10000, 0x1F600};
        for (size_t i = 0; i + 1 < size && codepoints.size() < 48; i += 97)
            codepoints.push_back(int(data[i]) << 8 | data[i + 1]);
        int previous = 0;
        for (int cp : codepoints) {
            const int glyph = ttFindGlyphIndex(info, cp);
            int advance, bearing;
            ttGetCodepointHMetrics(info, cp, &advance, &bearing);
            ttGetCodepointKernAdvance(info, previous, cp);
            previous = cp;
            int bx0, by0, bx1, by1;
            ttGetCodepointBitmapBoxSubpixel(info, cp, scales[0], scales[0], 0.5f, 0.25f, &bx0, &by0, &bx1, &by1);
            renderGlyph(info, glyph, scales[0], 0.375f, 0.0f);
        }

        // Glyphs by index, including ones past the glyph count.
        const int glyphs = info.numGlyphs < 40 ? info.numGlyphs + 2 : 40;
        for (int glyph = 0; glyph < glyphs; ++glyph) {
            TTVertex* vertices = nullptr;
            ttGetGlyphShape(info, glyph, &vertices);
            ttFreeShape(vertices);
            ttGetGlyphBox(info, glyph, nullptr, nullptr, nullptr, nullptr);
            for (float scale : scales)
                renderGlyph(info, glyph, scale, float(glyph % 9) / 8.0f, 0.125f);
        }
    }
    return 0;
}
