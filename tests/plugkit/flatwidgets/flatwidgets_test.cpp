// The flat widgets: frame choice, hit test, drag rules (fine mode, reset, limits held until the
// pointer comes back), the switch's edits, and drawing that stays inside both the element and
// its picture. Widgets sit in a headless editor and are driven through its window listener.
#include "plugkit/flatwidgets/filmstripknob.h"
#include "plugkit/flatwidgets/filmstripslider.h"
#include "plugkit/flatwidgets/imageblend.h"
#include "plugkit/flatwidgets/imageswitch.h"
#include "plugkit/gui/guigraphics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace plugkit;

// What a parameter's listeners hear, in order: "begin", "change", "end".
class EditLog final : public IParameterListener {
public:
    explicit EditLog(Parameter& p) : param_(p) { param_.addListener(this); }
    ~EditLog() { param_.removeListener(this); }
    void onParameterChanged(Parameter*) override { events.push_back("change"); }
    void onBeginParameterEdit(Parameter*) override { events.push_back("begin"); }
    void onEndParameterEdit(Parameter*) override { events.push_back("end"); }
    std::vector<std::string> events;

private:
    Parameter& param_;
};

// A bare editor whose widgets keep the positions the test gives them. It composites nothing,
// so the raw layer starts from zero pixels.
class Editor : public GUIGraphics {
public:
    Editor(int w, int h) : GUIGraphics(makeSizeConstraintsFixed(w, h), 0) { }
    void reflow(Box space) override { position(space); }
};

using EditorPtr = Owned<Editor>;

EditorPtr makeEditor(int w = 200, int h = 120)
{
    EditorPtr editor = createGUI<Editor>(w, h);
    editor->windowListener().onResized(w, h);
    return editor;
}

ImageRef<RGBA> drawFrame(Editor& editor)
{
    editor.windowListener().recomputeDirtyAreas();
    editor.windowListener().onDraw(WindowPixelFormat::RGBA8);
    return editor.renderedView();
}

// A strip of numFrames frames of w x h; frame f is RGB (f, 100, 200), alpha 255 except a
// half-transparent first column, so blending shows.
Owned<OwnedImage<RGBA>> makeFilmstrip(int w, int h, int numFrames)
{
    Owned<OwnedImage<RGBA>> strip = makeOwned<OwnedImage<RGBA>>(w, h * numFrames);
    for (int y = 0; y < strip->h; ++y)
        for (int x = 0; x < w; ++x)
            strip->scanlinePtr(y)[x] = RGBA{uint8_t(y / h), 100, 200, uint8_t(x == 0 ? 128 : 255)};
    return strip;
}

Owned<OwnedImage<RGBA>> makeSolid(int w, int h, RGBA c)
{
    Owned<OwnedImage<RGBA>> image = makeOwned<OwnedImage<RGBA>>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image->scanlinePtr(y)[x] = c;
    return image;
}

MouseState withKeys(bool control, bool shift, bool alt)
{
    MouseState m;
    m.controlPressed = control;
    m.shiftPressed = shift;
    m.altPressed = alt;
    return m;
}

TEST(FilmstripFrame, MapsTheNormalizedValueOverAllFrames)
{
    struct Case {
        double n;
        int frames, expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Case& c : std::vector<Case>{{0.0, 65, 0}, {0.5, 65, 32}, {1.0, 65, 64}, {0.0078125, 65, 1},
             {0.0078, 65, 0}, {0.9921875, 65, 64}, {0.99, 65, 63}, {1.5, 65, 64}, {-0.5, 65, 0}, {nan, 65, 0},
             {0.5, 1, 0}, {1.0, 100, 99}})
        EXPECT_EQ(filmstripFrame(c.n, c.frames), c.expected) << "n " << c.n << ", frames " << c.frames;
}

