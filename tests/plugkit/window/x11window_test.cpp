// The X11 window against a real X server: creation, XEmbed, the timer, uploads, real input
// through XTest, resizing, cursors, the shared connection and the faults a host can cause.
// Every test skips when no X server can be reached.
#include "x11_test_support.h"

#include "support/x11_pixels.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <dirent.h>
#include <string>

namespace plugkit::testing {
namespace {

using std::chrono::milliseconds;

Window windowOf(const Owned<IWindow>& window)
{
    return Window(window->systemHandle());
}

size_t countEntries(const char* folder)
{
    size_t n = 0;
    if (DIR* dir = opendir(folder)) {
        while (readdir(dir))
            ++n;
        closedir(dir);
    }
    return n;
}

using X11WindowTest = X11Fixture;

TEST_F(X11WindowTest, CreationReportsSizeOnceOnTheCreatingThreadInsideTheParent)
{
    RecordingListener listener;
    Owned<IWindow> window = open(listener);
    ASSERT_TRUE(window);
    const std::vector<RecordingListener::Resize> resizes = listener.resizeLog();
    ASSERT_EQ(resizes.size(), 1u);
    EXPECT_EQ(resizes[0].width, 1000);
    EXPECT_EQ(resizes[0].height, 400);
    EXPECT_EQ(resizes[0].thread, std::this_thread::get_id());

    Window root = 0, actualParent = 0, *children = nullptr;
    unsigned count = 0;
    ASSERT_TRUE(XQueryTree(connection, windowOf(window), &root, &actualParent, &children, &count));
    if (children)
        XFree(children);
    EXPECT_EQ(actualParent, parent);
    EXPECT_TRUE(waitFor([&] { return viewable(windowOf(window)); }));
    EXPECT_FALSE(window->terminated());
    // Wall-clock milliseconds, truncated to 32 bits.
    const auto wall = std::chrono::duration_cast<milliseconds>(std::chrono::system_clock::now().time_since_epoch());
    EXPECT_NEAR(double(window->getTimeMs()), double(uint32_t(wall.count())), 1000.0);
}

struct Property {
    std::string type; // the type atom's name; empty when the window has no such property
    int format = 0;
    std::vector<long> values; // format-32 items, which Xlib hands over as C longs
};

Property readProperty(Display* connection, Window window, const char* name)
{
    const Atom atom = XInternAtom(connection, name, False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char* data = nullptr;
    Property property;
    if (XGetWindowProperty(connection, window, atom, 0, 16, False, AnyPropertyType, &type, &format, &items, &remaining,
            &data) != Success)
        return property;
    if (type != 0) {
        char* typeName = XGetAtomName(connection, type);
        property.type = typeName ? typeName : "";
        if (typeName)
            XFree(typeName);
    }
    property.format = format;
    if (data && format == 32)
        property.values.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + items);
    if (data)
        XFree(data);
    return property;
}

TEST_F(X11WindowTest, XEmbedInformationOnlyForTheX11Backend)
{
    RecordingListener embedded, plain;
    Owned<IWindow> vst3Style = open(embedded, WindowBackend::x11);
    Owned<IWindow> automatic = open(plain, WindowBackend::automatic);
    ASSERT_TRUE(vst3Style && automatic);
    x11::syncSharedDisplay();
    // Embedders read the property by its own name as type and ignore it under any other.
    const Property info = readProperty(connection, windowOf(vst3Style), "_XEMBED_INFO");
    EXPECT_EQ(info.type, "_XEMBED_INFO");
    EXPECT_EQ(info.format, 32);
    EXPECT_EQ(info.values, (std::vector<long>{0, 1}));
    const Property none = readProperty(connection, windowOf(automatic), "_XEMBED_INFO");
    EXPECT_TRUE(none.type.empty());
    EXPECT_TRUE(none.values.empty());
}

TEST_F(X11WindowTest, OtherPlatformsAndBadSizesGiveNoWindow)
{
    RecordingListener listener;
    for (WindowBackend backend : {WindowBackend::win32, WindowBackend::cocoa, WindowBackend::wayland})
        EXPECT_FALSE(open(listener, backend));
    EXPECT_FALSE(open(listener, WindowBackend::x11, 0, 400));
    EXPECT_FALSE(open(listener, WindowBackend::x11, 1000, -1));
    EXPECT_TRUE(listener.resizeLog().empty());
    EXPECT_EQ(x11::liveWindowCount(), 0);
}

TEST_F(X11WindowTest, AParentThatDoesNotExistGivesNoWindowAndKeepsTheProcess)
{
    const Window gone = makeParent(10, 10);
    XDestroyWindow(connection, gone);
    XSync(connection, False);
    RecordingListener listener;
    Owned<IWindow> window = createWindow(WindowUsage::pluginEditor, reinterpret_cast<void*>(uintptr_t(gone)), nullptr,
        listener, WindowBackend::x11, 100, 100);
    EXPECT_FALSE(window);
    EXPECT_EQ(x11::liveWindowCount(), 0);
    EXPECT_EQ(x11::sharedDisplay(), nullptr);
}

TEST_F(X11WindowTest, TimerTicksAboutSixtyTimesASecondAndDrawsOnlyWhatIsDirty)
{
    RecordingListener listener;
    Owned<IWindow> window = open(listener);
    ASSERT_TRUE(window);
    // Let the exposure of the first mapping be drawn and settle.
    ASSERT_TRUE(waitFor([&] { return listener.draws.load() >= 1; }));
    int settled = listener.draws.load();
    for (;;) {
        sleepMs(400);
        if (listener.draws.load() == settled)
            break;
        settled = listener.draws.load();
    }

    const int ticksBefore = listener.animations.load();
    const auto start = std::chrono::steady_clock::now();
    sleepMs(2000);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double rate = (listener.animations.load() - ticksBefore) / seconds;
    EXPECT_GE(rate, 40.0);
    EXPECT_LE(rate, 62.0);
    EXPECT_FALSE(listener.badTime.load());
    EXPECT_EQ(listener.draws.load(), settled) << "nothing dirty, yet something was drawn";

    listener.markDirty(Box(10, 20, 110, 70));
    ASSERT_TRUE(waitFor([&] { return listener.draws.load() == settled + 1; }));
    sleepMs(300);
    EXPECT_EQ(listener.draws.load(), settled + 1) << "one dirty box, one draw";
    EXPECT_NE(listener.drawThread.load(), std::this_thread::get_id());
    EXPECT_NE(listener.drawThread.load(), listener.timerThread.load());
}

uint32_t pattern(int x, int y, uint32_t seed)
{
    return (uint32_t(x * 7 + y * 13) * 2654435761u ^ seed) & 0xFFFFFFu;
}

TEST_F(X11WindowTest, UploadShowsTheDirtyRectangleOnly)
{
    constexpr int w = 300, h = 200;
    RecordingListener listener;
    Owned<IWindow> window = open(listener, WindowBackend::x11, w, h);
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitFor([&] { return listener.draws.load() >= 1; }));
    // Everything in pattern A, uploaded whole.
    uint32_t* pixels = listener.pixels();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels[y * w + x] = pattern(x, y, 0xA5A5A5) | 0xFF000000u;
    listener.markDirty(Box(0, 0, w, h));
    ASSERT_TRUE(waitFor([&] {
        const std::vector<uint32_t> shown = xpixels::readBack(connection, windowOf(window), 0, 0, w, h);
        return !shown.empty() && shown[size_t(h - 1) * w + (w - 1)] == pattern(w - 1, h - 1, 0xA5A5A5) &&
            shown[0] == pattern(0, 0, 0xA5A5A5);
    }));
    const int drawsBefore = listener.draws.load();

