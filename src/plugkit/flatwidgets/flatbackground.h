#pragma once
// FlatBackgroundGUI: an editor root that paints a background picture on the raw layer, under
// every widget. The picture is shown unchanged at the top-left; an editor larger than it keeps
// whatever the composite left beyond it.
#include "plugkit/graphics/image.h"
#include "plugkit/gui/guigraphics.h"

#include <cstdint>
#include <span>

namespace plugkit {

class FlatBackgroundGUI : public GUIGraphics {
public:
    // backgroundBytes: an embedded PNG or JPEG; one that does not decode stops the program.
    FlatBackgroundGUI(SizeConstraints sizeConstraints, std::span<const uint8_t> backgroundBytes);
    ~FlatBackgroundGUI() override;

    // Takes the whole space and shows as much of the picture as fits in it. Children keep the
    // positions their editor gives them.
    void reflow(Box availableSpace) override;
    // [pool worker] Copies the picture, alpha included, without blending.
    void onDrawRaw(ImageRef<RGBA> rawMap, std::span<const Box> dirtyRects) override;

    const OwnedImage<RGBA>& background() const { return *background_; }

private:
    Owned<OwnedImage<RGBA>> background_;
    Box sourceRect_; // the part of the picture shown, in picture coordinates
    Box destRect_; // where it goes, in element coordinates
    Vector2i offset_{0, 0}; // picture coordinates of the element's top-left
};

} // namespace plugkit
