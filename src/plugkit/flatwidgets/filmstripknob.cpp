/*
 * Implements the filmstrip knob. Clicks count only inside the disc in the element's centred
 * square. Each draw picks the frame from the parameter's current normalized value before blending
 * it, so a parameter change only needs a dirty mark.
 */
#include "plugkit/flatwidgets/filmstripknob.h"

#include <cmath>

namespace plugkit {

Box getSubsquare(int width, int height)
{
    if (width > height) {
        const int o = (width - height) / 2;
        return Box(o, 0, o + height, height);
    }
    const int o = (height - width) / 2;
    return Box(0, o, width, o + width);
}

UIFilmstripKnob::UIFilmstripKnob(
    UIContext& context, FloatParameter& param, const OwnedImage<RGBA>& filmstrip, int numFrames, float sensitivity)
    : UIParameterDrag(context, flagRaw, param, sensitivity),
      frames_(filmstrip, numFrames)
{
}

float UIFilmstripKnob::distance(float x1, float x2, float y1, float y2)
{
    const float dx = x1 - x2, dy = y1 - y2;
    return std::sqrt(dx * dx + dy * dy);
}

void UIFilmstripKnob::setCurrentImage()
{
    frames_.select(param().getNormalized());
}

bool UIFilmstripKnob::onMouseClick(int x, int y, MouseButton, bool isDoubleClick, MouseState mstate)
{
    const Box square = getSubsquare(position().width(), position().height());
    // Centre of the square's pixel range: a square spanning x 20 to 80 gives cx = 49.5, and with
    // radius 30 a click at distance 30 or more returns false and is not taken.
    const float cx = static_cast<float>(square.min.x + square.max.x - 1) * 0.5f;
    const float cy = static_cast<float>(square.min.y + square.max.y - 1) * 0.5f;
    if (distance(static_cast<float>(x), cx, static_cast<float>(y), cy) >= static_cast<float>(square.width()) * 0.5f)
        return false;
    resetOnClick(isDoubleClick, mstate);
    return true;
}

void UIFilmstripKnob::onDrawRaw(ImageRef<RGBA> rawMap, std::span<const Box> dirtyRects)
{
    setCurrentImage();
    frames_.draw(rawMap, dirtyRects);
}

} // namespace plugkit
