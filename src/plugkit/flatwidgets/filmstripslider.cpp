#include "plugkit/flatwidgets/filmstripslider.h"

#include "plugkit/flatwidgets/filmstripknob.h"

#include <cmath>

namespace plugkit {

UIFilmstripSlider::UIFilmstripSlider(
    UIContext& context, Parameter& param, const OwnedImage<RGBA>& filmstrip, int numFrames, float sensitivity)
    : UIElement(context, flagRaw),
      param_(param),
      frames_(filmstrip, numFrames),
      sensitivity_(sensitivity)
{
    param_.addListener(this);
}

UIFilmstripSlider::~UIFilmstripSlider()
{
    param_.removeListener(this);
}

void UIFilmstripSlider::setCurrentImage()
{
    frames_.select(param_.getNormalized());
}

void UIFilmstripSlider::clearCrosspoints()
{
    yAtLastZeroCross_ = std::numeric_limits<float>::infinity();
    yAtLastOneCross_ = -std::numeric_limits<float>::infinity();
}

bool UIFilmstripSlider::onMouseClick(int, int, MouseButton, bool isDoubleClick, MouseState mstate)
{
    if (mstate.altPressed || isDoubleClick) {
        param_.beginParamEdit();
        if (auto* p = dynamic_cast<FloatParameter*>(&param_))
            p->setFromGUI(p->defaultValue());
        else if (auto* q = dynamic_cast<IntegerParameter*>(&param_))
            q->setFromGUI(q->defaultValue());
        param_.endParamEdit();
    }
    return true;
}

void UIFilmstripSlider::onBeginDrag()
{
    param_.beginParamEdit();
    markDirty();
}

void UIFilmstripSlider::onMouseDrag(int, int y, int, int dy, MouseState mstate)
{
    auto* p = dynamic_cast<FloatParameter*>(&param_);
    if (disabled_ || !p)
        return;
    const double old = p->getNormalized() + double(dragOffset_);
    const double target = dragTarget(old, dy, position().height(), sensitivity_, mstate, p->getNormalizedDefault());
    double clamped = old;
    if (!applyCrosspoints(old, target, static_cast<float>(y), yAtLastZeroCross_, yAtLastOneCross_, clamped))
        return;
    if (clamped != old)
        p->setFromGUINormalized(clamped);
    markDirty();
}

void UIFilmstripSlider::onStopDrag()
{
    param_.endParamEdit();
    // A limit reached in this drag must not hold the next one back.
    clearCrosspoints();
    markDirty();
    dragOffset_ = 0;
}

void UIFilmstripSlider::onAnimate(double dt, double)
{
    const double target = isDragged() ? 1.0 : 0.0;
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
