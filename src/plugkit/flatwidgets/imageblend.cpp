/*
 * Clips a rectangle to the overlap of a layer and a picture, both anchored at their top-left, and
 * alpha-blends the picture over the layer pixel by pixel.
 */
#include "plugkit/flatwidgets/imageblend.h"

#include <algorithm>

namespace plugkit {

void blendPictureOver(ImageRef<RGBA> dest, ImageRef<RGBA> picture, Box rect)
{
    const Box inside(0, 0, std::min(dest.w, picture.w), std::min(dest.h, picture.h));
    const Box r = rect.intersection(inside);
    if (!r.isSorted() || r.empty())
        return;
    for (int y = r.min.y; y < r.max.y; ++y) {
        RGBA* out = dest.scanlinePtr(y);
        const RGBA* in = picture.scanlinePtr(y);
        for (int x = r.min.x; x < r.max.x; ++x)
            out[x] = blendColor(in[x], out[x], in[x].a);
    }
}

} // namespace plugkit
