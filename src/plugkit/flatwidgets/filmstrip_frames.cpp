/*
 * Maps a normalized value to a frame of a vertical filmstrip and blends that frame onto a raw
 * layer; draw crops the strip to the rectangle select last stored.
 */
#include "plugkit/flatwidgets/filmstrip_frames.h"

#include "plugkit/flatwidgets/imageblend.h"

#include <algorithm>
#include <cmath>

namespace plugkit {

int32_t filmstripFrame(double normalized, int32_t numFrames)
{
    float v = static_cast<float>(normalized);
    v = v > 1.0f ? 1.0f : v;
    v = v >= 0.0f ? v : 0.0f; // NaN gives 0
    const int32_t last = numFrames - 1;
    // Rounds to the nearest frame: with 10 frames, 0.5 gives 9 * 0.5 = 4.5, which lround takes to
    // frame 5.
    const int32_t frame = static_cast<int32_t>(std::lround(static_cast<float>(last) * v));
    // With numFrames 0, last is -1 and the upper bound becomes 0, so the result is still frame 0.
    return std::clamp(frame, int32_t(0), std::max(last, int32_t(0)));
}

FilmstripFrames::FilmstripFrames(const OwnedImage<RGBA>& strip, int numFrames)
    : strip_(strip),
      numFrames_(std::max(numFrames, 1)),
      frameWidth_(strip.w),
      frameHeight_(strip.h / std::max(numFrames, 1))
{
}

void FilmstripFrames::select(double normalized)
{
    // The last frame is the strip's own, whatever its length.
    current_ = filmstripFrame(normalized, numFrames_);
    frame_ = Box::rectangle(0, frameHeight_ * current_, frameWidth_, frameHeight_);
}

void FilmstripFrames::draw(ImageRef<RGBA> rawMap, std::span<const Box> dirtyRects) const
{
    const ImageRef<RGBA> frame = cropImageRef(toRef(strip_), frame_);
    for (const Box& r : dirtyRects)
        blendPictureOver(rawMap, frame, r);
}

} // namespace plugkit
