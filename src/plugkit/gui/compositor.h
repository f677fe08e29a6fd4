#pragma once
// The compositor turns the editor's three full-window layers (diffuse colour with emissive in
// alpha, material, depth) into the final picture. MultipassCompositor owns an ordered list of
// passes and runs all of them over every area of a redraw, one area per pool task, so the
// editor's workers share the lighting work. Areas never overlap, so the passes of different
// areas write disjoint pixels and need no lock; each pass keeps its scratch memory per thread
// index.
#include "plugkit/core/alloc.h"
#include "plugkit/core/owned_list.h"
#include "plugkit/core/thread.h"
#include "plugkit/graphics/color.h"
#include "plugkit/graphics/image.h"
#include "plugkit/graphics/mipmap.h"
#include "plugkit/graphics/view.h"
#include "plugkit/math/box.h"

#include <cstdint>
#include <span>

namespace plugkit {

// What the editor hands to the compositor it builds.
struct CompositorCreationContext {
    ThreadPool* threadPool = nullptr; // the editor's pool; not owned, outlives the compositor
};

class ICompositor {
public:
    virtual ~ICompositor() = default;

    // [event thread] [editor lock] Never during a composite. The window size and the largest
    // area any later compositeTile passes. Buffer contents are undefined until the next
    // composite.
    virtual void resizeBuffers(int32_t width, int32_t height, int32_t areaMaxWidth, int32_t areaMaxHeight) = 0;
    // [event thread] [editor lock, no alloc] Its tasks run on the pool's workers and on this
    // thread. Composites every area into output (the whole window). Areas lie inside the
    // window, do not overlap and are at most the maximum area size; the maps are only read.
    // Returns when every area is done.
    virtual void compositeTile(ImageRef<RGBA> output, std::span<const Box> areas, const Mipmap<RGBA>& diffuseMap,
        const Mipmap<RGBA>& materialMap, const Mipmap<L16>& depthMap) = 0;
};

// The buffers of one compositeTile call, handed to every pass of every area. Nothing owned.
// normalBuffer and accumBuffer are null unless the compositor owns such buffers.
struct CompositorPassBuffers {
    const ImageRef<RGBA>* outputBuf = nullptr; // the whole window
    const Mipmap<RGBA>* diffuseMap = nullptr;
    const Mipmap<RGBA>* materialMap = nullptr;
    const Mipmap<L16>* depthMap = nullptr;
    OwnedImage<RGBf>* normalBuffer = nullptr; // one normal per window pixel
    OwnedImage<RGBAf>* accumBuffer = nullptr; // light accumulated per window pixel
};

class MultipassCompositor;

// One stage of a composite. render is called for one area at a time, possibly for several
// areas at once on different threads, each with its own thread index.
class CompositorPass {
public:
    // Reads the compositor's worker count once: thread indices stay below it.
    explicit CompositorPass(MultipassCompositor& compositor);
    virtual ~CompositorPass() = default;
    CompositorPass(const CompositorPass&) = delete;
    CompositorPass& operator=(const CompositorPass&) = delete;

    // [event thread] [editor lock] Never during a composite. Sizes per-thread scratch memory;
    // the base does nothing.
    virtual void resizeBuffers(int32_t width, int32_t height, int32_t areaMaxWidth, int32_t areaMaxHeight);
    // [pool worker] [no alloc, no lock] Renders the pass for the pixels of area, writing only
    // inside area; threadIndex < numThreads().
    virtual void render(int32_t threadIndex, const Box& area, const CompositorPassBuffers* buffers) = 0;

    int32_t numThreads() const { return numThreads_; }
    void renderIfActive(int32_t threadIndex, const Box& area, const CompositorPassBuffers* buffers)
    {
        if (active)
            render(threadIndex, area, buffers);
    }

    // An inactive pass is skipped by every composite (it still receives resizeBuffers).
    bool active = true;

private:
    int32_t numThreads_;
};

class MultipassCompositor : public ICompositor {
public:
    // context->threadPool must be set and outlive the compositor.
    explicit MultipassCompositor(CompositorCreationContext* context);
    // Destroys the passes in list order; the pool is left alone.
    ~MultipassCompositor() override = default;
    MultipassCompositor(const MultipassCompositor&) = delete;
    MultipassCompositor& operator=(const MultipassCompositor&) = delete;

    // [construction only] Appends a pass, which runs after those added before it; takes
    // ownership.
    virtual void addPass(Owned<CompositorPass> pass);
    // Forwarded to every pass in list order, active or not.
    void resizeBuffers(int32_t width, int32_t height, int32_t areaMaxWidth, int32_t areaMaxHeight) override;
    void compositeTile(ImageRef<RGBA> output, std::span<const Box> areas, const Mipmap<RGBA>& diffuseMap,
        const Mipmap<RGBA>& materialMap, const Mipmap<L16>& depthMap) override;
    virtual ThreadPool& threadPool() { return *threadPool_; }

    // No bounds check: 0 <= index < number of passes.
    CompositorPass* getPass(int32_t index) const { return passes_[size_t(index)]; }
    std::span<CompositorPass* const> passes() const { return passes_.slice(); }

protected:
    // Runs compositeArea for every area on the pool; nothing for no areas.
    void compositeAreas(std::span<const Box> areas, const CompositorPassBuffers& buffers);
    // [pool worker] [no alloc, no lock] One area: every pass in list order on one thread, so a
    // later pass sees what the earlier ones wrote there. Subclasses that own per-pixel buffers
    // prepare them over the area first.
    virtual void compositeArea(int32_t threadIndex, const Box& area, const CompositorPassBuffers& buffers);

private:
    ThreadPool* threadPool_;
    OwnedList<CompositorPass> passes_; // in execution order
};

} // namespace plugkit
