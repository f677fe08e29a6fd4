#pragma once
// UIParamLabel: a float parameter's value and unit as centred text on the raw layer. Changes
// only mark it dirty; the text is formatted when it draws, on the drawing thread, so a burst
// of automation costs one dirty mark per change and one formatting per frame.
#include "plugkit/client/params.h"
#include "plugkit/graphics/color.h"
#include "plugkit/graphics/font.h"
#include "plugkit/gui/element.h"

#include <cstdint>
#include <string_view>

namespace quenlith {

class UIParamLabel : public plugkit::UIElement, public plugkit::IParameterListener {
public:
    static constexpr int kTextBufferSize = 256;

    // param and font must outlive the label. showDecimals false shows whole numbers.
    UIParamLabel(plugkit::UIContext& context, plugkit::FloatParameter& param, plugkit::Font& font, plugkit::RGBA color,
        int fontSize, bool showDecimals);
    ~UIParamLabel() override;

    // [pool worker] Formats the parameter's value: "VALUE UNIT", with `decimals` digits
    // after the point while the integer part, sign and decimals stay below maxDigits, fewer
    // (down to none) beyond. Numbers are written in the "C" locale. Valid until the next call.
    std::string_view paramString();
    // Characters of v's integer part: 0 for 0, else its decimal digits plus one for a minus.
    static int numDigits(int32_t v);

    int decimals() const { return decimals_; }
    int maxDigits() const { return maxDigits_; }

    // [pool worker] Draws the text centred on the label, clipped to each dirty rectangle.
    void onDrawRaw(plugkit::ImageRef<plugkit::RGBA> rawMap, std::span<const plugkit::Box> dirtyRects) override;
    void onAnimate(double dt, double time) override;

    // [any thread] Only marks the label dirty.
    void onParameterChanged(plugkit::Parameter* sender) override;
    void onBeginParameterEdit(plugkit::Parameter*) override { }
    void onEndParameterEdit(plugkit::Parameter*) override { }

private:
    plugkit::FloatParameter& param_;
    std::string_view text_;
    plugkit::RGBA color_;
    plugkit::Font& font_;
    int32_t fontSize_ = 10;
    int32_t decimals_ = 2;
    int32_t maxDigits_ = 10;
    std::string_view separator_ = " ";
    char textBuffer_[kTextBufferSize] = {};
};

} // namespace quenlith
