#pragma once
// Non-owning views of pixels: ImageRef, rectangular sub-views and the lazy Crop, and blitTo.
// Views never allocate, free or lock; any thread may use them on memory it may touch. None
// of these operations clips or checks: callers pass sorted rectangles inside the source and
// views of equal size (the editor clips every dirty rectangle to its own size first).
#include "plugkit/graphics/color.h"
#include "plugkit/graphics/image.h"
#include "plugkit/math/box.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace plugkit {

// A view of w x h pixels; pixel (x, y) lives at pixels + y * pitch bytes + x pixels. Valid
// only while the memory's owner keeps it alive and unchanged in size.
template <class T>
struct ImageRef {
    int32_t w = 0;
    int32_t h = 0;
    int64_t pitch = 0; // bytes from one row start to the next, at least w * sizeof(T)
    T* pixels = nullptr;

    T* scanlinePtr(int y) const { return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(pixels) + y * pitch); }
    std::span<T> scanline(int y) const { return {scanlinePtr(y), size_t(w)}; }
};

// The owned image's pixels without its border.
template <class T>
ImageRef<T> toRef(const OwnedImage<T>& image)
{
    return ImageRef<T>{image.w, image.h, image.pitch, image.data};
}

// The part of source inside rect, sharing its memory.
template <class T>
ImageRef<T> cropImageRef(ImageRef<T> source, Box rect)
{
    return ImageRef<T>{rect.width(), rect.height(), source.pitch, source.scanlinePtr(rect.min.y) + rect.min.x};
}

// How a Crop keeps its source: an owned image by reference, views and crops by value.
template <class S>
struct CropSource {
    using Type = S;
};
template <class T>
struct CropSource<OwnedImage<T>> {
    using Type = const OwnedImage<T>&;
};

// A lazy rectangular view: nothing is copied; rows are read from the source on demand.
template <class S>
struct Crop {
    typename CropSource<S>::Type src;
    int32_t x0, y0, x1, y1; // in the source's coordinates, x1 and y1 exclusive

    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
    // Row y of the crop: x1 - x0 pixels of the source's row y + y0, from column x0.
    auto scanline(int y) const { return src.scanline(y + y0).subspan(size_t(x0), size_t(x1 - x0)); }
};

template <class S>
Crop<S> crop(const S& source, Box rect)
{
    return Crop<S>{source, rect.min.x, rect.min.y, rect.max.x, rect.max.y};
}

// Copies src into dst row by row; both have the same size and do not overlap.
inline void blitTo(ImageRef<RGBA> src, ImageRef<RGBA> dst)
{
    for (int y = 0; y < src.h; ++y)
        std::memcpy(dst.scanlinePtr(y), src.scanlinePtr(y), size_t(dst.w) * sizeof(RGBA));
}

} // namespace plugkit