TEST(FilmstripKnob, TakesClicksOnItsDiscOnly)
{
    EXPECT_EQ(getSubsquare(64, 64), Box(0, 0, 64, 64));
    EXPECT_EQ(getSubsquare(80, 64), Box(8, 0, 72, 64));
    EXPECT_EQ(getSubsquare(64, 81), Box(0, 8, 64, 72));

    LinearFloatParameter param(0, "P", "", 0.0f, 1.0f, 0.25f);
    EditorPtr editor = makeEditor();
    Owned<OwnedImage<RGBA>> strip(makeFilmstrip(64, 64, 5));
    auto* knob = editor->addChild(makeOwned<UIFilmstripKnob>(editor->uiContext(), param, *strip, 5, 0.25f));
    knob->position(Box(10, 20, 74, 84));
    struct Case {
        int x, y;
        bool taken;
    };
    for (const Case& c : std::vector<Case>{{31, 31, true}, {0, 31, true}, {31, 0, true}, {63, 63, false}, {0, 0, false},
             {63, 0, false}, {4, 8, false}}) {
        EXPECT_EQ(editor->windowListener().onMouseClick(10 + c.x, 20 + c.y, MouseButton::left, false, {}), c.taken)
            << c.x << ", " << c.y;
        editor->windowListener().onMouseRelease(10 + c.x, 20 + c.y, MouseButton::left, {});
    }
    EXPECT_EQ(param.value(), 0.25) << "clicks without Alt change nothing";
}

struct KnobFixture : ::testing::Test {
    LinearFloatParameter param{0, "P", "", 0.0f, 1.0f, 0.5f};
    EditorPtr editor = makeEditor();
    Owned<OwnedImage<RGBA>> strip{makeFilmstrip(64, 64, 65)};
    UIFilmstripKnob* knob = nullptr;
    static constexpr int kX = 30, kY = 40; // the knob's top-left in the window

    void SetUp() override
    {
        knob = editor->addChild(makeOwned<UIFilmstripKnob>(editor->uiContext(), param, *strip, 65, 0.25f));
        knob->position(Box(kX, kY, kX + 64, kY + 64));
    }
    IWindowListener& window() { return editor->windowListener(); }
    // Presses at the knob's centre; moves are then relative to the last position.
    int y = 0;
    void press(MouseState m = {}, bool doubleClick = false)
    {
        y = kY + 32;
        ASSERT_TRUE(window().onMouseClick(kX + 32, y, MouseButton::left, doubleClick, m));
    }
    void move(int dy, MouseState m = {})
    {
        y += dy;
        window().onMouseMove(kX + 32, y, 0, dy, m);
    }
    void release() { window().onMouseRelease(kX + 32, y, MouseButton::left, {}); }
};

TEST_F(KnobFixture, DragsBySensitivityPerHeightAndTenTimesFinerWithControlOrShift)
{
    struct Case {
        MouseState keys;
        double expected;
    };
    for (const Case& c : std::vector<Case>{{{}, 0.1 - 0.0390625}, {withKeys(true, false, false), 0.1 - 0.00390625},
             {withKeys(false, true, false), 0.1 - 0.00390625}}) {
        param.setFromGUI(0.1);
        press();
        move(10, c.keys);
        release();
        EXPECT_DOUBLE_EQ(param.value(), c.expected);
    }
    param.setFromGUI(0.5);
    press();
    move(-64);
    release();
    EXPECT_DOUBLE_EQ(param.value(), 0.75) << "up raises the value, one height by the sensitivity";
}

TEST_F(KnobFixture, OneDragIsOneEditAndAltOrDoubleClickResets)
{
    param.setFromGUI(0.9);
    {
        EditLog log(param);
        press();
        move(-4);
        move(-4);
        release();
        EXPECT_EQ(log.events, (std::vector<std::string>{"begin", "change", "change", "end"}));
    }
    for (bool doubleClick : {false, true}) {
        param.setFromGUI(0.9);
        EditLog log(param);
        press(withKeys(false, false, !doubleClick), doubleClick);
        release();
        EXPECT_EQ(param.value(), 0.5);
        EXPECT_EQ(log.events, (std::vector<std::string>{"begin", "change", "end", "begin", "end"}));
    }
    // During an Alt-drag each motion moves to the default; once there nothing more is sent.
    param.setFromGUI(0.9);
    EditLog log(param);
    press();
    move(3, withKeys(false, false, true));
    move(3, withKeys(false, false, true));
    release();
    EXPECT_EQ(param.value(), 0.5);
    EXPECT_EQ(log.events, (std::vector<std::string>{"begin", "change", "end"}));
}

