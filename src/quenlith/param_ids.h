#pragma once
// The product's parameters by index, for the client that builds them and the editor that shows
// them; kept apart so that the editor needs nothing of the audio side.

namespace quenlith {

// Parameter indices; also the IDs the hosts see.
enum ParamIndex : int {
    kRateLeft = 0,
    kDepthLeft = 1,
    kOffsetLeft = 2,
    kLfoModeLeft = 3,
    kRateRight = 4,
    kDepthRight = 5,
    kOffsetRight = 6,
    kLfoModeRight = 7,
    kMix = 8,
    kFeedback = 9,
    kGain = 10,
    kNumParams = 11,
};

} // namespace quenlith
