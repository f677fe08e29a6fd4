// The VST3 plug-in's editor in a host's window on a real X server: the bundle is loaded with
// dlopen and driven through raw slots (rawhost.h); the view is attached to a parent window made
// here, shows the frame the editor code renders headless, and a real mouse drag on the Mix knob
// reaches the host as begin/perform/end edits and the audio as the host's own change would.
#include "quenlith/editor_in_host.h"

#include "plugkit/vst3/rawhost.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using namespace rawhost;
using namespace quenlith::test;

const Id IPlugView = uid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
constexpr int kAttached = 4, kRemoved = 5, kGetSize = 9, kIsPlatformTypeSupported = 3, kSetFrame = 12;
constexpr uint32_t kMixId = 8;

// Edits from the editor's thread, kept under a lock.
struct EditLog : HostObject<EditLog> {
    static inline const Id kIid = IComponentHandler;
    struct Edit {
        char kind; // 'b', 'p', 'e'
        uint32_t id;
        double value;
        std::thread::id thread = std::this_thread::get_id(); // the thread the plug-in called from
    };
    std::mutex mutex;
    std::vector<Edit> edits;
    // Runs on each end-edit, after it is logged, on the plug-in's calling thread.
    std::function<void()> onEnd;
    static int32_t add(void* s, char kind, uint32_t id, double value)
    {
        auto* self = static_cast<EditLog*>(s);
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            self->edits.push_back({kind, id, value});
        }
        if (kind == 'e' && self->onEnd)
            self->onEnd();
        return kOk;
    }
    static int32_t beginEdit(void* s, uint32_t id) { return add(s, 'b', id, 0); }
    static int32_t performEdit(void* s, uint32_t id, double v) { return add(s, 'p', id, v); }
    static int32_t endEdit(void* s, uint32_t id) { return add(s, 'e', id, 0); }
    static int32_t restartComponent(void*, int32_t) { return kOk; }
    static inline const void* const kTable[] = {fn(hostQuery<EditLog>), fn(hostAddRef<EditLog>),
        fn(hostRelease<EditLog>), fn(beginEdit), fn(performEdit), fn(endEdit), fn(restartComponent)};
    EditLog() : HostObject{kTable} { }
    std::vector<Edit> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return edits;
    }
};

void prepare(Instance& p, BareContext& context)
{
    ASSERT_EQ(p.initialize(&context), kOk);
    ASSERT_EQ(p.setArrangements(3, 3), kOk);
    ASSERT_EQ(p.setup(512), kOk);
    ASSERT_EQ(p.setProcessing(true), kOk);
}

std::vector<std::vector<float>> render(Instance& p)
{
    constexpr int frames = 4096, block = 512;
    std::vector<std::vector<float>> in = testInput(frames), out(2, std::vector<float>(frames));
    for (int at = 0; at < frames; at += block) {
        float* ins[2] = {in[0].data() + at, in[1].data() + at};
        float* outs[2] = {out[0].data() + at, out[1].data() + at};
        BusBuffers inBus(2, ins), outBus(2, outs);
        DataRecord d(block, &inBus, 1, &outBus, 1);
        EXPECT_EQ(p.process(d), kOk);
    }
    return out;
}

