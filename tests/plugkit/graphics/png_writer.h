/*
 * Builds the file by filtering the samples row by row, going through the seven interlace passes
 * when asked. All filtered rows are compressed into one zlib stream, which is then split over the
 * IDAT chunks. Every chunk, including IHDR and IEND, goes through appendChunk, which adds its
 * length and CRC. The row counter used for cycling filters runs on across passes.
 */
#pragma once
// Test and benchmark helper: writes PNG files with zlib, with full control over what the
// decoder must handle: colour type, interlacing, the filter of every row, how the IDAT data
// is split and which extra chunks appear. Not part of the product.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace pngwriter {

using Bytes = std::vector<uint8_t>;

struct Chunk {
    std::string type;
    Bytes data;
};

struct Options {
    // The colour type decides bytes per pixel through channelsOf; samples are written at bit depth
    // 8.
    int colorType = 6; // 0, 2, 3, 4, 6
    int interlace = 0;
    int filter = -1; // 0-4 for every row, -1 = cycle through all five, -2 = pick per row like libpng
    int idatChunks = 1; // the compressed data is split into this many IDAT chunks
    // zlib compression level passed to compress2.
    int level = 6;
    std::vector<Chunk> beforeIdat; // e.g. PLTE, tRNS, ancillary chunks
    std::vector<Chunk> afterIdat;
};

// Bytes per pixel at bit depth 8: grey 1, RGB 3, palette index 1, grey-alpha 2, and 4 for type 6
// or any unknown type.
inline int channelsOf(int colorType)
{
    switch (colorType) {
    case 0:
        return 1;
    case 2:
        return 3;
    case 3:
        return 1;
    case 4:
        return 2;
    default:
        return 4;
    }
}

// Big-endian, the byte order PNG uses for integers.
inline void put32(Bytes& b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(uint8_t(v >> s));
}

inline void appendChunk(Bytes& png, const std::string& type, const Bytes& data)
{
    put32(png, uint32_t(data.size()));
    // The CRC covers type and data but not the length written just before them.
    size_t start = png.size();
    png.insert(png.end(), type.begin(), type.end());
    png.insert(png.end(), data.begin(), data.end());
    uLong crc = crc32(0, png.data() + start, uInt(png.size() - start));
    put32(png, uint32_t(crc));
}

