#pragma once
// The editor's size rules. Only the fixed kind is built: one size, scale factor 1.
#include <cstdint>

namespace plugkit {

struct SizeConstraints {
    static constexpr int32_t kindFixed = 1;
    static constexpr int kMaxScaleFactors = 10;

    int32_t kind = kindFixed;
    int32_t defaultWidth = 0;
    int32_t defaultHeight = 0;
    int32_t numScaleFactors = 1;
    float scaleFactors[kMaxScaleFactors] = {}; // NaN beyond the first numScaleFactors

    void suggestDefaultSize(int* width, int* height) const
    {
        *width = defaultWidth;
        *height = defaultHeight;
    }
};

SizeConstraints makeSizeConstraintsFixed(int width, int height);

} // namespace plugkit
