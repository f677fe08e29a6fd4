#pragma once
// UIFilmstripSlider: a control shown as one frame of a vertical filmstrip, like the knob, for
// a float or an integer parameter. The whole element takes clicks; Alt or a double click
// resets the parameter; a drag moves a float parameter as the knob does. onAnimate moves its
// hover amount toward 1 while dragged and 0 otherwise; made with flagRaw only, like every
// flat widget, it is not animated by the tree unless its owner sets that up.
#include "plugkit/client/params.h"
#include "plugkit/flatwidgets/filmstrip_frames.h"
#include "plugkit/graphics/image.h"
#include "plugkit/gui/element.h"

#include <cstdint>
#include <limits>

namespace plugkit {

class UIFilmstripSlider : public UIElement, public IParameterListener {
public:
    // param (a FloatParameter or an IntegerParameter) and filmstrip must outlive the slider.
    UIFilmstripSlider(
        UIContext& context, Parameter& param, const OwnedImage<RGBA>& filmstrip, int numFrames, float sensitivity);
    ~UIFilmstripSlider() override;

    float sensitivity() const { return sensitivity_; }
    float sensitivity(float s) { return sensitivity_ = s; }
    void setCurrentImage();
    int currentFrame() const { return frames_.current(); }
    float hoverAmount() const { return hoverAmount_; }
    void disable() { disabled_ = true; }
    void clearCrosspoints();

    bool onMouseClick(int x, int y, MouseButton button, bool isDoubleClick, MouseState mstate) override;
    void onBeginDrag() override;
    void onMouseDrag(int x, int y, int dx, int dy, MouseState mstate) override;
    void onStopDrag() override;
    void onDrawRaw(ImageRef<RGBA> rawMap, std::span<const Box> dirtyRects) override;
    void onAnimate(double dt, double time) override;

    void onParameterChanged(Parameter*) override { markDirty(); }
    void onBeginParameterEdit(Parameter*) override { }
    void onEndParameterEdit(Parameter*) override { }

private:
    void markDirty() { setDirtyWhole(UILayer::guessFromFlags); }

    Parameter& param_;
    FilmstripFrames frames_;
    float sensitivity_;
    float hoverAmount_ = 0;
    float yAtLastZeroCross_ = std::numeric_limits<float>::infinity();
    float yAtLastOneCross_ = -std::numeric_limits<float>::infinity();
    float dragOffset_ = 0; // added to the normalized value while dragging
    bool disabled_ = false;
};

} // namespace plugkit
