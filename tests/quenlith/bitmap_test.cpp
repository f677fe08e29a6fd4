// The bitmap element: its picture, placed at the element's top-left and blended by its own
// alpha over what lies below, shows inside the element's rectangle only, even where the
// picture is larger than the element or the element reaches past the window.
#include "quenlith/bitmap.h"

#include "plugkit/gui/gui_fixtures.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using plugkit::Box;
using plugkit::RGBA;

// Every pixel differs from its neighbours; alpha cycles through opaque, clear and half.
RGBA picturePixel(int x, int y)
{
    const uint8_t alphas[] = {255, 0, 128};
    return RGBA{uint8_t(3 * x + 1), uint8_t(5 * y + 2), uint8_t(x * y), alphas[(x + 2 * y) % 3]};
}

TEST(Bitmap, DrawsItsPictureClippedToItsRectangle)
{
    constexpr int W = 120, H = 80;
    const RGBA below{40, 80, 120, 255};
    plugkit::OwnedImage<RGBA> picture(48, 40);
    for (int y = 0; y < picture.h; ++y)
        for (int x = 0; x < picture.w; ++x)
            picture.scanlinePtr(y)[x] = picturePixel(x, y);

    plugkit::Owned<plugkit::test::TestEditor> editor(plugkit::createGUI<plugkit::test::TestEditor>(W, H));
    plugkit::UIContext& context = editor->uiContext();
    auto* ground = editor->addChild(plugkit::makeOwned<plugkit::test::SolidRaw>(context, below));
    // Both smaller than the picture; the second reaches past the window's right and bottom.
    const Box places[] = {Box(10, 12, 40, 32), Box(95, 60, 135, 95)};
    for (const Box& place : places)
        editor->addChild(plugkit::makeOwned<quenlith::UIBitmap>(context, picture))->position(place);
    ground->position(Box(0, 0, W, H));
    editor->windowListener().onResized(W, H);
    editor->windowListener().recomputeDirtyAreas();
    editor->windowListener().onDraw(plugkit::WindowPixelFormat::RGBA8);

    const plugkit::ImageRef<RGBA> shown = editor->renderedView();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            RGBA expected = below;
            for (const Box& place : places)
                if (place.intersects(Box::rectangle(x, y, 1, 1))) {
                    const RGBA p = picturePixel(x - place.min.x, y - place.min.y);
                    expected = p.a == 255 ? p : p.a == 0 ? below : plugkit::blendColor(p, below, p.a);
                }
            expected.a = 255; // what the window is given is opaque
            ASSERT_EQ(shown.scanlinePtr(y)[x], expected) << x << ", " << y;
        }
}

} // namespace