    // Pattern B everywhere in the buffer, but only one rectangle dirty.
    const Box dirty(37, 41, 211, 150);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels[y * w + x] = pattern(x, y, 0x5A3C1E) | 0xFF000000u;
    listener.markDirty(dirty);
    ASSERT_TRUE(waitFor([&] { return listener.draws.load() > drawsBefore; }));
    std::vector<uint32_t> shown;
    ASSERT_TRUE(waitFor([&] {
        shown = xpixels::readBack(connection, windowOf(window), 0, 0, w, h);
        return !shown.empty() && shown[size_t(dirty.min.y) * w + size_t(dirty.min.x)] == pattern(37, 41, 0x5A3C1E);
    }));
    int wrongInside = 0, wrongOutside = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool inside = x >= dirty.min.x && x < dirty.max.x && y >= dirty.min.y && y < dirty.max.y;
            const uint32_t expected = pattern(x, y, inside ? 0x5A3C1E : 0xA5A5A5);
            (inside ? wrongInside : wrongOutside) += shown[size_t(y) * w + size_t(x)] != expected;
        }
    EXPECT_EQ(wrongInside, 0);
    EXPECT_EQ(wrongOutside, 0);
}

TEST_F(X11WindowTest, ResizeReachesTheListenerAndAMoveAloneDoesNot)
{
    RecordingListener listener;
    Owned<IWindow> window = open(listener);
    ASSERT_TRUE(window);
    XResizeWindow(connection, windowOf(window), 800, 300);
    XFlush(connection);
    ASSERT_TRUE(waitFor([&] { return listener.resizeLog().size() == 2; }));
    const RecordingListener::Resize resize = listener.resizeLog()[1];
    EXPECT_EQ(resize.width, 800);
    EXPECT_EQ(resize.height, 300);
    EXPECT_NE(resize.thread, std::this_thread::get_id());

    XMoveWindow(connection, windowOf(window), 20, 10);
    XSync(connection, False);
    // The move's ConfigureNotify has been handled once something dirty after it is drawn.
    const int draws = listener.draws.load();
    listener.markDirty(Box(0, 0, 10, 10));
    ASSERT_TRUE(waitFor([&] { return listener.draws.load() > draws; }));
    sleepMs(200);
    EXPECT_EQ(listener.resizeLog().size(), 2u);
}

