#pragma once
// UIFilmstripKnob: a knob shown as one frame of a vertical filmstrip (all frames stacked, each
// the strip's full width), chosen from its parameter's normalized value when it draws. Dragging
// up raises the value, Control or Shift drags ten times finer, Alt or a double click resets it
// to the default. Only clicks on the disc (the circle in the largest centred square) are taken.
#include "plugkit/client/params.h"
#include "plugkit/flatwidgets/filmstrip_frames.h"
#include "plugkit/flatwidgets/parameter_drag.h"
#include "plugkit/graphics/image.h"

namespace plugkit {

// The largest square centred in a width x height element, in element coordinates.
Box getSubsquare(int width, int height);

class UIFilmstripKnob : public UIParameterDrag {
public:
    // param and filmstrip must outlive the knob. numFrames >= 1 frames of filmstrip height /
    // numFrames rows each. sensitivity: the change of the normalized value for a drag of one
    // element height.
    UIFilmstripKnob(
        UIContext& context, FloatParameter& param, const OwnedImage<RGBA>& filmstrip, int numFrames, float sensitivity);

    static float distance(float x1, float x2, float y1, float y2);
    // Picks the frame for the parameter's current value.
    void setCurrentImage();
    // Frame shown at the last draw (or setCurrentImage).
    int currentFrame() const { return frames_.current(); }

    bool onMouseClick(int x, int y, MouseButton button, bool isDoubleClick, MouseState mstate) override;
    // [pool worker] Blends the current frame over the layer.
    void onDrawRaw(ImageRef<RGBA> rawMap, std::span<const Box> dirtyRects) override;

private:
    FilmstripFrames frames_;
};

} // namespace plugkit
