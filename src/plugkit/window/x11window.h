#pragma once
// X11Window: the editor's child window on an X server. All windows of the process share one
// Xlib connection and one process-wide lock that guards every Xlib call on it. Each window runs
// an event thread (polls the connection for its events and turns them into listener calls,
// drawing included) and a timer thread (animation about 60 times a second, the dirty-area
// check that asks the event thread to draw, the mouse cursor).
//
// Lock order: a window's editor lock is always taken before its dirty-area lock; no Xlib call
// is made while a window lock is held, and no listener call while the display lock is held
// (the constructor too reports the size without it), so the display lock is never awaited by
// a thread holding a window lock.
//
// Nothing the window asks of the X server can end the process: errors on our connection are
// swallowed, and so is its breaking (the server going away), after which the windows report
// themselves terminated. Other connections' errors still go to the handlers the host had.
#include "plugkit/core/sync.h"
#include "plugkit/core/thread.h"
#include "plugkit/window/window.h"
#include "plugkit/window/x11_rules.h"

#include <X11/Xlib.h>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace plugkit {

class X11Window final : public IWindow {
public:
    // [host UI thread] Opens (or shares) the display connection, creates and maps the window as
    // a child of parentInfo (an X window ID, or null for the root window), reports its size to
    // the listener on this thread and starts both threads. useXEmbed: publish "_XEMBED_INFO"
    // and reparent into the parent (the VST3 build). When the display cannot be reached, has no
    // 24-bit TrueColor visual, or refuses the window (a parent that does not exist, a size
    // below 1), the window is not open (isOpen false), has no thread and holds no connection.
    X11Window(WindowUsage usage, void* parentInfo, IWindowListener& listener, int width, int height, bool useXEmbed);
    // [host UI thread] Stops and joins both threads, then frees the window's X resources. No
    // listener call is made from here on.
    ~X11Window() override;
    X11Window(const X11Window&) = delete;
    X11Window& operator=(const X11Window&) = delete;

    bool isOpen() const { return open_; }

    // [host UI thread] Competes with the event thread for the window's events; nothing in this
    // system calls it.
    void waitEventAndDispatch() override;
    // True once the server destroyed the window, or the connection to it broke.
    bool terminated() override;
    uint32_t getTimeMs() override;
    uintptr_t systemHandle() override { return uintptr_t(windowId_); }

    // [any thread] How many times the window has defined its cursor on the server (for tests).
    int32_t cursorDefinitionCount() const { return cursorDefinitions_.load(std::memory_order_relaxed); }
    // [event thread] Or any thread while the event thread is idle. Takes the display lock and
    // uploads the rectangle of the editor's buffer (clipped to the buffer) to the window.
    void uploadRectangle(Box rect);

private:
    // The window can no longer be named to the server: destroyed there, or the connection broke.
    bool gone() const;
    bool openDisplay();
    bool chooseVisual();
    void createX11Window(Window parent, int width, int height);
    void finishX11Window(void* parentInfo);
    void createHiddenCursor();
    void notifySize(int width, int height);
    void replaceImage();
    void timerLoopFunc();
    void sendRepaintIfUIDirty();
    void applyCursor();
    void eventLoopFunc();
    bool pollEvent(XEvent& event);
    void processEvent(XEvent& event);
    void onButtonPress(const XButtonEvent& event);
    void onButtonRelease(const XButtonEvent& event);
    void onMotion(const XMotionEvent& event);
    void endDragIfButtonShownUp(uint32_t state);
    // [event thread] Asks the server (a round trip) whether the window is shown: mapped, with
    // every window around it.
    bool isViewable();
    void cancelDrag();
    void onKey(XKeyEvent& event, bool press);
    void releaseX11Window();
    void closeDisplay();

    IWindowListener& listener_;
    int currentWidth_ = -1;
    int currentHeight_ = -1;
    ImageRef<RGBA> bufferView_;
    std::atomic<bool> terminateThreads_{false};
    std::atomic<bool> windowDestroyed_{false};
    // Animation clock (monotonic). Clicks are timed by the server's own event timestamps, so
    // the poll's back-off cannot make or break a double click.
    uint64_t creationTimeUs_ = 0;
    uint64_t lastTickTimeUs_ = 0;
    bool hadPress_ = false;
    x11::ClickRecord lastPress_{};
    Thread eventThread_;
    Thread timerThread_;
    bool useXEmbed_ = false;
    // The X button whose press the editor took last, until a release or a cancel: 0 for none.
    uint32_t dragButton_ = 0;
    x11::PointerTrack pointer_;
    UncheckedMutex editorLock_;
    UncheckedMutex dirtyAreasLock_;

    bool open_ = false;
    bool counted_ = false; // this window holds a count on the shared connection
    Display* display_ = nullptr;
    Window windowId_ = 0;
    int screen_ = 0;
    Visual* visual_ = nullptr;
    Colormap colormap_ = 0;
    Atom xembedInfoAtom_ = 0;
    Atom deleteWindowAtom_ = 0;
    GC graphicsContext_ = nullptr;
    XImage* image_ = nullptr; // header only: the pixels belong to the editor
    MouseCursor currentCursor_ = MouseCursor::arrow;
    Cursor fontCursor_ = 0; // the font cursor defined last, freed when replaced
    Pixmap hiddenCursorPixmap_ = 0;
    Cursor hiddenCursor_ = 0;
    std::atomic<int32_t> cursorDefinitions_{0};
};

// The shared connection, for tests and benchmarks. Each takes the display lock.
namespace x11 {
// Whether the process-wide connection is open, and which one it is.
Display* sharedDisplay();
int32_t liveWindowCount();
// Events for `window` waiting in the shared connection's queue (it reads what the server has
// sent first); 0 when no connection is open.
size_t queuedEventCount(Window window);
// A round trip on the shared connection: every request sent before has been processed.
void syncSharedDisplay();
} // namespace x11

} // namespace plugkit