TEST_F(X11WindowTest, CursorIsDefinedOnlyWhenItChanges)
{
    RecordingListener listener;
    Owned<IWindow> window = open(listener);
    ASSERT_TRUE(window);
    auto* native = dynamic_cast<X11Window*>(window.get());
    ASSERT_NE(native, nullptr);
    sleepMs(100);
    EXPECT_EQ(native->cursorDefinitionCount(), 0) << "the arrow is what the window starts with";

    struct Step {
        int cursor;
        int definitions;
    };
    // 7 is shown as the arrow; asking for the arrow after it changes nothing.
    const Step steps[] = {{2, 1}, {2, 1}, {6, 2}, {1, 3}, {7, 4}, {0, 4}, {5, 5}};
    for (const Step& step : steps) {
        listener.cursor = step.cursor;
        const int ticks = listener.animations.load();
        // Applied within a tick: wait for two more ticks, then the count must be final.
        ASSERT_TRUE(waitFor([&] { return listener.animations.load() >= ticks + 3; }));
        EXPECT_EQ(native->cursorDefinitionCount(), step.definitions) << "cursor " << step.cursor;
    }
}

TEST_F(X11WindowTest, WindowsShareOneConnectionThatTheLastOneCloses)
{
    RecordingListener a, b, c;
    Owned<IWindow> first = open(a);
    Owned<IWindow> second = open(b);
    ASSERT_TRUE(first && second);
    Display* shared = x11::sharedDisplay();
    EXPECT_NE(shared, nullptr);
    EXPECT_EQ(x11::liveWindowCount(), 2);
    first.reset();
    EXPECT_EQ(x11::sharedDisplay(), shared);
    EXPECT_EQ(x11::liveWindowCount(), 1);
    second.reset();
    EXPECT_EQ(x11::sharedDisplay(), nullptr);
    EXPECT_EQ(x11::liveWindowCount(), 0);
    Owned<IWindow> third = open(c);
    ASSERT_TRUE(third);
    EXPECT_NE(x11::sharedDisplay(), nullptr);
}

TEST_F(X11WindowTest, NoCallbackAfterDestroyAndNoGrowthOverManyCycles)
{
    const size_t fdsBefore = countEntries("/proc/self/fd");
    const size_t threadsBefore = countEntries("/proc/self/task");
    for (int cycle = 0; cycle < 50; ++cycle) {
        RecordingListener listener;
        listener.keepDirty = true;
        listener.markDirty(Box(0, 0, 50, 50));
        listener.cursor = cycle % 7;
        Owned<IWindow> window = open(listener);
        ASSERT_TRUE(window);
        waitFor([&] { return listener.draws.load() >= 1; }, milliseconds(2000));
        window.reset();
        listener.closed = true;
        sleepMs(cycle % 10 == 0 ? 50 : 0);
        EXPECT_EQ(listener.lateCalls.load(), 0) << "cycle " << cycle;
    }
    EXPECT_EQ(countEntries("/proc/self/fd"), fdsBefore);
    EXPECT_EQ(countEntries("/proc/self/task"), threadsBefore);
    EXPECT_EQ(x11::sharedDisplay(), nullptr);
}

TEST_F(X11WindowTest, ParentDestroyedFirst)
{
    // A second window keeps the shared connection open, so its queue can be inspected.
    RecordingListener keeperListener, listener;
    const Window keeperParent = makeParent(50, 50);
    Owned<IWindow> keeper = createWindow(WindowUsage::pluginEditor, reinterpret_cast<void*>(uintptr_t(keeperParent)),
        nullptr, keeperListener, WindowBackend::x11, 50, 50);
    Owned<IWindow> window = open(listener);
    ASSERT_TRUE(keeper && window);
    listener.keepDirty = true;
    listener.markDirty(Box(0, 0, 100, 100));
    listener.cursor = 2;
    const Window id = windowOf(window);
    XDestroyWindow(connection, parent);
    parent = 0;
    XSync(connection, False);
    ASSERT_TRUE(waitFor([&] { return window->terminated(); }));
    sleepMs(100); // the timer keeps ticking on a destroyed window without touching the server
    window.reset();
    listener.closed = true;
    EXPECT_EQ(x11::queuedEventCount(id), 0u);
    EXPECT_FALSE(keeper->terminated());

    // Destroyed under us before the window has even seen the news: its own destroy request
    // fails on the server, and that error must not end the process.
    RecordingListener quickListener;
    parent = makeParent(100, 100);
    Owned<IWindow> quick = open(quickListener, WindowBackend::automatic, 100, 100);
    ASSERT_TRUE(quick);
    const Window quickId = windowOf(quick);
    XDestroyWindow(connection, parent);
    parent = 0;
    XSync(connection, False);
    quick.reset();
    x11::syncSharedDisplay();
    EXPECT_EQ(x11::queuedEventCount(quickId), 0u);
    keeper.reset();
    XDestroyWindow(connection, keeperParent);
}

std::atomic<int> hostErrors{0};
extern "C" int countHostError(Display*, XErrorEvent*)
{
    ++hostErrors;
    return 0;
}

TEST_F(X11WindowTest, ErrorsOfOtherConnectionsStillReachTheHostsHandler)
{
    const XErrorHandler before = XSetErrorHandler(countHostError);
    hostErrors = 0;
    {
        RecordingListener listener;
        Owned<IWindow> window = open(listener);
        ASSERT_TRUE(window);
        // A request of the host's own connection that fails.
        const Window gone = makeParent(10, 10);
        XDestroyWindow(connection, gone);
        XMapWindow(connection, gone);
        XSync(connection, False);
        EXPECT_EQ(hostErrors.load(), 1);
    }
    // The last window gave the host its handler back.
    EXPECT_EQ(XSetErrorHandler(before), countHostError);
}

