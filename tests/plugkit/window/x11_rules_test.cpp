// The X11 window's decisions that need no server: key symbols, modifier state, buttons, the
// double-click rule, the movement a motion reports, the poll back-off and the cursor shapes,
// checked against Xlib's own constants where they exist.
#include "plugkit/window/x11_rules.h"

#include <gtest/gtest.h>

#include <X11/X.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>
#include <cstdint>
#include <vector>

namespace plugkit::x11 {
namespace {

TEST(X11Keys, TableWithNeighbours)
{
    struct Case {
        uint64_t keysym;
        Key key;
    };
    const Case cases[] = {
        {XK_space, Key::space},
        {XK_space - 1, Key::unsupported},
        {XK_space + 1, Key::unsupported},
        {0x2F, Key::unsupported}, // '/' just below '0'
        {XK_0, Key::digit0},
        {XK_5, Key(int(Key::digit0) + 5)},
        {XK_9, Key::digit9},
        {0x3A, Key::unsupported}, // ':' just above '9'
        {0x40, Key::unsupported}, // '@'
        {XK_A, Key::A},
        {XK_Z, Key::Z},
        {0x5B, Key::unsupported}, // '['
        {0x60, Key::unsupported}, // '`'
        {XK_a, Key::a},
        {XK_m, Key(int(Key::a) + 12)},
        {XK_z, Key::z},
        {0x7B, Key::unsupported}, // '{'
        {XK_BackSpace, Key::backspace},
        {XK_BackSpace - 1, Key::unsupported},
        {XK_Tab, Key::unsupported},
        {XK_Return, Key::enter},
        {XK_KP_Enter, Key::enter},
        {XK_Escape, Key::escape},
        {XK_Left, Key::leftArrow},
        {XK_Up, Key::upArrow},
        {XK_Right, Key::rightArrow},
        {XK_Down, Key::downArrow},
        {XK_Home, Key::unsupported}, // just below Left
        {XK_Prior, Key::unsupported}, // just above Down
        {XK_KP_0, Key::digit0},
        {XK_KP_5, Key(int(Key::digit0) + 5)},
        {XK_KP_9, Key::digit9},
        {XK_KP_Divide, Key::unsupported}, // just below KP_0
        {0xFFBA, Key::unsupported}, // just above KP_9
        {XK_KP_Begin, Key::unsupported}, // keypad 5 without NumLock
        {XK_F1, Key::unsupported},
        {XK_Shift_L, Key::unsupported},
        {0x1000041, Key::unsupported}, // a Unicode keysym whose low bits read as 'A'
        {0, Key::unsupported},
    };
    for (const Case& c : cases)
        EXPECT_EQ(convertKeyFromX11(c.keysym), c.key) << "keysym 0x" << std::hex << c.keysym;
}

TEST(X11Keys, EveryLetterAndDigitInOrder)
{
    for (int i = 0; i < 26; ++i) {
        EXPECT_EQ(convertKeyFromX11(uint64_t(XK_a + i)), Key(int(Key::a) + i));
        EXPECT_EQ(convertKeyFromX11(uint64_t(XK_A + i)), Key(int(Key::A) + i));
    }
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(convertKeyFromX11(uint64_t(XK_0 + i)), Key(int(Key::digit0) + i));
        EXPECT_EQ(convertKeyFromX11(uint64_t(XK_KP_0 + i)), Key(int(Key::digit0) + i));
    }
}

bool sameState(MouseState a, MouseState b)
{
    return a.leftButtonDown == b.leftButtonDown && a.rightButtonDown == b.rightButtonDown &&
        a.middleButtonDown == b.middleButtonDown && a.extra1ButtonDown == b.extra1ButtonDown &&
        a.extra2ButtonDown == b.extra2ButtonDown && a.controlPressed == b.controlPressed &&
        a.shiftPressed == b.shiftPressed && a.altPressed == b.altPressed;
}

TEST(X11MouseState, EachBitAloneAndTheOthersIgnored)
{
    struct Case {
        uint32_t state;
        MouseState expected;
    };
    MouseState left, right, middle, control, shift, alt;
    left.leftButtonDown = true;
    right.rightButtonDown = true;
    middle.middleButtonDown = true;
    control.controlPressed = true;
    shift.shiftPressed = true;
    alt.altPressed = true;
    const Case cases[] = {
        {0, MouseState{}},
        {Button1Mask, left},
        {Button3Mask, right},
        {Button2Mask, middle},
        {ControlMask, control},
        {ShiftMask, shift},
        {Mod1Mask, alt},
        // Caps lock, NumLock (Mod2), the other modifiers and buttons 4 and 5 show nowhere.
        {LockMask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask | Button4Mask | Button5Mask, MouseState{}},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(sameState(mouseStateFromX11(c.state), c.expected)) << "state 0x" << std::hex << c.state;

    const MouseState all = mouseStateFromX11(0xFFFF'FFFFu);
    EXPECT_TRUE(all.leftButtonDown && all.rightButtonDown && all.middleButtonDown && all.controlPressed &&
        all.shiftPressed && all.altPressed);
    EXPECT_FALSE(all.extra1ButtonDown || all.extra2ButtonDown);
}

TEST(X11Buttons, MappingWheelAndButtonsSixAndUp)
{
    struct Case {
        uint32_t button;
        WheelNotch notch;
        MouseButton mapped; // for buttons that are not wheel notches
    };
    const Case cases[] = {
        {Button1, {}, MouseButton::left},
        {Button2, {}, MouseButton::middle},
        {Button3, {}, MouseButton::right},
        {Button4, {0, +1}, MouseButton::left},
        {Button5, {0, -1}, MouseButton::left},
        // The sideways wheel, which touchpads send: notches, never clicks.
        {6, {-1, 0}, MouseButton::left},
        {7, {+1, 0}, MouseButton::left},
        {8, {}, MouseButton::left},
        {9, {}, MouseButton::left},
        {255, {}, MouseButton::left},
        {0, {}, MouseButton::left},
    };
    for (const Case& c : cases) {
        const WheelNotch notch = wheelNotchFromX11(c.button);
        EXPECT_EQ(notch.dx, c.notch.dx) << "button " << c.button;
        EXPECT_EQ(notch.dy, c.notch.dy) << "button " << c.button;
        EXPECT_EQ(notch.isNotch(), c.notch.dx != 0 || c.notch.dy != 0) << "button " << c.button;
        if (!notch.isNotch()) {
            EXPECT_EQ(mouseButtonFromX11(c.button), c.mapped) << "button " << c.button;
        }
    }
}

TEST(X11Buttons, StateShowsAButtonUpOnlyWhereItHasABit)
{
    struct Case {
        uint32_t button, state;
        bool shownUp;
    };
    const Case cases[] = {
        {Button1, 0, true},
        {Button1, Button1Mask, false},
        {Button1, Button3Mask | ShiftMask, true},
        {Button2, Button2Mask, false},
        {Button3, Button1Mask, true},
        {Button3, Button3Mask, false},
        {Button5, Button5Mask, false},
        {Button5, 0, true},
        // No state bit exists for these: the state cannot tell.
        {8, 0, false},
        {9, 0xFFFF'FFFFu, false},
        {0, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isButtonShownUp(c.button, c.state), c.shownUp)
            << "button " << c.button << ", state 0x" << std::hex << c.state;
}

TEST(X11Pointer, MotionMovesFromWhereThePointerWasLastSeen)
{
    struct Step {
        enum { enter, enterDragging, press, release, motion } kind;
        int x, y;
        int dx = 0, dy = 0; // what a motion reports
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"a new window's first motion moves nothing, the next one does",
            {{Step::motion, 300, 200, 0, 0}, {Step::motion, 310, 195, 10, -5}}},
        {"entered, then a motion: from the point of entry", {{Step::enter, 0, 150}, {Step::motion, 4, 152, 4, 2}}},
        {"entered again elsewhere: no jump from where it left",
            {{Step::motion, 300, 200, 0, 0}, {Step::enter, 999, 0}, {Step::motion, 995, 3, -4, 3}}},
        {"entered and moved there at once", {{Step::enter, 300, 200}, {Step::motion, 300, 200, 0, 0}}},
        {"a press, then a drag: every step counts",
            {{Step::press, 200, 150}, {Step::motion, 205, 150, 5, 0}, {Step::motion, 210, 150, 5, 0}}},
        // A click-to-focus window manager's grab replays the press: the pointer enters again
        // (mode Ungrab) where it is, just before the press reaches the window.
        {"a replayed press: entered at the press, then a drag",
            {{Step::motion, 200, 150, 0, 0}, {Step::enter, 200, 150}, {Step::press, 200, 150},
                {Step::motion, 205, 150, 5, 0}, {Step::motion, 210, 150, 5, 0}}},
        {"a release says where the pointer is", {{Step::release, 50, 60}, {Step::motion, 55, 58, 5, -2}}},
        {"a drag outside the window, left and above", {{Step::press, 5, 5}, {Step::motion, -20, -7, -25, -12}}},
        // Coming back in mid-drag, the server reports the crossing where the motion that brings
        // the pointer back ends: that motion still moves from the last one seen outside.
        {"a drag that crosses back in keeps the motion that brings it",
            {{Step::press, 990, 150}, {Step::motion, 1010, 150, 20, 0}, {Step::enterDragging, 995, 145},
                {Step::motion, 995, 145, -15, -5}, {Step::motion, 995, 140, 0, -5}}},
        {"a drag's crossing before anything was seen says where the pointer is",
            {{Step::enterDragging, 40, 50}, {Step::motion, 42, 50, 2, 0}}},
    };
    for (const Case& c : cases) {
        PointerTrack track;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            if (step.kind == Step::enter || step.kind == Step::enterDragging) {
                track.enteredAt(step.x, step.y, step.kind == Step::enterDragging);
                continue;
            }
            if (step.kind != Step::motion) {
                track.seenAt(step.x, step.y);
                continue;
            }
            const Movement moved = track.motionTo(step.x, step.y);
            EXPECT_EQ(moved.dx, step.dx) << c.what << ", step " << i;
            EXPECT_EQ(moved.dy, step.dy) << c.what << ", step " << i;
        }
    }
}

TEST(X11DoubleClick, BoundaryAndServerClockWrap)
{
    EXPECT_TRUE(isDoubleClickInterval(0));
    EXPECT_TRUE(isDoubleClickInterval(500'000));
    EXPECT_FALSE(isDoubleClickInterval(500'001));

    EXPECT_EQ(serverTimeElapsedUs(1000, 1500), 500'000u);
    EXPECT_TRUE(isDoubleClickInterval(serverTimeElapsedUs(1000, 1500)));
    EXPECT_FALSE(isDoubleClickInterval(serverTimeElapsedUs(1000, 1501)));
    // The server's 32-bit millisecond clock wraps: a press just after the wrap is 200 ms later.
    EXPECT_EQ(serverTimeElapsedUs(0xFFFF'FF9Cu, 100), 200'000u);
    EXPECT_TRUE(isDoubleClickInterval(serverTimeElapsedUs(0xFFFF'FF9Cu, 100)));
    // A stamp before the previous one counts as almost a whole wrap later: never a double click.
    EXPECT_FALSE(isDoubleClickInterval(serverTimeElapsedUs(2000, 1999)));
}

TEST(X11DoubleClick, SameButtonNearbyAndSoon)
{
    constexpr uint32_t t = 10'000;
    const ClickRecord first{Button1, 200, 150, t};
    struct Case {
        const char* what;
        ClickRecord previous;
        ClickRecord next;
        bool expected;
    };
    const Case cases[] = {
        {"same place, same time", first, {Button1, 200, 150, t}, true},
        {"same place, 100 ms later", first, {Button1, 200, 150, t + 100}, true},
        {"4 px away in x and y, at 500 ms", first, {Button1, 204, 146, t + 500}, true},
        {"-4 px in x, +4 px in y", first, {Button1, 196, 154, t}, true},
        {"5 px away in x", first, {Button1, 205, 150, t}, false},
        {"5 px away in y", first, {Button1, 200, 145, t}, false},
        {"another control 250 ms later", first, {Button1, 420, 150, t + 250}, false},
        {"same place, 501 ms later", first, {Button1, 200, 150, t + 501}, false},
        {"right after left", first, {Button3, 200, 150, t + 100}, false},
        {"left after right", {Button3, 200, 150, t}, {Button1, 200, 150, t + 100}, false},
        {"middle twice", {Button2, 200, 150, t}, {Button2, 201, 150, t + 100}, true},
        {"button 8 after button 1, both shown as left", first, {8, 200, 150, t + 100}, false},
        {"button 8 twice", {8, 200, 150, t}, {8, 200, 150, t + 100}, true},
        {"click after a wheel notch up", {Button4, 200, 150, t}, {Button1, 200, 150, t + 100}, false},
        {"click after a wheel notch down", {Button5, 200, 150, t}, {Button1, 200, 150, t + 100}, false},
        {"wheel notch after a click", first, {Button4, 200, 150, t + 100}, false},
        {"two wheel notches", {Button5, 200, 150, t}, {Button5, 200, 150, t + 10}, false},
        {"two sideways notches left", {6, 200, 150, t}, {6, 200, 150, t + 10}, false},
        {"two sideways notches right", {7, 200, 150, t}, {7, 200, 150, t + 10}, false},
        {"click after a sideways notch", {7, 200, 150, t}, {Button1, 200, 150, t + 100}, false},
        {"server clock wrapped, 200 ms later", {Button1, 200, 150, 0xFFFF'FF9Cu}, {Button1, 200, 150, 100}, true},
        {"stamp before the previous one", first, {Button1, 200, 150, t - 1}, false},
        {"far apart at the ends of the coordinate range", {Button1, INT32_MIN, INT32_MIN, t},
            {Button1, INT32_MAX, INT32_MAX, t}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isDoubleClick(c.previous, c.next), c.expected) << c.what;
}

TEST(X11Poll, BackOffSequence)
{
    std::vector<uint32_t> waits;
    uint32_t wait = 0;
    for (int i = 0; i < 9; ++i)
        waits.push_back(wait = nextPollWaitUs(wait));
    const std::vector<uint32_t> expected = {1000, 3000, 7000, 15000, 31000, 63000, 100000, 100000, 100000};
    EXPECT_EQ(waits, expected);
    EXPECT_EQ(nextPollWaitUs(0xFFFF'FFFFu), kMaxPollWaitUs); // no overflow at the top
}

TEST(X11Cursor, Table)
{
    struct Case {
        int32_t cursor;
        uint32_t shape;
    };
    const Case cases[] = {
        {0, XC_arrow},
        {1, XC_hand2},
        {2, XC_crosshair},
        {3, XC_hand1},
        {4, XC_sb_h_double_arrow},
        {5, XC_sb_v_double_arrow},
        {6, kHiddenCursorShape},
        {7, XC_arrow},
        {1000, XC_arrow},
        {-1, XC_arrow},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fontCursorShape(MouseCursor(c.cursor)), c.shape) << "cursor " << c.cursor;
}

} // namespace
} // namespace plugkit::x11
