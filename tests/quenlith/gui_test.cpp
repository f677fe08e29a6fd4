// The product editor, headless: its layout, its first frame against a composition made here
// from the artwork, which areas host automation marks, and mouse edits through the window
// listener as the host sees them.
#include "quenlith/editor_fixture.h"

#include "plugkit/flatwidgets/filmstripknob.h"
#include "plugkit/flatwidgets/imageswitch.h"
#include "quenlith/paramlabel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <thread>

namespace {

using namespace quenlith;
using namespace quenlith::test;
using plugkit::Box;
using plugkit::MouseButton;
using plugkit::MouseState;
using plugkit::RGBA;

// What kindOf reports for a child, chosen by the element's dynamic type rather than by its
// position in the list.
enum class Kind { knob, toggle, label };
// One expected child: its kind, the parameter it shows and its box in 1000 x 400 window
// coordinates. A label carries the parameter index of the knob it names, so collecting every entry
// with one index yields the knob and its label together.
struct Placed {
    Kind kind;
    int param;
    Box position;
};

// The editor's children in the order it adds them, where the artwork expects them.
const std::vector<Placed> kLayout = {
    {Kind::knob, 0, Box(142, 135, 206, 199)},
    {Kind::knob, 1, Box(293, 135, 357, 199)},
    {Kind::knob, 2, Box(457, 135, 521, 199)},
    {Kind::toggle, 3, Box(608, 159, 672, 185)},
    {Kind::knob, 4, Box(142, 276, 206, 340)},
    {Kind::knob, 5, Box(293, 276, 357, 340)},
    {Kind::knob, 6, Box(457, 276, 521, 340)},
    {Kind::toggle, 7, Box(608, 301, 672, 327)},
    {Kind::knob, 8, Box(757, 135, 821, 199)},
    {Kind::knob, 9, Box(757, 276, 821, 340)},
    {Kind::knob, 10, Box(882, 201, 946, 265)},
    {Kind::label, 0, Box(137, 108, 214, 129)},
    {Kind::label, 1, Box(288, 109, 365, 129)},
    {Kind::label, 2, Box(452, 109, 529, 129)},
    {Kind::label, 4, Box(137, 250, 214, 270)},
    {Kind::label, 5, Box(288, 250, 365, 270)},
    {Kind::label, 6, Box(452, 250, 529, 270)},
    {Kind::label, 8, Box(752, 109, 829, 129)},
    {Kind::label, 9, Box(752, 250, 829, 270)},
    {Kind::label, 10, Box(877, 175, 954, 195)},
};

// Tries the knob type first, then the switch. Anything else must be a parameter label; if it
// isn't, a failure is recorded but label is still returned, so the layout loop goes on and reports
// the remaining children.
Kind kindOf(plugkit::UIElement* e)
{
    if (dynamic_cast<plugkit::UIFilmstripKnob*>(e))
        return Kind::knob;
    if (dynamic_cast<plugkit::UIImageSwitch*>(e))
        return Kind::toggle;
    EXPECT_NE(dynamic_cast<UIParamLabel*>(e), nullptr);
    return Kind::label;
}

// Widened to 64 bits before multiplying. A 64 x 64 knob gives 4096 and a 77 x 21 label gives 1617;
// the automation test sums these areas.
int64_t area(Box b)
{
    return int64_t(b.width()) * b.height();
}

// The client is built with the fixture. host is declared before client, so it is constructed first
// and destroyed after it, and the client's host command never outlives the recorder it points to.
class EditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before getGUISize makes the editor, so every edit the editor sends reaches the
        // recorder.
        client->setHostCommand(&host);
        int w = 0, h = 0;
        // The editor exists only once this call returns; editorOf then borrows it from the client.
        ASSERT_TRUE(client->getGUISize(&w, &h));
        editor = editorOf(*client);
        ASSERT_NE(editor, nullptr);
    }
    // Opens at the editor's size and draws the first frame. It then drops any events recorded so
    // far, so a test's first take() holds only its own edits.
    void open()
    {
        openHeadless(*editor);
        drawFrame(*editor);
        host.take();
    }
    plugkit::UIElement* child(size_t i) const { return editor->children()[i]; }
    // Only for indices whose parameter is a float parameter; the cast result is dereferenced
    // without a check.
    plugkit::FloatParameter& floatParam(int i) { return *dynamic_cast<plugkit::FloatParameter*>(client->param(i)); }
    plugkit::IWindowListener& window() { return editor->windowListener(); }

    // Background, then each knob's frame for its parameter and each switch's picture, blended
    // by their alpha: what the editor must show outside its labels.
    std::vector<RGBA> compose()
    {
        plugkit::Owned<plugkit::OwnedImage<RGBA>> background = plugkit::loadOwnedImage(resources::background());
        plugkit::Owned<plugkit::OwnedImage<RGBA>> strip = plugkit::loadOwnedImage(resources::knobFilmstrip());
        plugkit::Owned<plugkit::OwnedImage<RGBA>> on = plugkit::loadOwnedImage(resources::switchOn());
        plugkit::Owned<plugkit::OwnedImage<RGBA>> off = plugkit::loadOwnedImage(resources::switchOff());
        // Row-major and 1000 wide: pixel (x, y) is at y * 1000 + x, starting as a copy of the
        // background.
        std::vector<RGBA> out(1000 * 400);
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 1000; ++x)
                out[size_t(y * 1000 + x)] = background->scanlinePtr(y)[x];
        for (const Placed& p : kLayout) {
            if (p.kind == Kind::label)
                continue;
            const plugkit::OwnedImage<RGBA>* picture = strip.get();
            // The filmstrip is read as frames of 64 rows stacked vertically, and a knob's frame is
            // round(64 x normalized). For example, normalized 0.5 gives frame 32, whose first row
            // is 2048. A switch keeps row 0 and picks on above 0.5, off otherwise.
            int firstRow = 0;
            if (p.kind == Kind::knob)
                firstRow = 64 * int(std::lround(64 * client->param(p.param)->getNormalized()));
            else
                picture = client->param(p.param)->getNormalized() > 0.5 ? on.get() : off.get();
            for (int y = 0; y < p.position.height(); ++y)
                for (int x = 0; x < p.position.width(); ++x) {
                    const RGBA f = picture->scanlinePtr(firstRow + y)[x];
                    RGBA& b = out[size_t((p.position.min.y + y) * 1000 + p.position.min.x + x)];
                    // Integer blend that truncates. For f.a = 128, fc = 200, bc = 40: (25600 +
                    // 5080) / 255 = 120. The result is stored opaque.
                    auto mix = [&](int fc, int bc) { return uint8_t((fc * f.a + bc * (255 - f.a)) / 255); };
                    b = RGBA{mix(f.r, b.r), mix(f.g, b.g), mix(f.b, b.b), 255};
                }
        }
        return out;
    }

    RecordingHost host;
    plugkit::Owned<plugkit::Client> client = createQuenlithClient();
    QuenlithGUI* editor = nullptr;
};