TEST_F(X11WindowTest, AFloodOfClientMessagesIsDrainedAndNothingStaysAfterDestroy)
{
    RecordingListener keeperListener, listener;
    Owned<IWindow> keeper = open(keeperListener, WindowBackend::automatic, 50, 50);
    Owned<IWindow> window = open(listener);
    ASSERT_TRUE(keeper && window);
    const Window id = windowOf(window);
    const Atom type = XInternAtom(connection, "QUENLITH_TEST_MESSAGE", False);
    auto flood = [&] {
        for (int i = 0; i < 1000; ++i) {
            XEvent message{};
            message.xclient.type = ClientMessage;
            message.xclient.window = id;
            message.xclient.message_type = type;
            message.xclient.format = 32;
            message.xclient.data.l[0] = i;
            XSendEvent(connection, id, False, NoEventMask, &message);
        }
        XSync(connection, False);
    };
    flood();
    EXPECT_TRUE(waitFor([&] { return x11::queuedEventCount(id) == 0; }));
    // Still responsive afterwards.
    const int draws = listener.draws.load();
    listener.markDirty(Box(0, 0, 10, 10));
    EXPECT_TRUE(waitFor([&] { return listener.draws.load() > draws; }));

    flood();
    window.reset();
    x11::syncSharedDisplay();
    EXPECT_EQ(x11::queuedEventCount(id), 0u);
}

TEST_F(X11WindowTest, NoDisplayGivesNoWindowAndTheProcessLives)
{
    ScopedEnvironment noDisplay("DISPLAY", nullptr);
    RecordingListener listener;
    Owned<IWindow> window =
        createWindow(WindowUsage::pluginEditor, nullptr, nullptr, listener, WindowBackend::automatic, 100, 100);
    EXPECT_FALSE(window);
    EXPECT_EQ(x11::liveWindowCount(), 0);
    EXPECT_EQ(x11::sharedDisplay(), nullptr);
    EXPECT_TRUE(listener.resizeLog().empty());
}

TEST_F(X11WindowTest, SixteenBitScreenGivesAWindowOrACleanFailure)
{
    PrivateXServer server("1024x768x16");
    if (!server.running())
        GTEST_SKIP() << "could not start a second Xvfb with a 16-bit screen";
    ScopedEnvironment display("DISPLAY", server.name().c_str());
    RecordingListener listener;
    Owned<IWindow> window =
        createWindow(WindowUsage::pluginEditor, nullptr, nullptr, listener, WindowBackend::automatic, 200, 100);
    if (window) {
        EXPECT_EQ(listener.resizeLog().size(), 1u);
        listener.markDirty(Box(0, 0, 200, 100));
        EXPECT_TRUE(waitFor([&] { return listener.draws.load() >= 1; }));
        window.reset();
    } else {
        EXPECT_TRUE(listener.resizeLog().empty());
    }
    EXPECT_EQ(x11::liveWindowCount(), 0);
    EXPECT_EQ(x11::sharedDisplay(), nullptr);
}

TEST_F(X11WindowTest, TheServerGoingAwayEndsNothing)
{
    PrivateXServer server("640x480x24");
    if (!server.running())
        GTEST_SKIP() << "could not start a second Xvfb";
    ScopedEnvironment display("DISPLAY", server.name().c_str());
    RecordingListener listener;
    listener.keepDirty = true;
    listener.markDirty(Box(0, 0, 20, 20));
    listener.cursor = 1;
    Owned<IWindow> window =
        createWindow(WindowUsage::pluginEditor, nullptr, nullptr, listener, WindowBackend::automatic, 100, 100);
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitFor([&] { return listener.draws.load() >= 2; }));
    server.stop();
    EXPECT_TRUE(waitFor([&] { return window->terminated(); }));
    window.reset();
    EXPECT_EQ(x11::liveWindowCount(), 0);
    EXPECT_EQ(x11::sharedDisplay(), nullptr);
}

// Real input through the XTest extension: the server produces the events as from a device.
class X11Input : public X11Fixture {
protected:
    void SetUp() override
    {
        X11Fixture::SetUp();
        if (IsSkipped())
            return;
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(connection, &event, &error, &major, &minor))
            GTEST_SKIP() << "the X server has no XTest extension";
        window = open(listener);
        ASSERT_TRUE(window);
        ASSERT_TRUE(waitFor([&] { return viewable(windowOf(window)); }));
        moveTo(1100, 600); // outside
        moveTo(200, 150);
        ASSERT_TRUE(waitFor([&] { return hasInput(InputCall::move); }));
        listener.clearInputs();
    }
    void TearDown() override
    {
        // A test that failed with a button held must not leave it held for the next.
        if (connection) {
            for (unsigned b = 1; b <= 3; ++b)
                XTestFakeButtonEvent(connection, b, False, CurrentTime);
            XSync(connection, False);
        }
        window.reset();
        X11Fixture::TearDown();
    }

    void moveTo(int x, int y)
    {
        XTestFakeMotionEvent(connection, -1, x, y, CurrentTime);
        XSync(connection, False);
    }
    void button(unsigned b, bool press)
    {
        XTestFakeButtonEvent(connection, b, press, CurrentTime);
        XSync(connection, False);
    }
    void key(KeySym keysym, bool press)
    {
        XTestFakeKeyEvent(connection, XKeysymToKeycode(connection, keysym), press, CurrentTime);
        XSync(connection, False);
    }
    bool hasInput(InputCall::Kind kind)
    {
        for (const InputCall& call : listener.inputs())
            if (call.kind == kind)
                return true;
        return false;
    }
    std::vector<InputCall> waitInputs(size_t count)
    {
        EXPECT_TRUE(waitFor([&] { return listener.inputCount() >= count; })) << "waiting for " << count;
        sleepMs(150); // nothing further may arrive
        return listener.inputs();
    }

    RecordingListener listener;
    Owned<IWindow> window;
};