TEST(Vst3EditorInHost, OpensShowsTheEditorAndADragReachesHostAndAudio)
{
    ASSERT_TRUE(module().ok()) << dlerror() << " loading " << bundlePath();
    HostWindow host;
    if (const std::string why = host.whyNoInput(); !why.empty())
        GTEST_SKIP() << why;
    const std::vector<uint32_t> expected = headlessFrame();

    Instance p;
    BareContext context;
    prepare(p, context);
    EditLog handler;
    ASSERT_EQ(call<int32_t>(p.controller, slot::setComponentHandler, static_cast<void*>(&handler)), kOk);
    void* view = call<void*>(p.controller, slot::createView, "editor");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(query(view, IPlugView), view);
    release(view);
    EXPECT_EQ(call<int32_t>(view, kIsPlatformTypeSupported, "X11EmbedWindowID"), kOk);
    int32_t rect[4] = {-1, -1, -1, -1};
    ASSERT_EQ(call<int32_t>(view, kGetSize, static_cast<void*>(rect)), kOk);
    EXPECT_EQ(rect[2], 1000);
    EXPECT_EQ(rect[3], 400);
    EXPECT_TRUE(host.children().empty()) << "asking the size opens no window";

    ASSERT_EQ(
        call<int32_t>(view, kAttached, reinterpret_cast<void*>(uintptr_t(host.parent())), "X11EmbedWindowID"), kOk);
    const Window editor = host.waitForChild();
    ASSERT_NE(editor, 0u) << "no editor window inside the host's window";
    EXPECT_TRUE(host.shows(editor, expected));

    const double before = p.getParam(kMixId);
    host.dragMixUp(80);
    ASSERT_TRUE(waitFor([&] {
        const auto edits = handler.take();
        return !edits.empty() && edits.back().kind == 'e';
    })) << "the drag ended no edit";
    const std::vector<EditLog::Edit> edits = handler.take();
    ASSERT_GE(edits.size(), 3u);
    EXPECT_EQ(edits.front().kind, 'b');
    for (size_t i = 1; i + 1 < edits.size(); ++i)
        EXPECT_EQ(edits[i].kind, 'p') << i;
    for (const EditLog::Edit& e : edits)
        EXPECT_EQ(e.id, kMixId);
    const double after = edits[edits.size() - 2].value;
    EXPECT_GT(after, before) << "dragging up turns the knob up";
    EXPECT_DOUBLE_EQ(p.getParam(kMixId), after);

    // The dragged instance sounds as one whose host set Mix to the value it was told, and not
    // as one left at the default.
    const std::vector<std::vector<float>> dragged = render(p);
    Instance told, untouched;
    BareContext c2, c3;
    prepare(told, c2);
    prepare(untouched, c3);
    ASSERT_EQ(told.setParam(kMixId, after), kOk);
    EXPECT_LE(maxDifference(dragged, render(told)), 1e-5f);
    EXPECT_GE(maxDifference(dragged, render(untouched)), 1e-3f);

    EXPECT_EQ(call<int32_t>(view, kRemoved), kOk);
    EXPECT_TRUE(waitFor([&] { return host.children().empty(); })) << "removed left the editor window";
    EXPECT_EQ(release(view), 0u);
    call<int32_t>(p.controller, slot::setComponentHandler, static_cast<void*>(nullptr));
}

// An instance with a handler that logs its edits and a view attached to a host window, for the
// tests that drag on the editor. Skips where no X server with XTest can be reached.
class Vst3EditorDrag : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(module().ok()) << dlerror() << " loading " << bundlePath();
        if (const std::string why = host.whyNoInput(); !why.empty())
            GTEST_SKIP() << why;
        prepare(p, context);
        ASSERT_EQ(call<int32_t>(p.controller, slot::setComponentHandler, static_cast<void*>(&handler)), kOk);
        view = call<void*>(p.controller, slot::createView, "editor");
        ASSERT_NE(view, nullptr);
    }
    void TearDown() override
    {
        if (!view)
            return;
        handler.onEnd = nullptr;
        EXPECT_EQ(call<int32_t>(view, kRemoved), kOk);
        EXPECT_EQ(release(view), 0u);
        call<int32_t>(p.controller, slot::setComponentHandler, static_cast<void*>(nullptr));
        // A test that handed the view the loop: once the view is gone, no descriptor of ours is
        // left open, and none was closed while the loop still watched it.
        loop.expectDescriptorsClean();
    }
    // Attaches the view (with the frame, when given) and waits until the editor is shown.
    void attach(PlugFrame* withFrame = nullptr)
    {
        if (withFrame) {
            ASSERT_EQ(call<int32_t>(view, kSetFrame, static_cast<void*>(withFrame)), kOk);
        }
        ASSERT_EQ(
            call<int32_t>(view, kAttached, reinterpret_cast<void*>(uintptr_t(host.parent())), "X11EmbedWindowID"), kOk);
        editor = host.waitForChild();
        ASSERT_NE(editor, 0u);
        ASSERT_TRUE(host.waitViewable(editor));
    }
    // An 80 px drag up on Mix while this thread turns the host's loop; true once an end-edit
    // comes after the first `before` edits.
    bool dragWhileTheLoopTurns(size_t before = 0)
    {
        return dragWhileTheHostTurns(
            host, [&](auto condition) { return loop.runUntil(condition); },
            [&] { return handler.take().size() > before && ended(); });
    }
    bool ended()
    {
        const std::vector<EditLog::Edit> edits = handler.take();
        return !edits.empty() && edits.back().kind == 'e';
    }
    // One gesture on Mix whole, every edit on the thread `on`, the last value Mix's own.
    void expectGesture(const std::vector<EditLog::Edit>& edits, std::thread::id on)
    {
        ASSERT_GE(edits.size(), 3u);
        EXPECT_EQ(edits.front().kind, 'b');
        for (size_t i = 1; i + 1 < edits.size(); ++i)
            EXPECT_EQ(edits[i].kind, 'p') << i;
        EXPECT_EQ(edits.back().kind, 'e') << "the edit was left open";
        for (const EditLog::Edit& e : edits) {
            EXPECT_EQ(e.id, kMixId);
            EXPECT_EQ(e.thread, on) << e.kind << " arrived on another thread";
        }
        EXPECT_DOUBLE_EQ(edits[edits.size() - 2].value, p.getParam(kMixId));
    }

    HostWindow host;
    // A host's run loop, handed to the view only by the tests that attach with the frame.
    RunLoop loop;
    PlugFrame frame{&loop};
    Instance p;
    BareContext context;
    EditLog handler;
    void* view = nullptr;
    Window editor = 0;
};