// The host closes the editor with the button still held: the drag's edit ends in the close,
// and the late release (or another close) ends nothing more.
TEST_F(KnobFixture, ClosingTheEditorEndsADragUnderWay)
{
    param.setFromGUI(0.5);
    EditLog log(param);
    press();
    move(-4);
    editor->closeUI();
    EXPECT_EQ(log.events, (std::vector<std::string>{"begin", "change", "end"}));
    EXPECT_FALSE(knob->isDragged());
    release();
    editor->closeUI();
    EXPECT_EQ(log.events.size(), 3u);
}

TEST_F(KnobFixture, HoldsALimitUntilThePointerComesBack)
{
    param.setFromGUI(0.1);
    press(); // y = kY + 32
    move(64); // 0.1 - 0.25 < 0: reaches 0 at this height
    EXPECT_EQ(param.value(), 0.0);
    const int heightAtZero = y;
    move(64); // further down: stays 0
    move(-32); // back up, still below the height where 0 was reached: no change
    EXPECT_EQ(param.value(), 0.0);
    EXPECT_GT(y, heightAtZero);
    move(-32); // at that height again: the value rises
    EXPECT_DOUBLE_EQ(param.value(), 0.125);
    release();

    // The limit belongs to one drag: the next drag starts free, wherever the pointer is.
    // (Motion and position differ here, as they do when the window reports coarse moves.)
    param.setFromGUI(0.95);
    press();
    window().onMouseMove(kX + 32, kY + 20, 0, -40, {}); // pushes past 1 at height 20
    release();
    ASSERT_TRUE(window().onMouseClick(kX + 32, kY + 10, MouseButton::left, false, {}));
    window().onMouseMove(kX + 32, kY + 12, 0, 8, {}); // above height 20
    window().onMouseRelease(kX + 32, kY + 12, MouseButton::left, {});
    EXPECT_DOUBLE_EQ(param.value(), 1.0 - 0.03125);
}

TEST_F(KnobFixture, DrawsTheFrameOfTheCurrentValueAndMarksOnlyItselfOnChanges)
{
    drawFrame(*editor);
    param.setFromHost(0.5);
    editor->windowListener().recomputeDirtyAreas();
    ASSERT_EQ(editor->rectsToDisplay().size(), 1u);
    EXPECT_EQ(editor->rectsToDisplay()[0], knob->position());
    EXPECT_TRUE(editor->rectsToComposite().empty());
    editor->windowListener().onDraw(WindowPixelFormat::RGBA8);
    const ImageRef<RGBA> shown = editor->renderedView();
    EXPECT_EQ(knob->currentFrame(), 32);
    EXPECT_EQ(shown.scanlinePtr(kY + 5)[kX + 5], (RGBA{32, 100, 200, 255}));
    // The half-transparent column over the zero composite: floor(32 * 128 / 255) etc.
    EXPECT_EQ(shown.scanlinePtr(kY + 5)[kX], (RGBA{16, 50, 100, 255}));
    EXPECT_EQ(shown.scanlinePtr(kY)[kX - 1], (RGBA{0, 0, 0, 255})) << "outside the knob";
}

TEST(FlatWidgets, AnElementLargerThanItsPictureDrawsOnlyThePicture)
{
    LinearFloatParameter param(0, "P", "", 0.0f, 1.0f, 1.0f);
    BoolParameter flag(1, "F", true);
    EditorPtr editor = makeEditor(200, 120);
    Owned<OwnedImage<RGBA>> strip(makeFilmstrip(16, 16, 3));
    Owned<OwnedImage<RGBA>> on(makeSolid(10, 6, RGBA{9, 9, 9, 255}));
    Owned<OwnedImage<RGBA>> off(makeSolid(10, 6, RGBA{1, 1, 1, 255}));
    auto* knob = editor->addChild(makeOwned<UIFilmstripKnob>(editor->uiContext(), param, *strip, 3, 0.25f));
    auto* toggle = editor->addChild(makeOwned<UIImageSwitch>(editor->uiContext(), flag, *on, *off));
    knob->position(Box(0, 0, 40, 40)); // the last frame is the strip's bottom: rows below it are not read
    toggle->position(Box(100, 50, 130, 80));
    const ImageRef<RGBA> shown = drawFrame(*editor);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const RGBA expected = x < 16 && y < 16
                ? RGBA{uint8_t(x == 0 ? 1 : 2), uint8_t(x == 0 ? 50 : 100), uint8_t(x == 0 ? 100 : 200), 255}
                : RGBA{0, 0, 0, 255};
            ASSERT_EQ(shown.scanlinePtr(y)[x], expected) << x << ", " << y;
        }
    for (int y = 50; y < 80; ++y)
        for (int x = 100; x < 130; ++x)
            ASSERT_EQ(shown.scanlinePtr(y)[x], (x < 110 && y < 56 ? RGBA{9, 9, 9, 255} : RGBA{0, 0, 0, 255}))
                << x << ", " << y;
}

