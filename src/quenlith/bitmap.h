#pragma once
// UIBitmap: a picture blended over the raw layer at the element's top-left.
#include "plugkit/graphics/image.h"
#include "plugkit/gui/element.h"

namespace quenlith {

class UIBitmap : public plugkit::UIElement {
public:
    // bitmap must outlive the element; it is not freed with it.
    UIBitmap(plugkit::UIContext& context, const plugkit::OwnedImage<plugkit::RGBA>& bitmap);

    // [pool worker] Blends the picture by its own alpha; where the element is larger than the
    // picture, nothing is drawn.
    void onDrawRaw(plugkit::ImageRef<plugkit::RGBA> rawMap, std::span<const plugkit::Box> dirtyRects) override;

private:
    const plugkit::OwnedImage<plugkit::RGBA>& bitmap_;
};

} // namespace quenlith