// The host removes the view while the user still holds the button on a knob, its loop not
// turning meanwhile: the whole gesture reaches it inside removed, on its thread, and nothing
// after it.
TEST_F(Vst3EditorDrag, RemovedInTheMiddleOfADragEndsTheEdit)
{
    ASSERT_NO_FATAL_FAILURE(attach(&frame));
    const double before = p.getParam(kMixId);
    host.pressAndDragMixUp(40);
    const bool dragging = waitFor([&] { return p.getParam(kMixId) != before; });
    EXPECT_TRUE(handler.take().empty()) << "an edit reached the host off its loop";
    EXPECT_EQ(call<int32_t>(view, kRemoved), kOk);
    const std::vector<EditLog::Edit> atRemoved = handler.take();
    host.releaseButton();
    ASSERT_TRUE(dragging) << "the drag did not move the knob";
    expectGesture(atRemoved, std::this_thread::get_id());
    EXPECT_TRUE(loop.watches.empty() && loop.timers.empty()) << "removed left a registration";

    // The button's release and anything after it reach no editor.
    sleepMs(100);
    EXPECT_EQ(handler.take().size(), atRemoved.size());
    EXPECT_TRUE(host.children().empty());
}

// A host that runs its loop on its UI thread (this test's) while the user drags: every edit of
// the gesture reaches it there, in order.
TEST_F(Vst3EditorDrag, ADragReachesTheHostOnTheThreadThatRunsItsLoop)
{
    ASSERT_NO_FATAL_FAILURE(attach(&frame));
    ASSERT_TRUE(dragWhileTheLoopTurns()) << "the drag ended no edit";
    expectGesture(handler.take(), std::this_thread::get_id());
    EXPECT_GT(loop.fdCalls, 0);
}

