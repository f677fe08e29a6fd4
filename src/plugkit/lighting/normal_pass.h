#pragma once
// The first lighting pass: one surface normal per window pixel, estimated from the 3 x 3
// depth neighbourhood by plane consensus. Twelve candidate planes through the centre and two
// neighbours are scored by how many of the eight neighbours lie near them; a candidate that
// all eight agree with is taken as it is, otherwise the candidates are blended with weights
// that grow with their support. Unlike a plain gradient this keeps the edges of embossed
// shapes sharp.
#include "plugkit/gui/compositor.h"
#include "plugkit/math/vector.h"

#include <emmintrin.h>

namespace plugkit {

// [pure] a.x b.x + a.y b.y + a.z b.z + a.w b.w, summed in that order.
float dot4f(__m128 a, __m128 b);
// [pure] v times the processor's reciprocal-square-root estimate of v . v (relative error at
// most 1.5 x 2^-12, and not the same on every processor vendor), in all four lanes.
__m128 fastNormalize4f(__m128 v);
// [pure] incident - 2 (normal . incident) normal.
__m128 reflectNormal4f(__m128 incident, __m128 normal);

// [pure] [no alloc, no lock] The unit normal (to about 12 bits) of the 3 x 3 depth patch d,
// row-major from the top-left, heights in depth units scaled by 1 / 4655 (larger is nearer).
// x points right, y up the screen, z toward the viewer.
Vector3f computeRANSACNormal(const float* d);

class PassComputeNormal : public CompositorPass {
public:
    using CompositorPass::CompositorPass;

    // Writes the normal-buffer pixels of area. Reads the depth map's level 0 one pixel
    // around the area and two samples past it, which its border and trailing samples hold.
    void render(int32_t threadIndex, const Box& area, const CompositorPassBuffers* buffers) override;
};

} // namespace plugkit
