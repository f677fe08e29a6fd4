/*
 * Draws the element by blending its borrowed picture over the raw layer, one dirty rectangle at a
 * time, so only the areas asked for are touched.
 */
#include "quenlith/bitmap.h"

#include "plugkit/flatwidgets/imageblend.h"

namespace quenlith {

UIBitmap::UIBitmap(plugkit::UIContext& context, const plugkit::OwnedImage<plugkit::RGBA>& bitmap)
    : UIElement(context, flagRaw),
      bitmap_(bitmap)
{
}

void UIBitmap::onDrawRaw(plugkit::ImageRef<plugkit::RGBA> rawMap, std::span<const plugkit::Box> dirtyRects)
{
    const plugkit::ImageRef<plugkit::RGBA> picture = plugkit::toRef(bitmap_);
    for (const plugkit::Box& r : dirtyRects)
        plugkit::blendPictureOver(rawMap, picture, r);
}

} // namespace quenlith
