#pragma once
// The X11 window's decisions that need no X server: translating key symbols, button numbers
// and modifier state into the editor's types, the double-click rule, the movement a motion
// reports, the event poll's back-off and the cursor shapes. Pure functions and plain values;
// any thread may call them. The numbers are the X protocol's (X.h, keysymdef.h, cursorfont.h),
// checked against those headers where the window includes them.
#include "plugkit/window/window.h"

#include <cstdint>

namespace plugkit::x11 {

// [pure] The editor's key for an X key symbol (as XLookupString gives it, so Shift is applied).
Key convertKeyFromX11(uint64_t keysym);

// [pure] Buttons and modifiers from an X event's state field. The extra buttons never show.
MouseState mouseStateFromX11(uint32_t state);

// One wheel notch as the editor gets it: dx across, dy up.
struct WheelNotch {
    int dx = 0, dy = 0;
    constexpr bool isNotch() const { return dx != 0 || dy != 0; }
};
// [pure] X buttons 4 and 5 are the wheel's notches up (dy +1) and down (dy -1), 6 and 7 the
// sideways wheel's notches left (dx -1) and right (dx +1), which every touchpad sends; no notch
// for every other button.
WheelNotch wheelNotchFromX11(uint32_t button);
// [pure] The editor's button for an X button that is not a wheel notch: 2 middle, 3 right,
// everything else (1, and 8 and above) left.
MouseButton mouseButtonFromX11(uint32_t button);
// [pure] Whether an event's state field shows the button up. Only buttons 1 to 5 have a state
// bit; for the others it cannot tell, and says no.
bool isButtonShownUp(uint32_t button, uint32_t state);

// The movement a motion reports to the editor.
struct Movement {
    int dx = 0, dy = 0;
};

// Where the pointer was last seen in the window, from which each motion's movement is measured.
// A crossing into the window, a press and a release say where the pointer is, and every motion
// says it for the next. A motion before anything is known (a new window's first) moves nothing,
// rather than jump from the window's corner.
struct PointerTrack {
    bool known = false;
    int x = 0, y = 0;

    // The pointer is at (px, py): it pressed or released there.
    constexpr void seenAt(int px, int py)
    {
        known = true;
        x = px;
        y = py;
    }
    // The pointer crossed into the window at (px, py). Outside a drag that is where it is, so a
    // hover that comes in moves from the point of entry, with no jump from where it left. During
    // a drag the window holds the pointer and has seen every motion outside, and the server
    // reports the crossing at the position of the motion that brings the pointer back: taking it
    // as the last position would leave that motion nothing to move, so it changes nothing.
    constexpr void enteredAt(int px, int py, bool dragging)
    {
        if (!(dragging && known))
            seenAt(px, py);
    }
    // A motion to (px, py): the movement it reports, from where the pointer was last seen.
    constexpr Movement motionTo(int px, int py)
    {
        const Movement moved = known ? Movement{px - x, py - y} : Movement{};
        seenAt(px, py);
        return moved;
    }
};

// [pure] Presses at most this far apart in time can make a double click.
constexpr uint64_t kDoubleClickUs = 500'000;
// [pure] Whether a press elapsedUs after the previous one is soon enough for a double click.
constexpr bool isDoubleClickInterval(uint64_t elapsedUs)
{
    return elapsedUs <= kDoubleClickUs;
}
// [pure] Microseconds between two X server timestamps (milliseconds, 32 bits, wrapping). A
// later stamp that looks earlier has wrapped; the unsigned difference still counts forward.
constexpr uint64_t serverTimeElapsedUs(uint32_t earlierMs, uint32_t laterMs)
{
    return uint64_t(uint32_t(laterMs - earlierMs)) * 1000u;
}

// [pure] Presses at most this many pixels apart in x and in y (the usual desktop distance) can
// make a double click; a hand that moves further is on its way to something else.
constexpr int64_t kDoubleClickDistance = 4;

// One button press as the server reported it: the X button number (4 and 5 are wheel notches),
// the position in the window and the server's millisecond timestamp.
struct ClickRecord {
    uint32_t button;
    int32_t x, y;
    uint32_t serverMs;
};

// [pure] Whether `next` completes a double click begun by `previous`, the press just before it:
// the same button, near the same place and soon enough. Clicking one control and then grabbing
// another a moment later is two single clicks. A wheel notch is never half of a double click,
// and one between two clicks separates them.
bool isDoubleClick(const ClickRecord& previous, const ClickRecord& next);

// [pure] How long the event thread sleeps after an empty poll, given the previous sleep (0
// after an event): 1, 3, 7, 15, 31, 63 ms, then 100 ms each.
constexpr uint32_t kMaxPollWaitUs = 100'000;
constexpr uint32_t nextPollWaitUs(uint32_t previousWaitUs)
{
    const uint64_t next = 2u * uint64_t(previousWaitUs) + 1000u;
    return next < kMaxPollWaitUs ? uint32_t(next) : kMaxPollWaitUs;
}

// [pure] The X font cursor (cursorfont.h) for a cursor, or kHiddenCursorShape for `hidden`,
// which the window builds from an empty bitmap. Values outside the table give the arrow.
constexpr uint32_t kHiddenCursorShape = 0xFFFF'FFFFu;
uint32_t fontCursorShape(MouseCursor cursor);

} // namespace plugkit::x11
