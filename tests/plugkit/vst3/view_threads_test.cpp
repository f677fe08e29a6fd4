// The VST3 editor view and a host that calls back into it from the edit notifications that
// the editor's own thread sends, while the host's UI thread closes that editor.
#include "view_fixture.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace viewtest;

template <class F>
bool waitUntil(F condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A host that, inside the edit notifications of a knob drag (sent from the editor's thread with
// the window's editor lock held), asks the view for its size while its UI thread is closing
// that editor: the closer waits for the editor's thread, so the size query must not wait for
// the closer. Before the fix this test hangs.
class Vst3ViewCallback : public Vst3View {
protected:
    void SetUp() override
    {
        Vst3View::SetUp();
        log.gesture = [](plugkit::IHostCommand& host, const std::atomic<bool>& closing) {
            while (!closing)
                std::this_thread::yield();
            host.beginParamEdit(0);
            host.paramAutomate(0, 0.75f);
            host.endParamEdit(0);
        };
        v = createView();
        handler.onEdit = [this](const char*) {
            Rect r{};
            sizeResults.push_back(getSize(v, &r));
            sizes.push_back(r);
        };
        ASSERT_EQ(call<int32_t>(controller, slot::setComponentHandler, static_cast<void*>(&handler)), kOk);
    }
    void TearDown() override
    {
        call<int32_t>(controller, slot::setComponentHandler, static_cast<void*>(nullptr));
        Vst3View::TearDown();
    }
    void expectAnswered()
    {
        EXPECT_EQ(handler.edits, 3);
        for (size_t i = 0; i < sizeResults.size(); ++i) {
            EXPECT_EQ(sizeResults[i], kOk);
            EXPECT_EQ(sizes[i], (Rect{0, 0, 1000, 400}));
        }
    }

    CallingHandler handler;
    void* v = nullptr;
    std::vector<int32_t> sizeResults; // written by the editor's thread, read after it is joined
    std::vector<Rect> sizes;
};

TEST_F(Vst3ViewCallback, RemovedWhileTheHostAsksTheSize)
{
    ASSERT_EQ(attach(v, 0x100), kOk);
    EXPECT_EQ(remove(v), kOk);
    expectAnswered();
    EXPECT_EQ(release(v), 0u);
}

TEST_F(Vst3ViewCallback, ReleasedWhileTheHostAsksTheSize)
{
    ASSERT_EQ(attach(v, 0x100), kOk);
    EXPECT_EQ(release(v), 0u);
    expectAnswered();
}

TEST_F(Vst3ViewCallback, AttachedElsewhereWhileTheHostAsksTheSize)
{
    ASSERT_EQ(attach(v, 0x100), kOk);
    log.gesture = nullptr;
    ASSERT_EQ(attach(v, 0x200), kOk);
    expectAnswered();
    EXPECT_EQ(release(v), 0u);
}

} // namespace

namespace {

using namespace viewtest;

struct Edit {
    std::string what;
    std::thread::id thread;
};

// A host with a run loop on its UI thread (this test's thread). The probe editor's thread makes
// a gesture once `go` is set, and ends it when the close begins, as a drag the host closes under
// the user's hand does.
class Vst3ViewRunLoop : public Vst3View {
protected:
    void SetUp() override
    {
        Vst3View::SetUp();
        log.gesture = [this](plugkit::IHostCommand& host, const std::atomic<bool>& closing) {
            while (!go && !closing)
                std::this_thread::yield();
            host.beginParamEdit(0);
            for (int i = 1; i <= 20; ++i)
                host.paramAutomate(0, float(i) / 20.0f);
            if (endAtOnce) {
                host.endParamEdit(0);
                return;
            }
            performed = true;
            while (!closing)
                std::this_thread::yield();
            host.endParamEdit(0);
        };
        handler.onEdit = [this](const char* what) {
            std::lock_guard<std::mutex> lock(mutex);
            edits.push_back({what, std::this_thread::get_id()});
        };
        ASSERT_EQ(call<int32_t>(controller, slot::setComponentHandler, static_cast<void*>(&handler)), kOk);
        v = createView();
    }
    void TearDown() override
    {
        if (controller)
            call<int32_t>(controller, slot::setComponentHandler, static_cast<void*>(nullptr));
        if (processor) {
            EXPECT_EQ(component().hostCalls().failedWakeUps(), 0u) << "a wake-up descriptor was closed too early";
        }
        Vst3View::TearDown();
        loop.expectDescriptorsClean();
    }
    std::vector<Edit> taken()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return edits;
    }
    // One begin, values, one end: the gesture whole.
    void expectWholeGesture(const std::vector<Edit>& seen, std::thread::id on)
    {
        ASSERT_GE(seen.size(), 3u);
        EXPECT_EQ(seen.front().what, "begin");
        for (size_t i = 1; i + 1 < seen.size(); ++i)
            EXPECT_EQ(seen[i].what, "perform") << i;
        EXPECT_EQ(seen.back().what, "end");
        for (const Edit& e : seen)
            EXPECT_EQ(e.thread, on) << e.what;
    }

    CallingHandler handler;
    RunLoop loop;
    PlugFrame frame{&loop};
    void* v = nullptr;
    std::atomic<bool> go{false};
    bool endAtOnce = true;
    // Set by the editor's thread once its gesture has sent all but the end.
    std::atomic<bool> performed{false};
    std::mutex mutex;
    std::vector<Edit> edits;
};

TEST_F(Vst3ViewRunLoop, TheGestureReachesTheHostOnTheThreadThatRunsItsLoop)
{
    ASSERT_EQ(call<int32_t>(v, view::setFrame, static_cast<void*>(&frame)), kOk);
    ASSERT_EQ(attach(v, 0x100), kOk);
    EXPECT_EQ(loop.watches.size(), 1u);
    EXPECT_EQ(loop.timers.size(), 1u);
    go = true;
    EXPECT_TRUE(loop.runUntil([&] {
        const std::vector<Edit> seen = taken();
        return !seen.empty() && seen.back().what == "end";
    }));
    expectWholeGesture(taken(), std::this_thread::get_id());
    EXPECT_GT(loop.fdCalls, 0) << "the descriptor woke the loop";

    EXPECT_EQ(remove(v), kOk);
    EXPECT_TRUE(loop.watches.empty() && loop.timers.empty()) << "removed left a registration";
    EXPECT_EQ(release(v), 0u);
}

TEST_F(Vst3ViewRunLoop, OnlyATimerStillCarriesTheGesture)
{
    loop.refuseHandlers = true;
    ASSERT_EQ(call<int32_t>(v, view::setFrame, static_cast<void*>(&frame)), kOk);
    ASSERT_EQ(attach(v, 0x100), kOk);
    EXPECT_TRUE(loop.watches.empty());
    go = true;
    EXPECT_TRUE(loop.runUntil([&] {
        const std::vector<Edit> seen = taken();
        return !seen.empty() && seen.back().what == "end";
    }));
    expectWholeGesture(taken(), std::this_thread::get_id());
    EXPECT_EQ(release(v), 0u) << "released while attached";
    EXPECT_TRUE(loop.timers.empty());
}

TEST_F(Vst3ViewRunLoop, ARunLoopThatTakesNothingLeavesTheEditsAsMade)
{
    loop.refuseHandlers = loop.refuseTimers = true;
    ASSERT_EQ(call<int32_t>(v, view::setFrame, static_cast<void*>(&frame)), kOk);
    ASSERT_EQ(attach(v, 0x100), kOk);
    go = true;
    std::thread::id editorThread;
    ASSERT_TRUE(waitUntil([&] {
        const std::vector<Edit> seen = taken();
        if (!seen.empty())
            editorThread = seen.front().thread;
        return !seen.empty() && seen.back().what == "end";
    }));
    EXPECT_NE(editorThread, std::this_thread::get_id());
    expectWholeGesture(taken(), editorThread);
    EXPECT_EQ(remove(v), kOk);
    EXPECT_EQ(release(v), 0u);
}

TEST_F(Vst3ViewRunLoop, RemovedMidGestureSendsTheQueueThenTheEndInsideRemoved)
{
    endAtOnce = false;
    ASSERT_EQ(call<int32_t>(v, view::setFrame, static_cast<void*>(&frame)), kOk);
    ASSERT_EQ(attach(v, 0x100), kOk);
    go = true;
    // The loop does not turn: everything the gesture sends waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(taken().empty());
    EXPECT_EQ(remove(v), kOk);
    const std::vector<Edit> atRemoved = taken();
    expectWholeGesture(atRemoved, std::this_thread::get_id());
    EXPECT_TRUE(loop.watches.empty() && loop.timers.empty());
    loop.runOnce(20);
    EXPECT_EQ(taken().size(), atRemoved.size()) << "nothing after removed";
    EXPECT_EQ(release(v), 0u);
}

// A host whose loop has sent everything of a drag but its end when it removes the view: the end
// that the editor's thread sends as the close begins finds the queue empty and signals the
// wake-up descriptor while the close waits for that thread, so the descriptor must still be
// open (TearDown sees a wake-up that failed). The end reaches the host once, inside removed.
TEST_F(Vst3ViewRunLoop, RemovedMidGestureWithNothingQueuedSendsTheEndInsideRemoved)
{
    endAtOnce = false;
    ASSERT_EQ(call<int32_t>(v, view::setFrame, static_cast<void*>(&frame)), kOk);
    ASSERT_EQ(attach(v, 0x100), kOk);
    go = true;
    ASSERT_TRUE(loop.runUntil([&] { return performed.load(); }));
    // A timer's turn after the last value sends whatever still waits.
    const int timerCalls = loop.timerCalls;
    ASSERT_TRUE(loop.runUntil([&] { return loop.timerCalls > timerCalls; }));
    const std::vector<Edit> beforeRemoved = taken();
    ASSERT_FALSE(beforeRemoved.empty());
    EXPECT_EQ(beforeRemoved.back().what, "perform");

    EXPECT_EQ(remove(v), kOk);
    const std::vector<Edit> atRemoved = taken();
    ASSERT_EQ(atRemoved.size(), beforeRemoved.size() + 1);
    EXPECT_EQ(atRemoved.back().what, "end");
    EXPECT_EQ(atRemoved.back().thread, std::this_thread::get_id());
    expectWholeGesture(atRemoved, std::this_thread::get_id());
    loop.runOnce(20);
    EXPECT_EQ(taken().size(), atRemoved.size()) << "nothing after removed";
    EXPECT_EQ(release(v), 0u);
}

// A host that moves the editor to view B while view A holds it mid-gesture, and answers the
// end-edit of A's close by attaching A again: B's attach closes that open too before it opens
// its own, so only B's registrations are left, and B's removal leaves none.
TEST_F(Vst3ViewRunLoop, AttachedElsewhereWhileTheClosedViewAttachesAgainFromItsEndEdit)
{
    endAtOnce = false;
    void* b = createView();
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(call<int32_t>(v, view::setFrame, static_cast<void*>(&frame)), kOk);
    ASSERT_EQ(call<int32_t>(b, view::setFrame, static_cast<void*>(&frame)), kOk);
    ASSERT_EQ(attach(v, 0x100), kOk);
    go = true;
    ASSERT_TRUE(loop.runUntil([&] { return !taken().empty(); })) << "the gesture did not begin";

    // Shared with the handler, which outlives this test's body.
    auto reattached = std::make_shared<std::atomic<bool>>(false);
    handler.onEdit = [this, reattached](const char* what) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            edits.push_back({what, std::this_thread::get_id()});
        }
        if (std::string(what) == "end" && !reattached->exchange(true)) {
            go = false; // the editor opened here drags only once it is closed
            EXPECT_EQ(attach(v, 0x100), kOk);
        }
    };
    EXPECT_EQ(attach(b, 0x200), kOk);
    EXPECT_TRUE(*reattached) << "A's close sent no end-edit";
    EXPECT_EQ(loop.watches.size(), 1u) << "an open besides B's is still registered";
    EXPECT_EQ(loop.timers.size(), 1u) << "an open besides B's is still registered";
    EXPECT_EQ(log.opened, 3);
    EXPECT_EQ(log.closed, 2);
    EXPECT_EQ(log.parent, reinterpret_cast<void*>(0x200));

    EXPECT_EQ(remove(b), kOk);
    EXPECT_TRUE(loop.watches.empty() && loop.timers.empty()) << "removing B left a registration";
    size_t begins = 0, ends = 0, offTheLoop = 0;
    for (const Edit& e : taken()) {
        begins += e.what == "begin";
        ends += e.what == "end";
        offTheLoop += e.thread != std::this_thread::get_id();
    }
    EXPECT_EQ(begins, 3u);
    EXPECT_EQ(ends, 3u) << "a gesture was left open";
    EXPECT_EQ(offTheLoop, 0u) << "edits reached the host off its loop's thread";
    EXPECT_EQ(release(b), 0u);
    EXPECT_EQ(release(v), 0u);
}

