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

double dragTarget(double old, int dy, int height, float sensitivity, MouseState mstate, double normalizedDefault)
{
    if (mstate.altPressed)
        return normalizedDefault;
    const float fine = mstate.controlPressed || mstate.shiftPressed ? 0.1f : 1.0f;
    const float change = static_cast<float>(dy) / static_cast<float>(height) * fine * sensitivity;
    return old - static_cast<double>(change);
}

bool applyCrosspoints(
    double old, double target, float y, float& yAtLastZeroCross, float& yAtLastOneCross, double& clamped)
{
    if (y > yAtLastZeroCross || y < yAtLastOneCross)
        return false;
    if (old > 0 && target <= 0)
        yAtLastZeroCross = y;
    if (old < 1 && target >= 1)
        yAtLastOneCross = y;
    clamped = target > 1 ? 1.0 : target;
    clamped = clamped >= 0 ? clamped : 0.0; // NaN gives 0
    if (clamped > 0)
        yAtLastZeroCross = std::numeric_limits<float>::infinity();
    if (clamped < 1)
        yAtLastOneCross = -std::numeric_limits<float>::infinity();
    return true;
}

UIFilmstripKnob::UIFilmstripKnob(
    UIContext& context, FloatParameter& param, const OwnedImage<RGBA>& filmstrip, int numFrames, float sensitivity)
    : UIElement(context, flagRaw),
      param_(param),
      frames_(filmstrip, numFrames),
      sensitivity_(sensitivity)
{
    param_.addListener(this);
}

UIFilmstripKnob::~UIFilmstripKnob()
{
    param_.removeListener(this);
}

float UIFilmstripKnob::distance(float x1, float x2, float y1, float y2)
{
    const float dx = x1 - x2, dy = y1 - y2;
    return std::sqrt(dx * dx + dy * dy);
}

void UIFilmstripKnob::setCurrentImage()
{
    frames_.select(param_.getNormalized());
}

void UIFilmstripKnob::clearCrosspoints()
{
    yAtLastZeroCross_ = std::numeric_limits<float>::infinity();
    yAtLastOneCross_ = -std::numeric_limits<float>::infinity();
}

bool UIFilmstripKnob::onMouseClick(int x, int y, MouseButton, bool isDoubleClick, MouseState mstate)
{
    const Box square = getSubsquare(position().width(), position().height());
    const float cx = static_cast<float>(square.min.x + square.max.x - 1) * 0.5f;
    const float cy = static_cast<float>(square.min.y + square.max.y - 1) * 0.5f;
    if (distance(static_cast<float>(x), cx, static_cast<float>(y), cy) >= static_cast<float>(square.width()) * 0.5f)
        return false;
    if (mstate.altPressed || isDoubleClick) {
        param_.beginParamEdit();
        param_.setFromGUI(param_.defaultValue());
        param_.endParamEdit();
    }
    return true;
}

void UIFilmstripKnob::onBeginDrag()
{
    param_.beginParamEdit();
    markDirty();
}

void UIFilmstripKnob::onMouseDrag(int, int y, int, int dy, MouseState mstate)
{
    if (disabled_)
        return;
    const int h = position().height();
    const double old = param_.getNormalized();
    const double target = dragTarget(old, dy, h, sensitivity_, mstate, param_.getNormalizedDefault());
    double clamped = old;
    if (!applyCrosspoints(old, target, static_cast<float>(y), yAtLastZeroCross_, yAtLastOneCross_, clamped))
        return;
    if (clamped != old)
        param_.setFromGUINormalized(clamped);
    markDirty();
}

void UIFilmstripKnob::onStopDrag()
{
    param_.endParamEdit();
    clearCrosspoints();
    markDirty();
}

void UIFilmstripKnob::onParameterChanged(Parameter*)
{
    markDirty();
}

void UIFilmstripKnob::onDrawRaw(ImageRef<RGBA> rawMap, std::span<const Box> dirtyRects)
{
    setCurrentImage();
    frames_.draw(rawMap, dirtyRects);
}

} // namespace plugkit
