#include "plugkit/flatwidgets/parameter_drag.h"

namespace plugkit {

namespace {

// The new normalized value, not yet clamped, for a pointer motion of dy pixels on an element
// `height` pixels high. The change is worked out in float, as the widgets always have, so the
// values a host records stay the same.
double dragTarget(double old, int dy, int height, float sensitivity, MouseState mstate, double normalizedDefault)
{
    if (mstate.altPressed)
        return normalizedDefault;
    const float fine = mstate.controlPressed || mstate.shiftPressed ? 0.1f : 1.0f;
    const float change = static_cast<float>(dy) / static_cast<float>(height) * fine * sensitivity;
    return old - static_cast<double>(change);
}

} // namespace

UIParameterDrag::UIParameterDrag(UIContext& context, uint32_t flags, Parameter& param, float sensitivity)
    : UIElement(context, flags),
      param_(param),
      sensitivity_(sensitivity)
{
    param_.addListener(this);
}

UIParameterDrag::~UIParameterDrag()
{
    param_.removeListener(this);
}

void UIParameterDrag::clearCrosspoints()
{
    yAtLastZeroCross_ = std::numeric_limits<float>::infinity();
    yAtLastOneCross_ = -std::numeric_limits<float>::infinity();
}

void UIParameterDrag::resetOnClick(bool isDoubleClick, MouseState mstate)
{
    if (!mstate.altPressed && !isDoubleClick)
        return;
    param_.beginParamEdit();
    if (auto* p = dynamic_cast<FloatParameter*>(&param_))
        p->setFromGUI(p->defaultValue());
    else if (auto* q = dynamic_cast<IntegerParameter*>(&param_))
        q->setFromGUI(q->defaultValue());
    param_.endParamEdit();
}

void UIParameterDrag::onBeginDrag()
{
    dragValue_ = param_.getNormalized();
    param_.beginParamEdit();
    markDirty();
}

void UIParameterDrag::onMouseDrag(int, int y, int, int dy, MouseState mstate)
{
    auto* p = dynamic_cast<FloatParameter*>(&param_);
    if (disabled_ || !p)
        return;
    // From the drag's own last value: stepping from the parameter's current one would let a
    // host that echoes earlier values back pull each step short, and the recorded curve would
    // dip while the hand only goes one way. A host's value still reaches the parameter and the
    // audio, and shows until the next motion.
    const double old = dragValue_;
    const double target = dragTarget(old, dy, position().height(), sensitivity_, mstate, p->getNormalizedDefault());
    // Beyond the height where this drag reached a limit the value stays at that limit.
    const float yf = static_cast<float>(y);
    if (yf > yAtLastZeroCross_ || yf < yAtLastOneCross_)
        return;
    if (old > 0 && target <= 0)
        yAtLastZeroCross_ = yf;
    if (old < 1 && target >= 1)
        yAtLastOneCross_ = yf;
    double clamped = target > 1 ? 1.0 : target;
    clamped = clamped >= 0 ? clamped : 0.0; // NaN gives 0
    if (clamped > 0)
        yAtLastZeroCross_ = std::numeric_limits<float>::infinity();
    if (clamped < 1)
        yAtLastOneCross_ = -std::numeric_limits<float>::infinity();
    if (clamped != old)
        p->setFromGUINormalized(clamped);
    dragValue_ = clamped;
    markDirty();
}

void UIParameterDrag::onStopDrag()
{
    param_.endParamEdit();
    clearCrosspoints();
    markDirty();
}

} // namespace plugkit
