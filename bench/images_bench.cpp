// Imaging benchmarks, each next to its reference in the same run:
//  - inflate throughput: ours against zlib and libdeflate on the same streams;
//  - PNG decode to RGBA of a 1000x400 RGB image and of a 64x4160 RGBA filmstrip stored in
//    five IDAT chunks: ours against libpng;
//  - mipmap regeneration: the whole 1000x400 pyramid, and the part a 64x64 dirty rectangle
//    touches.
#include "plugkit/graphics/inflate.h"
#include "plugkit/graphics/mipmap.h"
#include "plugkit/graphics/pngload.h"

#include "../tests/plugkit/graphics/png_writer.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <png.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A UI-like background: soft gradients, panels, a little noise.
Bytes makeBackground(int w, int h)
{
    // Three bytes per RGB pixel; size_t keeps the product from overflowing int.
    Bytes px(size_t(w) * size_t(h) * 3);
    std::mt19937 rng(7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 3];
            // The gradient rises with x and y; at (999, 399) base is 40 + 59 + 39 = 138, and with
            // panel, +10 and noise the largest channel is 172, within a byte.
            int base = 40 + (x * 60) / w + (y * 40) / h;
            // Panels are 209-pixel-wide strips repeating every 250 pixels, between rows 60 and
            // 360.
            bool panel = (x % 250) > 20 && (x % 250) < 230 && y > 60 && y < 360;
            int noise = int(rng() % 5);
            p[0] = uint8_t(base + (panel ? 30 : 0) + noise);
            p[1] = uint8_t(base + (panel ? 25 : 0) + noise);
            p[2] = uint8_t(base + 10 + (panel ? 20 : 0) + noise);
        }
    return px;
}

// A knob filmstrip: 65 frames of 64x64, an anti-aliased disc with a rotating pointer.
Bytes makeFilmstrip(int w, int h)
{
    Bytes px(size_t(w) * size_t(h) * 4);
    // Frames are square and stacked vertically: 4160 / 64 = 65.
    const int frames = h / w;
    for (int f = 0; f < frames; ++f) {
        // The pointer angle runs linearly from -2.4 rad at frame 0 to 2.4 rad at the last frame;
        // frames - 1 must be nonzero.
        double angle = -2.4 + 4.8 * f / (frames - 1);
        for (int y = 0; y < w; ++y)
            for (int x = 0; x < w; ++x) {
                // The offset is frame f's block of w rows, then row y, then column x, four bytes
                // each.
                uint8_t* p = &px[((size_t(f) * size_t(w) + size_t(y)) * size_t(w) + size_t(x)) * 4];
                double dx = x + 0.5 - w / 2.0, dy = y + 0.5 - w / 2.0;
                double r = std::sqrt(dx * dx + dy * dy);
                // Coverage is 1 up to radius 27, falls linearly to 0 at 28 and is 0 beyond: a
                // one-pixel anti-aliased edge.
                double cover = std::fmin(1.0, std::fmax(0.0, 28.0 - r));
                // along projects the pixel onto the pointer direction (sin, -cos); across is its
                // distance from that line, giving a band 5 pixels wide from radius 8 to 24.
                double along = dx * std::sin(angle) - dy * std::cos(angle);
                double across = std::fabs(dx * std::cos(angle) + dy * std::sin(angle));
                bool pointer = along > 8 && along < 24 && across < 2.5;
                // Shade is brightest at the centre (150) and at the top (smaller dy), clamped to a
                // byte below.
                int shade = int(90 + 60 * (1 - r / 28.0) - dy);
                p[0] = uint8_t(pointer ? 240 : std::clamp(shade, 0, 255));
                p[1] = uint8_t(pointer ? 200 : std::clamp(shade, 0, 255));
                p[2] = uint8_t(pointer ? 80 : std::clamp(shade + 8, 0, 255));
                p[3] = uint8_t(cover * 255);
            }
    }
    return px;
}

struct Fixtures {
    Bytes backgroundPng, filmstripPng;
    Bytes zstream; // zlib stream of the background's filtered rows
    Bytes textStream; // zlib stream of text-like data
    size_t zstreamRaw = 0, textRaw = 0;

