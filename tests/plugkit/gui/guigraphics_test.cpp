// The editor root driven headless through its window listener, as the window's threads would:
// resize, recompute the dirty areas, draw. The compositor shows the diffuse layer as it is,
// so every pixel of the shown buffer can be predicted.
#include "plugkit/client/params.h"
#include "plugkit/gui/boxlist.h"
#include "plugkit/gui/guigraphics.h"

#include "gui_fixtures.h"
#include "recorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace plugkit {
namespace {

using test::FakeWindowLog;
using test::GradientPBR;
using test::ShowDiffusePass;
using test::SolidRaw;
using test::TestEditor;

// Copies the image row by row through scanlinePtr, exactly w * 4 bytes per row, so the result is
// tightly packed however the rows are spaced, and two images compare byte for byte.
std::vector<uint8_t> bytesOf(ImageRef<RGBA> image)
{
    std::vector<uint8_t> bytes(size_t(image.w) * size_t(image.h) * 4);
    for (int y = 0; y < image.h; ++y)
        std::memcpy(bytes.data() + size_t(y) * size_t(image.w) * 4, image.scanlinePtr(y), size_t(image.w) * 4);
    return bytes;
}

// Swaps red and blue and forces alpha to 255, giving the window's byte order: RGBA{255, 0, 0, 9}
// becomes {0, 0, 255, 255}.
RGBA bgra(RGBA p)
{
    return RGBA{p.b, p.g, p.r, 255};
}

// An editor of 200 x 100 with a PBR panel and two raw elements, one overlapping the panel.
struct Scene {
    // The blue element covers 40..80 x 40..50 and so overlaps the panel's 10..60 x 10..60 at
    // 40..60 x 40..50, while red stands alone. onResized comes last, after every element is
    // placed, so the first recompute marks the whole window.
    explicit Scene(int32_t workers = 2) : editor(createGUI<TestEditor>(200, 100, workers))
    {
        panel = editor->addChild(makeOwned<GradientPBR>(editor->uiContext(), uint8_t(77)));
        panel->position(Box(10, 10, 60, 60));
        red = editor->addChild(makeOwned<SolidRaw>(editor->uiContext(), RGBA{255, 0, 0, 255}));
        red->position(Box(100, 20, 150, 40));
        blue = editor->addChild(makeOwned<SolidRaw>(editor->uiContext(), RGBA{0, 0, 255, 255}));
        blue->position(Box(40, 40, 80, 50));
        listener().onResized(200, 100);
    }
    IWindowListener& listener() { return editor->windowListener(); }
    // Pulls the dirty areas, then draws them, in the order the window's timer and event threads
    // follow.
    void tick()
    {
        listener().recomputeDirtyAreas();
        listener().onDraw(WindowPixelFormat::BGRA8);
    }

    // The picture the scene must show after a full redraw, in window byte order.
    RGBA expected(int x, int y, RGBA redColour = RGBA{255, 0, 0, 255}) const
    {
        if (blue->position().intersects(Box(x, y, x + 1, y + 1)))
            return bgra(RGBA{0, 0, 255, 255});
        if (red->position().intersects(Box(x, y, x + 1, y + 1)))
            return bgra(redColour);
        if (panel->position().intersects(Box(x, y, x + 1, y + 1)))
            return bgra(RGBA{uint8_t((x - 10) * 3), uint8_t((y - 10) * 5), 77, 255});
        return bgra(RGBA{0, 0, 0, 255});
    }

