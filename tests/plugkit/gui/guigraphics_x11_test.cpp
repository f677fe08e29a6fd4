// The toolkit through a real X11 window: a dirty element is drawn by the window's own threads,
// uploaded, and its pixels read back from the X server. Skips when no X server is reachable
// (the test command starts an Xvfb).
//
// GoogleTest comes before Xlib: Xlib defines macros (None, Bool) that clash with its names.
#include <gtest/gtest.h>

#if __has_include("plugkit/window/x11window.h")

#include "plugkit/gui/guigraphics.h"
#include "support/x11_pixels.h"

#include <X11/Xlib.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace plugkit {
namespace {

class Swatch final : public UIElement {
public:
    explicit Swatch(UIContext& context) : UIElement(context, flagRaw) { }
    void onDrawRaw(ImageRef<RGBA> rawMap, std::span<const Box> dirtyRects) override
    {
        const uint32_t c = colour.load();
        const RGBA p{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 255};
        for (const Box& r : dirtyRects)
            for (int y = r.min.y; y < r.max.y; ++y)
                for (int x = r.min.x; x < r.max.x; ++x)
                    rawMap.scanlinePtr(y)[x] = p;
    }
    std::atomic<uint32_t> colour{0xFF8000}; // 0xRRGGBB
};

class SwatchEditor : public GUIGraphics {
public:
    SwatchEditor() : GUIGraphics(makeSizeConstraintsFixed(160, 120), 0)
    {
        swatch = addChild(makeOwned<Swatch>(uiContext()));
    }
    void reflow(Box availableSpace) override
    {
        position(availableSpace);
        swatch->position(Box(40, 30, 100, 70));
    }
    Swatch* swatch;
};

bool waitForPixel(Display* display, Window window, int x, int y, uint32_t expected)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        if (xpixels::readPixel(display, window, x, y) == expected)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

TEST(GUIGraphicsX11, ADirtyElementReachesTheXServer)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        GTEST_SKIP() << "no X server reachable (DISPLAY is \"" << (getenv("DISPLAY") ? getenv("DISPLAY") : "")
                     << "\"); the test command starts one";
    XSetErrorHandler(ignoreErrors); // a window read while it is being mapped may fail; we poll
    // A parent away from the corner other window tests use, raised so nothing covers it.
    const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 600, 500, 160, 120, 0, 0, 0x202020);
    XMapRaised(display, parent);
    XSync(display, False);

    Owned<SwatchEditor> editor = createGUI<SwatchEditor>();
    void* handle =
        editor->openUI(reinterpret_cast<void*>(uintptr_t(parent)), nullptr, DAW{}, GraphicsBackend::automatic);
    ASSERT_NE(handle, nullptr);
    const Window window = Window(reinterpret_cast<uintptr_t>(handle));

    // Opening draws everything: the swatch over the composited background (black here: the
    // default compositor has no passes and the layers start zeroed).
    EXPECT_TRUE(waitForPixel(display, window, 50, 40, 0xFF8000));
    EXPECT_TRUE(waitForPixel(display, window, 10, 10, 0x000000));

    // A raw-only change reaches the server through the timer, the draw and the upload.
    editor->swatch->colour = 0x2050F0;
    editor->swatch->setDirtyWhole(UILayer::rawOnly);
    EXPECT_TRUE(waitForPixel(display, window, 99, 69, 0x2050F0));
    EXPECT_EQ(xpixels::readPixel(display, window, 100, 70), 0x000000u);

    editor.reset(); // closes the window first
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
}

} // namespace
} // namespace plugkit

#else

TEST(GUIGraphicsX11, ADirtyElementReachesTheXServer)
{
    GTEST_SKIP() << "this build has no X11 window yet";
}

#endif
