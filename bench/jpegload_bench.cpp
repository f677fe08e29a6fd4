// JPEG decoding speed, in megapixels per second, next to libjpeg-turbo's scalar decoder
// (SIMD off) doing the same work: islow IDCT, chroma by replication, RGB or grey out.
#include "plugkit/graphics/jpegload.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <vector>

namespace {

// libjpeg-turbo reads this when it first looks for SIMD support.
const int kForceScalar = setenv("JSIMD_FORCENONE", "1", 1);

constexpr int kSize = 2048;

enum Kind { kGrey, k420, k444, kProgressive420 };

std::vector<uint8_t> makeJpeg(Kind kind)
{
    // One component for grey and three for the colour kinds; the encoder, the pixel buffer and the
    // row stride below all follow this count.
    const int comps = kind == kGrey ? 1 : 3;
    std::vector<uint8_t> pixels(size_t(kSize) * kSize * size_t(comps));
    uint32_t noise = 1;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            for (int c = 0; c < comps; ++c) {
                // A linear congruential step with a fixed seed, so every run encodes the same
                // image and both decoders see identical bytes.
                noise = noise * 1664525u + 1013904223u;
                // Each sample is a per-component gradient, plus a noise term from bits 24 to 27 (0
                // to 15), plus 40 where bit 6 of x^y is set, masked to 0..255. For x=9, y=4, c=0
                // that is 9/9=1, plus 4/2=2, plus the noise; 9^4=13 has no 64 bit, so nothing more
                // is added.
                const int v = (x * (c + 1) / 9 + y / (c + 2) + int((noise >> 24) & 15) + ((x ^ y) & 64 ? 40 : 0)) & 255;
                pixels[(size_t(y) * kSize + size_t(x)) * size_t(comps) + size_t(c)] = uint8_t(v);
            }

    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = kSize;
    cinfo.image_height = kSize;
    cinfo.input_components = comps;
    cinfo.in_color_space = comps == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // jpeg_set_defaults resets the compression parameters, so it has to follow the colour-space
    // fields and come before the quality and sampling overrides.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 85, TRUE);
    if (comps == 3) {
        // Only the luma factors change: 2x2 over chroma at 1x1 gives 4:2:0, and 1x1 gives 4:4:4.
        const int h = kind == k444 ? 1 : 2;
        cinfo.comp_info[0].h_samp_factor = h;
        cinfo.comp_info[0].v_samp_factor = h;
    }
    if (kind == kProgressive420)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // Rows are taken one at a time from the interleaved buffer, with a stride of kSize times
        // comps bytes.
        JSAMPROW row = &pixels[size_t(cinfo.next_scanline) * kSize * size_t(comps)];
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // The encoder's output buffer comes from libjpeg's memory destination, so it is copied into a
    // vector and then released with free.
    std::vector<uint8_t> file(out, out + outSize);
    std::free(out);
    return file;
}

const std::vector<uint8_t>& jpegFor(Kind kind)
{
    // Built lazily, once per Kind and indexed by it, so the enum values must stay 0..3 to fit the
    // array. Both decoders share these files.
    static std::vector<uint8_t> files[4];
    if (files[kind].empty())
        files[kind] = makeJpeg(kind);
    return files[kind];
}

void setRate(benchmark::State& state)
{
    // kIsRate divides by the elapsed time, so the counter reads as megapixels per second. Each
    // iteration counts 2048 x 2048, about 4.19 megapixels.
    state.counters["MP/s"] =
        benchmark::Counter(double(kSize) * kSize * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void ours(benchmark::State& state, Kind kind)
{
    const std::vector<uint8_t>& file = jpegFor(kind);
    const int comps = kind == kGrey ? 1 : 3;
    for (auto _ : state) {
        int w = 0, h = 0, c = 0;
        const plugkit::JpegPixels p = plugkit::decompressJPEGFromMemory(file, w, h, c, comps);
        // A failed decode marks the run as an error and leaves the loop, so no rate is reported
        // for bad work.
        if (!p.data) {
            state.SkipWithError("decode failed");
            break;
        }
        // Reading one output byte keeps the decode from being optimised away.
        benchmark::DoNotOptimize(p.data[p.length / 2]);
        std::free(p.data);
    }
    setRate(state);
}

void libjpegScalar(benchmark::State& state, Kind kind)
{
    (void)kForceScalar;
    const std::vector<uint8_t>& file = jpegFor(kind);
    // Sized for three components; grey output fills only the first third.
    std::vector<uint8_t> out(size_t(kSize) * kSize * 3);
    for (auto _ : state) {
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr jerr;
        cinfo.err = jpeg_std_error(&jerr);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, file.data(), file.size());
        jpeg_read_header(&cinfo, TRUE);
        // These settings go after jpeg_read_header, which sets the defaults, and before
        // jpeg_start_decompress, which applies them: the slow integer IDCT and chroma by
        // replication.
        cinfo.dct_method = JDCT_ISLOW;
        cinfo.do_fancy_upsampling = FALSE;
        cinfo.out_color_space = kind == kGrey ? JCS_GRAYSCALE : JCS_RGB;
        jpeg_start_decompress(&cinfo);
        const size_t pitch = size_t(cinfo.output_width) * size_t(cinfo.output_components);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = &out[size_t(cinfo.output_scanline) * pitch];
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(out[out.size() / 2]);
    }
    setRate(state);
}

} // namespace

// Each case is registered as a pair, so the two decoders show up side by side in the report.
BENCHMARK_CAPTURE(ours, grey, kGrey)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(libjpegScalar, grey, kGrey)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours, ycc420, k420)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(libjpegScalar, ycc420, k420)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours, ycc444, k444)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(libjpegScalar, ycc444, k444)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours, progressive420, kProgressive420)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(libjpegScalar, progressive420, kProgressive420)->Unit(benchmark::kMillisecond);
