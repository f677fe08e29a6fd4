/*
 * Implements a switch that stays registered with its BoolParameter from construction to
 * destruction, marks itself dirty on changes, and draws whichever picture matches the parameter's
 * atomically read value.
 */
#include "plugkit/flatwidgets/imageswitch.h"

#include "plugkit/flatwidgets/imageblend.h"

namespace plugkit {

UIImageSwitch::UIImageSwitch(
    UIContext& context, BoolParameter& param, const OwnedImage<RGBA>& onImage, const OwnedImage<RGBA>& offImage)
    : UIElement(context, flagRaw),
      param_(param),
      onImage_(onImage),
      offImage_(offImage),
      width_(onImage.w),
      height_(onImage.h)
{
    param_.addListener(this);
}

UIImageSwitch::~UIImageSwitch()
{
    param_.removeListener(this);
}

bool UIImageSwitch::onMouseClick(int, int, MouseButton, bool, MouseState mstate)
{
    param_.beginParamEdit();
    // Alt sets the default instead of toggling; the begin and end calls make each click one edit
    // of its own.
    param_.setFromGUI(mstate.altPressed ? param_.defaultValue() : !param_.value());
    param_.endParamEdit();
    return true;
}

void UIImageSwitch::onDrawRaw(ImageRef<RGBA> rawMap, std::span<const Box> dirtyRects)
{
    const ImageRef<RGBA> picture = toRef(getState() ? onImage_ : offImage_);
    for (const Box& r : dirtyRects)
        blendPictureOver(rawMap, picture, r);
}

} // namespace plugkit
