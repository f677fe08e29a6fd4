// The VST2 editor opcodes over a probe client with a stand-in editor, through the effect
// record's dispatcher as a host calls it: the rectangle, opening and closing, and a host that
// asks for the rectangle from an edit notification while the editor is closed or the instance
// destroyed.
#include "plugkit/core/alloc.h"
#include "plugkit/probe_client.h"
#include "plugkit/vst2/vst_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace plugkit;
using namespace plugkit::vst2;

namespace {

using probe::EditorLog;
using probe::ProbeClient;

// The host: on each edit notification (begin, automate, end) it asks for the editor rectangle,
// as some hosts do from inside those calls.
struct Edit {
    // The notification the plug-in sent (begin, automate or end edit) and the thread it arrived
    // on, so tests can check both the order and the thread of delivery.
    int32_t opcode;
    std::thread::id thread;
};

// Shared by callingHost, which may run on the probe editor's thread, and by the test thread; the
// mutex guards the three vectors, while edits is atomic because it is counted outside the lock.
struct Host {
    std::atomic<int> edits{0};
    std::mutex mutex;
    std::vector<intptr_t> rectResults;
    std::vector<ERect> rects;
    std::vector<Edit> log;
    // Returns a copy made under the lock, so a test can inspect the log while notifications may
    // still be appended.
    std::vector<Edit> taken()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return log;
    }
};
// Set in SetUp and cleared in TearDown; callingHost ignores every call while it is null.
Host* gHost = nullptr;

// For each edit notification it re-enters the dispatcher with kEffectEditGetRect from inside the
// callback, on whatever thread sent it. It then records the answer, a copy of the rectangle (or
// -1s when none was returned) and the opcode with its thread. All other opcodes answer 0.
intptr_t callingHost(AEffect* effect, int32_t opcode, int32_t, intptr_t, void*, float)
{
    if (gHost && (opcode == kHostBeginEdit || opcode == kHostAutomate || opcode == kHostEndEdit)) {
        ++gHost->edits;
        // Starts null so a dispatcher that never writes the pointer shows up as the {-1, -1, -1,
        // -1} rectangle.
        ERect* rect = nullptr;
        const intptr_t answer = effect->dispatcher(effect, kEffectEditGetRect, 0, 0, &rect, 0);
        std::lock_guard<std::mutex> lock(gHost->mutex);
        gHost->rectResults.push_back(answer);
        gHost->rects.push_back(rect ? *rect : ERect{-1, -1, -1, -1});
        gHost->log.push_back({opcode, std::this_thread::get_id()});
    }
    return 0;
}

// Waits until the close has begun, then sends begin, one automate and end: three notifications
// whose rectangle requests all land while the editor is closing.
void dragAfterCloseStarts(IHostCommand& host, const std::atomic<bool>& closing)
{
    while (!closing)
        std::this_thread::yield();
    host.beginParamEdit(0);
    host.paramAutomate(0, 0.75f);
    host.endParamEdit(0);
}

class Vst2Editor : public ::testing::Test {
protected:
    void SetUp() override
    {
        gHost = &host;
        // The client, with index 1 and the shared log, moves into the VSTClient; probe keeps a raw
        // pointer to it.
        Owned<ProbeClient> client = createClient<ProbeClient>(1, &log);
        probe = client.get();
        // Only the effect record is kept. TearDown closes it unless a test already sent
        // kEffectClose and set effect to null.
        effect = mallocNew<VSTClient>(std::move(client), callingHost)->effect();
    }
    void TearDown() override
    {
        if (effect)
            dispatch(kEffectClose);
        gHost = nullptr;
    }
    intptr_t dispatch(int32_t opcode, void* ptr = nullptr) { return effect->dispatcher(effect, opcode, 0, 0, ptr, 0); }
    // dragAfterCloseStarts makes three edits; each rectangle request made during the close must
    // still answer 1 with the 1000 by 400 rectangle.
    void expectAnswered()
    {
        EXPECT_EQ(host.edits, 3);
        for (size_t i = 0; i < host.rectResults.size(); ++i) {
            EXPECT_EQ(host.rectResults[i], 1);
            EXPECT_EQ(host.rects[i].bottom, 400);
            EXPECT_EQ(host.rects[i].right, 1000);
        }
    }

