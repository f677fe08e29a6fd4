#pragma once
// Bilinear samples of one mipmap level at the centres of an area's pixels, row by row, with
// the values of Mipmap::linearSample at (x + 0.5, y + 0.5), operation for operation. The
// horizontal blends within a source row depend only on the column, consecutive window rows
// read the same pair of source rows (2^level of them) and the next pair shares a row with
// the last, so each source row is blended once per area and every window row then costs one
// vertical blend per pixel.
// [pool worker] [no alloc, no lock] The blends live in the caller's scratch.
#include "plugkit/graphics/mipmap.h"
#include "plugkit/lighting/pbr_pixels.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

namespace plugkit::pbr {

template <class T>
class MipRowSampler {
public:
    static constexpr int kComponents = std::is_same_v<T, RGBA> ? 4 : 1;

    // Floats of scratch one sampler needs for areas up to width pixels wide.
    static size_t scratchFloats(int width) { return 2 * size_t(width + 3) * kComponents; }

    // scratch: scratchFloats(area width) floats, 16-byte aligned.
    MipRowSampler(const Mipmap<T>& map, int level, const Box& area, float* scratch)
        : area_(area),
          top_(scratch),
          bottom_(scratch + size_t(area.width() + 3) * kComponents)
    {
        level = std::clamp(level, 0, map.numLevels() - 1);
        image_ = map.levels[size_t(level)];
        scale_ = mipmapdetail::levelScale(level);
    }

    // Moves to window row y.
    void row(int y)
    {
        const float Y = clampCoordinate((float(y) + 0.5f) * scale_ - 0.5f);
        const int iy = int(Y);
        const float fy = Y - float(iy);
        fy_ = _mm_set1_ps(fy);
        wy_ = _mm_set1_ps(1 - fy);
        const int r0 = std::min(iy, image_->h - 1);
        const int r1 = std::min(r0 + 1, image_->h - 1);
        if (r0 == topRow_)
            return;
        if (r0 == bottomRow_) {
            // Moving down by one source row: the old lower row's blends are the new upper ones.
            std::swap(top_, bottom_);
            if (r1 != r0)
                blendRow(image_->scanlinePtr(r1), bottom_);
            else
                copyRow(top_, bottom_);
        } else {
            blendRow(image_->scanlinePtr(r0), top_);
            blendRow(image_->scanlinePtr(r1), bottom_);
        }
        topRow_ = r0;
        bottomRow_ = r1;
    }

    // L16: the samples of the four columns from area column j on (columns past the area's end
    // repeat its last one), in lanes.
    __m128 at4(int j) const requires std::is_same_v<T, L16>
    {
        return _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(top_ + j), wy_), _mm_mul_ps(_mm_loadu_ps(bottom_ + j), fy_));
    }

    // RGBA: (r, g, b, a) of area column j, 0 to 255.
    __m128 at(int j) const requires std::is_same_v<T, RGBA>
    {
        return _mm_add_ps(_mm_mul_ps(_mm_load_ps(top_ + 4 * j), wy_), _mm_mul_ps(_mm_load_ps(bottom_ + 4 * j), fy_));
    }

private:
    // Below 2^30 the conversion to int is defined; past 2^23 floats have no fraction, so the
    // clamp changes no result.
    static float clampCoordinate(float v)
    {
        constexpr float far = 1073741824.0f;
        return v > 0 ? (v < far ? v : far) : 0;
    }

    // The horizontal blends of one source row at every area column (and three past the end,
    // repeating the last column).
    void blendRow(const T* row, float* out) const
    {
        const int lastColumn = image_->w - 1;
        const int count = area_.width() + 3;
        for (int j = 0; j < count; ++j) {
            const int x = std::min(area_.min.x + j, area_.max.x - 1);
            const float X = clampCoordinate((float(x) + 0.5f) * scale_ - 0.5f);
            const int ix = int(X);
            const float fx = X - float(ix);
            const int c0 = std::min(ix, lastColumn);
            const int c1 = std::min(c0 + 1, lastColumn);
            if constexpr (kComponents == 1) {
                out[j] = float(row[c0].l) * (1 - fx) + float(row[c1].l) * fx;
            } else {
                const __m128 w0 = _mm_set1_ps(1 - fx), w1 = _mm_set1_ps(fx);
                _mm_store_ps(
                    out + 4 * j, _mm_add_ps(_mm_mul_ps(loadRGBA(row + c0), w0), _mm_mul_ps(loadRGBA(row + c1), w1)));
            }
        }
    }

    void copyRow(const float* from, float* to) const
    {
        std::memcpy(to, from, size_t(area_.width() + 3) * kComponents * sizeof(float));
    }

    Box area_;
    const OwnedImage<T>* image_;
    float scale_;
    __m128 fy_ = _mm_setzero_ps(), wy_ = _mm_setzero_ps(); // the row's vertical weights
    int topRow_ = -1, bottomRow_ = -1; // the source rows whose blends top_ and bottom_ hold
    float* top_;
    float* bottom_;
};

} // namespace plugkit::pbr
