#pragma once
// OwnedImage: an image that owns one plain heap block holding its rows. On request it has a
// border of extra pixels around it (so code reading an edge pixel's neighbours needs no
// tests), row starts aligned to a byte multiple, and spare samples after each row.
// No lock: the owner resizes it only while nothing draws into it; pool workers may write
// disjoint rectangles at once. Views of it (view.h) become invalid at the next size()
// and at destruction.
#include "plugkit/core/alloc.h"
#include "plugkit/graphics/color.h"
#include "plugkit/math/box.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace plugkit {

template <class T>
class OwnedImage {
public:
    OwnedImage() = default;
    OwnedImage(int width, int height) { size(width, height); }
    ~OwnedImage() { alignedFree(allocation); }
    OwnedImage(const OwnedImage&) = delete;
    OwnedImage& operator=(const OwnedImage&) = delete;

    // Gives the image its dimensions and a fresh layout; every pixel, border included, is
    // undefined afterwards (old bytes may survive at offsets that no longer match).
    // width, height, border >= 0; rowAlignment, xMultiplicity >= 1. pitch * (height + 2 *
    // border) must stay below 2^31 bytes. Running out of heap stops the program.
    void size(
        int width, int height, int border_ = 0, int rowAlignment = 1, int xMultiplicity = 1, int trailingSamples = 0)
    {
        const int pad = (xMultiplicity - (border_ + width) % xMultiplicity) % xMultiplicity;
        int right = border_ + pad;
        if (right < trailingSamples)
            right = trailingSamples;
        const size_t rowBytes = size_t(border_ + width + right) * sizeof(T);
        const size_t align = size_t(rowAlignment);
        const size_t pitchBytes = (rowBytes + align - 1) / align * align;
        w = width;
        h = height;
        border = border_;
        borderRight = right;
        pitch = int(pitchBytes);
        const size_t bytes = pitchBytes * size_t(height + 2 * border_) + align - 1;
        // Never ask for 0 bytes: the heap's realloc would free the block and return null.
        allocation = alignedReallocDiscard(allocation, bytes ? bytes : 1);
        if (allocation.empty())
            outOfMemory();
        uintptr_t first =
            reinterpret_cast<uintptr_t>(allocation.data()) + pitchBytes * size_t(border_) + sizeof(T) * size_t(border_);
        first = (first + align - 1) / align * align;
        data = reinterpret_cast<T*>(first);
    }

    T* scanlinePtr(int y) const
    {
        return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(data) + ptrdiff_t(y) * pitch);
    }
    std::span<T> scanline(int y) const { return {scanlinePtr(y), size_t(w)}; }
    int pitchInBytes() const { return pitch; }

    // After the pixels inside rect changed, repeats the nearest edge pixel into the border
    // wherever rect touches an edge (corners included), limited to rect's rows and columns.
    void replicateBordersTouching(Box rect)
    {
        if (w <= 0 || h <= 0)
            return;
        const int x0 = rect.min.x, y0 = rect.min.y, x1 = rect.max.x, y1 = rect.max.y;
        const bool left = x0 == 0, top = y0 == 0, right = x1 == w, bottom = y1 == h;
        auto fill = [&](int yFrom, int yTo, int xFrom, int xTo, T value) {
            for (int y = yFrom; y < yTo; ++y) {
                T* row = scanlinePtr(y);
                for (int x = xFrom; x < xTo; ++x)
                    row[x] = value;
            }
        };
        auto copyRow = [&](int yFrom, int yTo, int source) {
            for (int y = yFrom; y < yTo; ++y)
                for (int x = x0; x < x1; ++x)
                    scanlinePtr(y)[x] = scanlinePtr(source)[x];
        };
        if (top) {
            if (left)
                fill(-border, 0, -border, 0, scanlinePtr(0)[0]);
            copyRow(-border, 0, 0);
            if (right)
                fill(-border, 0, w, w + borderRight, scanlinePtr(0)[w - 1]);
        }
        if (left)
            for (int y = y0; y < y1; ++y)
                fill(y, y + 1, -border, 0, scanlinePtr(y)[0]);
        if (right)
            for (int y = y0; y < y1; ++y)
                fill(y, y + 1, w, w + borderRight, scanlinePtr(y)[w - 1]);
        if (bottom) {
            if (left)
                fill(h, h + border, -border, 0, scanlinePtr(h - 1)[0]);
            copyRow(h, h + border, h - 1);
            if (right)
                fill(h, h + border, w, w + borderRight, scanlinePtr(h - 1)[w - 1]);
        }
    }

    int w = 0;
    int h = 0;
    T* data = nullptr; // pixel (0, 0), the first pixel inside the border
    int pitch = 0; // bytes between the starts of two rows
    AlignedBlock allocation{1};
    int border = 0; // above, below and left
    int borderRight = 0; // right: at least border, more for padding or trailing samples
};

} // namespace plugkit