    // The editor owns the elements; the three raw pointers stay valid only while it lives.
    Owned<TestEditor> editor;
    GradientPBR* panel;
    SolidRaw* red;
    SolidRaw* blue;
};

// ASSERT_EQ leaves at the first wrong pixel and reports its coordinates, rather than flooding the
// log with 20000 failures.
void expectWholePicture(Scene& scene)
{
    const ImageRef<RGBA> shown = scene.editor->renderedView();
    for (int y = 0; y < shown.h; ++y)
        for (int x = 0; x < shown.w; ++x)
            ASSERT_EQ(shown.scanlinePtr(y)[x], scene.expected(x, y)) << "at " << x << "," << y;
}

TEST(GUIGraphics, BuffersAndMapsStartZeroed)
{
    Scene scene;
    const std::vector<uint8_t> zeros(200 * 100 * 4, 0);
    EXPECT_EQ(bytesOf(scene.editor->renderedView()), zeros);
    EXPECT_EQ(bytesOf(scene.editor->compositedView()), zeros);
    // An early expose draws before anything was recomputed: it shows zeros, nothing undefined.
    scene.listener().onDraw(WindowPixelFormat::BGRA8);
    EXPECT_EQ(bytesOf(scene.editor->renderedView()), zeros);
    // Level 0 has a one-pixel border. The loops run y from -1 to h and x from -1 to w +
    // borderRight - 1, so the border rows and columns must be zero as well as the inside.
    const OwnedImage<L16>& depth = *scene.editor->depthMap().levels[0];
    ASSERT_EQ(depth.border, 1);
    for (int y = -1; y <= depth.h; ++y)
        for (int x = -1; x < depth.w + depth.borderRight; ++x)
            ASSERT_EQ(depth.scanlinePtr(y)[x].l, 0) << x << "," << y;
    for (OwnedImage<RGBA>* level : scene.editor->diffuseMap().levels.slice())
        for (int y = 0; y < level->h; ++y)
            for (int x = 0; x < level->w; ++x)
                ASSERT_EQ(level->scanlinePtr(y)[x], (RGBA{0, 0, 0, 0}));
}

TEST(GUIGraphics, FirstRedrawCompositesAndShowsEverything)
{
    Scene scene;
    scene.listener().recomputeDirtyAreas();
    // The resize in Scene left the whole 200 x 100 window to redraw.
    EXPECT_EQ(scene.listener().getDirtyRectangle(), Box(0, 0, 200, 100));
    scene.listener().onDraw(WindowPixelFormat::BGRA8);
    Vec<Box> composite;
    composite.pushBack(scene.editor->rectsToComposite());
    EXPECT_EQ(boundingBox(composite.slice()), Box(0, 0, 200, 100));
    // The bounding box alone would accept rectangles that overlap or leave gaps; their summed area
    // must also equal the window's 20000.
    int area = 0;
    for (const Box& b : composite.slice())
        area += b.volume();
    EXPECT_EQ(area, 200 * 100);
    expectWholePicture(scene);
}

TEST(GUIGraphics, RawOnlyRedrawTouchesNothingElse)
{
    Scene scene;
    scene.tick();
    const std::vector<uint8_t> shownBefore = bytesOf(scene.editor->renderedView());
    const std::vector<uint8_t> diffuseBefore = bytesOf(toRef(*scene.editor->diffuseMap().levels[1]));
    SolidRaw* green = scene.editor->addChild(makeOwned<SolidRaw>(scene.editor->uiContext(), RGBA{0, 255, 0, 9}));
    green->position(Box(120, 60, 131, 75));
    // The green element's alpha of 9 must reach the shown buffer as 255, through bgra below.
    green->setDirtyWhole();
    // The counter is reset before the recompute, so only passes run by this draw are counted.
    ShowDiffusePass::renderedAreas = 0;

    scene.listener().recomputeDirtyAreas();
    // A raw-only mark must not reach the composite list. The diffuse pass does not run, and
    // diffuse level 1 keeps its bytes.
    EXPECT_TRUE(scene.editor->rectsToComposite().empty());
    EXPECT_EQ(scene.listener().getDirtyRectangle(), Box(120, 60, 131, 75));
    scene.listener().onDraw(WindowPixelFormat::BGRA8);
    EXPECT_EQ(ShowDiffusePass::renderedAreas.load(), 0);
    EXPECT_EQ(bytesOf(toRef(*scene.editor->diffuseMap().levels[1])), diffuseBefore);

    // Pixels inside green must show its colour; every other pixel must keep the bytes it had
    // before this draw.
    const std::vector<uint8_t> shown = bytesOf(scene.editor->renderedView());
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) {
            const size_t i = size_t(y * 200 + x) * 4;
            const bool inside = green->position().intersects(Box(x, y, x + 1, y + 1));
            RGBA p;
            std::memcpy(&p, shown.data() + i, 4);
            if (inside)
                ASSERT_EQ(p, bgra(RGBA{0, 255, 0, 9})) << x << "," << y;
            else
                ASSERT_EQ(0, std::memcmp(shown.data() + i, shownBefore.data() + i, 4)) << x << "," << y;
        }