    Host host;
    EditorLog log;
    ProbeClient* probe = nullptr; // owned by the instance
    AEffect* effect = nullptr;
};

// A request with a null pointer answers 0 and creates nothing; a real request creates the editor
// once but opens no window.
TEST_F(Vst2Editor, RectangleMakesTheEditorWithoutAWindow)
{
    EXPECT_EQ(effect->flags & kFlagHasEditor, kFlagHasEditor);
    EXPECT_EQ(dispatch(kEffectEditGetRect, nullptr), 0);
    EXPECT_EQ(log.created, 0);
    ERect* rect = nullptr;
    ASSERT_EQ(dispatch(kEffectEditGetRect, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->top, 0);
    EXPECT_EQ(rect->left, 0);
    EXPECT_EQ(rect->bottom, 400);
    EXPECT_EQ(rect->right, 1000);
    EXPECT_EQ(log.created, 1);
    EXPECT_EQ(log.opened, 0);
}

// Reopening reuses the single created editor, takes the new parent each time, and passes the
// automatic graphics backend.
TEST_F(Vst2Editor, OpenCloseOpenAgain)
{
    int parentA = 0, parentB = 0;
    ASSERT_EQ(dispatch(kEffectEditOpen, &parentA), 1);
    EXPECT_EQ(log.parent, &parentA);
    EXPECT_EQ(log.backend, GraphicsBackend::automatic);
    EXPECT_TRUE(log.open);
    EXPECT_EQ(dispatch(kEffectEditClose), 1);
    EXPECT_FALSE(log.open);
    ASSERT_EQ(dispatch(kEffectEditOpen, &parentB), 1);
    EXPECT_EQ(log.parent, &parentB);
    EXPECT_EQ(log.opened, 2);
    EXPECT_EQ(log.closed, 1);
    EXPECT_EQ(log.created, 1);
}

// An open that fails answers 0, yet a following close still answers 1.
TEST_F(Vst2Editor, AnEditorThatOpensNoWindowReportsFailure)
{
    log.failOpen = true;
    int parent = 0;
    EXPECT_EQ(dispatch(kEffectEditOpen, &parent), 0);
    EXPECT_EQ(dispatch(kEffectEditClose), 1);
}

TEST_F(Vst2Editor, ClosedWhileTheHostAsksTheRectangle)
{
    log.gesture = dragAfterCloseStarts;
    int parent = 0;
    ASSERT_EQ(dispatch(kEffectEditOpen, &parent), 1);
    EXPECT_EQ(dispatch(kEffectEditClose), 1);
    expectAnswered();
}

// Closing the instance with the editor open answers 0 here, closes the editor once and destroys it
// once. effect is nulled so TearDown does not close it a second time.
TEST_F(Vst2Editor, DestroyedWithTheEditorOpenWhileTheHostAsksTheRectangle)
{
    log.gesture = dragAfterCloseStarts;
    int parent = 0;
    ASSERT_EQ(dispatch(kEffectEditOpen, &parent), 1);
    EXPECT_EQ(dispatch(kEffectClose), 0);
    effect = nullptr;
    expectAnswered();
    EXPECT_EQ(log.closed, 1);
    EXPECT_EQ(log.destroyed, 1);
}

} // namespace