TEST(ImageSwitch, TogglesOrResetsInOneEditAndShowsItsState)
{
    BoolParameter flag(0, "F", false);
    EditorPtr editor = makeEditor();
    Owned<OwnedImage<RGBA>> on(makeSolid(64, 26, RGBA{200, 10, 10, 255}));
    Owned<OwnedImage<RGBA>> off(makeSolid(64, 26, RGBA{10, 10, 200, 255}));
    auto* toggle = editor->addChild(makeOwned<UIImageSwitch>(editor->uiContext(), flag, *on, *off));
    toggle->position(Box(20, 30, 84, 56));
    EXPECT_EQ(toggle->width(), 64);
    EXPECT_EQ(toggle->height(), 26);
    EXPECT_EQ(drawFrame(*editor).scanlinePtr(40)[50], (RGBA{10, 10, 200, 255}));

    struct Case {
        MouseState keys;
        bool before, after;
    };
    for (const Case& c : std::vector<Case>{{{}, false, true}, {{}, true, false},
             {withKeys(false, false, true), true, false}, {withKeys(false, false, true), false, false}}) {
        flag.setFromGUI(c.before);
        drawFrame(*editor);
        EditLog log(flag);
        // Any button, even in the corner: the switch has no hit test of its own.
        EXPECT_TRUE(editor->windowListener().onMouseClick(20, 30, MouseButton::right, false, c.keys));
        editor->windowListener().onMouseRelease(20, 30, MouseButton::right, {});
        EXPECT_EQ(flag.value(), c.after);
        EXPECT_EQ(log.events, (std::vector<std::string>{"begin", "change", "end"}));
        EXPECT_EQ(drawFrame(*editor).scanlinePtr(40)[50], (c.after ? RGBA{200, 10, 10, 255} : RGBA{10, 10, 200, 255}));
    }
}

TEST(FilmstripSlider, UsesEveryFrameAndStartsEachDragFree)
{
    LinearFloatParameter param(0, "P", "", 0.0f, 1.0f, 0.5f);
    IntegerParameter steps(1, "S", "", 0, 10, 3);
    EditorPtr editor = makeEditor();
    Owned<OwnedImage<RGBA>> strip(makeFilmstrip(8, 8, 65));
    auto* slider = editor->addChild(makeOwned<UIFilmstripSlider>(editor->uiContext(), param, *strip, 65, 0.25f));
    slider->position(Box(10, 10, 18, 74)); // 64 high
    for (double n : {0.0, 0.5, 0.93, 1.0}) {
        param.setFromHost(n);
        slider->setCurrentImage();
        EXPECT_EQ(slider->currentFrame(), std::lround(64 * n)) << n;
    }
    EXPECT_EQ(drawFrame(*editor).scanlinePtr(12)[14], (RGBA{64, 100, 200, 255})) << "the last frame, not 59";

    IWindowListener& w = editor->windowListener();
    param.setFromGUI(0.95);
    ASSERT_TRUE(w.onMouseClick(14, 70, MouseButton::left, false, {}));
    w.onMouseMove(14, 60, 0, -40, {}); // past 1 at height 50 (element coordinates)
    w.onMouseRelease(14, 60, MouseButton::left, {});
    ASSERT_TRUE(w.onMouseClick(14, 15, MouseButton::left, false, {}));
    w.onMouseMove(14, 17, 0, 8, {}); // above that height: a kept crosspoint would hold it at 1
    w.onMouseRelease(14, 17, MouseButton::left, {});
    EXPECT_DOUBLE_EQ(param.value(), 1.0 - 0.03125);

    // Alt or double click resets, for integer parameters too.
    auto* stepper = editor->addChild(makeOwned<UIFilmstripSlider>(editor->uiContext(), steps, *strip, 65, 0.25f));
    stepper->position(Box(100, 10, 108, 74));
    steps.setFromGUI(9);
    EXPECT_TRUE(w.onMouseClick(104, 40, MouseButton::left, true, {}));
    w.onMouseRelease(104, 40, MouseButton::left, {});
    EXPECT_EQ(steps.value(), 3);
}