    // Drawing again without a recompute redraws the same areas: the same bytes, not swapped twice.
    scene.listener().onDraw(WindowPixelFormat::BGRA8);
    EXPECT_EQ(bytesOf(scene.editor->renderedView()), shown);
}

TEST(GUIGraphics, UpdateMarginGrowsTheCompositedArea)
{
    struct Case {
        int margin;
        Box dirty;
        Box composited;
    };
    // With margin 20 the box 0..10 grows to -20..30 and is clipped to 0..30. Margin 0 leaves it as
    // it is. The corner box 990..1000 x 390..400 grows to 970..1020 x 370..420 and is clipped to
    // the 1000 x 400 window.
    const Case cases[] = {
        {20, Box(0, 0, 10, 10), Box(0, 0, 30, 30)},
        {0, Box(0, 0, 10, 10), Box(0, 0, 10, 10)},
        {20, Box(990, 390, 1000, 400), Box(970, 370, 1000, 400)},
    };
    for (const Case& c : cases) {
        Owned<TestEditor> editor = createGUI<TestEditor>(1000, 400);
        editor->windowListener().onResized(1000, 400);
        // The first recompute and draw use up the whole-window area left by the resize; without
        // them the composite list would be the whole window.
        editor->windowListener().recomputeDirtyAreas();
        editor->windowListener().onDraw(WindowPixelFormat::BGRA8);
        editor->setUpdateMargin(c.margin);
        // The mark is on allLayers, so it goes through compositing and picks up the margin.
        editor->setDirty(c.dirty, UILayer::allLayers);
        editor->windowListener().recomputeDirtyAreas();
        ASSERT_EQ(editor->rectsToComposite().size(), 1u);
        EXPECT_EQ(editor->rectsToComposite()[0], c.composited) << "margin " << c.margin;
        EXPECT_EQ(editor->windowListener().getDirtyRectangle(), c.composited);
    }
}

TEST(GUIGraphics, DirtyAreasAreClippedToTheWindow)
{
    Scene scene;
    scene.tick();
    SolidRaw* overhang = scene.editor->addChild(makeOwned<SolidRaw>(scene.editor->uiContext(), RGBA{1, 2, 3, 4}));
    // The element runs past the window's right and bottom edges. The marks below add an area
    // wholly off the window and one that lies partly at negative x, all of which must be clipped
    // away or dropped.
    overhang->position(Box(180, 80, 260, 140));
    overhang->setDirtyWhole(UILayer::rawOnly);
    overhang->setDirtyWhole(UILayer::allLayers);
    overhang->setDirty(Box(-500, -500, -400, -400), UILayer::rawOnly);
    scene.editor->setDirty(Box(-30, 90, 10, 130), UILayer::allLayers);
    scene.listener().recomputeDirtyAreas();
    const Box window(0, 0, 200, 100);
    for (const Box& b : scene.editor->rectsToDisplay())
        EXPECT_TRUE(window.contains(b) && !b.empty()) << b.min.x << "," << b.min.y << "," << b.max.x << "," << b.max.y;
    for (const Box& b : scene.editor->rectsToComposite())
        EXPECT_TRUE(window.contains(b));
    EXPECT_TRUE(window.contains(scene.listener().getDirtyRectangle()));
    scene.listener().onDraw(WindowPixelFormat::BGRA8); // under ASan: nothing outside the buffers
    // (199, 99) is the window's last pixel and lies inside the overhanging element, so the clipped
    // draw still reached it.
    EXPECT_EQ(scene.editor->renderedView().scanlinePtr(99)[199], bgra(RGBA{1, 2, 3, 4}));
}

