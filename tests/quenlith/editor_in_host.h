#pragma once
// What the editor-in-a-host tests share: a parent window made by the test on the X server at
// DISPLAY, the plug-in's window found inside it and read back, the frame the editor code
// renders headless for comparison, and a real mouse drag through XTest.
//
// GoogleTest comes before Xlib: Xlib defines macros (None, Bool) that clash with its names.
#include <gtest/gtest.h>

#include "quenlith/editor_fixture.h"
#include "support/x11_pixels.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quenlith::test {

// How a host takes the editor's edits: as the editor makes them, or on its own thread, sent from
// there when it turns its loop (VST3: a frame with a run loop; VST2: editor idles).
enum class HostCalls { direct, queued };

inline std::string hostCallsName(const ::testing::TestParamInfo<HostCalls>& info)
{
    return info.param == HostCalls::queued ? "Queued" : "Direct";
}

// The Mix knob, in window coordinates (max exclusive).
constexpr int kMixLeft = 757, kMixTop = 135, kMixRight = 821, kMixBottom = 199;

inline void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

template <class F>
bool waitFor(F condition, int timeoutMs = 10'000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return condition();
        sleepMs(5);
    }
    return true;
}

// The editor's first frame, as the editor code draws it without a window: 0xRRGGBB per pixel.
inline std::vector<uint32_t> headlessFrame()
{
    plugkit::Owned<plugkit::Client> client = createQuenlithClient();
    int w = 0, h = 0;
    EXPECT_TRUE(client->getGUISize(&w, &h));
    QuenlithGUI& editor = *editorOf(*client);
    const plugkit::ImageRef<plugkit::RGBA> shown = openHeadless(editor);
    drawFrame(editor);
    std::vector<uint32_t> frame;
    frame.reserve(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const plugkit::RGBA p = shown.scanlinePtr(y)[x];
            frame.push_back(uint32_t(p.r) << 16 | uint32_t(p.g) << 8 | p.b);
        }
    return frame;
}

inline int ignoreXErrors(Display*, XErrorEvent*)
{
    return 0;
}

// The host's side of the X server: its own connection and a 1000 x 400 parent window mapped
// at (kX, kY) on the screen, raised, with nothing over it.
class HostWindow {
public:
    static constexpr int kX = 40, kY = 60;

    HostWindow() : display_(XOpenDisplay(nullptr))
    {
        if (!display_)
            return;
        XSetErrorHandler(ignoreXErrors); // a window read while it is being mapped may fail; we poll
        int event = 0, error = 0, major = 0, minor = 0;
        hasXTest_ = XTestQueryExtension(display_, &event, &error, &major, &minor);
        parent_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), kX, kY, 1000, 400, 0, 0, 0x000000);
        XMapRaised(display_, parent_);
        XSync(display_, False);
    }
    ~HostWindow()
    {
        if (!display_)
            return;
        XDestroyWindow(display_, parent_);
        XCloseDisplay(display_);
    }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    bool ok() const { return display_ != nullptr; }
    Display* display() const { return display_; }
    bool hasXTest() const { return hasXTest_; }
    Window parent() const { return parent_; }
    static std::string skipMessage()
    {
        const char* d = std::getenv("DISPLAY");
        return "no X server reachable (DISPLAY is \"" + std::string(d ? d : "") + "\"); the test command starts one";
    }
    // Why a test that drives real input into this window cannot run here; empty when it can.
    std::string whyNoInput() const
    {
        if (!ok())
            return skipMessage();
        return hasXTest() ? std::string() : "the X server has no XTest extension";
    }

    // The windows the plug-in put into the parent.
    std::vector<Window> children()
    {
        XSync(display_, False);
        Window root = 0, parent = 0, *list = nullptr;
        unsigned count = 0;
        std::vector<Window> found;
        if (XQueryTree(display_, parent_, &root, &parent, &list, &count)) {
            found.assign(list, list + count);
            if (list)
                XFree(list);
        }
        return found;
    }
    Window waitForChild()
    {
        Window child = 0;
        waitFor([&] {
            const std::vector<Window> list = children();
            child = list.empty() ? 0 : list.front();
            return child != 0;
        });
        return child;
    }

    // Whether the window gets shown (mapped, with its parent): from then on it takes input.
    bool waitViewable(Window window)
    {
        return waitFor([&] {
            XWindowAttributes attributes{};
            return XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable;
        });
    }

    // The window's contents as the server has them, 0xRRGGBB per pixel; empty when unreadable.
    std::vector<uint32_t> readBack(Window window, int width, int height)
    {
        return xpixels::readBack(display_, window, 0, 0, width, height);
    }

    // Polls until the window shows `expected`; on failure reports how many pixels differ.
    ::testing::AssertionResult shows(Window window, const std::vector<uint32_t>& expected)
    {
        std::vector<uint32_t> last;
        if (waitFor([&] {
                last = readBack(window, 1000, 400);
                return last == expected;
            }))
            return ::testing::AssertionSuccess();
        if (last.size() != expected.size())
            return ::testing::AssertionFailure() << "the window could not be read back";
        size_t differ = 0, first = 0;
        for (size_t i = last.size(); i-- > 0;)
            if (last[i] != expected[i]) {
                ++differ;
                first = i;
            }
        return ::testing::AssertionFailure()
            << differ << " pixels differ, the first at (" << first % 1000 << ", " << first / 1000 << "): shown "
            << std::hex << last[first] << ", expected " << expected[first];
    }

    // A real drag with the left button from the Mix knob's centre, `dy` pixels up, in steps, as
    // a user's hand gives it: the server produces the events as from a device.
    void dragMixUp(int dy)
    {
        pressAndDragMixUp(dy);
        releaseButton();
    }

    // The same drag with the button still held at the end, as when the host closes the editor
    // under the user's hand; releaseButton lets go. afterStep, when given, runs after each
    // 5 px step with the step's number, from 1.
    void pressAndDragMixUp(int dy, const std::function<void(int)>& afterStep = {})
    {
        const auto [x, y] = mixCentre();
        XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
        XSync(display_, False);
        sleepMs(50);
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XSync(display_, False);
        sleepMs(30);
        for (int step = 5; step <= dy; step += 5) {
            XTestFakeMotionEvent(display_, -1, x, y - step, CurrentTime);
            XSync(display_, False);
            sleepMs(10);
            if (afterStep)
                afterStep(step / 5);
        }
    }

    // The Mix knob's centre on the screen. Read from the server, since a window manager puts the
    // window inside a frame of its own and (kX, kY) is then the frame's place, not the window's.
    std::pair<int, int> mixCentre()
    {
        int x = kX + (kMixLeft + kMixRight) / 2, y = kY + (kMixTop + kMixBottom) / 2;
        Window child = 0;
        XTranslateCoordinates(display_, parent_, DefaultRootWindow(display_), (kMixLeft + kMixRight) / 2,
            (kMixTop + kMixBottom) / 2, &x, &y, &child);
        return {x, y};
    }

    // Bare motion over the Mix knob, no button held: `dy` pixels up from its centre, in steps.
    void hoverMixUp(int dy)
    {
        const auto [x, y] = mixCentre();
        for (int step = 0; step <= dy; step += 5) {
            XTestFakeMotionEvent(display_, -1, x, y - step, CurrentTime);
            XSync(display_, False);
            sleepMs(10);
        }
    }

    // What Ardour's close button does to an embedded editor: hides the host's window, leaving
    // the plug-in's window inside it; show maps it again.
    void hide()
    {
        XUnmapWindow(display_, parent_);
        XSync(display_, False);
    }
    void show()
    {
        XMapRaised(display_, parent_);
        XSync(display_, False);
    }

    void releaseButton()
    {
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        // Out of the way of later tests on the same server.
        XTestFakeMotionEvent(display_, -1, 1270, 1010, CurrentTime);
        XSync(display_, False);
    }