TEST_F(EditorTest, ReportsItsSizeBeforeOpeningAndPlacesEveryElementAsTheArtworkExpects)
{
    int w = 0, h = 0;
    ASSERT_TRUE(client->getGUISize(&w, &h));
    EXPECT_EQ(w, 1000);
    EXPECT_EQ(h, 400);
    // getGUISize alone must not create a window.
    EXPECT_EQ(editor->window(), nullptr) << "asking the size opens nothing";
    EXPECT_EQ(editorOf(*client), editor) << "one editor per client";

    ASSERT_EQ(editor->children().size(), kLayout.size());
    for (size_t i = 0; i < kLayout.size(); ++i) {
        SCOPED_TRACE("child " + std::to_string(i + 1));
        EXPECT_EQ(kindOf(child(i)), kLayout[i].kind);
        EXPECT_EQ(child(i)->position(), kLayout[i].position);
        // Every child is drawn as a raw element at z-order 0, like the root checked below.
        EXPECT_EQ(child(i)->flags(), plugkit::UIElement::flagRaw);
        EXPECT_EQ(child(i)->zOrder(), 0);
    }
    EXPECT_EQ(editor->flags(), plugkit::UIElement::flagRaw);
    // Opening the window reflows the root; the widgets keep their places.
    openHeadless(*editor);
    for (size_t i = 0; i < kLayout.size(); ++i)
        EXPECT_EQ(child(i)->position(), kLayout[i].position);
}

