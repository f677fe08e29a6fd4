/*
 * Implements the multipass compositor. compositeTile packs the caller's images into one
 * CompositorPassBuffers on its own stack, compositeAreas spreads the areas over the pool, and
 * compositeArea runs the pass list over one area on one thread. resizeBuffers only forwards to the
 * passes.
 */
#include "plugkit/gui/compositor.h"

#include <utility>

namespace plugkit {

CompositorPass::CompositorPass(MultipassCompositor& compositor) : numThreads_(compositor.threadPool().numThreads())
{
}

void CompositorPass::resizeBuffers(int32_t, int32_t, int32_t, int32_t)
{
}

MultipassCompositor::MultipassCompositor(CompositorCreationContext* context) : threadPool_(context->threadPool)
{
}

void MultipassCompositor::addPass(Owned<CompositorPass> pass)
{
    passes_.pushBack(std::move(pass));
}

void MultipassCompositor::resizeBuffers(int32_t width, int32_t height, int32_t areaMaxWidth, int32_t areaMaxHeight)
{
    for (CompositorPass* pass : passes_.slice())
        pass->resizeBuffers(width, height, areaMaxWidth, areaMaxHeight);
}

void MultipassCompositor::compositeTile(ImageRef<RGBA> output, std::span<const Box> areas,
    const Mipmap<RGBA>& diffuseMap, const Mipmap<RGBA>& materialMap, const Mipmap<L16>& depthMap)
{
    // Pointers to these locals and parameters stay valid because the parallelFor below finishes
    // every area before compositeTile returns; normalBuffer and accumBuffer stay null here.
    CompositorPassBuffers buffers;
    buffers.outputBuf = &output;
    buffers.diffuseMap = &diffuseMap;
    buffers.materialMap = &materialMap;
    buffers.depthMap = &depthMap;
    compositeAreas(areas, buffers);
}

void MultipassCompositor::compositeAreas(std::span<const Box> areas, const CompositorPassBuffers& buffers)
{
    if (areas.empty())
        return;
    // Work item i is areas[i]; threadIndex comes from the pool and selects each pass's per-thread
    // scratch memory.
    threadPool_->parallelFor(int32_t(areas.size()),
        [&](int32_t workItem, int32_t threadIndex) { compositeArea(threadIndex, areas[size_t(workItem)], buffers); });
}

void MultipassCompositor::compositeArea(int32_t threadIndex, const Box& area, const CompositorPassBuffers& buffers)
{
    for (CompositorPass* pass : passes_.slice())
        pass->renderIfActive(threadIndex, area, &buffers);
}

} // namespace plugkit
