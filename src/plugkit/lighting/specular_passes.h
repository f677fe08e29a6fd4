#pragma once
// The view-dependent lighting passes: a specular highlight whose sharpness follows the
// material's roughness, and reflections of an environment image on metallic materials. Both
// look from an imaginary eye one unit above the centre of the window.
#include "plugkit/core/alloc.h"
#include "plugkit/gui/compositor.h"
#include "plugkit/lighting/thread_rows.h"
#include "plugkit/math/vector.h"

namespace plugkit {

class PassSpecularLight : public CompositorPass {
public:
    explicit PassSpecularLight(MultipassCompositor& compositor);

    // Sizes every thread's scratch rows to the window width (contents not kept).
    void resizeBuffers(int32_t width, int32_t height, int32_t areaMaxWidth, int32_t areaMaxHeight) override;
    // Uses only threadIndex's scratch rows, indexed by window column.
    void render(int32_t threadIndex, const Box& area, const CompositorPassBuffers* buffers) override;

    Vector3f direction{0.0f, 0.9950372f, 0.09950372f}; // toward the light
    Vector3f color{0.26f, 0.26f, 0.26f};
    // The specular exponent for each roughness: about 548 at 0 (sharp), 2.24 at 255 (broad).
    float exponentTable[256];
    // Per thread index, one window row each: the rows of N.H and of exponents are gathered
    // first so the four-lane power runs over contiguous values.
    ThreadRows dotScratch;
    ThreadRows exponentScratch;
};

class PassSkyboxReflections : public CompositorPass {
public:
    using CompositorPass::CompositorPass;

    // [event thread] [editor lock] Never during a composite. Takes the image over as level 0 of
    // a new skybox pyramid (at most 12 levels below it, box-filtered), replacing any previous
    // one. A null image removes the skybox.
    virtual void setSkybox(Owned<OwnedImage<RGBA>> image);
    // Nothing without a skybox. Reads the depth map's level 0 one pixel around the area and
    // two samples past it, which its border and trailing samples hold.
    void render(int32_t threadIndex, const Box& area, const CompositorPassBuffers* buffers) override;

    float amount = 0.52f;
    Owned<Mipmap<RGBA>> skybox;
};

} // namespace plugkit