// The hover amount eases toward 1 while the slider is dragged and back to 0 after, by
// 1 - exp(-30 dt) of the way per tick, so k ticks of dt leave exp(-30 k dt) of the distance;
// each tick that moves it marks the slider dirty, and once a tick would move it by no more
// than 0.001 it settles: further ticks change nothing and mark nothing.
TEST(FilmstripSlider, HoverEasesTowardTheDragStateAndSettles)
{
    LinearFloatParameter param(0, "P", "", 0.0f, 1.0f, 0.5f);
    EditorPtr editor = makeEditor();
    Owned<OwnedImage<RGBA>> strip(makeFilmstrip(8, 8, 65));
    auto* slider = editor->addChild(makeOwned<UIFilmstripSlider>(editor->uiContext(), param, *strip, 65, 0.25f));
    slider->position(Box(10, 10, 18, 74));
    Vec<Box> marked;
    auto tick = [&](double dt) {
        slider->onAnimate(dt, 0.0);
        marked.clearContents();
        editor->uiContext().dirtyListRaw.pullAllRectangles(marked);
        if (marked.length() == 0)
            return false;
        EXPECT_EQ(marked.length(), 1u);
        EXPECT_EQ(marked[0], slider->position());
        return true;
    };
    // Ticks until the amount settles; checks each moving tick against the closed form.
    constexpr double dt = 1.0 / 60.0;
    auto easeToward = [&](double target) {
        const double start = slider->hoverAmount();
        int moves = 0;
        while (moves < 100 && tick(dt)) {
            ++moves;
            EXPECT_NEAR(slider->hoverAmount(), target + (start - target) * std::exp(-30.0 * dt * moves), 1e-5)
                << "tick " << moves;
        }
        const float settled = slider->hoverAmount();
        for (int i = 0; i < 5; ++i)
            EXPECT_FALSE(tick(dt)) << "settled, tick " << i;
        EXPECT_EQ(slider->hoverAmount(), settled);
        return moves;
    };

    EXPECT_EQ(slider->hoverAmount(), 0.0f);
    drawFrame(*editor);
    EXPECT_FALSE(tick(dt)) << "idle at 0: nothing to do";

    IWindowListener& w = editor->windowListener();
    ASSERT_TRUE(w.onMouseClick(14, 40, MouseButton::left, false, {}));
    ASSERT_TRUE(slider->isDragged());
    drawFrame(*editor);
    // 0.3935 of the way per tick: the step (1 - h) * 0.3935 falls to 0.001 after 12 ticks.
    EXPECT_EQ(easeToward(1.0), 12);
    EXPECT_GT(slider->hoverAmount(), 0.997f);
    EXPECT_LE(slider->hoverAmount(), 1.0f);

    w.onMouseRelease(14, 40, MouseButton::left, {});
    drawFrame(*editor);
    EXPECT_EQ(easeToward(0.0), 12);
    EXPECT_LT(slider->hoverAmount(), 0.003f);
    EXPECT_GE(slider->hoverAmount(), 0.0f);

    // One long tick goes (almost) all the way at once.
    ASSERT_TRUE(w.onMouseClick(14, 40, MouseButton::left, false, {}));
    drawFrame(*editor);
    EXPECT_TRUE(tick(1.0));
    EXPECT_NEAR(slider->hoverAmount(), 1.0f, 1e-6);
    w.onMouseRelease(14, 40, MouseButton::left, {});
}

