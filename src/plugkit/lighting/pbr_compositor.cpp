/*
 * Builds the lighting pipeline as eight passes, sizes its normal and accumulation buffers with the
 * window, and for each tile hands the passes the three input maps and both buffers through one
 * CompositorPassBuffers. compositeArea clears an area's accumulation pixels before the base runs
 * the passes there, so each lighting pass can add its light onto zero. The light setters reach
 * their pass through passAt, which checks the pass type at its PassIndex position, so the addPass
 * order below must match that enum.
 */
#include "plugkit/lighting/pbr_compositor.h"

#include "plugkit/lighting/light_passes.h"
#include "plugkit/lighting/normal_pass.h"
#include "plugkit/lighting/specular_passes.h"

#include <cstring>

namespace plugkit {

PBRCompositor::PBRCompositor(CompositorCreationContext* context) : MultipassCompositor(context)
{
    // The normal pass comes first because the specular and skybox passes read normalBuffer. Each
    // position here must be the one PassIndex gives, or the setters stop in passAt.
    addPass(makeOwned<PassComputeNormal>(*this));
    addPass(makeOwned<PassAmbientOcclusion>(*this));
    addPass(makeOwned<PassObliqueShadowLight>(*this));
    addPass(makeOwned<PassDirectionalLight>(*this));
    addPass(makeOwned<PassSpecularLight>(*this));
    addPass(makeOwned<PassSkyboxReflections>(*this));
    addPass(makeOwned<PassEmissiveContribution>(*this));
    addPass(makeOwned<PassClampAndConvertTo8bit>(*this));
}

void PBRCompositor::resizeBuffers(int32_t width, int32_t height, int32_t areaMaxWidth, int32_t areaMaxHeight)
{
    MultipassCompositor::resizeBuffers(width, height, areaMaxWidth, areaMaxHeight);
    normalBuffer.size(width, height, 0, 1, 1, 0);
    accumBuffer.size(width, height, 0, 16, 1, 0);
}

void PBRCompositor::compositeTile(ImageRef<RGBA> output, std::span<const Box> areas, const Mipmap<RGBA>& diffuseMap,
    const Mipmap<RGBA>& materialMap, const Mipmap<L16>& depthMap)
{
    CompositorPassBuffers buffers;
    buffers.outputBuf = &output;
    buffers.diffuseMap = &diffuseMap;
    buffers.materialMap = &materialMap;
    buffers.depthMap = &depthMap;
    buffers.normalBuffer = &normalBuffer;
    buffers.accumBuffer = &accumBuffer;
    compositeAreas(areas, buffers);
}

void PBRCompositor::compositeArea(int32_t threadIndex, const Box& area, const CompositorPassBuffers& buffers)
{
    // Only the area's own columns are cleared, so other areas on the same rows are left alone. A
    // 64-pixel-wide area clears 64 RGBAf values per row.
    const size_t rowBytes = size_t(area.width()) * sizeof(RGBAf);
    for (int y = area.min.y; y < area.max.y; ++y)
        std::memset(accumBuffer.scanlinePtr(y) + area.min.x, 0, rowBytes);
    MultipassCompositor::compositeArea(threadIndex, area, buffers);
}

template <class Pass>
Pass& PBRCompositor::passAt(PassIndex index)
{
    // A null result means the pass at index is not a Pass, and the program stops rather than
    // writing a field of the wrong pass.
    Pass* pass = dynamic_cast<Pass*>(getPass(index));
    if (!pass)
        fatalError("PBRCompositor: a light setting found the wrong pass at its position");
    return *pass;
}

void PBRCompositor::light1Color(Vector3f color)
{
    passAt<PassObliqueShadowLight>(obliqueShadowPass).color = color;
}
void PBRCompositor::light2Dir(Vector3f direction)
{
    passAt<PassDirectionalLight>(directionalPass).direction = direction;
}
void PBRCompositor::light2Color(Vector3f color)
{
    passAt<PassDirectionalLight>(directionalPass).color = color;
}
void PBRCompositor::light3Dir(Vector3f direction)
{
    passAt<PassSpecularLight>(specularPass).direction = direction;
}
void PBRCompositor::light3Color(Vector3f color)
{
    passAt<PassSpecularLight>(specularPass).color = color;
}
void PBRCompositor::skyboxAmount(float amount)
{
    passAt<PassSkyboxReflections>(skyboxPass).amount = amount;
}
void PBRCompositor::ambientLight(float amount)
{
    passAt<PassAmbientOcclusion>(ambientOcclusionPass).ambientLight = amount;
}

} // namespace plugkit
