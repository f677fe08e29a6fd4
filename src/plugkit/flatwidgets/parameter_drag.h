#pragma once
// UIParameterDrag: the base of the elements that edit one parameter by dragging up and down
// (the filmstrip knob and slider). A drag is one parameter edit; dragging up raises the value,
// by the sensitivity for one element height, ten times finer with Control or Shift; Alt drags
// to the default. A value pushed to a limit stays there until the pointer comes back past the
// height where it got there. A drag keeps its own track: each motion steps from the value the
// drag itself last set, so a host that sets the parameter meanwhile (one that plays back what it
// recorded a moment ago, say) neither pulls the drag back nor makes its values repeat. The
// element listens to its parameter and marks itself dirty on
// each change; it reads the value when it draws. The derived element decides which clicks it
// takes and draws itself.
#include "plugkit/client/params.h"
#include "plugkit/gui/element.h"
#include "plugkit/window/window.h"

#include <cstdint>
#include <limits>

namespace plugkit {

class UIParameterDrag : public UIElement, public IParameterListener {
public:
    ~UIParameterDrag() override;

    float sensitivity() const { return sensitivity_; }
    float sensitivity(float s) { return sensitivity_ = s; }
    // Drags then change nothing; clicks still reset.
    void disable() { disabled_ = true; }
    void clearCrosspoints();

    // Starts the drag's own track at the parameter's value.
    void onBeginDrag() override;
    void onMouseDrag(int x, int y, int dx, int dy, MouseState mstate) override;
    // Ends the edit and forgets the limits: they must not hold the next drag back.
    void onStopDrag() override;

    // [any thread] Only marks the element dirty: it reads the value when it draws.
    void onParameterChanged(Parameter*) override { markDirty(); }
    void onBeginParameterEdit(Parameter*) override { }
    void onEndParameterEdit(Parameter*) override { }

protected:
    // param must outlive the element. Only a FloatParameter moves with the pointer; a click
    // resets a FloatParameter or an IntegerParameter.
    UIParameterDrag(UIContext& context, uint32_t flags, Parameter& param, float sensitivity);

    Parameter& param() const { return param_; }
    // [event thread] For a click the element takes: Alt or a double click sets the default, in
    // an edit of its own.
    void resetOnClick(bool isDoubleClick, MouseState mstate);
    void markDirty() { setDirtyWhole(UILayer::guessFromFlags); }

private:
    Parameter& param_;
    float sensitivity_;
    // Pointer heights where the current drag pushed the value to 0 and to 1.
    float yAtLastZeroCross_ = std::numeric_limits<float>::infinity();
    float yAtLastOneCross_ = -std::numeric_limits<float>::infinity();
    // The normalized value the drag under way last set (or started from); each motion steps
    // from here, not from the parameter, which the host may have moved since.
    double dragValue_ = 0;
    bool disabled_ = false;
};

} // namespace plugkit
