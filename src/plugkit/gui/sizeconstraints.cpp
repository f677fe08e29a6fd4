/*
 * Builds a fixed-kind constraint with the given default size, scale factor 1.0 in slot 0 and quiet
 * NaN in every other slot.
 */
#include "plugkit/gui/sizeconstraints.h"

#include <limits>

namespace plugkit {

SizeConstraints makeSizeConstraintsFixed(int width, int height)
{
    SizeConstraints c;
    c.kind = SizeConstraints::kindFixed;
    c.defaultWidth = width;
    c.defaultHeight = height;
    c.numScaleFactors = 1;
    for (float& f : c.scaleFactors)
        f = std::numeric_limits<float>::quiet_NaN();
    c.scaleFactors[0] = 1.0f;
    return c;
}

} // namespace plugkit
