#pragma once
// In-place conversion of RGBA pixels to the byte order a window asks for, alpha forced to
// 255 (the window shows no transparency). Rows are done four pixels at a time with 128-bit
// vector operations, the last zero to three pixels of a row one by one.
// [pure] [no alloc, no lock]
#include "plugkit/graphics/color.h"
#include "plugkit/graphics/view.h"
#include "plugkit/window/window.h"

namespace plugkit {

// Bytes r, g, b, a become b, g, r, 255.
void shuffleComponentsRGBA8ToBGRA8AndForceAlphaTo255(ImageRef<RGBA> image);
// Bytes r, g, b, a become 255, r, g, b.
void shuffleComponentsRGBA8ToARGB8AndForceAlphaTo255(ImageRef<RGBA> image);
// Bytes r, g, b, a become r, g, b, 255.
void shuffleComponentsRGBA8ToRGBA8AndForceAlphaTo255(ImageRef<RGBA> image);

// The conversion for pf; any other value leaves the pixels as they are.
void reorderComponents(ImageRef<RGBA> image, WindowPixelFormat pf);

} // namespace plugkit
