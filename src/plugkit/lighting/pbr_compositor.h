#pragma once
// The lighting compositor every editor gets: per window pixel it estimates a normal from the
// depth map, adds up ambient light with occlusion, a soft shadowed light from the upper
// diagonals, a directional light, a specular light, skybox reflections and an emissive glow
// in a float accumulation buffer, then converts the sum to 8-bit colour in the output.
#include "plugkit/gui/compositor.h"
#include "plugkit/math/vector.h"

namespace plugkit {

class PBRCompositor : public MultipassCompositor {
public:
    // The passes in execution order; the setters find their pass at these positions.
    enum PassIndex : int32_t {
        normalPass = 0,
        ambientOcclusionPass = 1,
        obliqueShadowPass = 2,
        directionalPass = 3,
        specularPass = 4,
        skyboxPass = 5,
        emissivePass = 6,
        convertPass = 7,
    };

    // The buffers stay empty until resizeBuffers.
    explicit PBRCompositor(CompositorCreationContext* context);

    // The passes' scratch rows, then both buffers, to the window size.
    void resizeBuffers(int32_t width, int32_t height, int32_t areaMaxWidth, int32_t areaMaxHeight) override;
    // As the base, with this compositor's normal and accumulation buffers; each area's light
    // sum starts at zero.
    void compositeTile(ImageRef<RGBA> output, std::span<const Box> areas, const Mipmap<RGBA>& diffuseMap,
        const Mipmap<RGBA>& materialMap, const Mipmap<L16>& depthMap) override;

    // [event thread] [editor lock] Light settings, changed only between composites and used
    // from the next one on.
    virtual void light1Color(Vector3f color);
    virtual void light2Dir(Vector3f direction);
    virtual void light2Color(Vector3f color);
    virtual void light3Dir(Vector3f direction);
    virtual void light3Color(Vector3f color);
    virtual void skyboxAmount(float amount);
    virtual void ambientLight(float amount);

    OwnedImage<RGBf> normalBuffer; // one unit normal per window pixel
    OwnedImage<RGBAf> accumBuffer; // light per window pixel; rows 16-byte aligned

protected:
    void compositeArea(int32_t threadIndex, const Box& area, const CompositorPassBuffers& buffers) override;

private:
    template <class Pass>
    Pass& passAt(PassIndex index);
};

} // namespace plugkit
