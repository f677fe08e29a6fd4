/*
 * Converts RGBA pixels in place to a window's byte order, with alpha forced to 255. Each converter
 * pairs a four-pixel 128-bit form with a single-word form that uses the same bit operations.
 * shuffleRows runs the vector form over whole groups of four and the scalar form over each row's
 * remainder.
 */
#include "plugkit/gui/pixelorder.h"

#include <cstdint>
#include <cstring>
#include <emmintrin.h>

namespace plugkit {

namespace {

// Read as a little-endian word, an RGBA pixel holds r in bits 0-7 and a in bits 24-31.
struct ToBGRA {
    static __m128i vector(__m128i p)
    {
        const __m128i green = _mm_and_si128(p, _mm_set1_epi32(0x0000FF00));
        const __m128i redUp = _mm_slli_epi32(_mm_and_si128(p, _mm_set1_epi32(0x000000FF)), 16);
        const __m128i blueDown = _mm_and_si128(_mm_srli_epi32(p, 16), _mm_set1_epi32(0x000000FF));
        // For example, the word 0x44332211 (r 11, g 22, b 33, a 44) becomes 0xFF112233, which is
        // bytes 33 22 11 FF.
        return _mm_or_si128(_mm_or_si128(green, redUp), _mm_or_si128(blueDown, _mm_set1_epi32(int(0xFF000000))));
    }
    static uint32_t scalar(uint32_t p)
    {
        return (p & 0xFF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu) | 0xFF000000u;
    }
};

struct ToARGB {
    // Shifting left by 8 moves r, g and b up one byte and drops a; the freed low byte is then set
    // to 0xFF.
    static __m128i vector(__m128i p) { return _mm_or_si128(_mm_slli_epi32(p, 8), _mm_set1_epi32(0xFF)); }
    static uint32_t scalar(uint32_t p) { return (p << 8) | 0xFFu; }
};

struct ToRGBA {
    static __m128i vector(__m128i p) { return _mm_or_si128(p, _mm_set1_epi32(int(0xFF000000))); }
    static uint32_t scalar(uint32_t p) { return p | 0xFF000000u; }
};

template <class Op>
void shuffleRows(ImageRef<RGBA> image)
{
    for (int y = 0; y < image.h; ++y) {
        uint8_t* row = reinterpret_cast<uint8_t*>(image.scanlinePtr(y));
        int x = 0;
        for (; x + 4 <= image.w; x += 4) {
            // Unaligned loads and stores are used because a row need not start on a 16-byte
            // boundary.
            __m128i* at = reinterpret_cast<__m128i*>(row + 4 * x);
            _mm_storeu_si128(at, Op::vector(_mm_loadu_si128(at)));
        }
        for (; x < image.w; ++x) {
            uint32_t p;
            // memcpy avoids alignment and aliasing assumptions. With width 7, the vector loop
            // handles pixels 0-3 and this loop handles 4-6; a width under 4 uses only this loop.
            std::memcpy(&p, row + 4 * x, 4);
            p = Op::scalar(p);
            std::memcpy(row + 4 * x, &p, 4);
        }
    }
}

} // namespace

void shuffleComponentsRGBA8ToBGRA8AndForceAlphaTo255(ImageRef<RGBA> image)
{
    shuffleRows<ToBGRA>(image);
}
void shuffleComponentsRGBA8ToARGB8AndForceAlphaTo255(ImageRef<RGBA> image)
{
    shuffleRows<ToARGB>(image);
}
void shuffleComponentsRGBA8ToRGBA8AndForceAlphaTo255(ImageRef<RGBA> image)
{
    shuffleRows<ToRGBA>(image);
}

void reorderComponents(ImageRef<RGBA> image, WindowPixelFormat pf)
{
    switch (pf) {
    case WindowPixelFormat::BGRA8:
        shuffleComponentsRGBA8ToBGRA8AndForceAlphaTo255(image);
        break;
    case WindowPixelFormat::ARGB8:
        shuffleComponentsRGBA8ToARGB8AndForceAlphaTo255(image);
        break;
    case WindowPixelFormat::RGBA8:
        shuffleComponentsRGBA8ToRGBA8AndForceAlphaTo255(image);
        break;
    }
}

} // namespace plugkit
