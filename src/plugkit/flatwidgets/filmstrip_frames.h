#pragma once
// FilmstripFrames: a vertical filmstrip (all frames stacked, each the strip's full width and
// its height divided by the frame count) and the frame chosen for a normalized value, as the
// filmstrip knob and slider show their parameter.
#include "plugkit/graphics/image.h"
#include "plugkit/graphics/view.h"
#include "plugkit/math/box.h"

#include <cstdint>
#include <span>

namespace plugkit {

class FilmstripFrames {
public:
    // strip must outlive the frames; a count below 1 counts as 1.
    FilmstripFrames(const OwnedImage<RGBA>& strip, int numFrames);

    // Picks the frame for a normalized value.
    void select(double normalized);
    // Frame picked last.
    int32_t current() const { return current_; }
    // [pool worker] Blends the picked frame over the layer, the frame's top-left on the
    // layer's: an element larger than a frame draws only the frame.
    void draw(ImageRef<RGBA> rawMap, std::span<const Box> dirtyRects) const;

private:
    const OwnedImage<RGBA>& strip_;
    int32_t numFrames_;
    int32_t frameWidth_;
    int32_t frameHeight_;
    int32_t current_ = 0;
    Box frame_; // the picked frame's rectangle in the strip
};

// [pure] The frame (0 to numFrames - 1) that shows a normalized value; halves round
// away from zero. A value outside [0, 1] (or NaN, as 0) is clamped first.
int32_t filmstripFrame(double normalized, int32_t numFrames);

} // namespace plugkit
