#pragma once
// UIFilmstripSlider: a control shown as one frame of a vertical filmstrip, like the knob, for
// a float or an integer parameter. The whole element takes clicks; Alt or a double click
// resets the parameter; a drag moves a float parameter as the knob does. onAnimate moves its
// hover amount toward 1 while dragged and 0 otherwise; made with flagRaw only, like every
// flat widget, it is not animated by the tree unless its owner sets that up.
#include "plugkit/client/params.h"
#include "plugkit/flatwidgets/filmstrip_frames.h"
#include "plugkit/flatwidgets/parameter_drag.h"
#include "plugkit/graphics/image.h"

namespace plugkit {

class UIFilmstripSlider : public UIParameterDrag {
public:
    // param (a FloatParameter or an IntegerParameter) and filmstrip must outlive the slider.
    UIFilmstripSlider(
        UIContext& context, Parameter& param, const OwnedImage<RGBA>& filmstrip, int numFrames, float sensitivity);

    void setCurrentImage();
    int currentFrame() const { return frames_.current(); }
    float hoverAmount() const { return hoverAmount_; }

    bool onMouseClick(int x, int y, MouseButton button, bool isDoubleClick, MouseState mstate) override;
    void onDrawRaw(ImageRef<RGBA> rawMap, std::span<const Box> dirtyRects) override;
    void onAnimate(double dt, double time) override;

private:
    FilmstripFrames frames_;
    float hoverAmount_ = 0;
};

} // namespace plugkit