// Entering says where the pointer is: the first motion after it moves by its distance from the
// point of entry, never by a jump from where the pointer was last seen before it left.
TEST_F(X11Input, FirstMotionAfterEnteringMovesFromThePointOfEntry)
{
    // Entered at (300, 200) with a motion there; the pointer was last seen at (200, 150).
    moveTo(1100, 600);
    moveTo(300, 200);
    moveTo(310, 195);
    std::vector<InputCall> calls = waitInputs(2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, InputCall::move);
    EXPECT_EQ(calls[0].x, 300);
    EXPECT_EQ(calls[0].y, 200);
    EXPECT_EQ(calls[0].dx, 0);
    EXPECT_EQ(calls[0].dy, 0);
    EXPECT_EQ(calls[1].dx, 10);
    EXPECT_EQ(calls[1].dy, -5);

    // Entered with no motion: the window is shown again under a pointer that stood still at
    // (320, 190). The first motion then moves from there.
    XUnmapWindow(connection, parent);
    XSync(connection, False);
    moveTo(320, 190);
    XMapRaised(connection, parent);
    XSync(connection, False);
    ASSERT_TRUE(waitFor([&] { return viewable(windowOf(window)); }));
    listener.clearInputs();
    moveTo(325, 180);
    calls = waitInputs(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, InputCall::move);
    EXPECT_EQ(calls[0].dx, 5);
    EXPECT_EQ(calls[0].dy, -10);
}

TEST_F(X11Input, ButtonsCarryTheStateBeforeTheEventAndWheelNotchesHaveNoRelease)
{
    const struct {
        unsigned x;
        MouseButton button;
    } buttons[] = {{1, MouseButton::left}, {2, MouseButton::middle}, {3, MouseButton::right}};
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.x);
        listener.clearInputs();
        button(b.x, true);
        button(b.x, false);
        const std::vector<InputCall> calls = waitInputs(2);
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].kind, InputCall::click);
        EXPECT_EQ(calls[0].button, b.button);
        EXPECT_EQ(calls[0].x, 200);
        EXPECT_EQ(calls[0].y, 150);
        EXPECT_FALSE(
            calls[0].state.leftButtonDown || calls[0].state.middleButtonDown || calls[0].state.rightButtonDown);
        EXPECT_EQ(calls[1].kind, InputCall::release);
        EXPECT_EQ(calls[1].button, b.button);
        EXPECT_EQ(calls[1].state.leftButtonDown, b.button == MouseButton::left);
        EXPECT_EQ(calls[1].state.middleButtonDown, b.button == MouseButton::middle);
        EXPECT_EQ(calls[1].state.rightButtonDown, b.button == MouseButton::right);
    }
    listener.clearInputs();
    // Up, down, and the sideways wheel a touchpad sends, left and right: notches only, never a
    // click (which would start a drag and its host edit), nothing on release.
    for (unsigned b : {4u, 5u, 6u, 7u, 6u, 7u}) {
        button(b, true);
        button(b, false);
    }
    const std::vector<InputCall> calls = waitInputs(6);
    ASSERT_EQ(calls.size(), 6u);
    const int expected[6][2] = {{0, 1}, {0, -1}, {-1, 0}, {1, 0}, {-1, 0}, {1, 0}};
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].kind, InputCall::wheel) << i;
        EXPECT_EQ(calls[i].dx, expected[i][0]) << i;
        EXPECT_EQ(calls[i].dy, expected[i][1]) << i;
    }
}

// A host that hides the editor in the middle of a drag (Ardour's close button only hides its
// window) takes the pointer grab away; the release then goes elsewhere. The drag is cancelled
// once, and the pointer over the window again is bare motion.
TEST_F(X11Input, HidingTheParentMidDragCancelsTheDrag)
{
    button(1, true);
    moveTo(205, 140);
    // Dragged out of the shown window and back: the drag goes on.
    moveTo(1100, 600);
    moveTo(210, 140);
    ASSERT_TRUE(waitFor([&] {
        const std::vector<InputCall> calls = listener.inputs();
        return !calls.empty() && calls.back().kind == InputCall::move && calls.back().x == 210;
    }));
    EXPECT_FALSE(hasInput(InputCall::cancel));
    XUnmapWindow(connection, parent);
    XSync(connection, False);
    ASSERT_TRUE(waitFor([&] { return hasInput(InputCall::cancel); })) << "the hidden window kept its drag";
    moveTo(1100, 600);
    button(1, false);
    sleepMs(100);
    XMapRaised(connection, parent);
    XSync(connection, False);
    ASSERT_TRUE(waitFor([&] { return viewable(windowOf(window)); }));
    listener.clearInputs();
    moveTo(300, 200);
    moveTo(310, 190);
    const std::vector<InputCall> calls = waitInputs(2);
    for (const InputCall& call : calls) {
        EXPECT_EQ(call.kind, InputCall::move);
        EXPECT_FALSE(call.state.leftButtonDown);
    }
}