TEST_F(EditorTest, FirstFrameIsTheArtworkAtTheParametersValuesWithTextInEveryLabel)
{
    // Defaults, then a state with every knob and switch moved.
    for (int state = 0; state < 2; ++state) {
        SCOPED_TRACE(state == 0 ? "defaults" : "moved");
        // Parameter i gets (i + 1) / 11.5, so every value lies strictly between 0 and 1, from
        // 0.087 for parameter 0 to 0.957 for parameter 10. Switch 3 gets 0.348 and shows off;
        // switch 7 gets 0.696 and shows on.
        if (state == 1)
            for (int i = 0; i < client->numParams(); ++i)
                client->setParameterFromHost(i, float(i + 1) / 11.5f);
        openHeadless(*editor);
        drawFrame(*editor);
        // The opening draw must composite the whole window as a single rectangle.
        EXPECT_EQ(editor->rectsToComposite().size(), 1u) << "one full-window composite";
        const std::vector<RGBA> expected = compose();
        const plugkit::ImageRef<RGBA> shown = editor->renderedView();
        auto inLabel = [](int x, int y) -> const Placed* {
            for (const Placed& p : kLayout)
                if (p.kind == Kind::label && x >= p.position.min.x && x < p.position.max.x && y >= p.position.min.y &&
                    y < p.position.max.y)
                    return &p;
            return nullptr;
        };
        // Label pixels are not compared exactly. Each label only needs more than 20 pixels that
        // differ from the bare artwork, which shows text was drawn. Every pixel outside the labels
        // must match, and at most three mismatches are reported.
        std::map<int, int> changedInLabel;
        int wrong = 0;
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 1000; ++x) {
                const RGBA got = shown.scanlinePtr(y)[x], want = expected[size_t(y * 1000 + x)];
                if (const Placed* label = inLabel(x, y))
                    changedInLabel[label->param] += got != want;
                else if (got != want && wrong++ < 3)
                    ADD_FAILURE() << "pixel " << x << ", " << y << ": got " << int(got.r) << " " << int(got.g) << " "
                                  << int(got.b) << " " << int(got.a) << ", want " << int(want.r) << " " << int(want.g)
                                  << " " << int(want.b);
            }
        EXPECT_EQ(wrong, 0);
        for (const Placed& p : kLayout) {
            if (p.kind == Kind::label) {
                EXPECT_GT(changedInLabel[p.param], 20) << "label of parameter " << p.param;
            }
        }
    }
}

TEST_F(EditorTest, KnobsShowTheirDefaultFrames)
{
    open();
    // Switch slots hold -1, but the cast below fails for switches, so those entries are never
    // compared.
    const int expected[] = {2, 32, 0, -1, 2, 32, 0, -1, 32, 32, 32}; // Gain at 0 dB: frame 32
    for (size_t i = 0; i < 11; ++i) {
        if (auto* knob = dynamic_cast<plugkit::UIFilmstripKnob*>(child(i))) {
            EXPECT_EQ(knob->currentFrame(), expected[i]) << "knob " << i + 1;
        }
    }
}

TEST_F(EditorTest, HostAutomationFromAnyThreadMarksExactlyItsControlAndLabel)
{
    open();
    for (int param = 0; param < client->numParams(); ++param) {
        SCOPED_TRACE("parameter " + std::to_string(param));
        // Joined before any check, so marking is driven from a thread other than the one that
        // draws.
        std::thread audio([&] { client->setParameterFromHost(param, 0.8f); });
        audio.join();
        EXPECT_TRUE(host.take().empty()) << "host changes are not sent back";
        std::vector<Box> marked;
        for (const Placed& p : kLayout)
            if (p.param == param)
                marked.push_back(p.position);
        // Parameters 3 and 7 are switches without labels, so they mark one box; every other
        // parameter marks its knob and its label.
        ASSERT_EQ(marked.size(), param == 3 || param == 7 ? 1u : 2u);

        window().recomputeDirtyAreas();
        // Automation only redisplays; it must not recomposite anything.
        EXPECT_TRUE(editor->rectsToComposite().empty());
        int64_t total = 0, expectedTotal = 0;
        for (Box b : marked)
            expectedTotal += area(b);
        // Each displayed rectangle must lie inside one marked box, and the areas must add up to
        // the marked boxes' total. For parameter 0 that is 4096 + 1617 = 5713.
        for (Box r : editor->rectsToDisplay()) {
            total += area(r);
            bool inside = false;
            for (Box b : marked)
                inside = inside || b.contains(r);
            EXPECT_TRUE(inside) << r.min.x << "," << r.min.y << " " << r.max.x << "," << r.max.y;
        }
        EXPECT_EQ(total, expectedTotal);
        // Drawing clears the dirty areas before the next parameter is tried.
        window().onDraw(plugkit::WindowPixelFormat::RGBA8);
    }
}