private:
    Display* display_;
    bool hasXTest_ = false;
    Window parent_ = 0;
};

// An 80 px drag up on Mix by the user's hand, on a thread of its own, while this thread turns
// the host's loop (turnUntil(condition) turns it until the condition holds, or gives up and
// answers false); true once the drag is over and done() holds.
template <class TurnUntil, class Done>
bool dragWhileTheHostTurns(HostWindow& host, TurnUntil turnUntil, Done done)
{
    std::atomic<bool> dragged{false};
    std::thread hand([&] {
        host.dragMixUp(80);
        dragged = true;
    });
    const bool ended = turnUntil([&] { return dragged && done(); });
    hand.join();
    return ended;
}

// A drag of `steps` 5 px steps up on Mix, released at the end, that waits after each step until
// the host has heard it. With `echo`, after every step but the last the host sets Mix to the
// value it heard two steps before, as a host that plays back what it recorded a moment ago does.
// heard() gives the values the host has been told so far, setMix sets Mix as the host; returns
// false when a step's value never reached the host.
template <class Heard, class SetMix>
bool dragMixAgainstAnEcho(HostWindow& host, int steps, bool echo, double start, Heard heard, SetMix setMix)
{
    // Apart from an earlier press by more than a double click's time, which would reset Mix.
    sleepMs(600);
    bool allHeard = true;
    host.pressAndDragMixUp(5 * steps, [&](int step) {
        std::vector<double> values;
        allHeard = allHeard && waitFor([&] {
            values = heard();
            return values.size() >= size_t(step);
        });
        if (echo && step < steps)
            setMix(step >= 3 ? values[size_t(step) - 3] : start);
    });
    host.releaseButton();
    return allHeard;
}

// A stereo test signal, the same for every instance.
inline std::vector<std::vector<float>> testInput(int frames)
{
    std::vector<std::vector<float>> in(2, std::vector<float>(size_t(frames)));
    for (int c = 0; c < 2; ++c)
        for (int f = 0; f < frames; ++f)
            in[size_t(c)][size_t(f)] = 0.5f * float((f * (7 + c)) % 97) / 97.0f - 0.25f;
    return in;
}

inline float maxDifference(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b)
{
    float d = 0;
    for (size_t c = 0; c < a.size(); ++c)
        for (size_t i = 0; i < a[c].size(); ++i)
            d = std::max(d, std::fabs(a[c][i] - b[c][i]));
    return d;
}

} // namespace quenlith::test