TEST(GUIGraphics, AreasPulledByTwoTicksAreDrawnByOneDraw)
{
    Scene scene;
    scene.tick();
    // The two recomputes before one draw: the second pull must add to the first, not replace it.
    scene.red->setDirtyWhole();
    scene.listener().recomputeDirtyAreas();
    scene.panel->setDirty(Box(0, 0, 5, 5));
    scene.listener().recomputeDirtyAreas();
    // Per the existing note, the panel's 0..5 box grows by 20 to 0..25 after clipping. Its union
    // with red's 100..150 x 20..40 has the bounding box 0..150 x 0..40.
    EXPECT_EQ(scene.listener().getDirtyRectangle(), Box(0, 0, 150, 40)); // panel area grown by 20, and red
    // Clear the shown buffer so that only what this draw writes is there.
    std::memset(scene.editor->renderedView().pixels, 0, 200 * 100 * 4);
    scene.listener().onDraw(WindowPixelFormat::BGRA8);
    // (120, 25) lies in red, from the first pull; (12, 12) lies in the panel, from the second.
    // Both must be drawn even though the buffer was cleared.
    EXPECT_EQ(scene.editor->renderedView().scanlinePtr(25)[120], scene.expected(120, 25));
    EXPECT_EQ(scene.editor->renderedView().scanlinePtr(12)[12], scene.expected(12, 12));
}

TEST(GUIGraphics, OneAndTwoWorkersGiveTheSamePixels)
{
    std::vector<uint8_t> pictures[2];
    for (int32_t workers = 1; workers <= 2; ++workers) {
        // Both passes build the same scene; only the worker count passed to createGUI differs.
        Scene scene(workers);
        // A grid of overlapping and disjoint raw and PBR elements, with z-orders mixed.
        for (int i = 0; i < 24; ++i) {
            // Positions come from multiples of 37 and 23 taken modulo the window, so the boxes
            // scatter and overlap. Every third element is PBR, and those with i % 4 == 1 get
            // z-order 1.
            const Box at = Box::rectangle((i * 37) % 180, (i * 23) % 80, 15 + i % 7, 12 + i % 5);
            UIElement* e = i % 3 == 0 ? static_cast<UIElement*>(scene.editor->addChild(
                                            makeOwned<GradientPBR>(scene.editor->uiContext(), uint8_t(i * 9))))
                                      : scene.editor->addChild(makeOwned<SolidRaw>(scene.editor->uiContext(),
                                            RGBA{uint8_t(i * 11), uint8_t(i * 3), uint8_t(255 - i), 255}));
            e->position(at);
            e->setZOrder(i % 4 == 1 ? 1 : 0);
        }
        scene.tick();
        pictures[workers - 1] = bytesOf(scene.editor->renderedView());
    }
    EXPECT_EQ(pictures[0], pictures[1]);
}

TEST(GUIGraphics, OverlappingElementsDrawInZOrderThenTreeOrder)
{
    Scene scene;
    SolidRaw* top = scene.editor->addChild(makeOwned<SolidRaw>(scene.editor->uiContext(), RGBA{9, 9, 9, 255}));
    top->position(Box(100, 20, 110, 30)); // over red, added later: drawn after it
    SolidRaw* under = scene.editor->addChild(makeOwned<SolidRaw>(scene.editor->uiContext(), RGBA{7, 7, 7, 255}));
    under->position(Box(140, 20, 160, 30)); // over red too, but a lower z-order: drawn before it
    under->setZOrder(-1);
    scene.tick();
    const ImageRef<RGBA> shown = scene.editor->renderedView();
    // Expected: x = 105 shows top, x = 145 shows red over under, and x = 155, outside red, shows
    // under.
    EXPECT_EQ(shown.scanlinePtr(25)[105], bgra(RGBA{9, 9, 9, 255}));
    EXPECT_EQ(shown.scanlinePtr(25)[145], bgra(RGBA{255, 0, 0, 255}));
    EXPECT_EQ(shown.scanlinePtr(25)[155], bgra(RGBA{7, 7, 7, 255}));
}

TEST(GUIGraphics, NothingDirtyGivesAZeroDirtyRectangle)
{
    Scene scene;
    scene.tick();
    // The second recompute follows a full tick with nothing marked since, so the dirty rectangle
    // is the zero box.
    scene.listener().recomputeDirtyAreas();
    EXPECT_EQ(scene.listener().getDirtyRectangle(), Box(0, 0, 0, 0));
    const std::vector<uint8_t> before = bytesOf(scene.editor->renderedView());
    scene.listener().onDraw(WindowPixelFormat::BGRA8);
    EXPECT_EQ(bytesOf(scene.editor->renderedView()), before);
}

