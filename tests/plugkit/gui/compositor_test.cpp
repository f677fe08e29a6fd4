/*
 * Tests how MultipassCompositor runs its passes over the areas of a tile. RecordingPass appends
 * each render call to a vector the fixture owns and writes its own index into the red channel of
 * every pixel of the area, so the output shows which pass ran last on each area. Fixture builds
 * the thread pool, the creation context and the compositor in that order, fills a 20 by 10 output
 * with 200 so untouched pixels stand apart from pass indices, and sizes the layer mipmaps to
 * match. Tests add passes with addPasses, then call composite (or resizeBuffers) and inspect the
 * calls and the pixels.
 */
#include "plugkit/gui/compositor.h"

#include <gtest/gtest.h>

#include <vector>

using namespace plugkit;

namespace {

// One render call as a pass saw it, so the tests can count calls per pass, per thread and per
// area.
struct Call {
    int pass;
    int32_t threadIndex;
    Box area;
};

// Records its calls and paints its index into the area of the output, so the order of the
// passes of one area shows in the pixels.
class RecordingPass : public CompositorPass {
public:
    RecordingPass(MultipassCompositor& compositor, int index, std::vector<Call>* calls, int* resizes)
        : CompositorPass(compositor),
          index_(index),
          calls_(calls),
          resizes_(resizes)
    {
    }

    // The expected sizes are exactly those that InactivePassIsSkippedButStillResized passes to
    // resizeBuffers. The shared counter lets that test check that every pass, active or not, was
    // resized.
    void resizeBuffers(int32_t width, int32_t height, int32_t areaMaxWidth, int32_t areaMaxHeight) override
    {
        EXPECT_EQ(width, 20);
        EXPECT_EQ(height, 10);
        EXPECT_EQ(areaMaxWidth, 8);
        EXPECT_EQ(areaMaxHeight, 4);
        ++*resizes_;
    }

    // Only the red channel is written, so when two passes render the same area the later one's
    // index is what remains in the pixel.
    void render(int32_t threadIndex, const Box& area, const CompositorPassBuffers* buffers) override
    {
        calls_->push_back({index_, threadIndex, area});
        EXPECT_LT(threadIndex, numThreads());
        EXPECT_EQ(buffers->normalBuffer, nullptr);
        EXPECT_EQ(buffers->accumBuffer, nullptr);
        for (int y = area.min.y; y < area.max.y; ++y)
            for (int x = area.min.x; x < area.max.x; ++x)
                buffers->outputBuf->scanlinePtr(y)[x].r = uint8_t(index_);
    }

private:
    int index_;
    std::vector<Call>* calls_;
    int* resizes_;
};

struct Fixture {
    // The members are built in declaration order, and context points at pool and compositor at
    // context, so pool, context and compositor must stay declared in that order.
    explicit Fixture(int32_t workers) : pool(workers), context{&pool}, compositor(&context)
    {
        output.size(20, 10);
        for (int y = 0; y < 10; ++y)
            for (RGBA& p : output.scanline(y))
                p = RGBA{200, 200, 200, 200};
        diffuse.size(0, 20, 10);
        material.size(0, 20, 10);
        depth.size(0, 20, 10);
    }

    void addPasses(int count)
    {
        for (int i = 0; i < count; ++i)
            compositor.addPass(makeOwned<RecordingPass>(compositor, i, &calls, &resizes));
    }

    void composite(std::span<const Box> areas)
    {
        compositor.compositeTile(toRef(output), areas, diffuse, material, depth);
    }

    ThreadPool pool;
    CompositorCreationContext context;
    MultipassCompositor compositor;
    OwnedImage<RGBA> output;
    Mipmap<RGBA> diffuse, material;
    Mipmap<L16> depth;
    std::vector<Call> calls;
    int resizes = 0;
};

} // namespace

TEST(MultipassCompositor, NoAreasTouchesNothing)
{
    Fixture f(1);
    f.addPasses(2);
    f.composite({});
    EXPECT_TRUE(f.calls.empty());
    for (int y = 0; y < 10; ++y)
        for (RGBA p : f.output.scanline(y))
            ASSERT_EQ(p, (RGBA{200, 200, 200, 200}));
}

TEST(MultipassCompositor, InactivePassIsSkippedButStillResized)
{
    Fixture f(1);
    f.addPasses(3);
    // Pass 1 still belongs to the compositor, so the resize below is expected to reach all three
    // passes.
    f.compositor.getPass(1)->active = false;
    f.compositor.resizeBuffers(20, 10, 8, 4);
    EXPECT_EQ(f.resizes, 3);

    const Box areas[] = {Box(0, 0, 8, 4), Box(8, 4, 16, 8)};
    f.composite(areas);
    // Two areas times the two active passes (0 and 2) gives four calls.
    ASSERT_EQ(f.calls.size(), 4u);
    for (const Call& call : f.calls)
        EXPECT_NE(call.pass, 1);
    // Passes of one area run in list order, so the last active one's paint remains.
    EXPECT_EQ(f.output.scanlinePtr(0)[0].r, 2);
    // (15, 7) lies in Box(8, 4, 16, 8), whose last column is 15 and last row is 7; pass 2 ran
    // after pass 0 there too. (19, 9) lies in neither area and keeps the 200 fill.
    EXPECT_EQ(f.output.scanlinePtr(7)[15].r, 2);
    EXPECT_EQ(f.output.scanlinePtr(9)[19].r, 200); // outside every area
}

TEST(MultipassCompositor, PoolOfOneWorkerRendersWithThreadIndexZero)
{
    Fixture f(1);
    f.addPasses(2);
    const Box areas[] = {Box(0, 0, 4, 4), Box(4, 0, 8, 4), Box(8, 0, 12, 4), Box(0, 4, 4, 8)};
    f.composite(areas);
    // Four areas times two passes gives eight calls, and each area must have been rendered by both
    // passes.
    ASSERT_EQ(f.calls.size(), 8u);
    std::vector<int> perArea(4, 0);
    for (const Call& call : f.calls) {
        EXPECT_EQ(call.threadIndex, 0);
        for (size_t i = 0; i < 4; ++i)
            if (call.area == areas[i])
                ++perArea[i];
    }
    EXPECT_EQ(perArea, (std::vector<int>{2, 2, 2, 2}));
    for (CompositorPass* pass : f.compositor.passes())
        EXPECT_EQ(pass->numThreads(), 1);
}

TEST(MultipassCompositor, GetPassFollowsTheOrderOfAddition)
{
    // Two workers here; each pass is expected to report the pool's own thread count, whatever that
    // is.
    Fixture f(2);
    std::vector<CompositorPass*> added;
    for (int i = 0; i < 5; ++i) {
        Owned<RecordingPass> pass = makeOwned<RecordingPass>(f.compositor, i, &f.calls, &f.resizes);
        added.push_back(pass.get());
        f.compositor.addPass(std::move(pass));
    }
    ASSERT_EQ(f.compositor.passes().size(), 5u);
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(f.compositor.getPass(i), added[size_t(i)]);
        EXPECT_EQ(f.compositor.passes()[size_t(i)], added[size_t(i)]);
        EXPECT_EQ(f.compositor.getPass(i)->numThreads(), f.pool.numThreads());
    }
}