// A host that keeps its references to the handlers past unregistering, and calls them after the
// view and the instance are gone: they do nothing, and reach nothing of either.
TEST_F(Vst3ViewRunLoop, HandlersTheHostKeepsDoNothingOnceTheInstanceIsGone)
{
    loop.keepReferences = true;
    ASSERT_EQ(call<int32_t>(v, view::setFrame, static_cast<void*>(&frame)), kOk);
    ASSERT_EQ(attach(v, 0x100), kOk);
    go = true;
    EXPECT_TRUE(loop.runUntil([&] {
        const std::vector<Edit> seen = taken();
        return !seen.empty() && seen.back().what == "end";
    }));
    EXPECT_EQ(remove(v), kOk);
    EXPECT_EQ(loop.keptWatches.size(), 1u);
    EXPECT_EQ(loop.keptTimers.size(), 1u);
    EXPECT_EQ(release(v), 0u);
    call<int32_t>(controller, slot::setComponentHandler, static_cast<void*>(nullptr));
    release(controller);
    release(processor);
    controller = processor = nullptr;
    EXPECT_EQ(log.destroyed, 1) << "the instance is still there";

    const size_t sent = taken().size();
    loop.callAndReleaseKept();
    EXPECT_EQ(taken().size(), sent);
}

} // namespace
