/*
 * Translates X key symbols, button numbers and state bits into the editor's key, button, wheel and
 * modifier types, decides whether a press completes a double click, and picks font cursor shapes.
 * Every function is pure and independent, except isDoubleClick, which uses wheelNotchFromX11 to
 * reject wheel notches before it compares buttons, distance and time.
 */
#include "plugkit/window/x11_rules.h"

namespace plugkit::x11 {

namespace {

constexpr Key keyPlus(Key first, uint64_t offset)
{
    // The result lies offset places after first in Key's order, so keysym 0x33 gives digit0 plus
    // 3.
    return Key(int32_t(first) + int32_t(offset));
}

// X state bits (X.h).
constexpr uint32_t kShiftMask = 1u << 0;
constexpr uint32_t kControlMask = 1u << 2;
constexpr uint32_t kMod1Mask = 1u << 3;
constexpr uint32_t kButton1Mask = 1u << 8;
constexpr uint32_t kButton2Mask = 1u << 9;
constexpr uint32_t kButton3Mask = 1u << 10;

} // namespace

Key convertKeyFromX11(uint64_t keysym)
{
    if (keysym >= 0x30 && keysym <= 0x39)
        return keyPlus(Key::digit0, keysym - 0x30);
    // Keypad digits land on the same keys as the top row: 0xFFB5 gives digit0 plus 5.
    if (keysym >= 0xFFB0 && keysym <= 0xFFB9) // keypad 0 to 9
        return keyPlus(Key::digit0, keysym - 0xFFB0);
    if (keysym >= 0x41 && keysym <= 0x5A)
        return keyPlus(Key::A, keysym - 0x41);
    if (keysym >= 0x61 && keysym <= 0x7A)
        return keyPlus(Key::a, keysym - 0x61);
    switch (keysym) {
    case 0x20:
        return Key::space;
    case 0xFF08:
        return Key::backspace;
    case 0xFF0D: // Return
    case 0xFF8D: // keypad Enter
        return Key::enter;
    case 0xFF1B:
        return Key::escape;
    case 0xFF51:
        return Key::leftArrow;
    case 0xFF52:
        return Key::upArrow;
    case 0xFF53:
        return Key::rightArrow;
    case 0xFF54:
        return Key::downArrow;
    default:
        return Key::unsupported;
    }
}

MouseState mouseStateFromX11(uint32_t state)
{
    MouseState m;
    m.leftButtonDown = (state & kButton1Mask) != 0;
    // X numbers the right button 3 and the middle 2, which is why the masks cross here.
    m.rightButtonDown = (state & kButton3Mask) != 0;
    m.middleButtonDown = (state & kButton2Mask) != 0;
    m.controlPressed = (state & kControlMask) != 0;
    m.shiftPressed = (state & kShiftMask) != 0;
    m.altPressed = (state & kMod1Mask) != 0;
    return m;
}

WheelNotch wheelNotchFromX11(uint32_t button)
{
    switch (button) {
    case 4:
        return {0, 1};
    case 5:
        return {0, -1};
    case 6:
        return {-1, 0};
    case 7:
        return {1, 0};
    default:
        return {};
    }
}

MouseButton mouseButtonFromX11(uint32_t button)
{
    if (button == 2)
        return MouseButton::middle;
    if (button == 3)
        return MouseButton::right;
    return MouseButton::left;
}

bool isButtonShownUp(uint32_t button, uint32_t state)
{
    if (button < 1 || button > 5)
        return false;
    // Button n's bit is Button1Mask shifted by n-1: button 3 gives 1u << 10, kButton3Mask.
    return (state & (kButton1Mask << (button - 1))) == 0;
}

bool isDoubleClick(const ClickRecord& previous, const ClickRecord& next)
{
    if (wheelNotchFromX11(previous.button).isNotch() || wheelNotchFromX11(next.button).isNotch())
        return false;
    if (previous.button != next.button)
        return false;
    // Widened to 64 bits so the difference of two int32 positions cannot overflow.
    const int64_t dx = int64_t(next.x) - int64_t(previous.x);
    const int64_t dy = int64_t(next.y) - int64_t(previous.y);
    // Each axis is checked on its own: dx 4 passes, dx 5 fails.
    if (dx < -kDoubleClickDistance || dx > kDoubleClickDistance || dy < -kDoubleClickDistance ||
        dy > kDoubleClickDistance)
        return false;
    // Stamps 1000 and 1400 ms give 400000 µs, within 500000, so this is a double click.
    return isDoubleClickInterval(serverTimeElapsedUs(previous.serverMs, next.serverMs));
}

uint32_t fontCursorShape(MouseCursor cursor)
{
    switch (cursor) {
    case MouseCursor::pointingHand:
        return 60; // hand2
    case MouseCursor::crosshair:
        return 34;
    case MouseCursor::openHand:
        return 58; // hand1
    case MouseCursor::horizontalResize:
        return 108; // sb_h_double_arrow
    case MouseCursor::verticalResize:
        return 116; // sb_v_double_arrow
    case MouseCursor::hidden:
        // Not a font glyph: the caller shows its empty-bitmap cursor instead.
        return kHiddenCursorShape;
    default:
        return 2; // arrow
    }
}

} // namespace plugkit::x11