namespace {

// The probe editor's thread makes a gesture once `go` is set; with endAtClose it ends it only
// when the close begins, as a drag the host closes under the user's hand.
class Vst2EditorIdle : public Vst2Editor {
protected:
    // The gesture sends begin, 20 automates from 0.05 to 1.0, then end, which makes 22
    // notifications in total.
    void SetUp() override
    {
        Vst2Editor::SetUp();
        log.gesture = [this](IHostCommand& command, const std::atomic<bool>& closing) {
            while (!go && !closing)
                std::this_thread::yield();
            command.beginParamEdit(0);
            for (int i = 1; i <= 20; ++i)
                command.paramAutomate(0, float(i) / 20.0f);
            while (endAtClose && !closing)
                std::this_thread::yield();
            command.endParamEdit(0);
        };
    }
    // True once the last recorded notification is the end edit.
    bool gestureEnded()
    {
        const std::vector<Edit> seen = host.taken();
        return !seen.empty() && seen.back().opcode == kHostEndEdit;
    }
    // Checks begin first, only automates in between, end last, and that every notification came on
    // the thread `on`.
    void expectWholeGesture(const std::vector<Edit>& seen, std::thread::id on)
    {
        ASSERT_GE(seen.size(), 3u);
        EXPECT_EQ(seen.front().opcode, kHostBeginEdit);
        for (size_t i = 1; i + 1 < seen.size(); ++i)
            EXPECT_EQ(seen[i].opcode, kHostAutomate) << i;
        EXPECT_EQ(seen.back().opcode, kHostEndEdit);
        for (const Edit& e : seen)
            EXPECT_EQ(e.thread, on) << e.opcode;
    }
    // Sends kEffectEditIdle about every 2 ms until the condition holds, giving up after 10 seconds
    // with one final check of the condition.
    template <class F>
    bool idleUntil(F condition)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return condition();
            dispatch(kEffectEditIdle);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    std::atomic<bool> go{false};
    // Must be set before the editor opens, because the gesture reads it on the editor's thread.
    bool endAtClose = false;
};

TEST_F(Vst2EditorIdle, AnIdlingHostGetsTheGestureOnItsEditorThread)
{
    int parent = 0;
    ASSERT_EQ(dispatch(kEffectEditOpen, &parent), 1);
    // This idle before the gesture starts is what the never-idling test leaves out; there the
    // notifications arrive on another thread instead of this one.
    dispatch(kEffectEditIdle);
    go = true;
    EXPECT_TRUE(idleUntil([&] { return gestureEnded(); }));
    expectWholeGesture(host.taken(), std::this_thread::get_id());
    EXPECT_EQ(dispatch(kEffectEditClose), 1);
}

// With no idle at all, the 22 notifications arrive on a thread other than the test's, unmerged and
// in order.
TEST_F(Vst2EditorIdle, AHostThatNeverIdlesGetsTheGestureAsMade)
{
    int parent = 0;
    ASSERT_EQ(dispatch(kEffectEditOpen, &parent), 1);
    go = true;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!gestureEnded() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const std::vector<Edit> seen = host.taken();
    ASSERT_FALSE(seen.empty());
    EXPECT_NE(seen.front().thread, std::this_thread::get_id());
    expectWholeGesture(seen, seen.front().thread);
    EXPECT_EQ(seen.size(), 22u) << "nothing merged on the way";
    EXPECT_EQ(dispatch(kEffectEditClose), 1);
}

TEST_F(Vst2EditorIdle, ClosedMidGestureSendsTheQueueThenTheEndInsideTheClose)
{
    endAtClose = true;
    int parent = 0;
    ASSERT_EQ(dispatch(kEffectEditOpen, &parent), 1);
    dispatch(kEffectEditIdle);
    go = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The gesture has begun, but its notifications wait in a queue for an idle, so none have
    // reached the host yet.
    EXPECT_TRUE(host.taken().empty()) << "waiting for the next idle";
    std::thread::id closer;
    std::vector<Edit> atClose;
    // Closing from a fresh thread gives an id that differs from both the test thread and the
    // editor's thread. The gesture recorded on it therefore proves delivery happened inside the
    // close call.
    std::thread([&] {
        closer = std::this_thread::get_id();
        EXPECT_EQ(dispatch(kEffectEditClose), 1);
        atClose = host.taken();
    }).join();
    expectWholeGesture(atClose, closer);
    // An idle after the close must deliver nothing further.
    dispatch(kEffectEditIdle);
    EXPECT_EQ(host.taken().size(), atClose.size()) << "nothing after the close";
}

} // namespace
