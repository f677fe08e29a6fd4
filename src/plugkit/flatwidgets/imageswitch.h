#pragma once
// UIImageSwitch: a two-state switch shown as one of two pictures. A click anywhere on it
// toggles its parameter; Alt+click sets the default. Either is one parameter edit of its own.
#include "plugkit/client/params.h"
#include "plugkit/graphics/image.h"
#include "plugkit/gui/element.h"

#include <cstdint>

namespace plugkit {

class UIImageSwitch : public UIElement, public IParameterListener {
public:
    // param and both pictures must outlive the switch.
    UIImageSwitch(
        UIContext& context, BoolParameter& param, const OwnedImage<RGBA>& onImage, const OwnedImage<RGBA>& offImage);
    ~UIImageSwitch() override;

    // [any thread] [no alloc, no lock]
    bool getState() const { return param_.valueAtomic(); }
    int width() const { return width_; }
    int height() const { return height_; }

    bool onMouseClick(int x, int y, MouseButton button, bool isDoubleClick, MouseState mstate) override;
    void onMouseEnter() override { markDirty(); }
    void onMouseExit() override { markDirty(); }
    // [pool worker] Blends the picture of the current state over the layer.
    void onDrawRaw(ImageRef<RGBA> rawMap, std::span<const Box> dirtyRects) override;

    // [any thread] Only marks the switch dirty.
    void onParameterChanged(Parameter*) override { markDirty(); }
    void onBeginParameterEdit(Parameter*) override { }
    void onEndParameterEdit(Parameter*) override { }

private:
    void markDirty() { setDirtyWhole(UILayer::guessFromFlags); }

    BoolParameter& param_;
    const OwnedImage<RGBA>& onImage_;
    const OwnedImage<RGBA>& offImage_;
    int32_t width_;
    int32_t height_;
};

} // namespace plugkit