// Paeth predictor: picks whichever of a, b or c is closest to a + b - c, preferring a and then b
// on ties.
inline uint8_t paethPredict(int a, int b, int c)
{
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Filters the rows of one image or pass (samples: w * h * n bytes) onto out.
inline void filterRows(Bytes& out, const uint8_t* samples, int w, int h, int n, const Options& o, int& rowCounter)
{
    const size_t pixelBytes = size_t(n);
    const size_t stride = size_t(w) * pixelBytes;
    // The first row of each image or pass predicts from a zero row above it, and the first pixel's
    // bytes predict from zero on the left.
    Bytes zero(stride, 0);
    Bytes candidate(stride);
    for (int y = 0; y < h; ++y) {
        const uint8_t* cur = samples + size_t(y) * stride;
        const uint8_t* up = y ? cur - stride : zero.data();
        auto apply = [&](int f, uint8_t* dst) {
            for (size_t i = 0; i < stride; ++i) {
                int a = i >= pixelBytes ? cur[i - pixelBytes] : 0;
                int b = up[i];
                int c = i >= pixelBytes ? up[i - pixelBytes] : 0;
                // Average uses the floor of (a + b) / 2, and the uint8_t cast makes the difference
                // wrap modulo 256.
                int pred = f == 0 ? 0 : f == 1 ? a : f == 2 ? b : f == 3 ? (a + b) / 2 : paethPredict(a, b, c);
                dst[i] = uint8_t(cur[i] - pred);
            }
        };
        int f = o.filter;
        // rowCounter is shared across passes, so the 0..4 cycle continues where the previous pass
        // stopped.
        if (f == -1)
            f = rowCounter++ % 5;
        if (f == -2) { // minimum sum of absolute differences, the usual heuristic
            long best = -1;
            for (int k = 0; k < 5; ++k) {
                apply(k, candidate.data());
                long sum = 0;
                for (uint8_t v : candidate)
                    sum += v < 128 ? v : 256 - v;
                if (best < 0 || sum < best) {
                    best = sum;
                    f = k;
                }
            }
        }
        // Each row is its filter-type byte followed by the filtered bytes.
        out.push_back(uint8_t(f));
        size_t at = out.size();
        out.resize(at + stride);
        apply(f, out.data() + at);
    }
}

// samples: width * height * channelsOf(colorType) bytes (palette indices for type 3).
inline Bytes writePng(const uint8_t* samples, int width, int height, const Options& o)
{
    const int n = channelsOf(o.colorType);
    Bytes raw;
    int rowCounter = 0;
    if (!o.interlace) {
        filterRows(raw, samples, width, height, n, o, rowCounter);
    } else {
        // Adam7 start offsets and steps for the seven passes.
        static const int xo[7] = {0, 4, 0, 2, 0, 1, 0}, yo[7] = {0, 0, 4, 0, 2, 0, 1};
        static const int xs[7] = {8, 8, 4, 4, 2, 2, 1}, ys[7] = {8, 8, 8, 4, 4, 2, 2};
        for (int p = 0; p < 7; ++p) {
            // Pass sizes round up: width 5 gives passes 0 and 1 one column each, while width 3
            // gives pass 1 none. Passes with no pixels are left out entirely.
            int pw = (width - xo[p] + xs[p] - 1) / xs[p];
            int ph = (height - yo[p] + ys[p] - 1) / ys[p];
            if (pw <= 0 || ph <= 0)
                continue;
            const size_t pixelBytes = size_t(n);
            Bytes pass(size_t(pw) * size_t(ph) * pixelBytes);
            for (int j = 0; j < ph; ++j)
                for (int i = 0; i < pw; ++i) {
                    const size_t srcX = size_t(i) * size_t(xs[p]) + size_t(xo[p]);
                    const size_t srcY = size_t(j) * size_t(ys[p]) + size_t(yo[p]);
                    std::memcpy(&pass[(size_t(j) * size_t(pw) + size_t(i)) * pixelBytes],
                        samples + (srcY * size_t(width) + srcX) * pixelBytes, pixelBytes);
                }
            filterRows(raw, pass.data(), pw, ph, n, o, rowCounter);
        }
    }
    // compressBound sizes the buffer for the worst case, and zlen comes back holding the real
    // length.
    uLongf zlen = compressBound(uLong(raw.size()));
    Bytes z(zlen);
    compress2(z.data(), &zlen, raw.data(), uLong(raw.size()), o.level);
    z.resize(zlen);

    Bytes png = {137, 80, 78, 71, 13, 10, 26, 10};
    Bytes ihdr;
    put32(ihdr, uint32_t(width));
    put32(ihdr, uint32_t(height));
    // Bit depth 8, then colour type, compression method 0, filter method 0 and the interlace flag.
    ihdr.push_back(8);
    ihdr.push_back(uint8_t(o.colorType));
    ihdr.push_back(0);
    ihdr.push_back(0);
    ihdr.push_back(uint8_t(o.interlace));
    appendChunk(png, "IHDR", ihdr);
    for (const Chunk& c : o.beforeIdat)
        appendChunk(png, c.type, c.data);
    // Each IDAT part gets the rounded-up share of size / parts: 10 bytes in 4 parts split 3, 3, 3,
    // 1. With more parts than bytes, the trailing IDAT chunks are empty.
    size_t parts = size_t(o.idatChunks < 1 ? 1 : o.idatChunks);
    size_t per = (z.size() + parts - 1) / parts;
    for (size_t i = 0; i < parts; ++i) {
        size_t from = i * per < z.size() ? i * per : z.size();
        size_t to = from + per < z.size() ? from + per : z.size();
        appendChunk(png, "IDAT", Bytes(z.begin() + long(from), z.begin() + long(to)));
    }
    for (const Chunk& c : o.afterIdat)
        appendChunk(png, c.type, c.data);
    appendChunk(png, "IEND", {});
    return png;
}

} // namespace pngwriter
