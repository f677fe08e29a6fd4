// A steady redraw allocates nothing: marking areas dirty, recomputing the dirty areas and
// drawing (workers, compositor and pixel-order conversion included), once the lists have grown.
#include "support/heap_counter.h"

#include "gui_fixtures.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace plugkit {
namespace {

using heapcount::HeapCount;

TEST(GUIGraphicsHeap, TheCounterSeesAllocations)
{
    if (!heapcount::available())
        GTEST_SKIP() << "TSan owns the heap";
    HeapCount heap;
    void* volatile p = std::malloc(16);
    std::free(p);
    int* volatile q = new int(3);
    delete q;
    EXPECT_GE(heap.count(), 2);
}

// The redraw's workers allocate on threads of their own: the every-thread rule must see them
// (or a steady redraw's zero proves nothing), the calling-thread rule must leave them out.
TEST(GUIGraphicsHeap, TheCounterSeesOtherThreadsUnlessToldNotTo)
{
    if (!heapcount::available())
        GTEST_SKIP() << "TSan owns the heap";
    struct Case {
        heapcount::Threads threads;
        bool counted;
    };
    for (Case c : {Case{heapcount::Threads::all, true}, Case{heapcount::Threads::calling, false}}) {
        std::atomic<bool> go{false};
        std::thread other([&] {
            while (!go.load())
                std::this_thread::yield();
            void* volatile p = std::malloc(16);
            std::free(p);
        });
        int allocations;
        {
            HeapCount heap(c.threads);
            go = true;
            other.join();
            allocations = heap.count();
        }
        EXPECT_EQ(allocations > 0, c.counted) << allocations << " allocations";
    }
}

// The audio thread marks areas through parameter listeners: a fresh list has room already.
TEST(GUIGraphicsHeap, MarkingAreasDirtyAllocatesNothing)
{
    if (!heapcount::available())
        GTEST_SKIP() << "TSan owns the heap";
    UIContext context;
    Vec<Box> pulled(1024);
    pulled.clearContents();
    int allocations;
    {
        HeapCount heap;
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < 120; ++i)
                context.dirtyListPBR.addRect(Box::rectangle((i % 12) * 10 + round, (i / 12) * 10, 12, 12));
            context.dirtyListPBR.pullAllRectangles(pulled);
            pulled.clearContents();
        }
        allocations = heap.count();
    }
    EXPECT_EQ(allocations, 0);
}

TEST(GUIGraphicsHeap, ASecondIdenticalRedrawAllocatesNothing)
{
    if (!heapcount::available())
        GTEST_SKIP() << "TSan owns the heap";
    Owned<test::TestEditor> editor = createGUI<test::TestEditor>(300, 200);
    UIContext& context = editor->uiContext();
    UIElement* elements[] = {
        editor->addChild(makeOwned<test::GradientPBR>(context, uint8_t(3))),
        editor->addChild(makeOwned<test::SolidRaw>(context, RGBA{1, 2, 3, 4})),
        editor->addChild(makeOwned<test::SolidRaw>(context, RGBA{5, 6, 7, 8})),
        editor->addChild(makeOwned<test::GradientPBR>(context, uint8_t(9))),
    };
    const Box places[] = {Box(0, 0, 140, 140), Box(150, 10, 214, 74), Box(170, 40, 250, 90), Box(130, 100, 300, 200)};
    for (size_t i = 0; i < 4; ++i)
        elements[i]->position(places[i]);
    IWindowListener& listener = editor->windowListener();
    listener.onResized(300, 200);
    listener.recomputeDirtyAreas(); // the whole window, once
    listener.onDraw(WindowPixelFormat::BGRA8);
    auto redraw = [&] {
        for (UIElement* e : elements)
            e->setDirtyWhole();
        elements[1]->setDirty(Box(3, 3, 9, 9), UILayer::rawOnly);
        listener.recomputeDirtyAreas();
        listener.onDraw(WindowPixelFormat::BGRA8);
    };
    redraw();
    int allocations;
    {
        HeapCount heap;
        redraw();
        allocations = heap.count();
    }
    EXPECT_EQ(allocations, 0);
}

} // namespace
} // namespace plugkit
