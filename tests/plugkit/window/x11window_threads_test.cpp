// The window's lock discipline under load, also run under TSan: callbacks that hold the editor
// lock never overlap, and drawing or resizing never overlaps the dirty-area computation, while
// the timer ticks, the event thread draws every tick, real input arrives and the window is
// resized.
#include "x11_test_support.h"

#include <X11/extensions/XTest.h>

namespace plugkit::testing {
namespace {

using X11WindowThreads = X11Fixture;

TEST_F(X11WindowThreads, EditorCallbacksNeverOverlapAndDrawingNeverMeetsTheDirtyComputation)
{
    RecordingListener listener;
    listener.keepDirty = true;
    listener.markDirty(Box(0, 0, 64, 64));
    listener.drawHoldUs = 12'000;
    Owned<IWindow> window = open(listener);
    ASSERT_TRUE(window);
    const Window id = Window(window->systemHandle());
    int event = 0, error = 0, major = 0, minor = 0;
    const bool haveXTest = XTestQueryExtension(connection, &event, &error, &major, &minor);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    for (int step = 0; std::chrono::steady_clock::now() < end; ++step) {
        if (haveXTest)
            XTestFakeMotionEvent(connection, -1, 100 + step % 300, 100 + step % 200, CurrentTime);
        if (step % 50 == 0)
            XResizeWindow(connection, id, step % 100 == 0 ? 900u : 1000u, 400u);
        listener.cursor = (step / 20) % 7;
        XFlush(connection);
        sleepMs(2);
    }
    XSync(connection, False);
    sleepMs(200);
    window.reset();
    listener.closed = true;

    EXPECT_FALSE(listener.overlap.load());
    EXPECT_EQ(listener.lateCalls.load(), 0);
    // Enough of each to have met (slow draws and sanitizers make the counts modest).
    EXPECT_GT(listener.draws.load(), 10);
    EXPECT_GT(listener.animations.load(), 10);
    EXPECT_GT(listener.resizeLog().size(), 2u);
    if (haveXTest) {
        EXPECT_GT(listener.inputCount(), 10u);
    }
}

TEST_F(X11WindowThreads, TwoWindowsOpenAndCloseWhileTheOtherRuns)
{
    RecordingListener steadyListener;
    steadyListener.keepDirty = true;
    steadyListener.markDirty(Box(0, 0, 32, 32));
    Owned<IWindow> steady = open(steadyListener);
    ASSERT_TRUE(steady);
    for (int i = 0; i < 10; ++i) {
        RecordingListener listener;
        listener.keepDirty = true;
        listener.markDirty(Box(0, 0, 32, 32));
        Owned<IWindow> window = open(listener, WindowBackend::automatic, 200, 100);
        ASSERT_TRUE(window);
        waitFor([&] { return listener.draws.load() >= 2; }, std::chrono::milliseconds(2000));
        window.reset();
        listener.closed = true;
        EXPECT_FALSE(listener.overlap.load());
    }
    const int draws = steadyListener.draws.load();
    EXPECT_TRUE(waitFor([&] { return steadyListener.draws.load() > draws + 2; }));
    EXPECT_FALSE(steadyListener.overlap.load());
}

} // namespace
} // namespace plugkit::testing
