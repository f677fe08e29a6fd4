/*
 * Implements the filmstrip slider: any click on it may reset the parameter, each draw selects the
 * frame from the parameter's current value, and onAnimate eases the hover amount.
 */
#include "plugkit/flatwidgets/filmstripslider.h"

#include <cmath>

namespace plugkit {

UIFilmstripSlider::UIFilmstripSlider(
    UIContext& context, Parameter& param, const OwnedImage<RGBA>& filmstrip, int numFrames, float sensitivity)
    : UIParameterDrag(context, flagRaw, param, sensitivity),
      frames_(filmstrip, numFrames)
{
}

void UIFilmstripSlider::setCurrentImage()
{
    frames_.select(param().getNormalized());
}

bool UIFilmstripSlider::onMouseClick(int, int, MouseButton, bool isDoubleClick, MouseState mstate)
{
    resetOnClick(isDoubleClick, mstate);
    return true;
}

void UIFilmstripSlider::onAnimate(double dt, double)
{
    const double target = isDragged() ? 1.0 : 0.0;
    // Easing that does not depend on frame rate: at dt = 1/60, t = 1 - exp(-0.5) ≈ 0.39, so from 0
    // the amount goes to about 0.39; steps of 0.001 or less stop marking it dirty.
    const double t = 1.0 - std::exp(-30.0 * dt);
    const double v = double(hoverAmount_) * (1.0 - t) + target * t;
    if (std::fabs(v - double(hoverAmount_)) > 0.001) {
        hoverAmount_ = static_cast<float>(v);
        markDirty();
    }
}

void UIFilmstripSlider::onDrawRaw(ImageRef<RGBA> rawMap, std::span<const Box> dirtyRects)
{
    setCurrentImage();
    frames_.draw(rawMap, dirtyRects);
}

} // namespace plugkit
