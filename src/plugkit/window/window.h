#pragma once
// The contract between the editor and the platform window that shows it: the window as the
// editor sees it (IWindow), the callbacks the window makes into the editor (IWindowListener),
// the input and cursor types that cross between them, and createWindow, which picks the
// implementation. Coordinates are window pixels, origin top-left, y down; boxes exclude their
// maximum.
#include "plugkit/core/alloc.h"
#include "plugkit/graphics/color.h"
#include "plugkit/graphics/view.h"
#include "plugkit/math/box.h"

#include <cstdint>

namespace plugkit {

// What the window is for. The editor always passes `pluginEditor`; no window decides on it.
enum class WindowUsage : int32_t {
    pluginEditor = 0,
};

// The window system to open in. The values match GraphicsBackend, which the format adapters
// pass to the editor. On Linux both `automatic` and `x11` give the X11 child window; `x11`
// (what the VST3 adapter asks for) also publishes XEmbed information and reparents itself into
// the host's window, `automatic` (the VST2 adapter) is a plain child window.
enum class WindowBackend : int32_t {
    automatic = 0,
    win32 = 1,
    cocoa = 2,
    wayland = 3,
    x11 = 4,
};

// Byte order of one pixel that the window wants the editor's buffer in when it asks it to draw.
enum class WindowPixelFormat : int32_t {
    BGRA8 = 0, // blue, green, red, alpha: what the X11 window asks for
    ARGB8 = 1,
    RGBA8 = 2,
};

enum class MouseButton : int32_t {
    left = 0,
    right = 1,
    middle = 2,
    extra1 = 3,
    extra2 = 4,
};

// Buttons and modifiers as they were just before the event that carries the state: a press
// does not yet show its own button as down.
struct MouseState {
    bool leftButtonDown = false;
    bool rightButtonDown = false;
    bool middleButtonDown = false;
    bool extra1ButtonDown = false;
    bool extra2ButtonDown = false;
    bool controlPressed = false;
    bool shiftPressed = false;
    bool altPressed = false;
};
static_assert(sizeof(MouseState) == 8);

// Any value outside 1 to 6 shows as the arrow.
enum class MouseCursor : int32_t {
    arrow = 0,
    pointingHand = 1,
    crosshair = 2,
    openHand = 3,
    horizontalResize = 4,
    verticalResize = 5,
    hidden = 6,
};

// Letter codes tell the character typed, not the physical key: Shift+a gives `A`.
enum class Key : int32_t {
    space = 0,
    upArrow = 1,
    downArrow = 2,
    leftArrow = 3,
    rightArrow = 4,
    digit0 = 5, // digit0 + n for the digit n, main keyboard and keypad alike
    digit9 = 14,
    a = 15, // a + n for the n-th lower-case letter
    z = 40,
    A = 41, // A + n for the n-th upper-case letter
    Z = 66,
    backspace = 67,
    enter = 68,
    escape = 69,
    unsupported = 70,
};

// Thread tags. A comment that says who may call an operation starts with one THREAD tag and,
// when something holds during the call, one tag of CONSTRAINTS; details follow in its prose.
// THREAD:
//   [any thread]          any thread, the audio thread too.
//   [pure]                any thread: keeps no state, touches only what its arguments reach.
//   [audio thread]        the host's audio thread: blocks, resets, what is queued for them.
//   [host UI thread]      a host thread other than the audio thread: its UI, state or loading one.
//   [event thread]        the window's event thread: input, drawing, resizing (and see below).
//   [timer thread]        the window's timer thread: animation, dirty areas, the cursor.
//   [pool worker]         a redraw task on the editor's thread pool (and see below).
//   [construction only]   before any other thread can reach the object.
// CONSTRAINTS, comma-separated:
//   no alloc              the call allocates nothing.
//   no lock               the call takes no lock.
//   no system call        the call makes no system call.
//   host entry            a host entry point: it puts up the floating-point guard first.
//   editor lock           the caller holds the window's editor lock (see below).
//   dirty-area lock       the caller holds the window's dirty-area lock (see below).
//   display lock          the caller holds the lock of the process's one X connection.
//   X's lock              the caller holds that lock: font's lock, adapter's editor lock (the lock
//                         a format adapter holds to open, close and measure the editor).
// Before the window's threads start and after they are joined, the thread that opens or closes
// the window stands in for its event thread. Pool workers run while the event thread holds the
// editor lock and waits for them; it may run such a task itself.
// Our threads never call the host. What the editor asks of the host on the event thread (a
// parameter edit's begin, values and end) waits in the format adapter's HostCallRelay until the
// host's editor thread sends it: the thread that opened the editor, reached through the VST3
// run loop or the VST2 editor idle. A close sends what waits, on the closing thread.
//
// The callbacks a window makes into the editor. They come from three threads: the thread that
// creates the window (one onResized during creation), the window's event thread (input,
// onDraw, onResized after a size change) and its timer thread (onAnimate,
// recomputeDirtyAreas, getDirtyRectangle, getMouseCursor). The window serialises them with
// its own locks; the listener takes no window lock itself. The listener, and everything it
// reaches, must outlive the window.
class IWindowListener {
public:
    // [event thread] [editor lock] Returns whether an element took the click.
    virtual bool onMouseClick(int x, int y, MouseButton mb, bool isDoubleClick, MouseState mstate) = 0;
    // [event thread] [editor lock]
    virtual bool onMouseRelease(int x, int y, MouseButton mb, MouseState mstate) = 0;
    // [event thread] [editor lock] One notch: the X11 window sends (0, +1) up, (0, -1) down,
    // (-1, 0) left and (+1, 0) right.
    virtual bool onMouseWheel(int x, int y, int wheelDeltaX, int wheelDeltaY, MouseState mstate) = 0;
    // [event thread] [editor lock] dx, dy: the change since the last pointer position seen.
    virtual void onMouseMove(int x, int y, int dx, int dy, MouseState mstate) = 0;
    // [event thread] [editor lock] Returns whether the key was used.
    virtual bool onKeyDown(Key key) = 0;
    virtual bool onKeyUp(Key key) = 0;
    // [event thread] [editor lock, dirty-area lock] Redraws everything dirty into the buffer
    // last returned by onResized, leaving it in byte order pf.
    virtual void onDraw(WindowPixelFormat pf) = 0;
    // [event thread] [editor lock, dirty-area lock] The first call comes from the thread that
    // creates the window. The window has this size now; returns the buffer to show: width x
    // height pixels, rows of exactly width x 4 bytes, 16-byte aligned. Valid until the next
    // onResized.
    virtual ImageRef<RGBA> onResized(int width, int height) = 0;
    // [timer thread] [dirty-area lock] Collects what was marked dirty since the last call.
    virtual void recomputeDirtyAreas() = 0;
    // [timer thread] [dirty-area lock] Bounding box of what the next onDraw redraws; empty
    // when nothing is dirty.
    virtual Box getDirtyRectangle() = 0;
    // [event thread] [editor lock] The drag under way, if any, lost its button: the window was
    // hidden or lost the pointer grab, or an event showed the button up without its release.
    // Nothing will release it: the drag ends here.
    virtual void onMouseCaptureCancelled() = 0;
    // [timer thread] [editor lock] dt since the previous tick and time since creation, in ms.
    virtual void onAnimate(double dt, double time) = 0;
    // [timer thread] [editor lock] The cursor the editor wants now.
    virtual MouseCursor getMouseCursor() = 0;

protected:
    ~IWindowListener() = default;
};

// The window as the editor sees it. Made by createWindow; its owner destroys it (destroyFree
// through this interface), which stops its threads and frees its native resources. No
// listener call is made during or after destruction.
class IWindow {
public:
    virtual ~IWindow() = default;
    // Waits for the next event of this window and processes it as the event thread would.
    virtual void waitEventAndDispatch() = 0;
    // True once the window system has reported the window destroyed.
    virtual bool terminated() = 0;
    // Wall-clock milliseconds, truncated to 32 bits (it wraps).
    virtual uint32_t getTimeMs() = 0;
    // The native handle: for X11 the window ID.
    virtual uintptr_t systemHandle() = 0;
};

// Creates and shows a width x height window as a child of the native window parentInfo (for
// X11 a window ID; null means the root window). The window reports its size to the listener
// before this returns. Backends 1 to 3 (other platforms) give none, and so does a window that
// cannot reach its display.
Owned<IWindow> createWindow(WindowUsage usage, void* parentInfo, void* controlInfo, IWindowListener& listener,
    WindowBackend backend, int width, int height);

} // namespace plugkit
