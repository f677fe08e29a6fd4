#pragma once
// Blending a picture over part of a raw layer, as every bitmap widget draws itself.
#include "plugkit/graphics/color.h"
#include "plugkit/graphics/view.h"
#include "plugkit/math/box.h"

namespace plugkit {

// [pure] Blends picture over dest inside rect (coordinates of both views: the picture's
// top-left lies on dest's), each pixel by the picture pixel's own alpha. Only the part of rect
// that lies inside both views is touched, so a picture smaller than the element it draws, or
// an element larger than its picture, never reads or writes outside either.
void blendPictureOver(ImageRef<RGBA> dest, ImageRef<RGBA> picture, Box rect);

} // namespace plugkit
