// The VST2 plug-in's editor in a host's window on a real X server: the library is loaded with
// dlopen and driven through the raw effect record (vst2_rawhost.h); opcodes 13 and 14 open the
// editor in a parent window made here, it shows the frame the editor code renders headless, and
// a real mouse drag on the Mix knob reaches the host as begin/automate/end and the audio as the
// host's own change would. Closing (opcode 15, or the instance going while open) is clean.
#include "quenlith/editor_in_host.h"

#include "plugkit/vst2/vst2_rawhost.h"

#include <atomic>
#include <thread>

namespace {

using namespace vst2host;
using namespace quenlith::test;

constexpr int32_t kMix = 8;
constexpr int32_t kAutomate = 0, kBeginEdit = 43, kEndEdit = 44;
constexpr int32_t kEditIdle = 19;

struct Rect16 {
    int16_t top, left, bottom, right;
};

void prepare(Plugin& p)
{
    p.dispatch(10, 0, 0, nullptr, 48000.0f);
    p.dispatch(11, 0, 512);
    p.dispatch(12, 0, 1);
}

std::vector<std::vector<float>> render(Plugin& p)
{
    constexpr int frames = 4096, block = 512;
    std::vector<std::vector<float>> in = testInput(frames), out(2, std::vector<float>(frames));
    for (int at = 0; at < frames; at += block) {
        float* ins[2] = {in[0].data() + at, in[1].data() + at};
        float* outs[2] = {out[0].data() + at, out[1].data() + at};
        p.processReplacing(ins, outs, block);
    }
    return out;
}

class Vst2EditorInHost : public Vst2Host {
protected:
    std::vector<HostCall> editCalls()
    {
        std::lock_guard lock(host.mutex);
        std::vector<HostCall> edits;
        for (const HostCall& call : host.calls)
            if (call.opcode == kAutomate || call.opcode == kBeginEdit || call.opcode == kEndEdit)
                edits.push_back(call);
        return edits;
    }
    // Opens the editor in the window and waits until it is shown.
    void openEditor(Plugin& p, HostWindow& window)
    {
        ASSERT_EQ(p.dispatch(14, 0, 0, reinterpret_cast<void*>(uintptr_t(window.parent()))), 1);
        const Window editor = window.waitForChild();
        ASSERT_NE(editor, 0u);
        ASSERT_TRUE(window.waitViewable(editor));
    }
    // One gesture on Mix whole, every call on the thread `on`, the last value Mix's own.
    void expectGesture(const std::vector<HostCall>& edits, std::thread::id on, Plugin& p)
    {
        ASSERT_GE(edits.size(), 3u);
        EXPECT_EQ(edits.front().opcode, kBeginEdit);
        for (size_t i = 1; i + 1 < edits.size(); ++i)
            EXPECT_EQ(edits[i].opcode, kAutomate) << i;
        EXPECT_EQ(edits.back().opcode, kEndEdit) << "the edit was left open";
        for (const HostCall& call : edits) {
            EXPECT_EQ(call.index, kMix);
            EXPECT_EQ(call.thread, on) << call.opcode << " arrived on another thread";
        }
        EXPECT_FLOAT_EQ(edits[edits.size() - 2].opt, p.getParameter(kMix));
    }
};

TEST_F(Vst2EditorInHost, OpensShowsTheEditorAndADragReachesHostAndAudio)
{
    HostWindow window;
    if (const std::string why = window.whyNoInput(); !why.empty())
        GTEST_SKIP() << why;
    const std::vector<uint32_t> expected = headlessFrame();

    Plugin p;
    ASSERT_NE(p.effect, nullptr);
    prepare(p);
    Rect16* rect = nullptr;
    ASSERT_EQ(p.dispatch(13, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->top, 0);
    EXPECT_EQ(rect->left, 0);
    EXPECT_EQ(rect->bottom, 400);
    EXPECT_EQ(rect->right, 1000);
    EXPECT_TRUE(window.children().empty()) << "asking the rectangle opens no window";

    ASSERT_EQ(p.dispatch(14, 0, 0, reinterpret_cast<void*>(uintptr_t(window.parent()))), 1);
    const Window editor = window.waitForChild();
    ASSERT_NE(editor, 0u) << "no editor window inside the host's window";
    EXPECT_TRUE(window.shows(editor, expected));

    const float before = p.getParameter(kMix);
    window.dragMixUp(80);
    ASSERT_TRUE(waitFor([&] {
        const auto edits = editCalls();
        return !edits.empty() && edits.back().opcode == kEndEdit;
    })) << "the drag ended no edit";
    const std::vector<HostCall> edits = editCalls();
    ASSERT_GE(edits.size(), 3u);
    EXPECT_EQ(edits.front().opcode, kBeginEdit);
    for (size_t i = 1; i + 1 < edits.size(); ++i)
        EXPECT_EQ(edits[i].opcode, kAutomate) << i;
    for (const HostCall& call : edits)
        EXPECT_EQ(call.index, kMix);
    const float after = edits[edits.size() - 2].opt;
    EXPECT_GT(after, before) << "dragging up turns the knob up";
    EXPECT_FLOAT_EQ(p.getParameter(kMix), after);

    // The dragged instance sounds as one whose host set Mix to the value it was told, and not
    // as one left at the default.
    const std::vector<std::vector<float>> dragged = render(p);
    Plugin told, untouched;
    prepare(told);
    prepare(untouched);
    told.setParameter(kMix, after);
    EXPECT_LE(maxDifference(dragged, render(told)), 1e-5f);
    EXPECT_GE(maxDifference(dragged, render(untouched)), 1e-3f);

    EXPECT_EQ(p.dispatch(15), 1);
    EXPECT_TRUE(waitFor([&] { return window.children().empty(); })) << "closing left the editor window";
    // Reopened in the same parent, it shows the frame with the knob where the drag left it.
    ASSERT_EQ(p.dispatch(14, 0, 0, reinterpret_cast<void*>(uintptr_t(window.parent()))), 1);
    EXPECT_NE(window.waitForChild(), 0u);
    EXPECT_EQ(p.dispatch(15), 1);
}

// An instance, prepared, with its editor open and shown in a host window, for the tests that
// drag on it. Skips where no X server with XTest can be reached.
class Vst2EditorDrag : public Vst2EditorInHost {
protected:
    void SetUp() override
    {
        Vst2EditorInHost::SetUp();
        if (HasFatalFailure())
            return;
        if (const std::string why = window.whyNoInput(); !why.empty())
            GTEST_SKIP() << why;
        ASSERT_NE(p.effect, nullptr);
        prepare(p);
        ASSERT_NO_FATAL_FAILURE(openEditor(p, window));
    }
    // The instance goes while the host that it may still call is there.
    void TearDown() override
    {
        host.onCall = nullptr;
        if (p.effect)
            p.dispatch(1);
        Vst2EditorInHost::TearDown();
    }

    // An 80 px drag up on Mix by the user's hand while this thread idles the editor, as the
    // host's editor thread does; true once an end-edit comes after the first `before` calls.
    bool dragWhileIdling(size_t before = 0)
    {
        auto idleUntil = [&](auto condition) {
            return waitFor([&] {
                p.dispatch(kEditIdle);
                return condition();
            });
        };
        return dragWhileTheHostTurns(window, idleUntil, [&] {
            const auto edits = editCalls();
            return edits.size() > before && edits.back().opcode == kEndEdit;
        });
    }

    HostWindow window;
    Plugin p;
};

// The host closes the editor while the user still holds the button on a knob, after idling it
// once and not again: the whole gesture reaches it inside the close, on its thread, and nothing
// after it.
TEST_F(Vst2EditorDrag, ClosingInTheMiddleOfADragEndsTheEdit)
{
    p.dispatch(kEditIdle);

    const float before = p.getParameter(kMix);
    window.pressAndDragMixUp(40);
    const bool dragging = waitFor([&] { return p.getParameter(kMix) != before; });
    EXPECT_TRUE(editCalls().empty()) << "an edit reached the host off its editor thread";
    EXPECT_EQ(p.dispatch(15), 1);
    const std::vector<HostCall> atClose = editCalls();
    window.releaseButton();
    ASSERT_TRUE(dragging) << "the drag did not move the knob";
    expectGesture(atClose, std::this_thread::get_id(), p);

    // The button's release and anything after it reach no editor.
    sleepMs(100);
    EXPECT_EQ(editCalls().size(), atClose.size());
    EXPECT_TRUE(window.children().empty());
}

// A host that idles the editor on its editor thread (this test's) while the user drags: every
// edit of the gesture reaches it there, in order.
TEST_F(Vst2EditorDrag, ADragWhileTheHostIdlesReachesItOnItsEditorThread)
{
    ASSERT_TRUE(dragWhileIdling()) << "the drag ended no edit";
    expectGesture(editCalls(), std::this_thread::get_id(), p);
    EXPECT_EQ(p.dispatch(15), 1);
}

// The drag tests that hold for a host that never idles the editor (the edits come as made) and
// for one that idles it on this test's thread (the edits wait for the next idle).
class Vst2EditorDragBothWays : public Vst2EditorDrag, public ::testing::WithParamInterface<HostCalls> {
protected:
    void SetUp() override
    {
        Vst2EditorDrag::SetUp();
        if (!IsSkipped() && !HasFatalFailure() && queued())
            p.dispatch(kEditIdle);
    }
    bool queued() const { return GetParam() == HostCalls::queued; }
    // Waits for the condition, idling the editor meanwhile when the host does.
    template <class F>
    bool until(F condition, int timeoutMs = 10'000)
    {
        return waitFor(
            [&] {
                if (queued())
                    p.dispatch(kEditIdle);
                return condition();
            },
            timeoutMs);
    }
    void pause(int ms)
    {
        until([] { return false; }, ms);
    }
    // Queued, every edit reached the host on its editor thread.
    void expectOnTheEditorThread(const std::vector<HostCall>& edits)
    {
        for (const HostCall& call : edits)
            EXPECT_TRUE(!queued() || call.thread == std::this_thread::get_id())
                << call.opcode << " arrived off the host's editor thread";
    }
};

INSTANTIATE_TEST_SUITE_P(
    HostCalls, Vst2EditorDragBothWays, ::testing::Values(HostCalls::direct, HostCalls::queued), hostCallsName);

// A host that hides its editor window instead of closing the editor, in the middle of a drag:
// the drag ends there, with its edit; shown again, the pointer over the knob moves nothing.
TEST_P(Vst2EditorDragBothWays, HidingTheEditorMidDragEndsTheEdit)
{
    window.pressAndDragMixUp(40);
    const bool dragging = until([&] { return editCalls().size() >= 2; });
    window.hide();
    const bool ended = until([&] {
        const auto edits = editCalls();
        return !edits.empty() && edits.back().opcode == kEndEdit;
    });
    window.releaseButton();
    ASSERT_TRUE(dragging) << "the drag reached no host edit";
    EXPECT_TRUE(ended) << "hiding the editor left the edit open";
    expectOnTheEditorThread(editCalls());

    window.show();
    ASSERT_TRUE(window.waitViewable(window.waitForChild()));
    const size_t sent = editCalls().size();
    const float value = p.getParameter(kMix);
    window.hoverMixUp(40);
    pause(150);
    EXPECT_EQ(editCalls().size(), sent) << "bare motion reached the host";
    EXPECT_EQ(p.getParameter(kMix), value) << "bare motion moved the knob";
}

// A host that answers the end-edit of a closing drag by closing the editor again (it counts the
// editor open until its first close returns): one begin, one end, nothing recurses.
TEST_P(Vst2EditorDragBothWays, ClosedAgainFromInsideTheClosingEndEdit)
{
    int depth = 0;
    host.onCall = [&](void* effect, int32_t opcode) {
        if (opcode == kEndEdit && depth < 8) {
            ++depth;
            auto dispatcher = readAt<DispatcherProc>(effect, rec::dispatcher);
            EXPECT_EQ(dispatcher(effect, 15, 0, 0, nullptr, 0), 1);
        }
    };

    window.pressAndDragMixUp(40);
    const bool dragging = until([&] { return editCalls().size() >= 2; });
    EXPECT_EQ(p.dispatch(15), 1);
    window.releaseButton();
    ASSERT_TRUE(dragging) << "the drag reached no host edit";
    EXPECT_EQ(countCalls(kBeginEdit), 1u);
    EXPECT_EQ(countCalls(kEndEdit), 1u);
    EXPECT_EQ(depth, 1) << "the nested close closed again";
    expectOnTheEditorThread(editCalls());
    host.onCall = nullptr;
}

// A host that opens the editor again from inside the end-edit of a closing drag, the drag's
// edits still waiting for its next idle: the editor it opened is whole, and its next drag
// reaches the host on its editor thread while it idles.
TEST_F(Vst2EditorDrag, OpenedAgainFromInsideTheClosingEndEdit)
{
    p.dispatch(kEditIdle);
    std::atomic<bool> reopened{false};
    const auto parent = reinterpret_cast<void*>(uintptr_t(window.parent()));
    host.onCall = [&](void* effect, int32_t opcode) {
        if (opcode == kEndEdit && !reopened.exchange(true)) {
            auto dispatcher = readAt<DispatcherProc>(effect, rec::dispatcher);
            EXPECT_EQ(dispatcher(effect, 14, 0, 0, parent, 0), 1);
        }
    };
    const float before = p.getParameter(kMix);
    window.pressAndDragMixUp(40);
    const bool dragging = waitFor([&] { return p.getParameter(kMix) != before; });
    EXPECT_EQ(p.dispatch(15), 1);
    window.releaseButton();
    ASSERT_TRUE(dragging) << "the drag did not move the knob";
    ASSERT_TRUE(reopened) << "the close sent no end-edit";
    ASSERT_TRUE(waitFor([&] { return window.children().size() == 1; })) << "not one editor window";
    ASSERT_TRUE(window.waitViewable(window.children().front()));
    const size_t first = editCalls().size();
    ASSERT_TRUE(dragWhileIdling(first)) << "the second drag ended no edit";
    const std::vector<HostCall> edits = editCalls();
    expectGesture({edits.begin() + std::ptrdiff_t(first), edits.end()}, std::this_thread::get_id(), p);
    EXPECT_EQ(p.dispatch(15), 1);
    host.onCall = nullptr;
}

// A host that plays back what it recorded a moment ago sets Mix back to the value it heard two
// steps before, after each step of a drag but the last. The drag still lands where the same
// drag lands without that, and every value it reports is above the one before.
TEST_F(Vst2EditorDrag, ADragLandsWhereAPlainOneLandsWhileTheHostEchoesOldValues)
{
    constexpr int kSteps = 8;
    float landed[2] = {};
    for (bool echo : {false, true}) {
        SCOPED_TRACE(echo ? "echoed" : "plain");
        p.setParameter(kMix, 0.5f);
        {
            std::lock_guard lock(host.mutex);
            host.calls.clear();
        }
        auto heard = [&] {
            std::vector<double> values;
            for (const HostCall& call : editCalls())
                if (call.opcode == kAutomate)
                    values.push_back(call.opt);
            return values;
        };
        ASSERT_TRUE(
            dragMixAgainstAnEcho(window, kSteps, echo, 0.5, heard, [&](double v) { p.setParameter(kMix, float(v)); }));
        ASSERT_TRUE(waitFor([&] {
            const auto edits = editCalls();
            return !edits.empty() && edits.back().opcode == kEndEdit;
        })) << "the drag ended no edit";
        const std::vector<double> values = heard();
        ASSERT_EQ(values.size(), size_t(kSteps));
        for (size_t i = 1; i < values.size(); ++i)
            EXPECT_GT(values[i], values[i - 1]) << "report " << i;
        landed[echo] = p.getParameter(kMix);
        EXPECT_EQ(landed[echo], float(values.back()));
    }
    EXPECT_GT(landed[0], 0.5f);
    EXPECT_EQ(landed[1], landed[0]) << "the echoed drag landed elsewhere";
}

// The host closes the instance with its editor still open: the window goes with it.
TEST_F(Vst2EditorInHost, ClosingTheInstanceWithTheEditorOpen)
{
    HostWindow window;
    if (!window.ok())
        GTEST_SKIP() << HostWindow::skipMessage();
    {
        Plugin p;
        ASSERT_EQ(p.dispatch(14, 0, 0, reinterpret_cast<void*>(uintptr_t(window.parent()))), 1);
        ASSERT_NE(window.waitForChild(), 0u);
        sleepMs(100);
    }
    EXPECT_TRUE(waitFor([&] { return window.children().empty(); })) << "the editor window outlived its instance";
}

} // namespace
