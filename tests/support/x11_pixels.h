#pragma once
// Reads what an X window shows back from the server, as 0xRRGGBB per pixel (a 24-bit TrueColor
// visual, as Xvfb's default screen has).
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace xpixels {

// The width x height pixels from (x, y) of the window, row by row; empty when unreadable (the
// window is not mapped yet, or gone).
inline std::vector<uint32_t> readBack(Display* display, Window window, int x, int y, int width, int height)
{
    std::vector<uint32_t> values;
    XImage* image = XGetImage(display, window, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image)
        return values;
    values.resize(size_t(width) * size_t(height));
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            values[size_t(row) * size_t(width) + size_t(column)] = uint32_t(XGetPixel(image, column, row)) & 0xFFFFFFu;
    XDestroyImage(image);
    return values;
}

// The pixel at (x, y), or ~0 when unreadable.
inline uint32_t readPixel(Display* display, Window window, int x, int y)
{
    const std::vector<uint32_t> pixel = readBack(display, window, x, y, 1, 1);
    return pixel.empty() ? ~0u : pixel[0];
}

} // namespace xpixels