// A motion whose state shows the dragging button up means its release went elsewhere: the drag
// is cancelled before that motion arrives, and the real release later changes nothing.
TEST_F(X11Input, MotionShowingTheDraggingButtonUpCancelsTheDrag)
{
    button(1, true);
    moveTo(205, 140);
    ASSERT_TRUE(waitFor([&] { return hasInput(InputCall::move); }));
    listener.clearInputs();
    XEvent motion{};
    motion.xmotion.type = MotionNotify;
    motion.xmotion.window = windowOf(window);
    motion.xmotion.x = 210;
    motion.xmotion.y = 130;
    motion.xmotion.state = 0;
    XSendEvent(connection, windowOf(window), False, PointerMotionMask, &motion);
    XSync(connection, False);
    std::vector<InputCall> calls = waitInputs(2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, InputCall::cancel);
    EXPECT_EQ(calls[1].kind, InputCall::move);
    listener.clearInputs();
    // The real release and motion after it cancel nothing more.
    button(1, false);
    moveTo(220, 120);
    calls = waitInputs(2);
    for (const InputCall& call : calls)
        EXPECT_NE(call.kind, InputCall::cancel);
}

// The calls' kinds, named and in order: "cancel, move".
std::string kindNames(const std::vector<InputCall>& calls)
{
    static const char* const names[] = {"click", "release", "wheel", "move", "keyDown", "keyUp", "cancel"};
    std::string out;
    for (const InputCall& call : calls)
        out += std::string(out.empty() ? "" : ", ") + names[call.kind];
    return out;
}

// Each event that ends a drag on its own, sent to the window in the middle of a real drag while
// the window stays shown, so no other rule (the leave that finds the window hidden, a motion
// without the button) can stand in for it. A real motion after it marks where its calls end.
TEST_F(X11Input, EachEventThatEndsADragDoesSoAloneAndTheirNeighboursDoNot)
{
    const Window id = windowOf(window);
    auto crossing = [&](int mode) {
        XEvent event{};
        event.xcrossing.type = LeaveNotify;
        event.xcrossing.window = id;
        event.xcrossing.root = DefaultRootWindow(connection);
        event.xcrossing.x = event.xcrossing.x_root = 200;
        event.xcrossing.y = event.xcrossing.y_root = 150;
        event.xcrossing.mode = mode;
        event.xcrossing.detail = NotifyAncestor;
        event.xcrossing.same_screen = True;
        event.xcrossing.state = Button1Mask;
        return event;
    };
    auto unmapOf = [&](Window unmapped) {
        XEvent event{};
        event.xunmap.type = UnmapNotify;
        event.xunmap.event = id;
        event.xunmap.window = unmapped;
        return event;
    };
    // The dragging button pressed again, its state showing it up: its release went elsewhere.
    XEvent pressAfterLostRelease{};
    pressAfterLostRelease.xbutton.type = ButtonPress;
    pressAfterLostRelease.xbutton.window = id;
    pressAfterLostRelease.xbutton.root = DefaultRootWindow(connection);
    pressAfterLostRelease.xbutton.x = pressAfterLostRelease.xbutton.x_root = 200;
    pressAfterLostRelease.xbutton.y = pressAfterLostRelease.xbutton.y_root = 150;
    pressAfterLostRelease.xbutton.button = Button1;
    pressAfterLostRelease.xbutton.state = 0;
    pressAfterLostRelease.xbutton.same_screen = True;

    struct Case {
        const char* what;
        XEvent event;
        long mask;
        const char* expected; // the calls, up to and including the marking motion
    };
    const Case cases[] = {
        {"the grab ends (leave, mode Ungrab)", crossing(NotifyUngrab), LeaveWindowMask, "cancel, move"},
        {"the editor's window is unmapped", unmapOf(id), StructureNotifyMask, "cancel, move"},
        {"a press shows the dragging button up", pressAfterLostRelease, ButtonPressMask, "cancel, click, move"},
        {"another window is unmapped", unmapOf(parent), StructureNotifyMask, "move"},
        {"the pointer leaves the shown window (mode Normal)", crossing(NotifyNormal), LeaveWindowMask, "move"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        moveTo(200, 150);
        button(1, true);
        ASSERT_TRUE(waitFor([&] { return hasInput(InputCall::click); }));
        listener.clearInputs();
        XEvent event = c.event;
        XSendEvent(connection, id, False, c.mask, &event);
        XSync(connection, False);
        moveTo(205, 150);
        ASSERT_TRUE(waitFor([&] { return hasInput(InputCall::move); }));
        EXPECT_EQ(kindNames(listener.inputs()), c.expected);
        button(1, false);
        ASSERT_TRUE(waitFor([&] { return hasInput(InputCall::release); }));
        listener.clearInputs();
    }
}

// A click-to-focus window manager holds a passive grab of the first button on the host's window:
// the press goes to it first, and it replays the press (ReplayPointer) to the editor. The pointer
// seems to leave the editor's window and enter it again around the press; the drag that follows
// must move exactly as it does without the grab, its first step included.
TEST_F(X11Input, ADragAfterAWindowManagersReplayedPressMovesAsWithoutIt)
{
    struct Case {
        const char* what;
        bool grabbedByWindowManager;
    };
    const Case cases[] = {{"plain drag", false}, {"press replayed by a focus grab", true}};
    using Steps = std::vector<std::pair<int, int>>;
    std::vector<Steps> moved;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.grabbedByWindowManager) {
            XGrabButton(
                connection, Button1, AnyModifier, parent, False, ButtonPressMask, GrabModeSync, GrabModeAsync, 0, 0);
            XSync(connection, False);
        }
        button(1, true);
        if (c.grabbedByWindowManager) {
            XEvent press{};
            ASSERT_TRUE(waitFor([&] {
                XSync(connection, False);
                return XCheckTypedWindowEvent(connection, parent, ButtonPress, &press) == True;
            })) << "the grab never took the press";
            XAllowEvents(connection, ReplayPointer, CurrentTime);
            XUngrabButton(connection, Button1, AnyModifier, parent);
            XSync(connection, False);
        }
        moveTo(205, 150);
        moveTo(210, 150);
        button(1, false);
        const std::vector<InputCall> calls = waitInputs(4);
        EXPECT_EQ(kindNames(calls), "click, move, move, release");
        Steps steps;
        int sumDx = 0, sumDy = 0;
        for (const InputCall& call : calls) {
            if (call.kind != InputCall::move)
                continue;
            steps.emplace_back(call.dx, call.dy);
            sumDx += call.dx;
            sumDy += call.dy;
        }
        EXPECT_EQ(steps, (Steps{{5, 0}, {5, 0}}));
        EXPECT_EQ(sumDx, 10);
        EXPECT_EQ(sumDy, 0);
        moved.push_back(steps);

        // Back to the start for the next row.
        moveTo(200, 150);
        ASSERT_TRUE(waitFor([&] {
            const std::vector<InputCall> now = listener.inputs();
            return !now.empty() && now.back().kind == InputCall::move && now.back().x == 200;
        }));
        listener.clearInputs();
    }
    EXPECT_EQ(moved[1], moved[0]) << "the replayed press changed the drag";
}

