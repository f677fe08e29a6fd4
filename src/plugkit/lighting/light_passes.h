#pragma once
// The lighting passes that do not depend on the view: ambient light with occlusion, a soft
// shadowed light from the upper diagonals, a directional light, the emissive glow and the
// final conversion of the light sum to 8-bit colour. Each adds to the accumulation buffer
// (light in units where 1.0 is full 8-bit intensity) over its area only, so areas composite
// concurrently without locks. Light settings are plain fields, changed only between
// composites.
#include "plugkit/gui/compositor.h"
#include "plugkit/lighting/thread_rows.h"
#include "plugkit/math/vector.h"

namespace plugkit {

// Ambient light, dimmed where a pixel lies below the average of its blurred surroundings
// (read from depth levels 1 to 4): none at 23040 depth units below.
class PassAmbientOcclusion : public CompositorPass {
public:
    explicit PassAmbientOcclusion(MultipassCompositor& compositor) : CompositorPass(compositor), blends_(numThreads())
    {
    }
    void resizeBuffers(int32_t width, int32_t height, int32_t areaMaxWidth, int32_t areaMaxHeight) override;
    void render(int32_t threadIndex, const Box& area, const CompositorPassBuffers* buffers) override;

    float ambientLight = 0.08125f;

private:
    ThreadRows blends_; // per thread: the horizontal blends of the four depth levels
};

// Light from the two upper diagonals, softly occluded by anything up to ten pixels away on
// them that rises above the pixel; the right diagonal counts fully, the left at 0.7. A pixel
// that nothing occludes receives exactly color x base colour.
class PassObliqueShadowLight : public CompositorPass {
public:
    using CompositorPass::CompositorPass;
    void render(int32_t threadIndex, const Box& area, const CompositorPassBuffers* buffers) override;

    Vector3f color{0.325f, 0.325f, 0.325f};
};

// A directional light that rough surfaces wrap further around (it darkens where the surface
// faces away past the wrap).
class PassDirectionalLight : public CompositorPass {
public:
    using CompositorPass::CompositorPass;
    void render(int32_t threadIndex, const Box& area, const CompositorPassBuffers* buffers) override;

    Vector3f direction{0.0f, 0.9950372f, 0.09950372f}; // toward the light: the unit (0, 10, 1)
    Vector3f color{0.481f, 0.481f, 0.481f};
};

// The glow of emissive areas: diffuse levels 1 to 5 hold colour premultiplied by the emissive
// alpha, so only emissive pixels shine into their surroundings.
class PassEmissiveContribution : public CompositorPass {
public:
    explicit PassEmissiveContribution(MultipassCompositor& compositor)
        : CompositorPass(compositor),
          blends_(numThreads())
    {
    }
    void resizeBuffers(int32_t width, int32_t height, int32_t areaMaxWidth, int32_t areaMaxHeight) override;
    void render(int32_t threadIndex, const Box& area, const CompositorPassBuffers* buffers) override;

private:
    ThreadRows blends_; // per thread: the horizontal blends of the five diffuse levels
};

// Last pass: the light sum times 255.99, truncated and saturated to 0-255, alpha 255, into the
// output. A NaN or a product outside the 32-bit integer range gives 0.
class PassClampAndConvertTo8bit : public CompositorPass {
public:
    using CompositorPass::CompositorPass;
    void render(int32_t threadIndex, const Box& area, const CompositorPassBuffers* buffers) override;
};

} // namespace plugkit
