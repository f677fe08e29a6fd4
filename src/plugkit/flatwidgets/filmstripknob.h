#pragma once
// UIFilmstripKnob: a knob shown as one frame of a vertical filmstrip (all frames stacked, each
// the strip's full width), chosen from its parameter's normalized value when it draws. Dragging
// up raises the value, Control or Shift drags ten times finer, Alt or a double click resets it
// to the default. Only clicks on the disc (the circle in the largest centred square) are taken.
#include "plugkit/client/params.h"
#include "plugkit/graphics/image.h"
#include "plugkit/gui/element.h"

#include <cstdint>
#include <limits>

namespace plugkit {

// The largest square centred in a width x height element, in element coordinates.
Box getSubsquare(int width, int height);

class UIFilmstripKnob : public UIElement, public IParameterListener {
public:
    // param and filmstrip must outlive the knob. numFrames >= 1 frames of filmstrip height /
    // numFrames rows each. sensitivity: the change of the normalized value for a drag of one
    // element height.
    UIFilmstripKnob(
        UIContext& context, FloatParameter& param, const OwnedImage<RGBA>& filmstrip, int numFrames, float sensitivity);
    ~UIFilmstripKnob() override;

    float sensitivity() const { return sensitivity_; }
    float sensitivity(float s) { return sensitivity_ = s; }
    // Drags then change nothing; clicks still reset.
    void disable() { disabled_ = true; }
    static float distance(float x1, float x2, float y1, float y2);
    // Picks the frame for the parameter's current value.
    void setCurrentImage();
    // Frame shown at the last draw (or setCurrentImage).
    int currentFrame() const { return currentFrame_; }
    void clearCrosspoints();

    bool onMouseClick(int x, int y, MouseButton button, bool isDoubleClick, MouseState mstate) override;
    void onBeginDrag() override;
    void onMouseDrag(int x, int y, int dx, int dy, MouseState mstate) override;
    void onStopDrag() override;
    // [pool worker] Blends the current frame over the layer.
    void onDrawRaw(ImageRef<RGBA> rawMap, std::span<const Box> dirtyRects) override;

    // [any thread] Only marks the knob dirty: the frame is chosen when it draws.
    void onParameterChanged(Parameter* sender) override;
    void onBeginParameterEdit(Parameter*) override { }
    void onEndParameterEdit(Parameter*) override { }

private:
    void markDirty() { setDirtyWhole(UILayer::guessFromFlags); }

    FloatParameter& param_;
    const OwnedImage<RGBA>& filmstrip_;
    int32_t numFrames_;
    int32_t frameX0_ = 0, frameX1_ = 0, frameY0_ = 0, frameY1_ = 0;
    int32_t currentFrame_ = 0;
    int32_t filmstripWidth_;
    int32_t frameHeight_;
    float sensitivity_;
    // Pointer heights where the current drag pushed the value to 0 and to 1: the value stays
    // at its limit until the pointer comes back past that height.
    float yAtLastZeroCross_ = std::numeric_limits<float>::infinity();
    float yAtLastOneCross_ = -std::numeric_limits<float>::infinity();
    bool disabled_ = false;
};

// [pure] The frame (0 to numFrames - 1) that shows a normalized value; halves round
// away from zero. A value outside [0, 1] (or NaN, as 0) is clamped first.
int32_t filmstripFrame(double normalized, int32_t numFrames);

// The drag rule shared by the filmstrip knob and slider: the new normalized value (not yet
// clamped) for a pointer motion of dy pixels on an element `height` pixels high.
double dragTarget(double old, int dy, int height, float sensitivity, MouseState mstate, double normalizedDefault);

// The crosspoint rule shared by the knob and the slider. Returns false when the pointer (at
// height y) is beyond a limit the drag reached; otherwise records where a limit is reached,
// forgets a limit the value has left, and gives the value clamped to [0, 1] in `clamped`.
bool applyCrosspoints(
    double old, double target, float y, float& yAtLastZeroCross, float& yAtLastOneCross, double& clamped);

} // namespace plugkit