// What the host hears of a drag: every value the widget sets, in order. Values the test sets
// as the host does are not reports.
class ReportLog final : public IParameterListener {
public:
    explicit ReportLog(Parameter& p) : param_(p) { param_.addListener(this); }
    ~ReportLog() { param_.removeListener(this); }
    void onParameterChanged(Parameter* p) override
    {
        if (!hostSetting)
            values.push_back(p->getNormalized());
    }
    void onBeginParameterEdit(Parameter*) override { }
    void onEndParameterEdit(Parameter*) override { }
    void setFromHost(double normalized)
    {
        hostSetting = true;
        param_.setFromHost(normalized);
        hostSetting = false;
    }
    std::vector<double> values;
    bool hostSetting = false;

private:
    Parameter& param_;
};

// A drag steps from the value it last set itself. A host that echoes each report back late
// (here: after every step but the last, the value reported two steps before) still gets a drag
// that lands where the plain one lands, and reports that only go up while the hand goes up.
// Both widgets, the slider through its own drag path.
TEST(ParameterDrag, KeepsItsOwnTrackWhileTheHostEchoesOldValues)
{
    Owned<OwnedImage<RGBA>> strip(makeFilmstrip(64, 64, 65));
    struct Case {
        const char* widget;
        bool knob;
    };
    for (const Case& c : std::vector<Case>{{"knob", true}, {"slider", false}}) {
        SCOPED_TRACE(c.widget);
        LinearFloatParameter param(0, "P", "", 0.0f, 1.0f, 0.5f);
        EditorPtr editor = makeEditor();
        UIParameterDrag* widget = nullptr;
        if (c.knob)
            widget = editor->addChild(makeOwned<UIFilmstripKnob>(editor->uiContext(), param, *strip, 65, 0.25f));
        else
            widget = editor->addChild(makeOwned<UIFilmstripSlider>(editor->uiContext(), param, *strip, 65, 0.25f));
        widget->position(Box(30, 40, 94, 104));
        IWindowListener& w = editor->windowListener();
        constexpr int kSteps = 12, kStep = 4; // 48 px up: 0.5 + 0.1875
        double landed[2] = {};
        for (bool echo : {false, true}) {
            param.setFromGUI(0.5);
            ReportLog reports(param);
            int y = 72;
            ASSERT_TRUE(w.onMouseClick(62, y, MouseButton::left, false, {}));
            for (int step = 1; step <= kSteps; ++step) {
                y -= kStep;
                w.onMouseMove(62, y, 0, -kStep, {});
                if (echo && step < kSteps) {
                    const size_t n = reports.values.size();
                    reports.setFromHost(n >= 3 ? reports.values[n - 3] : 0.5);
                }
            }
            w.onMouseRelease(62, y, MouseButton::left, {});
            landed[echo] = param.getNormalized();
            ASSERT_EQ(reports.values.size(), size_t(kSteps)) << (echo ? "echoed" : "plain");
            for (size_t i = 1; i < reports.values.size(); ++i)
                EXPECT_GT(reports.values[i], reports.values[i - 1]) << "report " << i << (echo ? ", echoed" : "");
        }
        EXPECT_NEAR(landed[0], 0.6875, 1e-6);
        EXPECT_EQ(landed[1], landed[0]) << "the echoed drag landed elsewhere";
    }
}

TEST(ImageBlend, BlendsByAlphaInsideBothViews)
{
    Owned<OwnedImage<RGBA>> dest(makeSolid(4, 4, RGBA{100, 100, 100, 255}));
    Owned<OwnedImage<RGBA>> picture(makeSolid(2, 3, RGBA{200, 0, 50, 51}));
    blendPictureOver(toRef(*dest), toRef(*picture), Box(-5, -5, 10, 10));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // floor((200 * 51 + 100 * 204) / 255) = 120, floor(100 * 204 / 255) = 80, ...
            const RGBA expected = x < 2 && y < 3 ? RGBA{120, 80, 90, 214} : RGBA{100, 100, 100, 255};
            EXPECT_EQ(dest->scanlinePtr(y)[x], expected) << x << ", " << y;
        }
}

} // namespace