// The drag tests that hold for a host without a run loop (the edits come as made) and for one
// with a loop that this test's thread turns (the edits wait for it).
class Vst3EditorDragBothWays : public Vst3EditorDrag, public ::testing::WithParamInterface<HostCalls> {
protected:
    bool queued() const { return GetParam() == HostCalls::queued; }
    void attachAsTheHostDoes() { attach(queued() ? &frame : nullptr); }
    // Waits for the condition, turning the host's loop meanwhile when it has one.
    template <class F>
    bool until(F condition, int timeoutMs = 10'000)
    {
        return queued() ? loop.runUntil(condition, timeoutMs) : waitFor(condition, timeoutMs);
    }
    void pause(int ms)
    {
        until([] { return false; }, ms);
    }
    // Queued, every edit reached the host on the thread that turns its loop.
    void expectOnTheLoopsThread(const std::vector<EditLog::Edit>& edits)
    {
        for (const EditLog::Edit& e : edits)
            EXPECT_TRUE(!queued() || e.thread == std::this_thread::get_id()) << e.kind << " arrived off the loop";
    }
};

INSTANTIATE_TEST_SUITE_P(
    HostCalls, Vst3EditorDragBothWays, ::testing::Values(HostCalls::direct, HostCalls::queued), hostCallsName);

// Ardour's close button only hides the editor's window. A drag under way when it does ends
// there, with its edit; shown again, the pointer over the knob moves nothing and tells nothing.
TEST_P(Vst3EditorDragBothWays, HidingTheEditorMidDragEndsTheEdit)
{
    ASSERT_NO_FATAL_FAILURE(attachAsTheHostDoes());
    host.pressAndDragMixUp(40);
    const bool dragging = until([&] { return handler.take().size() >= 2; });
    host.hide();
    const bool endedWhenHidden = until([&] { return ended(); });
    host.releaseButton();
    ASSERT_TRUE(dragging) << "the drag reached no host edit";
    EXPECT_TRUE(endedWhenHidden) << "hiding the editor left the edit open";
    expectOnTheLoopsThread(handler.take());

    host.show();
    ASSERT_TRUE(host.waitViewable(editor));
    const size_t sent = handler.take().size();
    const double value = p.getParam(kMixId);
    host.hoverMixUp(40);
    pause(150);
    EXPECT_EQ(handler.take().size(), sent) << "bare motion reached the host";
    EXPECT_EQ(p.getParam(kMixId), value) << "bare motion moved the knob";
}

// A host that answers the end-edit of a closing drag by removing the view again (it counts the
// view attached until its first removal returns): one begin, one end, nothing recurses.
TEST_P(Vst3EditorDragBothWays, RemovedAgainFromInsideTheClosingEndEdit)
{
    ASSERT_NO_FATAL_FAILURE(attachAsTheHostDoes());
    int depth = 0;
    handler.onEnd = [&] {
        if (depth < 8) {
            ++depth;
            EXPECT_EQ(call<int32_t>(view, kRemoved), kOk);
        }
    };
    host.pressAndDragMixUp(40);
    const bool dragging = until([&] { return handler.take().size() >= 2; });
    EXPECT_EQ(call<int32_t>(view, kRemoved), kOk);
    host.releaseButton();
    ASSERT_TRUE(dragging) << "the drag reached no host edit";
    size_t begins = 0, ends = 0;
    for (const EditLog::Edit& e : handler.take()) {
        begins += e.kind == 'b';
        ends += e.kind == 'e';
    }
    EXPECT_EQ(begins, 1u);
    EXPECT_EQ(ends, 1u);
    EXPECT_EQ(depth, 1) << "the nested removal closed again";
    expectOnTheLoopsThread(handler.take());
    EXPECT_TRUE(loop.watches.empty() && loop.timers.empty()) << "a registration outlived the editor";
}

// A host that moves the editor to another window from inside the end-edit of a closing drag,
// the drag's edits still waiting for its loop: the editor it opened there is whole. Its next
// drag reaches the host on the loop's thread, and once it is removed no descriptor of ours is
// left open, and none was closed while the loop still watched it.
TEST_F(Vst3EditorDrag, AttachedAgainFromInsideTheClosingEndEdit)
{
    ASSERT_NO_FATAL_FAILURE(attach(&frame));
    std::atomic<bool> reattached{false};
    handler.onEnd = [&] {
        if (!reattached.exchange(true)) {
            const auto parent = reinterpret_cast<void*>(uintptr_t(host.parent()));
            EXPECT_EQ(call<int32_t>(view, kAttached, parent, "X11EmbedWindowID"), kOk);
        }
    };
    const double before = p.getParam(kMixId);
    host.pressAndDragMixUp(40);
    const bool dragging = waitFor([&] { return p.getParam(kMixId) != before; });
    EXPECT_EQ(call<int32_t>(view, kRemoved), kOk);
    host.releaseButton();
    ASSERT_TRUE(dragging) << "the drag did not move the knob";
    ASSERT_TRUE(reattached) << "the close sent no end-edit";
    ASSERT_TRUE(waitFor([&] { return host.children().size() == 1; })) << "not one editor window";
    ASSERT_TRUE(host.waitViewable(host.children().front()));
    const size_t first = handler.take().size();
    ASSERT_TRUE(dragWhileTheLoopTurns(first)) << "the second drag ended no edit";
    const std::vector<EditLog::Edit> edits = handler.take();
    expectGesture({edits.begin() + std::ptrdiff_t(first), edits.end()}, std::this_thread::get_id());

    EXPECT_EQ(call<int32_t>(view, kRemoved), kOk);
    EXPECT_TRUE(loop.watches.empty() && loop.timers.empty()) << "a registration outlived its editor";
    loop.expectDescriptorsClean();
}

// A host that plays back what it recorded a moment ago sets Mix back to the value it heard two
// steps before, after each step of a drag but the last. The drag still lands where the same
// drag lands without that, and every value it reports is above the one before.
TEST_F(Vst3EditorDrag, ADragLandsWhereAPlainOneLandsWhileTheHostEchoesOldValues)
{
    ASSERT_NO_FATAL_FAILURE(attach());
    constexpr int kSteps = 8;
    double landed[2] = {};
    for (bool echo : {false, true}) {
        SCOPED_TRACE(echo ? "echoed" : "plain");
        ASSERT_EQ(p.setParam(kMixId, 0.5), kOk);
        {
            std::lock_guard<std::mutex> lock(handler.mutex);
            handler.edits.clear();
        }
        auto heard = [&] {
            std::vector<double> values;
            for (const EditLog::Edit& e : handler.take())
                if (e.kind == 'p')
                    values.push_back(e.value);
            return values;
        };
        ASSERT_TRUE(dragMixAgainstAnEcho(host, kSteps, echo, 0.5, heard, [&](double v) { p.setParam(kMixId, v); }));
        ASSERT_TRUE(waitFor([&] { return ended(); })) << "the drag ended no edit";
        const std::vector<double> values = heard();
        ASSERT_EQ(values.size(), size_t(kSteps));
        for (size_t i = 1; i < values.size(); ++i)
            EXPECT_GT(values[i], values[i - 1]) << "report " << i;
        landed[echo] = p.getParam(kMixId);
        EXPECT_EQ(landed[echo], values.back());
    }
    EXPECT_GT(landed[0], 0.5);
    EXPECT_EQ(landed[1], landed[0]) << "the echoed drag landed elsewhere";
}

// Attached, removed and attached again: the editor reopens in the new parent and shows the
// same frame; releasing the attached view closes its window.
TEST(Vst3EditorInHost, ReopensInANewParentAndClosesOnRelease)
{
    ASSERT_TRUE(module().ok()) << dlerror() << " loading " << bundlePath();
    HostWindow first;
    if (!first.ok())
        GTEST_SKIP() << HostWindow::skipMessage();
    const std::vector<uint32_t> expected = headlessFrame();
    Instance p;
    BareContext context;
    prepare(p, context);
    void* view = call<void*>(p.controller, slot::createView, "editor");
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(
        call<int32_t>(view, kAttached, reinterpret_cast<void*>(uintptr_t(first.parent())), "X11EmbedWindowID"), kOk);
    ASSERT_NE(first.waitForChild(), 0u);
    EXPECT_EQ(call<int32_t>(view, kRemoved), kOk);
    EXPECT_TRUE(waitFor([&] { return first.children().empty(); }));
    {
        HostWindow second;
        ASSERT_EQ(
            call<int32_t>(view, kAttached, reinterpret_cast<void*>(uintptr_t(second.parent())), "X11EmbedWindowID"),
            kOk);
        const Window editor = second.waitForChild();
        ASSERT_NE(editor, 0u);
        EXPECT_TRUE(second.shows(editor, expected));
        EXPECT_TRUE(first.children().empty());
        EXPECT_EQ(release(view), 0u);
        EXPECT_TRUE(waitFor([&] { return second.children().empty(); })) << "the released view left its window";
    }
}

} // namespace