TEST_F(EditorTest, KnobDragIsOneEditTheHostSeesInOrder)
{
    open();
    const int cx = 174, cy = 167; // the Rate Left knob's centre
    // Clicks at the centre, moves steps times by dy pixels while reporting each delta, then
    // releases where the pointer ended.
    auto drag = [&](int steps, int dy, MouseState keys) {
        ASSERT_TRUE(window().onMouseClick(cx, cy, MouseButton::left, false, keys));
        for (int i = 1; i <= steps; ++i)
            window().onMouseMove(cx, cy + i * dy, 0, dy, keys);
        window().onMouseRelease(cx, cy + steps * dy, MouseButton::left, keys);
    };
    const double start = floatParam(0).getNormalized();
    // 16 px up in four moves: one begin, four automates, one end. The expected change is 16 / 64 x
    // 0.25 = 0.0625 in normalized units.
    drag(4, -4, {});
    std::vector<HostEvent> events = host.take();
    EXPECT_EQ(RecordingHost::kinds(events), "baaaae");
    for (const HostEvent& e : events)
        EXPECT_EQ(e.index, 0);
    const double coarse = floatParam(0).getNormalized() - start;
    EXPECT_NEAR(coarse, 16.0 / 64 * 0.25, 1e-6);
    // The last automate, events[4], carries the parameter's final value.
    EXPECT_FLOAT_EQ(events[4].value, float(floatParam(0).getNormalized()));
    window().recomputeDirtyAreas();
    EXPECT_TRUE(editor->rectsToComposite().empty()) << "a drag composites nothing";
    window().onDraw(plugkit::WindowPixelFormat::RGBA8);

    // Control or shift drags with a tenth of the coarse sensitivity.
    for (MouseState keys : {MouseState{.controlPressed = true}, MouseState{.shiftPressed = true}}) {
        const double before = floatParam(0).getNormalized();
        drag(4, -4, keys);
        EXPECT_NEAR(floatParam(0).getNormalized() - before, coarse / 10, 1e-6);
        EXPECT_EQ(RecordingHost::kinds(host.take()), "baaaae");
    }

    // Alt-click and double click reset, as an edit of their own before the drag's.
    for (bool doubleClick : {false, true}) {
        // Moved away from the default first, so the reset is visible.
        client->setParameterFromHost(0, 0.9f);
        ASSERT_TRUE(window().onMouseClick(cx, cy, MouseButton::left, doubleClick, {.altPressed = !doubleClick}));
        window().onMouseRelease(cx, cy, MouseButton::left, {});
        EXPECT_EQ(floatParam(0).value(), floatParam(0).defaultValue());
        events = host.take();
        // The reset is one full edit, "bae". The click that follows starts the drag's own edit,
        // which ends at release with no automate.
        EXPECT_EQ(RecordingHost::kinds(events), "baebe");
        EXPECT_FLOAT_EQ(events[1].value, float(floatParam(0).getNormalizedDefault()));
    }

    // Between the disc and the square's corner: not taken, nothing sent, nothing marked.
    drawFrame(*editor);
    const double before = floatParam(0).getNormalized();
    // (143, 136) is one pixel inside the knob box's top-left corner (142, 135) but outside its
    // disc, so the click is refused.
    EXPECT_FALSE(window().onMouseClick(143, 136, MouseButton::left, false, {}));
    window().onMouseMove(143, 100, 0, -36, {});
    window().onMouseRelease(143, 100, MouseButton::left, {});
    EXPECT_EQ(floatParam(0).getNormalized(), before);
    EXPECT_TRUE(host.take().empty());
    window().recomputeDirtyAreas();
    EXPECT_TRUE(editor->rectsToDisplay().empty());
}

TEST_F(EditorTest, SwitchTogglesWithOneEdit)
{
    open();
    // (640, 314) lies inside the second switch's box, 608..672 by 301..327. Each click and release
    // flips parameter 7 as one begin, automate, end edit: first to true, then back to false.
    auto& mode = *dynamic_cast<plugkit::BoolParameter*>(client->param(7));
    for (bool expected : {true, false}) {
        EXPECT_TRUE(window().onMouseClick(640, 314, MouseButton::left, false, {}));
        window().onMouseRelease(640, 314, MouseButton::left, {});
        EXPECT_EQ(mode.value(), expected);
        const std::vector<HostEvent> events = host.take();
        ASSERT_EQ(RecordingHost::kinds(events), "bae");
        EXPECT_EQ(events[0].index, 7);
        EXPECT_EQ(events[1].value, expected ? 1.0f : 0.0f);
        EXPECT_EQ(events[2].index, 7);
    }
    // Clicking one switch must leave parameter 3 untouched.
    EXPECT_FALSE(dynamic_cast<plugkit::BoolParameter*>(client->param(3))->value()) << "the other channel's switch";
}

} // namespace
