// The element tree: input dispatch in z-order, context transitions, draw lists, dirty marks
// and the clipping of drawing to the element and its dirty areas.
#include "plugkit/gui/context.h"
#include "plugkit/gui/element.h"
#include "recorder.h"

#include <gtest/gtest.h>

#include <map>

#include <string>
#include <vector>

namespace plugkit {
namespace {

using test::Log;
using test::Recorder;

// accepts sets both acceptsClick and acceptsWheel of the child, so one case table serves clicks
// and wheel events.
struct ChildSpec {
    const char* name;
    int z;
    Box box;
    bool accepts;
};

enum class Event { click, wheel };

struct DispatchCase {
    const char* what;
    Event event;
    bool rootAccepts;
    std::vector<ChildSpec> children;
    int x, y;
    bool expectedResult;
    Log expectedLog;
    const char* expectedDragged; // name, or "" for none
};

// The root covers (0, 0, 100, 100); children are added in the order listed.
TEST(ElementDispatch, ClickAndWheelFollowZOrder)
{
    const Box inner(10, 10, 50, 50);
    // Every child sits at (10, 10), so a pointer at (20, 30) reaches it as (10, 20) in its own
    // coordinates. Children with z at or above zero are asked before the root and children below
    // zero only after the root declines; the first taker of a click is dragged and focused, while
    // the wheel starts no drag.
    const DispatchCase cases[] = {
        {"equal z: the child added first takes it", Event::click, true, {{"a", 0, inner, true}, {"b", 0, inner, true}},
            20, 30, true, {"a.click 10,20", "a.beginDrag", "a.focusEnter"}, "a"},
        {"higher z: the child before the parent", Event::click, true, {{"c", 1, inner, true}}, 20, 30, true,
            {"c.click 10,20", "c.beginDrag", "c.focusEnter"}, "c"},
        {"higher z declining: then the parent", Event::click, true, {{"c", 1, inner, false}}, 20, 30, true,
            {"c.click 10,20", "root.click 20,30", "root.beginDrag", "root.focusEnter"}, "root"},
        {"lower z: only after the parent declines", Event::click, false, {{"c", -1, inner, true}}, 20, 30, true,
            {"root.click 20,30", "c.click 10,20", "c.beginDrag", "c.focusEnter"}, "c"},
        {"lower z: never when the parent takes it", Event::click, true, {{"c", -1, inner, true}}, 20, 30, true,
            {"root.click 20,30", "root.beginDrag", "root.focusEnter"}, "root"},
        {"z sorts before insertion order", Event::click, false, {{"low", 0, inner, true}, {"high", 2, inner, true}}, 20,
            30, true, {"high.click 10,20", "high.beginDrag", "high.focusEnter"}, "high"},
        {"an unclaimed click starts no drag", Event::click, false, {{"a", 0, inner, false}}, 20, 30, false,
            {"a.click 10,20", "root.click 20,30"}, ""},
        {"a click outside a child does not reach it", Event::click, false, {{"a", 0, inner, true}}, 60, 30, false,
            {"root.click 60,30"}, ""},
        {"wheel: equal z, first added", Event::wheel, true, {{"a", 0, inner, true}, {"b", 0, inner, true}}, 20, 30,
            true, {"a.wheel 10,20 -1"}, ""},
        {"wheel: lower z after the parent declines", Event::wheel, false, {{"c", -1, inner, true}}, 20, 30, true,
            {"root.wheel 20,30 -1", "c.wheel 10,20 -1"}, ""},
        {"wheel: nobody takes it", Event::wheel, false, {{"a", 0, inner, false}}, 20, 30, false,
            {"a.wheel 10,20 -1", "root.wheel 20,30 -1"}, ""},
    };
    // A fresh context per case, so the dragged, focused and hovered elements of one case cannot
    // reach the next.
    for (const DispatchCase& c : cases) {
        UIContext context;
        Log log;
        Recorder root(context, "root", log);
        root.position(Box(0, 0, 100, 100));
        root.acceptsClick = root.acceptsWheel = c.rootAccepts;
        // Maps the dragged element back to its name; the root is in the map because it can be the
        // one dragged.
        std::map<const UIElement*, std::string> names{{&root, "root"}};
        for (const ChildSpec& spec : c.children) {
            Recorder* child = root.addChild(makeOwned<Recorder>(context, spec.name, log));
            child->setZOrder(spec.z);
            child->position(spec.box);
            child->acceptsClick = child->acceptsWheel = spec.accepts;
            names[child] = spec.name;
        }
        const bool result = c.event == Event::click ? root.mouseClick(c.x, c.y, MouseButton::left, false, {})
                                                    : root.mouseWheel(c.x, c.y, 0, -1, {});
        EXPECT_EQ(result, c.expectedResult) << c.what;
        EXPECT_EQ(log, c.expectedLog) << c.what;
        EXPECT_EQ(context.dragged() ? names[context.dragged()] : "", c.expectedDragged) << c.what;
        // A click that starts a drag also focuses the same element, and when nothing is dragged
        // both are null.
        EXPECT_EQ(context.focused(), context.dragged()) << c.what;
    }
}

TEST(ElementDispatch, OverlappingSiblingsBothSeeAMove)
{
    UIContext context;
    Log log;
    Recorder root(context, "root", log);
    root.position(Box(0, 0, 100, 100));
    Recorder* a = root.addChild(makeOwned<Recorder>(context, "a", log));
    Recorder* b = root.addChild(makeOwned<Recorder>(context, "b", log));
    Recorder* far = root.addChild(makeOwned<Recorder>(context, "far", log));
    a->position(Box(10, 10, 50, 50));
    b->position(Box(30, 30, 70, 70));
    far->position(Box(80, 80, 90, 90));

    // (40, 40) lies inside both a and b, and both get the move in their own coordinates, (30, 30)
    // and (10, 10), but only a, the first added, becomes the hovered element. far is not reached
    // because the point lies outside its box.
    EXPECT_TRUE(root.mouseMove(40, 40, 1, 1, {}, false));
    EXPECT_EQ(log, (Log{"a.enter", "a.move 30,30", "b.move 10,10", "root.move 40,40"}));
    EXPECT_EQ(context.mouseOver(), a);

    log.clear();
    // (60, 60) is outside a and inside b: a loses the hover, b gains it, and the root gets the
    // move as well.
    EXPECT_TRUE(root.mouseMove(60, 60, 1, 1, {}, false));
    EXPECT_EQ(log, (Log{"a.exit", "b.enter", "b.move 30,30", "root.move 60,60"}));
}

TEST(ElementDispatch, TheDraggedElementFollowsThePointerEverywhere)
{
    UIContext context;
    Log log;
    Recorder root(context, "root", log);
    root.position(Box(0, 0, 100, 100));
    Recorder* knob = root.addChild(makeOwned<Recorder>(context, "knob", log));
    knob->position(Box(10, 10, 20, 20));
    knob->acceptsClick = true;

    EXPECT_TRUE(root.mouseClick(15, 15, MouseButton::left, false, {}));
    EXPECT_TRUE(knob->isDragged());
    log.clear();
    // The drag goes to the knob in its own coordinates even outside its box: (50 - 10, 5 - 10)
    // gives 40, -5. The pointer is now over no child, so the root becomes hovered.
    root.mouseMove(50, 5, 35, -10, {}, false);
    EXPECT_EQ(log, (Log{"knob.drag 40,-5", "root.enter", "root.move 50,5"}));
    log.clear();
    root.mouseRelease(50, 5, MouseButton::right, {}); // any button ends the drag
    EXPECT_EQ(log, (Log{"knob.stopDrag"}));
    EXPECT_EQ(context.dragged(), nullptr);
}

TEST(ElementDispatch, KeysGoDepthFirstInInsertionOrder)
{
    UIContext context;
    Log log;
    Recorder root(context, "root", log);
    Recorder* a = root.addChild(makeOwned<Recorder>(context, "a", log));
    Recorder* b = root.addChild(makeOwned<Recorder>(context, "b", log));
    Recorder* a1 = a->addChild(makeOwned<Recorder>(context, "a1", log));
    b->setZOrder(5); // z-order does not matter for keys
    a1->acceptsKey = true;
    // The event goes root, a, a1 and stops at a1, which accepts it, so b is never asked.
    EXPECT_TRUE(root.keyDown(Key::a));
    EXPECT_EQ(log, (Log{"root.keyDown", "a.keyDown", "a1.keyDown"}));
}

struct TransitionCase {
    const char* what;
    std::vector<std::pair<const char*, const char*>> steps; // operation, element ("" = none)
    Log expected;
};

TEST(UIContext, TransitionsCallTheHooksInOrder)
{
    // Setting the same focus or hover again logs nothing, and clearing an empty one logs nothing.
    // Beginning a drag always stops the current one first, even on the same element, and a second
    // stop with nothing dragged logs nothing. In the last case a loses the hover to b while its
    // drag goes on.
    const TransitionCase cases[] = {
        {"focus", {{"focus", "a"}, {"focus", "a"}, {"focus", "b"}, {"focus", ""}, {"focus", ""}},
            {"a.focusEnter", "a.focusExit", "b.focusEnter", "b.focusExit"}},
        {"hover", {{"hover", "a"}, {"hover", "a"}, {"hover", "b"}, {"hover", ""}},
            {"a.enter", "a.exit", "b.enter", "b.exit"}},
        {"drag restarts even on the same element",
            {{"drag", "a"}, {"drag", "a"}, {"drag", "b"}, {"stop", ""}, {"stop", ""}},
            {"a.beginDrag", "a.stopDrag", "a.beginDrag", "a.stopDrag", "b.beginDrag", "b.stopDrag"}},
        {"the three are independent", {{"hover", "a"}, {"focus", "b"}, {"drag", "a"}, {"hover", "b"}, {"stop", ""}},
            {"a.enter", "b.focusEnter", "a.beginDrag", "a.exit", "b.enter", "a.stopDrag"}},
    };
    for (const TransitionCase& c : cases) {
        UIContext context;
        Log log;
        Recorder a(context, "a", log), b(context, "b", log);
        // Any name other than "a" or "b", the empty one included, stands for no element.
        auto element = [&](const char* name) -> UIElement* {
            return std::string(name) == "a" ? &a : std::string(name) == "b" ? &b : nullptr;
        };
        for (const auto& [op, name] : c.steps) {
            const std::string o = op;
            if (o == "focus")
                context.setFocused(element(name));
            else if (o == "hover")
                context.setMouseOver(element(name));
            else if (o == "drag")
                context.beginDragging(element(name));
            else
                context.stopDragging();
        }
        EXPECT_EQ(log, c.expected) << c.what;
    }
}

TEST(UIContext, CursorPrefersTheDraggedElement)
{
    UIContext context;
    Log log;
    Recorder a(context, "a", log), b(context, "b", log);
    a.setCursorWhenDragged(MouseCursor::verticalResize);
    b.setCursorWhenMouseOver(MouseCursor::pointingHand);
    // Neither element is hovered or dragged yet, so the default arrow is reported.
    EXPECT_EQ(context.getCurrentMouseCursor(), MouseCursor::arrow);
    context.setMouseOver(&b);
    EXPECT_EQ(context.getCurrentMouseCursor(), MouseCursor::pointingHand);
    context.beginDragging(&a);
    // While a is dragged its cursor wins over b's hover cursor; once the drag stops, the hover
    // cursor comes back.
    EXPECT_EQ(context.getCurrentMouseCursor(), MouseCursor::verticalResize);
    context.stopDragging();
    EXPECT_EQ(context.getCurrentMouseCursor(), MouseCursor::pointingHand);
}

TEST(ElementDrawing, DrawListsFollowVisibilityAndFlags)
{
    UIContext context;
    Log log;
    Recorder root(context, "root", log);
    Recorder* both = root.addChild(makeOwned<Recorder>(context, "both", log, UIElement::flagRaw | UIElement::flagPBR));
    Recorder* hidden = root.addChild(makeOwned<Recorder>(context, "hidden", log, UIElement::flagRaw));
    hidden->addChild(makeOwned<Recorder>(context, "hiddenChild", log, UIElement::flagRaw));
    hidden->setVisible(false);
    Recorder* raw = both->addChild(makeOwned<Recorder>(context, "raw", log, UIElement::flagRaw));
    Vec<UIElement*> rawList, pbrList;
    // Lists are built depth first, a parent before its children, by flag. The hidden element and
    // its whole subtree are left out, and an element without a layer flag is in neither list.
    root.getDrawLists(rawList, pbrList);
    EXPECT_EQ(std::vector<UIElement*>(rawList.data(), rawList.data() + rawList.length()),
        (std::vector<UIElement*>{both, raw}));
    EXPECT_EQ(
        std::vector<UIElement*>(pbrList.data(), pbrList.data() + pbrList.length()), (std::vector<UIElement*>{both}));

    hidden->acceptsClick = true; // invisible, but still takes input
    hidden->position(Box(0, 0, 10, 10));
    EXPECT_TRUE(root.mouseClick(5, 5, MouseButton::left, false, {}));
}

TEST(ElementDrawing, DirtyMarksChooseTheList)
{
    struct Case {
        uint32_t flags;
        UILayer layer;
        bool pbr, raw;
    };
    // With guessFromFlags the PBR flag wins over the raw flag and no flag marks nothing; rawOnly
    // marks the raw list regardless of flags; allLayers is expected to land in the PBR list only;
    // an unknown layer value marks nothing.
    const Case cases[] = {
        {UIElement::flagRaw | UIElement::flagPBR, UILayer::guessFromFlags, true, false},
        {UIElement::flagRaw, UILayer::guessFromFlags, false, true},
        {0, UILayer::guessFromFlags, false, false},
        {0, UILayer::rawOnly, false, true},
        {UIElement::flagRaw, UILayer::allLayers, true, false},
        {UIElement::flagRaw, static_cast<UILayer>(7), false, false},
    };
    for (const Case& c : cases) {
        UIContext context;
        Log log;
        Recorder e(context, "e", log, c.flags);
        e.position(Box(100, 200, 110, 220));
        // The whole element is marked in window coordinates, Box(100, 200, 110, 220). The next box
        // is shifted by the element's position: (-5, 0, -1, 1) plus (100, 200) gives (95, 200, 99,
        // 201).
        e.setDirtyWhole(c.layer);
        e.setDirty(Box(-5, 0, -1, 1), c.layer); // element coordinates, not clipped to the element
        Vec<Box> pbr, raw;
        context.dirtyListPBR.pullAllRectangles(pbr);
        context.dirtyListRaw.pullAllRectangles(raw);
        EXPECT_EQ(pbr.length(), c.pbr ? 2u : 0u);
        EXPECT_EQ(raw.length(), c.raw ? 2u : 0u);
        Vec<Box>& marked = c.pbr ? pbr : raw;
        // The rectangles come out in the order they were marked.
        if (marked.length() == 2) {
            EXPECT_EQ(marked[0], Box(100, 200, 110, 220));
            EXPECT_EQ(marked[1], Box(95, 200, 99, 201));
        }
    }
}

// Records the arguments of onDrawRaw.
class ClipProbe : public UIElement {
public:
    // Raw only, so renderRaw reaches onDrawRaw with no other layer involved.
    explicit ClipProbe(UIContext& context) : UIElement(context, flagRaw) { }
    void onDrawRaw(ImageRef<RGBA> rawMap, std::span<const Box> dirtyRects) override
    {
        ++calls;
        map = rawMap;
        rects.assign(dirtyRects.begin(), dirtyRects.end());
    }
    // calls counts onDrawRaw invocations; map and rects keep only the arguments of the latest one.
    int calls = 0;
    ImageRef<RGBA> map;
    std::vector<Box> rects;
};

TEST(ElementDrawing, RenderRawClipsToTheElementAndTheDirtyAreas)
{
    std::vector<RGBA> pixels(64 * 32);
    const ImageRef<RGBA> image{64, 32, 64 * 4, pixels.data()};
    UIContext context;
    ClipProbe probe(context);
    probe.position(Box(10, 5, 70, 20)); // reaches past the right edge

    const Box untouched[] = {Box(0, 0, 10, 32), Box(10, 20, 64, 32)};
    // Box(0, 0, 10, 32) ends at column 10, where the element starts, and Box(10, 20, 64, 32)
    // starts at row 20, where it ends; neither overlaps, so onDrawRaw is not called at all.
    probe.renderRaw(image, untouched);
    EXPECT_EQ(probe.calls, 0);

    // (0, 0, 12, 7) meets the element in (10, 5, 12, 7), which is (0, 0, 2, 2) locally. (60, 10,
    // 64, 30) is cut to (60, 10, 64, 20), which is (50, 5, 54, 15). The zero-width box at x 30 is
    // dropped.
    const Box partly[] = {Box(0, 0, 12, 7), Box(60, 10, 64, 30), Box(30, 0, 30, 30)};
    probe.renderRaw(image, partly);
    ASSERT_EQ(probe.calls, 1);
    // The element box (10, 5, 70, 20) is cut at the image's right edge, 64, giving a 54 by 15 map.
    EXPECT_EQ(probe.map.w, 54);
    EXPECT_EQ(probe.map.h, 15);
    // The map begins at the element's corner: row 5 of 64 pixels, then column 10.
    EXPECT_EQ(probe.map.pixels, pixels.data() + 5 * 64 + 10);
    EXPECT_EQ(probe.rects, (std::vector<Box>{Box(0, 0, 2, 2), Box(50, 5, 54, 15)}));
}

TEST(ElementDrawing, DefaultPBRDrawingIsACheckerboard)
{
    std::vector<RGBA> diffuse(32 * 16), material(32 * 16);
    std::vector<L16> depth(32 * 16);
    UIContext context;
    UIElement e(context, UIElement::flagPBR);
    // The element starts at x 4, so the checker pattern is measured from there, not from the
    // image's left edge.
    e.position(Box(4, 0, 32, 16));
    const Box area[] = {Box(0, 0, 32, 16)};
    e.renderPBR(ImageRef<RGBA>{32, 16, 128, diffuse.data()}, ImageRef<L16>{32, 16, 64, depth.data()},
        ImageRef<RGBA>{32, 16, 128, material.data()}, area);
    // Column 0 lies left of the element and keeps its zero fill.
    EXPECT_EQ(diffuse[0].r, 0); // outside the element
    for (int y = 0; y < 16; ++y)
        for (int x = 4; x < 32; ++x) {
            const size_t i = size_t(y * 32 + x);
            const int lx = x - 4;
            // Squares are 8 pixels wide: at lx 8, y 0, (8 ^ 0) & 8 is 8, giving the darker grey;
            // at lx 0, y 0 the lighter one.
            EXPECT_EQ(diffuse[i], (((lx ^ y) & 8) != 0 ? RGBA{100, 100, 100, 0} : RGBA{150, 150, 150, 0}));
            EXPECT_EQ(depth[i].l, 15000);
            EXPECT_EQ(material[i], (RGBA{128, 25, 128, 255}));
        }
}

} // namespace
} // namespace plugkit