TEST(GUIGraphics, ShrinkingBelowTheMipmapLevelsKeepsWorking)
{
    Scene scene;
    scene.tick();
    // At 200 x 100 the diffuse map has six levels and at 7 x 5 only three. Growing back must
    // rebuild them all, and the full picture must match again.
    EXPECT_EQ(scene.editor->diffuseMap().numLevels(), 6);
    scene.listener().onResized(7, 5);
    EXPECT_EQ(scene.editor->diffuseMap().numLevels(), 3);
    scene.tick();
    scene.listener().onResized(200, 100);
    scene.tick();
    expectWholePicture(scene);
}

TEST(GUIGraphics, ListenerClearsFocusAndHoverOverNothing)
{
    test::Log log;
    Owned<TestEditor> editor = createGUI<TestEditor>(100, 100);
    editor->windowListener().onResized(100, 100);
    test::Recorder* a = editor->addChild(makeOwned<test::Recorder>(editor->uiContext(), "a", log));
    a->position(Box(10, 10, 20, 20));
    a->acceptsClick = true;
    IWindowListener& listener = editor->windowListener();

    // Clicking inside a, which accepts clicks, focuses it; the later move at the same spot makes
    // it the element under the mouse.
    EXPECT_TRUE(listener.onMouseClick(15, 15, MouseButton::left, false, {}));
    EXPECT_TRUE(listener.onMouseRelease(15, 15, MouseButton::left, {}));
    listener.onMouseMove(15, 15, 0, 0, {});
    EXPECT_EQ(listener.getMouseCursor(), MouseCursor::arrow);
    a->setCursorWhenMouseOver(MouseCursor::openHand);
    EXPECT_EQ(listener.getMouseCursor(), MouseCursor::openHand);
    EXPECT_FALSE(listener.onKeyDown(Key::a)); // the focused element declines and sees it again in the walk
    log.clear();
    // (150, 150) lies outside the 100 x 100 window. The move clears the hover (a.exit) and the
    // click on nothing clears the focus (a.focusExit); the click reports itself unhandled.
    listener.onMouseMove(150, 150, 0, 0, {});
    EXPECT_FALSE(listener.onMouseClick(150, 150, MouseButton::left, false, {}));
    EXPECT_EQ(log, (test::Log{"a.exit", "a.focusExit"}));
    EXPECT_EQ(editor->uiContext().focused(), nullptr);
    EXPECT_EQ(editor->uiContext().mouseOver(), nullptr);
}

TEST(GUIGraphics, KeyToADecliningFocusedElementArrivesTwice)
{
    test::Log log;
    Owned<TestEditor> editor = createGUI<TestEditor>(100, 100);
    test::Recorder* a = editor->addChild(makeOwned<test::Recorder>(editor->uiContext(), "a", log));
    editor->uiContext().setFocused(a);
    log.clear();
    // The Recorder declines the key, so the listener offers it once to the focused element and
    // once more in its walk, and reports false.
    EXPECT_FALSE(editor->windowListener().onKeyDown(Key::a));
    EXPECT_EQ(log, (test::Log{"a.keyDown", "a.keyDown"}));
}