// While a button is held the window holds the pointer and keeps getting its motion outside. A
// drag that strays out of the editor and comes back moves exactly as far as one that never
// left: the motion that crosses back in (the server reports the crossing at its end point) keeps
// its whole movement, vertical part included.
TEST_F(X11Input, ADragThatLeavesTheWindowAndComesBackMovesAsOneThatStayed)
{
    using Point = std::pair<int, int>;
    struct Case {
        const char* what;
        Point press;
        std::vector<Point> path;
    };
    // The window covers (0, 0) to (999, 399) of the screen.
    const Case cases[] = {
        {"stays inside", {990, 150}, {{985, 150}, {995, 145}, {995, 140}}},
        {"out sideways, back in with a vertical part", {990, 150}, {{1010, 150}, {995, 145}, {995, 140}}},
        {"out at the bottom, back in", {500, 390}, {{500, 420}, {505, 395}, {505, 390}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        moveTo(c.press.first, c.press.second);
        ASSERT_TRUE(waitFor([&] {
            const std::vector<InputCall> now = listener.inputs();
            return !now.empty() && now.back().x == c.press.first && now.back().y == c.press.second;
        }));
        listener.clearInputs();
        button(1, true);
        for (const Point& p : c.path)
            moveTo(p.first, p.second);
        button(1, false);
        const std::vector<InputCall> calls = waitInputs(c.path.size() + 2);
        std::vector<Point> moved, expected;
        Point from = c.press;
        for (const Point& p : c.path) {
            expected.emplace_back(p.first - from.first, p.second - from.second);
            from = p;
        }
        for (const InputCall& call : calls)
            if (call.kind == InputCall::move)
                moved.emplace_back(call.dx, call.dy);
        EXPECT_EQ(kindNames(calls), "click, move, move, move, release");
        EXPECT_EQ(moved, expected);
        listener.clearInputs();
    }
}

TEST_F(X11Input, DoubleClickAtOneHundredMillisecondsAndNotAtSixHundred)
{
    sleepMs(700);
    auto click = [&] {
        button(1, true);
        button(1, false);
    };
    click();
    sleepMs(100);
    click();
    sleepMs(600);
    click();
    const std::vector<InputCall> calls = waitInputs(6);
    std::vector<bool> doubles;
    for (const InputCall& call : calls)
        if (call.kind == InputCall::click)
            doubles.push_back(call.isDoubleClick);
    EXPECT_EQ(doubles, (std::vector<bool>{false, true, false}));
}

TEST_F(X11Input, DoubleClickOnlyForTheSameButtonNearTheSamePlace)
{
    // Presses in quick succession, each well within half a second of the one before.
    struct Step {
        const char* what;
        int x, y;
        unsigned button;
        bool isDoubleClick; // for presses that are clicks
    };
    const Step steps[] = {
        {"first click", 200, 150, 1, false},
        {"another control at once", 420, 150, 1, false},
        {"4 px from the last press", 424, 146, 1, true},
        {"the right button there", 424, 146, 3, false},
        {"the left button after the right", 424, 146, 1, false},
        {"a wheel notch", 424, 146, 4, false},
        {"a click after the notch", 424, 146, 1, false},
        {"a click after that one", 424, 146, 1, true},
    };
    std::vector<const char*> expectedWhat, gotWhat;
    std::vector<bool> expectedDoubles;
    size_t wheels = 0;
    for (const Step& step : steps) {
        moveTo(step.x, step.y);
        button(step.button, true);
        button(step.button, false);
        if (step.button == 4 || step.button == 5) {
            ++wheels;
        } else {
            expectedWhat.push_back(step.what);
            expectedDoubles.push_back(step.isDoubleClick);
        }
    }
    auto clicks = [&] {
        std::vector<InputCall> found;
        for (const InputCall& call : listener.inputs())
            if (call.kind == InputCall::click)
                found.push_back(call);
        return found;
    };
    ASSERT_TRUE(waitFor([&] { return clicks().size() >= expectedDoubles.size(); }));
    sleepMs(150); // nothing further may arrive
    const std::vector<InputCall> got = clicks();
    ASSERT_EQ(got.size(), expectedDoubles.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i].isDoubleClick, bool(expectedDoubles[i]))
            << expectedWhat[i] << " at " << got[i].x << ", " << got[i].y;
    size_t wheelCalls = 0;
    for (const InputCall& call : listener.inputs())
        wheelCalls += call.kind == InputCall::wheel;
    EXPECT_EQ(wheelCalls, wheels);
}

// What an embedder sends once it has taken the window in ("_XEMBED" client messages) is taken
// off the queue and changes nothing: no input reaches the editor, and the window goes on taking
// clicks and drawing.
TEST_F(X11Input, XEmbedMessagesAreTakenAndTheWindowGoesOn)
{
    enum : long {
        embeddedNotify = 0,
        windowActivate = 1,
        windowDeactivate = 2,
        focusIn = 4,
        focusOut = 5,
        modalityOn = 10,
        modalityOff = 11,
    };
    constexpr long kFocusCurrent = 0, kProtocolVersion = 0;
    const Window id = windowOf(window);
    const Atom xembed = XInternAtom(connection, "_XEMBED", False);
    auto send = [&](long message, long detail, long data1, long data2) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = id;
        event.xclient.message_type = xembed;
        event.xclient.format = 32;
        event.xclient.data.l[0] = CurrentTime;
        event.xclient.data.l[1] = message;
        event.xclient.data.l[2] = detail;
        event.xclient.data.l[3] = data1;
        event.xclient.data.l[4] = data2;
        XSendEvent(connection, id, False, NoEventMask, &event);
    };
    send(embeddedNotify, 0, long(parent), kProtocolVersion);
    send(windowActivate, 0, 0, 0);
    send(focusIn, kFocusCurrent, 0, 0);
    send(modalityOn, 0, 0, 0);
    send(modalityOff, 0, 0, 0);
    send(focusOut, 0, 0, 0);
    send(windowDeactivate, 0, 0, 0);
    send(windowActivate, 0, 0, 0);
    send(focusIn, kFocusCurrent, 0, 0);
    XSync(connection, False);
    x11::syncSharedDisplay();
    ASSERT_TRUE(waitFor([&] { return x11::queuedEventCount(id) == 0; }));
    sleepMs(150);
    EXPECT_EQ(listener.inputCount(), 0u);
    EXPECT_FALSE(window->terminated());

    button(1, true);
    button(1, false);
    const std::vector<InputCall> calls = waitInputs(2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, InputCall::click);
    EXPECT_EQ(calls[0].x, 200);
    EXPECT_EQ(calls[0].y, 150);
    EXPECT_EQ(calls[1].kind, InputCall::release);
    const int draws = listener.draws.load();
    listener.markDirty(Box(0, 0, 10, 10));
    EXPECT_TRUE(waitFor([&] { return listener.draws.load() > draws; }));
}