    Fixtures()
    {
        Bytes bg = makeBackground(1000, 400);
        pngwriter::Options o;
        // PNG colour type 2 is RGB; the filmstrip below uses type 6, RGBA, and keeps the filter
        // setting already placed in o.
        o.colorType = 2;
        o.filter = -2;
        backgroundPng = pngwriter::writePng(bg.data(), 1000, 400, o);
        Bytes fs = makeFilmstrip(64, 4160);
        o.colorType = 6;
        o.idatChunks = 5;
        filmstripPng = pngwriter::writePng(fs.data(), 64, 4160, o);

        // This compresses the background's RGB bytes as they are, without PNG row filters.
        zstream = compress(bg, zstreamRaw);
        std::mt19937 rng(3);
        const char* words[] = {"delay ", "mix ", "feedback ", "gain ", "lfo ", "rate ", "depth ", "offset\n"};
        Bytes text;
        // Whole words are appended until the text reaches two million bytes, so it may run a few
        // bytes past that.
        while (text.size() < 2000000)
            for (const char* c = words[rng() % 8]; *c; ++c)
                text.push_back(uint8_t(*c));
        textStream = compress(text, textRaw);
    }
    static Bytes compress(const Bytes& raw, size_t& rawSize)
    {
        // compressBound is zlib's worst-case output size; the buffer is then shrunk to the n bytes
        // compress2 wrote at level 6.
        uLongf n = compressBound(uLong(raw.size()));
        Bytes z(n);
        compress2(z.data(), &n, raw.data(), uLong(raw.size()), 6);
        z.resize(n);
        rawSize = raw.size();
        return z;
    }
};

const Fixtures& fixtures()
{
    static Fixtures f;
    return f;
}

// 0 selects the background stream and any other value the text stream; raw receives the matching
// decompressed size.
const Bytes& streamFor(int which, size_t& raw)
{
    const Fixtures& f = fixtures();
    raw = which ? f.textRaw : f.zstreamRaw;
    return which ? f.textStream : f.zstream;
}

