// Cold rasterisation of the printable ASCII glyphs of the editor's font at 12 and 48 pixels,
// ours against FreeType's (outline loading, scaling and anti-aliased rendering, no hinting, no
// cache in either), and a warm fillText of a six-character 12-pixel value label.
#include "plugkit/core/alloc.h"
#include "plugkit/graphics/font.h"
#include "plugkit/graphics/glyph_raster.h"
#include "plugkit/graphics/truetype.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#if __has_include(<ft2build.h>)
#include <ft2build.h>
#include FT_FREETYPE_H
#define BENCH_FREETYPE 1
#endif

using namespace plugkit;

namespace {

// The file is read once and cached; a missing file leaves the vector empty, which the rasteriser
// benchmark reports as a skip.
const std::vector<uint8_t>& fontBytes()
{
    static const std::vector<uint8_t> bytes = [] {
        // QUENLITH_SOURCE_DIR is a string literal pasted in front of the relative path, so the
        // font is found whatever the working directory.
        std::ifstream in(QUENLITH_SOURCE_DIR "/resources/DejaVuSans-Bold.ttf", std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

void BM_RasterizeAsciiOurs(benchmark::State& state)
{
    TTFontInfo info;
    if (!ttInitFont(info, fontBytes(), 0)) {
        state.SkipWithError("font not readable");
        return;
    }
    // Pixel height becomes font units to pixels; both rasterisers are set to the same value.
    const float scale = ttScaleForPixelHeight(info, float(state.range(0)));
    // One buffer is reused for every glyph; only the w * h bytes each glyph covers are cleared
    // before it is drawn.
    std::vector<uint8_t> pixels(256 * 256);
    for (auto _ : state) {
        for (int c = 32; c < 127; ++c) {
            int x0, y0, x1, y1;
            ttGetCodepointBitmapBoxSubpixel(info, c, scale, scale, 0, 0, &x0, &y0, &x1, &y1);
            const int w = x1 - x0, h = y1 - y0;
            std::fill(pixels.begin(), pixels.begin() + w * h, 0);
            // The stride equals w, so the glyph is packed at the start of the buffer.
            ttMakeCodepointBitmapSubpixel(info, pixels.data(), w, h, w, scale, scale, 0, 0, c);
            benchmark::DoNotOptimize(pixels.data());
        }
    }
    // 95 glyphs per iteration, codes 32 to 126.
    state.SetItemsProcessed(state.iterations() * 95);
}
BENCHMARK(BM_RasterizeAsciiOurs)->Arg(12)->Arg(48);

#ifdef BENCH_FREETYPE
void BM_RasterizeAsciiFreeType(benchmark::State& state)
{
    FT_Library library;
    FT_Face face;
    FT_Init_FreeType(&library);
    FT_New_Memory_Face(library, fontBytes().data(), FT_Long(fontBytes().size()), 0, &face);
    // The same pixels per font unit as ours: the height spans ascent - descent.
    TTFontInfo info;
    // Our parser only supplies the scale here, so FreeType draws at the same size.
    ttInitFont(info, fontBytes(), 0);
    const float scale = ttScaleForPixelHeight(info, float(state.range(0)));
    // The size is in 26.6 points, and at 72 dpi one point is one pixel; a scale of 0.01 with 2048
    // units per em gives 20.48 px, times 64 rounds to 1311.
    FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(double(scale) * face->units_per_EM * 64.0)), 72, 72);
    for (auto _ : state) {
        for (int c = 32; c < 127; ++c) {
            // FT_LOAD_RENDER rasterises anti-aliased, NO_HINTING matches ours, and NO_BITMAP stops
            // embedded bitmaps being used instead of outlines.
            FT_Load_Char(face, FT_ULong(c), FT_LOAD_RENDER | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
            benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
        }
    }
    state.SetItemsProcessed(state.iterations() * 95);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(BM_RasterizeAsciiFreeType)->Arg(12)->Arg(48);
#endif

void BM_FillTextWarm(benchmark::State& state)
{
    // Allocated with mallocNew and released with destroyFree at the end, the pairing this
    // allocator needs.
    Font* font = mallocNew<Font>(std::span<const uint8_t>(fontBytes()));
    std::vector<RGBA> pixels(1000 * 400, RGBA{30, 30, 30, 255});
    // The stride is in bytes, four per RGBA pixel.
    ImageRef<RGBA> surface{1000, 400, 1000 * 4, pixels.data()};
    // The label area is an 80 x 18 crop of the window surface.
    ImageRef<RGBA> label = cropImageRef(surface, Box(420, 300, 500, 318));
    auto draw = [&] {
        fillText(label, *font, "-3.5dB", 12, 0.5f, RGBA{230, 230, 230, 255}, 40, 9, HorizontalAlignment::center,
            VerticalAlignment::center);
    };
    // This untimed draw rasterises the six glyphs, so the loop measures only cached drawing.
    draw(); // fill the glyph cache
    for (auto _ : state) {
        draw();
        benchmark::DoNotOptimize(pixels.data());
    }
    destroyFree(font);
}
BENCHMARK(BM_FillTextWarm);

} // namespace