TEST_F(X11Input, KeysGiveTheCharacterTyped)
{
    XSetInputFocus(connection, windowOf(window), RevertToParent, CurrentTime);
    XSync(connection, False);
    auto downs = [&] {
        std::vector<Key> keys;
        for (const InputCall& call : listener.inputs())
            if (call.kind == InputCall::keyDown)
                keys.push_back(call.key);
        return keys;
    };
    auto tap = [&](KeySym keysym) {
        key(keysym, true);
        key(keysym, false);
    };

    tap(XK_a);
    waitInputs(2);
    EXPECT_EQ(downs(), std::vector<Key>{Key::a});

    listener.clearInputs();
    key(XK_Shift_L, true);
    tap(XK_a);
    key(XK_Shift_L, false);
    waitInputs(4);
    EXPECT_EQ(downs(), (std::vector<Key>{Key::unsupported, Key::A}));

    listener.clearInputs();
    tap(XK_Num_Lock);
    tap(XK_KP_5);
    tap(XK_Num_Lock);
    waitInputs(6);
    EXPECT_EQ(downs(), (std::vector<Key>{Key::unsupported, Key(int(Key::digit0) + 5), Key::unsupported}));

    listener.clearInputs();
    tap(XK_F1);
    waitInputs(2);
    EXPECT_EQ(downs(), std::vector<Key>{Key::unsupported});
}

} // namespace
} // namespace plugkit::testing
