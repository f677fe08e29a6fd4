/*
 * Shows a float parameter as centred text such as "12.50 Hz". The constructor registers the label
 * as the parameter's listener and formats the text once. After that, parameter changes and
 * animation ticks only mark the label dirty, and onDrawRaw formats the current value into the
 * label's own buffer and draws it into each dirty rectangle. text_ points into textBuffer_, so
 * each paramString call overwrites what the previous one returned.
 */
#include "quenlith/paramlabel.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace quenlith {

using plugkit::Box;
using plugkit::ImageRef;
using plugkit::RGBA;

namespace {

// Truncates toward zero; values beyond the 32-bit range give its ends, NaN gives 0.
int32_t truncateToInt32(float v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 2147483648.0f)
        return INT32_MAX;
    if (v <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Appends text at `end` within [begin, limit), cutting what does not fit.
char* append(char* end, char* limit, std::string_view text)
{
    const size_t n = std::min(text.size(), static_cast<size_t>(limit - end));
    std::memcpy(end, text.data(), n);
    return end + n;
}

} // namespace

UIParamLabel::UIParamLabel(plugkit::UIContext& context, plugkit::FloatParameter& param, plugkit::Font& font, RGBA color,
    int fontSize, bool showDecimals)
    : UIElement(context, flagRaw),
      param_(param),
      color_(color),
      font_(font),
      fontSize_(fontSize)
{
    // Paired with removeListener in the destructor, so the parameter never calls into a destroyed
    // label.
    param_.addListener(this);
    if (!showDecimals)
        decimals_ = 0;
    // Fills text_ so it holds a value before the first draw.
    paramString();
    setDirtyWhole(plugkit::UILayer::guessFromFlags);
}

UIParamLabel::~UIParamLabel()
{
    param_.removeListener(this);
}

int UIParamLabel::numDigits(int32_t v)
{
    if (v == 0)
        return 0;
    // In 64 bits, so that the smallest integer has a magnitude too.
    int64_t magnitude = v < 0 ? -int64_t(v) : int64_t(v);
    // The minus sign counts as a character: -305 gives 1 + 3 = 4, and INT32_MIN gives 10 + 1 = 11.
    int digits = v < 0 ? 1 : 0;
    for (; magnitude > 0; magnitude /= 10)
        ++digits;
    return digits;
}

std::string_view UIParamLabel::paramString()
{
    const float v = static_cast<float>(param_.value());
    const int n = numDigits(truncateToInt32(v));
    // Decimals shrink as the integer part grows. With 2 decimals and maxDigits 10, 12.5 keeps 2
    // ("12.50"), a 9-character integer part gets 1, and one of 10 or more characters gets 0.
    const int precision = n + decimals_ < maxDigits_ ? decimals_ : std::max(0, maxDigits_ - n);

    // The last byte stays for the terminator: longer text is cut to 255 characters.
    char* const limit = textBuffer_ + kTextBufferSize - 1;
    char* end = textBuffer_;
    const auto [numberEnd, error] =
        std::to_chars(end, limit, static_cast<double>(v), std::chars_format::fixed, precision);
    // If the number does not fit, to_chars reports an error and the text starts at the separator,
    // with no number.
    end = error == std::errc() ? numberEnd : end;
    end = append(end, limit, separator_);
    end = append(end, limit, param_.label());
    *end = '\0';
    text_ = std::string_view(textBuffer_, static_cast<size_t>(end - textBuffer_));
    return text_;
}

void UIParamLabel::onParameterChanged(plugkit::Parameter*)
{
    setDirtyWhole(plugkit::UILayer::guessFromFlags);
}

void UIParamLabel::onAnimate(double, double)
{
    setDirtyWhole(plugkit::UILayer::guessFromFlags);
}

void UIParamLabel::onDrawRaw(ImageRef<RGBA> rawMap, std::span<const Box> dirtyRects)
{
    const std::string_view text = paramString();
    // The label's centre in its own coordinates; each crop shifts it by the rectangle's corner, so
    // the text lands in the same place whatever rectangle is drawn.
    const float cx = static_cast<float>(position().width()) * 0.5f;
    const float cy = static_cast<float>(position().height()) * 0.5f;
    for (const Box& r : dirtyRects) {
        ImageRef<RGBA> view = plugkit::cropImageRef(rawMap, r);
        plugkit::fillText(view, font_, text, static_cast<float>(fontSize_), 0.5f, color_,
            cx - static_cast<float>(r.min.x), cy - static_cast<float>(r.min.y), plugkit::HorizontalAlignment::center,
            plugkit::VerticalAlignment::center);
    }
}

} // namespace quenlith