void BM_Inflate_Ours(benchmark::State& state)
{
    size_t raw;
    const Bytes& z = streamFor(int(state.range(0)), raw);
    for (auto _ : state) {
        size_t len;
        // The output is released with std::free, so it comes from the C heap; the allocation is
        // inside the timed loop as it is for the references.
        uint8_t* out = plugkit::inflateZlib({z.data(), z.size()}, &len);
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    // Throughput is counted in decompressed bytes, so all three decoders report against the same
    // quantity.
    state.SetBytesProcessed(state.iterations() * int64_t(raw));
}

// zlib with a buffer sized up front (its best case); ours starts at 16 KiB and doubles.
void BM_Inflate_Zlib(benchmark::State& state)
{
    size_t raw;
    const Bytes& z = streamFor(int(state.range(0)), raw);
    for (auto _ : state) {
        auto* out = static_cast<uint8_t*>(std::malloc(raw));
        uLongf len = uLongf(raw);
        uncompress(out, &len, z.data(), uLong(z.size()));
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(raw));
}

void BM_Inflate_Libdeflate(benchmark::State& state)
{
    size_t raw;
    const Bytes& z = streamFor(int(state.range(0)), raw);
    // The decompressor is allocated once, outside the timed loop; only the output buffer is
    // allocated per iteration.
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    for (auto _ : state) {
        auto* out = static_cast<uint8_t*>(std::malloc(raw));
        size_t len;
        libdeflate_zlib_decompress(d, z.data(), z.size(), out, raw, &len);
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    libdeflate_free_decompressor(d);
    state.SetBytesProcessed(state.iterations() * int64_t(raw));
}

// ArgName labels the argument: 0 is the background stream, 1 the text.
BENCHMARK(BM_Inflate_Ours)->Arg(0)->Arg(1)->ArgName("text");
BENCHMARK(BM_Inflate_Zlib)->Arg(0)->Arg(1)->ArgName("text");
BENCHMARK(BM_Inflate_Libdeflate)->Arg(0)->Arg(1)->ArgName("text");

// 0 selects the RGB background and any other value the RGBA filmstrip.
const Bytes& pngFor(int which)
{
    return which ? fixtures().filmstripPng : fixtures().backgroundPng;
}

void BM_PngToRGBA_Ours(benchmark::State& state)
{
    const Bytes& png = pngFor(int(state.range(0)));
    for (auto _ : state) {
        int w, h, n;
        // Four channels are requested, so both images come out as RGBA; w, h and n receive the
        // size and the file's own channel count.
        uint8_t* px = plugkit::loadPNGFromMemory({png.data(), png.size()}, w, h, n, 4);
        benchmark::DoNotOptimize(px);
        std::free(px);
    }
}

// This is a cursor over the PNG bytes: the next byte to hand out and how many remain.
struct MemReader {
    const uint8_t* p;
    size_t left;
};

void readFromMem(png_structp png, png_bytep out, png_size_t n)
{
    auto* r = static_cast<MemReader*>(png_get_io_ptr(png));
    // png_error does not return, so a request past the end never reaches the copy.
    if (n > r->left)
        png_error(png, "short");
    std::memcpy(out, r->p, n);
    r->p += n;
    r->left -= n;
}

void BM_PngToRGBA_Libpng(benchmark::State& state)
{
    const Bytes& file = pngFor(int(state.range(0)));
    for (auto _ : state) {
        // The read struct is created and destroyed every iteration, so libpng's setup cost is
        // counted as our decoder's is.
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        MemReader r{file.data(), file.size()};
        png_set_read_fn(png, &r, readFromMem);
        png_read_info(png, info);
        png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
        // The transforms turn palette or low-depth input into 8-bit RGB, grey into RGB, and add an
        // opaque alpha after RGB; png_read_update_info must come before the rows are sized.
        png_set_expand(png);
        png_set_gray_to_rgb(png);
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
        png_read_update_info(png, info);
        auto* px = static_cast<uint8_t*>(std::malloc(size_t(w) * h * 4));
        std::vector<png_bytep> rows(h);
        for (png_uint_32 y = 0; y < h; ++y)
            rows[y] = px + size_t(y) * w * 4;
        png_read_image(png, rows.data());
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(px);
        std::free(px);
    }
}

BENCHMARK(BM_PngToRGBA_Ours)->Arg(0)->Arg(1)->ArgName("filmstrip")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PngToRGBA_Libpng)->Arg(0)->Arg(1)->ArgName("filmstrip")->Unit(benchmark::kMicrosecond);

// The editor's two regenerated pyramids at 1000 x 400, 6 levels: the diffuse map (premultiplied
// box for level 1, cubic below) and the depth map (box for levels 1 and 2, cubic below).
template <class T>
void regenerate(plugkit::Mipmap<T>& m, plugkit::Box area)
{
    using Q = plugkit::MipmapQuality;
    // Level 0 is the source; each later level is built from the one above it.
    for (int level = 1; level < m.numLevels(); ++level) {
        Q q;
        // if constexpr chooses the filter at compile time: the RGBA diffuse map and the L16 depth
        // map use different schedules.
        if constexpr (std::is_same_v<T, plugkit::RGBA>)
            q = level == 1 ? Q::boxAlphaCovIntoPremul : Q::cubic;
        else
            q = level <= 2 ? Q::box : Q::cubic;
        // generateNextLevel returns the area it touched at this level, which becomes the input
        // area for the next, so a 64 x 64 rectangle shrinks level by level instead of regenerating
        // whole levels.
        area = m.generateNextLevel(q, area, level);
    }
}

template <class T>
void BM_Mipmap(benchmark::State& state)
{
    plugkit::Mipmap<T> m;
    m.size(5, 1000, 400);
    std::mt19937 rng(1);
    // Each pixel's bytes are all set to one random byte, giving noisy content without per-type
    // code.
    for (int y = 0; y < 400; ++y)
        for (auto& p : m.levels[0]->scanline(y))
            std::memset(&p, int(rng() & 0xFF), sizeof p);
    // Argument 0 regenerates the whole 1000 x 400 map; 1 only the part the 64 x 64 rectangle at
    // (500, 200) reaches.
    const plugkit::Box area = state.range(0) ? plugkit::Box(500, 200, 564, 264) : plugkit::Box(0, 0, 1000, 400);
    for (auto _ : state) {
        regenerate(m, area);
        // ClobberMemory keeps the level writes from being treated as unused.
        benchmark::ClobberMemory();
    }
}

BENCHMARK_TEMPLATE(BM_Mipmap, plugkit::RGBA)->Arg(0)->Arg(1)->ArgName("dirty64")->Unit(benchmark::kMicrosecond);
// This is the same benchmark for the 16-bit depth pyramid.
BENCHMARK_TEMPLATE(BM_Mipmap, plugkit::L16)->Arg(0)->Arg(1)->ArgName("dirty64")->Unit(benchmark::kMicrosecond);

} // namespace
