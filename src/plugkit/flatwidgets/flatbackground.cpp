/*
 * Paints a decoded background picture onto the raw layer by plain copy. reflow clips the shown
 * area to what both the space and the picture cover. onDrawRaw copies, for each dirty rectangle,
 * the part inside that area.
 */
#include "plugkit/flatwidgets/flatbackground.h"

#include "plugkit/graphics/embedded_image.h"

#include <algorithm>

namespace plugkit {

FlatBackgroundGUI::FlatBackgroundGUI(SizeConstraints sizeConstraints, std::span<const uint8_t> backgroundBytes)
    : GUIGraphics(sizeConstraints, flagRaw),
      background_(loadOwnedImage(backgroundBytes))
{
}

FlatBackgroundGUI::~FlatBackgroundGUI() = default;

void FlatBackgroundGUI::reflow(Box availableSpace)
{
    position(availableSpace);
    // An 800 x 600 space over a 1024 x 768 picture gives Box(0, 0, 800, 600); the max with 0 keeps
    // a negative size from making an inverted box.
    const int w = std::min(availableSpace.width(), background_->w);
    const int h = std::min(availableSpace.height(), background_->h);
    sourceRect_ = destRect_ = Box(0, 0, std::max(w, 0), std::max(h, 0));
    offset_ = Vector2i(0, 0);
}

void FlatBackgroundGUI::onDrawRaw(ImageRef<RGBA> rawMap, std::span<const Box> dirtyRects)
{
    const ImageRef<RGBA> picture = toRef(*background_);
    for (const Box& r : dirtyRects) {
        const Box src = sourceRect_.intersection(r.translate(offset_));
        const Box dst = destRect_.intersection(r);
        // Dirty rectangles wholly outside the shown area give unsorted or empty boxes and are
        // skipped.
        if (!src.isSorted() || src.empty() || !dst.isSorted() || dst.empty())
            continue;
        // Both come from the same rectangle; the smaller of the two bounds the copy.
        const Box copied =
            Box::rectangle(0, 0, std::min(src.width(), dst.width()), std::min(src.height(), dst.height()));
        blitTo(cropImageRef(picture, copied.translate(src.min)), cropImageRef(rawMap, copied.translate(dst.min)));
    }
}

} // namespace plugkit
