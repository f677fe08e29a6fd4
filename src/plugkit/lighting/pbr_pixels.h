#pragma once
// Pixel loads and stores shared by the lighting passes: four-lane views of the compositor's
// buffers and the depth map. Every load stays inside its pixel (or inside the row plus the
// depth map's border and trailing samples), and unaligned data is read with memcpy, so no
// pass ever reads past a buffer's end or through a misaligned pointer.
// [pure] [no alloc, no lock]
#include "plugkit/graphics/color.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>

namespace plugkit::pbr {

// The single-precision factor every pass uses for "divided by 255".
inline constexpr float kInv255 = 0.003921569f;

// (r, g, b, a) of an 8-bit pixel as four floats in 0 to 255.
inline __m128 loadRGBA(const RGBA* pixel)
{
    int32_t word;
    std::memcpy(&word, pixel, sizeof word);
    const __m128i zero = _mm_setzero_si128();
    const __m128i bytes = _mm_cvtsi32_si128(word);
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
}

// (x, y, z, 0) of a normal. A 12-byte pixel: a 16-byte load would pass the buffer's end at
// its last pixel.
inline __m128 loadNormal(const RGBf* pixel)
{
    float lanes[4] = {0, 0, 0, 0};
    std::memcpy(lanes, pixel, sizeof(RGBf));
    return _mm_loadu_ps(lanes);
}

inline void storeNormal(RGBf* pixel, __m128 n)
{
    float lanes[4];
    _mm_storeu_ps(lanes, n);
    std::memcpy(pixel, lanes, sizeof(RGBf));
}

// Four consecutive depth samples from `samples` on, as 32-bit integer lanes.
inline __m128i loadDepth4(const L16* samples)
{
    int64_t word;
    std::memcpy(&word, samples, sizeof word);
    return _mm_unpacklo_epi16(_mm_cvtsi64_si128(word), _mm_setzero_si128());
}

// Accumulation rows start on 16-byte boundaries: one pixel is one aligned load and store.
inline void addLight(RGBAf* pixel, __m128 light)
{
    float* lanes = &pixel->r;
    _mm_store_ps(lanes, _mm_add_ps(_mm_load_ps(lanes), light));
}

inline float lane(__m128 v, int i)
{
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, v);
    return lanes[i];
}

// Runs body(xs, count) over [xBegin, xEnd) in groups of four columns; a short last group
// repeats its last column in the unused lanes, so every lane reads inside the row and a
// pixel's value does not depend on where its area ends.
template <class Body>
void forEachGroupOfFour(int xBegin, int xEnd, Body&& body)
{
    for (int x = xBegin; x < xEnd; x += 4) {
        const int count = std::min(4, xEnd - x);
        alignas(16) int32_t xs[4];
        for (int j = 0; j < 4; ++j)
            xs[j] = x + std::min(j, count - 1);
        body(xs, count);
    }
}

// The normals of the four columns xs of a row, one component per vector (x, y, z).
inline void loadNormals4(const RGBf* row, const int32_t* xs, int count, __m128 n[3])
{
    float f[12];
    if (count == 4) {
        std::memcpy(f, row + xs[0], sizeof f); // exactly the four pixels
    } else {
        for (int j = 0; j < 4; ++j)
            std::memcpy(f + 3 * j, row + xs[j], sizeof(RGBf));
    }
    n[0] = _mm_setr_ps(f[0], f[3], f[6], f[9]);
    n[1] = _mm_setr_ps(f[1], f[4], f[7], f[10]);
    n[2] = _mm_setr_ps(f[2], f[5], f[8], f[11]);
}

} // namespace plugkit::pbr
