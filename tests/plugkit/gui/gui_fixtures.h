#pragma once
// Headless editor fixtures: a window stand-in that the test editor opens instead of a platform
// window, drawing elements, and a compositor pass that shows the
// diffuse layer, so composited pixels are predictable.
#include "plugkit/gui/compositor.h"
#include "plugkit/gui/guigraphics.h"
#include "plugkit/window/window.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace plugkit::test {

// What the test editor's window opening did; reset by each test that looks.
struct FakeWindowLog {
    static inline std::atomic<int> live{0};
    static inline int created = 0;
    static inline WindowBackend lastBackend = WindowBackend::automatic;
    // When set, each window runs a thread that keeps recomputing and drawing, as the X11
    // window's threads do, until it is destroyed.
    static inline bool threaded = false;
    // When set too, that thread handles input instead, as fast as it can: it presses the left
    // button here, then only moves the pointer a pixel up and down, never releasing it, so a
    // drag is under way whenever the window is closed.
    static inline bool holdsDrag = false;
    static inline int dragX = 0, dragY = 0;
};

class FakeWindow final : public IWindow {
public:
    FakeWindow(IWindowListener& listener, int width, int height) : listener_(listener)
    {
        ++FakeWindowLog::live;
        ++FakeWindowLog::created;
        listener_.onResized(width, height);
        if (FakeWindowLog::threaded)
            thread_ = std::thread([this] {
                const bool drags = FakeWindowLog::holdsDrag;
                const int x = FakeWindowLog::dragX, y = FakeWindowLog::dragY;
                for (int turn = 0; !stop_.load(); ++turn) {
                    std::lock_guard<std::mutex> lock(editorLock);
                    if (drags && turn == 0)
                        listener_.onMouseClick(x, y, MouseButton::left, false, MouseState{});
                    else if (drags)
                        listener_.onMouseMove(x, y - turn % 2, 0, turn % 2 ? -1 : 1, MouseState{true});
                    if (drags)
                        continue;
                    listener_.recomputeDirtyAreas();
                    listener_.onDraw(WindowPixelFormat::BGRA8);
                    listener_.onAnimate(1.0, 1.0);
                }
            });
    }
    ~FakeWindow() override
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        --FakeWindowLog::live;
    }
    void waitEventAndDispatch() override { }
    bool terminated() override { return false; }
    uint32_t getTimeMs() override { return 0; }
    uintptr_t systemHandle() override { return 0x1234; }

    std::mutex editorLock;

private:
    IWindowListener& listener_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

} // namespace plugkit::test

namespace plugkit::test {

// Fills its dirty areas with one colour on the raw layer.
class SolidRaw : public UIElement {
public:
    SolidRaw(UIContext& context, RGBA colour) : UIElement(context, flagRaw), colour_(colour) { }
    void onDrawRaw(ImageRef<RGBA> rawMap, std::span<const Box> dirtyRects) override
    {
        for (const Box& r : dirtyRects)
            for (int y = r.min.y; y < r.max.y; ++y)
                for (int x = r.min.x; x < r.max.x; ++x)
                    rawMap.scanlinePtr(y)[x] = colour_;
    }

private:
    RGBA colour_;
};

// Paints its PBR layers with a colour that depends on the pixel, so a misplaced or missing
// pixel shows.
class GradientPBR : public UIElement {
public:
    GradientPBR(UIContext& context, uint8_t tint) : UIElement(context, flagPBR), tint_(tint) { }
    void onDrawPBR(
        ImageRef<RGBA> diffuse, ImageRef<L16> depth, ImageRef<RGBA> material, std::span<const Box> dirtyRects) override
    {
        for (const Box& r : dirtyRects)
            for (int y = r.min.y; y < r.max.y; ++y)
                for (int x = r.min.x; x < r.max.x; ++x) {
                    diffuse.scanlinePtr(y)[x] = RGBA{uint8_t(x * 3), uint8_t(y * 5), tint_, 200};
                    depth.scanlinePtr(y)[x] = L16{uint16_t(1000 + x)};
                    material.scanlinePtr(y)[x] = RGBA{1, 2, 3, 4};
                }
    }

private:
    uint8_t tint_;
};

// Shows the diffuse layer as it is (alpha forced opaque) and counts the areas it renders.
class ShowDiffusePass final : public CompositorPass {
public:
    explicit ShowDiffusePass(MultipassCompositor& compositor) : CompositorPass(compositor) { }
    void render(int32_t, const Box& area, const CompositorPassBuffers* buffers) override
    {
        renderedAreas.fetch_add(1);
        const OwnedImage<RGBA>& diffuse = *buffers->diffuseMap->levels[0];
        for (int y = area.min.y; y < area.max.y; ++y)
            for (int x = area.min.x; x < area.max.x; ++x) {
                RGBA p = diffuse.scanlinePtr(y)[x];
                p.a = 255;
                buffers->outputBuf->scanlinePtr(y)[x] = p;
            }
    }
    static inline std::atomic<int> renderedAreas{0};
};

class TestEditor : public GUIGraphics {
public:
    TestEditor(int width, int height, int32_t maxWorkers = 2)
        : GUIGraphics(makeSizeConstraintsFixed(width, height), 0, maxWorkers)
    {
    }
    Owned<ICompositor> buildCompositor(CompositorCreationContext* context) override
    {
        Owned<MultipassCompositor> compositor = makeOwned<MultipassCompositor>(context);
        compositor->addPass(makeOwned<ShowDiffusePass>(*compositor));
        return compositor;
    }
    // Widgets keep the positions the test gives them.
    void reflow(Box availableSpace) override { position(availableSpace); }
    Owned<IWindow> openWindow(void*, void*, WindowBackend backend, int width, int height) override
    {
        FakeWindowLog::lastBackend = backend;
        if (backend != WindowBackend::automatic && backend != WindowBackend::x11)
            return nullptr;
        return makeOwned<FakeWindow>(windowListener(), width, height);
    }
};

} // namespace plugkit::test