TEST(GUIGraphicsWindow, OpenAndCloseManageOneWindow)
{
    // These counters are static and outlive each test, so they are reset before counting.
    FakeWindowLog::live = 0;
    FakeWindowLog::created = 0;
    Owned<TestEditor> editor = createGUI<TestEditor>(64, 32);
    // GraphicsBackend(5) reaches the fake window as WindowBackend::automatic.
    EXPECT_EQ(editor->openUI(nullptr, nullptr, DAW{}, GraphicsBackend(5)), reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(FakeWindowLog::lastBackend, WindowBackend::automatic);
    EXPECT_EQ(editor->openUI(nullptr, nullptr, DAW{}, GraphicsBackend::x11), reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(FakeWindowLog::lastBackend, WindowBackend::x11);
    EXPECT_EQ(FakeWindowLog::live.load(), 1) << "a second open closes the first window";
    EXPECT_EQ(FakeWindowLog::created, 2);
    editor->closeUI();
    EXPECT_EQ(FakeWindowLog::live.load(), 0);
    // GraphicsBackend(2) makes openUI return null.
    EXPECT_EQ(editor->openUI(nullptr, nullptr, DAW{}, GraphicsBackend(2)), nullptr);
    EXPECT_EQ(editor->openUI(nullptr, nullptr, DAW{}, GraphicsBackend::automatic), reinterpret_cast<void*>(0x1234));
    editor.reset(); // still open: destruction closes it
    EXPECT_EQ(FakeWindowLog::live.load(), 0);
    // getGUISize reports the size given to createGUI; no window is opened for it.
    int w = 0, h = 0;
    Owned<TestEditor> sized = createGUI<TestEditor>(64, 32);
    sized->getGUISize(&w, &h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 32);
}

// A widget that draws with its editor's palette and listens to a parameter, as product
// widgets do; it unregisters when destroyed.
class PaletteWidget final : public UIElement, public IParameterListener {
public:
    // The palette is held by reference, so it must outlive the widget. Here it is the editor's own
    // member.
    PaletteWidget(UIContext& context, const std::vector<RGBA>& palette, Parameter& parameter)
        : UIElement(context, flagRaw),
          palette_(palette),
          parameter_(parameter)
    {
        parameter_.addListener(this);
    }
    ~PaletteWidget() override { parameter_.removeListener(this); }
    void onDrawRaw(ImageRef<RGBA> rawMap, std::span<const Box> dirtyRects) override
    {
        // The normalized value, from 0 to 1, times 3 selects one of the palette's four entries:
        // 0.5 gives 1.5, which truncates to entry 1, and 1.0 gives entry 3.
        const RGBA c = palette_[size_t(parameter_.getNormalized() * 3.0)];
        for (const Box& r : dirtyRects)
            for (int y = r.min.y; y < r.max.y; ++y)
                for (int x = r.min.x; x < r.max.x; ++x)
                    rawMap.scanlinePtr(y)[x] = c;
    }
    // Marks itself dirty on every animation frame, so the window's thread keeps drawing, and so
    // keeps reading the palette and the parameter, until destruction.
    void onAnimate(double, double) override { setDirtyWhole(); }
    void onParameterChanged(Parameter*) override { setDirtyWhole(); }
    void onBeginParameterEdit(Parameter*) override { }
    void onEndParameterEdit(Parameter*) override { }

private:
    const std::vector<RGBA>& palette_;
    Parameter& parameter_;
};

// A product-like editor whose own member is what its widgets draw with.
class PaletteEditor : public TestEditor {
public:
    // The palette is built in the initialiser list, before the body creates the widgets that refer
    // to it. Members are destroyed before the base class, so the palette goes before the
    // TestEditor base that holds the widgets.
    explicit PaletteEditor(Parameter& parameter) : TestEditor(120, 80), palette(4, RGBA{1, 2, 3, 255})
    {
        for (int i = 0; i < 6; ++i) {
            PaletteWidget* w = addChild(makeOwned<PaletteWidget>(uiContext(), palette, parameter));
            w->position(Box::rectangle(i * 20, 10, 15, 40));
        }
    }
    std::vector<RGBA> palette;
};

TEST(GUIGraphicsWindow, DestructionWhileTheWindowDrawsAndParametersNotify)
{
    LinearFloatParameter parameter(0, "Level", "", 0.0f, 1.0f, 0.5f);
    for (int round = 0; round < 20; ++round) {
        // The flag is set before openUI, so the fake window runs threads of its own that draw
        // while this thread and the host thread act.
        FakeWindowLog::threaded = true;
        Owned<PaletteEditor> editor = createGUI<PaletteEditor>(parameter);
        editor->openUI(nullptr, nullptr, DAW{}, GraphicsBackend::automatic);
        std::atomic<bool> stop{false};
        // The host sets 0, 0.25, 0.5 and 0.75 in turn. Each notification marks all six widgets,
        // and this goes on through the editor's destruction until stop is set.
        std::thread host([&] {
            for (int i = 0; !stop.load(); ++i)
                parameter.setFromHost((i % 4) / 4.0);
        });
        // A short wait lets the window's thread draw a few frames before the editor goes away.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // The host destroys the editor without closing it first.
        editor.reset();
        stop = true;
        host.join();
        FakeWindowLog::threaded = false;
        // Destruction without closeUI must still close the one window this round opened.
        EXPECT_EQ(FakeWindowLog::live.load(), 0);
    }
}

} // namespace
} // namespace plugkit
