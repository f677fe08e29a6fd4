#include "plugkit/window/x11window.h"

#include "plugkit/window/x11_rules.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <ctime>
#include <sys/time.h>
#include <unistd.h>

namespace plugkit {

namespace {

// Key presses and releases, button presses and releases, entering and leaving, motion, exposure
// and structure changes. Leaving matters only when it says the pointer grab ended: a host that
// hides the editor (or a window around it) in the middle of a drag breaks the grab, and the
// button's release then goes elsewhere.
constexpr long kEventMask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | EnterWindowMask |
    LeaveWindowMask | PointerMotionMask | ExposureMask | StructureNotifyMask;
static_assert(kEventMask == 0x2807F);
static_assert(XC_hand2 == 60 && XC_crosshair == 34 && XC_hand1 == 58 && XC_sb_h_double_arrow == 108 &&
    XC_sb_v_double_arrow == 116 && XC_arrow == 2);
static_assert(ShiftMask == 1 && ControlMask == 4 && Mod1Mask == 8 && Button1Mask == 256 && Button2Mask == 512 &&
    Button3Mask == 1024);

constexpr long kTimerPeriodNs = 16'666'666;

// The connection all windows share, the number of windows that hold it, and the handler the
// host had before ours. Changed only under x11Mutex; the error handler reads them from
// whatever thread Xlib reports an error on, hence atomics.
std::atomic<Display*> display{nullptr};
int32_t x11Counter = 0;
std::atomic<XErrorHandler> hostErrorHandler{nullptr};
std::atomic<XIOErrorHandler> hostIOErrorHandler{nullptr};
// Set when the connection broke (the server went away): from then on no window touches it.
std::atomic<bool> connectionLost{false};
// The last broken connection, which Xlib does not let us close (kept, not leaked).
Display* lostConnection = nullptr;
// Serial of the newest error on our connection, so the constructor can tell whether its own
// requests failed.
std::atomic<unsigned long> lastOwnErrorSerial{0};

// Guards every Xlib call on `display`, and `display` and `x11Counter` themselves. Made once,
// race-free, on first use, and never destroyed: destroying it when the plug-in's library is
// unloaded could pull it from under another instance still holding it.
UncheckedMutex& x11Mutex()
{
    static UncheckedMutex* const mutex = mallocNew<UncheckedMutex>(makeMutex());
    return *mutex;
}

// Errors caused by our requests (a window the host destroyed under us, a parent that does not
// exist) are expected and must never reach Xlib's default handler, which ends the process.
// Other connections' errors are the host's: they go to whatever handler it had.
extern "C" int onXError(Display* connection, XErrorEvent* error)
{
    if (connection == display.load(std::memory_order_acquire)) {
        lastOwnErrorSerial.store(error->serial, std::memory_order_release);
        return 0;
    }
    const XErrorHandler previous = hostErrorHandler.load(std::memory_order_acquire);
    return previous ? previous(connection, error) : 0;
}

// A broken connection (the server went away) is Xlib's fatal I/O error, whose default handler
// and default exit both end the process. For our connection we only note it; the windows then
// report themselves terminated. Other connections' breaks go to the host's handler.
extern "C" int onXIOError(Display* connection)
{
    if (connection == display.load(std::memory_order_acquire)) {
        connectionLost.store(true, std::memory_order_release);
        return 0;
    }
    const XIOErrorHandler previous = hostIOErrorHandler.load(std::memory_order_acquire);
    return previous ? previous(connection) : 0;
}

extern "C" void onConnectionLost(Display*, void*)
{
    connectionLost.store(true, std::memory_order_release);
}

// Every event for the window, whatever its type: client messages and the structure events we
// do not act on are taken off the queue too, so nothing piles up in the shared connection.
// Keyboard mapping changes belong to no window and nobody selects them, so any window takes
// them. Runs inside Xlib: must not call it.
extern "C" Bool isEventForWindowOrMapping(Display*, XEvent* event, XPointer window)
{
    return event->xany.window == *reinterpret_cast<Window*>(window) || event->type == MappingNotify;
}

extern "C" Bool isEventForWindow(Display*, XEvent* event, XPointer window)
{
    return event->xany.window == *reinterpret_cast<Window*>(window);
}

struct EventCount {
    Window window;
    size_t count;
};

// Counts without taking: answering false leaves every event where it is.
extern "C" Bool countEventForWindow(Display*, XEvent* event, XPointer argument)
{
    EventCount& counter = *reinterpret_cast<EventCount*>(argument);
    if (event->xany.window == counter.window)
        ++counter.count;
    return False;
}

uint64_t monotonicTimeUs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1'000'000u + uint64_t(now.tv_nsec) / 1000u;
}

} // namespace

X11Window::X11Window(WindowUsage, void* parentInfo, IWindowListener& listener, int width, int height, bool useXEmbed)
    : listener_(listener),
      useXEmbed_(useXEmbed)
{
    editorLock_ = makeMutex();
    dirtyAreasLock_ = makeMutex();
    if (width <= 0 || height <= 0)
        return;
    {
        ScopedLock lock(x11Mutex());
        if (!openDisplay())
            return;
        if (!chooseVisual()) {
            closeDisplay();
            return;
        }
        const Window parent = parentInfo ? Window(uintptr_t(parentInfo)) : RootWindow(display_, screen_);
        const unsigned long firstSerial = NextRequest(display_);
        createX11Window(parent, width, height);
        // A parent that does not exist, or one whose screen cannot hold our visual, shows up
        // as an error on these requests: then there is no window, and the editor does not open.
        XSync(display_, False);
        if (lastOwnErrorSerial.load(std::memory_order_acquire) >= firstSerial) {
            releaseX11Window();
            windowId_ = 0;
            closeDisplay();
            return;
        }
    }
    // The editor sizes its buffers here; no other thread of this window runs yet, and the
    // display lock is not held, so other windows go on meanwhile.
    notifySize(width, height);
    {
        ScopedLock lock(x11Mutex());
        finishX11Window(parentInfo);
        createHiddenCursor();
        XFlush(display_);
    }
    creationTimeUs_ = lastTickTimeUs_ = monotonicTimeUs();
    open_ = true;
    timerThread_ = makeThread(Callback<void()>::bind<&X11Window::timerLoopFunc>(this));
    timerThread_.start();
    eventThread_ = makeThread(Callback<void()>::bind<&X11Window::eventLoopFunc>(this));
    eventThread_.start();
}

X11Window::~X11Window()
{
    terminateThreads_.store(true, std::memory_order_release);
    if (eventThread_.running())
        eventThread_.join();
    if (timerThread_.running())
        timerThread_.join();
    if (counted_) {
        ScopedLock lock(x11Mutex());
        releaseX11Window();
        closeDisplay();
    }
}

// [host UI thread] [display lock] The first window opens the shared connection and puts our
// error handler in front of the host's; later windows share it. A library loaded after ours may
// save our handler and forward to it, or reinstall it, for the rest of the process: the plug-in
// libraries are linked never to be unloaded (-z nodelete), so it stays code.
bool X11Window::openDisplay()
{
    if (x11Counter == 0) {
        Display* opened = XOpenDisplay(nullptr);
        if (!opened)
            return false;
        lastOwnErrorSerial.store(0, std::memory_order_release);
        connectionLost.store(false, std::memory_order_release);
        display.store(opened, std::memory_order_release);
        hostErrorHandler.store(XSetErrorHandler(onXError), std::memory_order_release);
        hostIOErrorHandler.store(XSetIOErrorHandler(onXIOError), std::memory_order_release);
        XSetIOErrorExitHandler(opened, onConnectionLost, nullptr);
    } else if (connectionLost.load(std::memory_order_acquire)) {
        return false; // the shared connection is broken; it goes when its last window does
    }
    ++x11Counter;
    counted_ = true;
    display_ = display.load(std::memory_order_acquire);
    screen_ = DefaultScreen(display_);
    // A held key gives repeated presses without the releases X would put between them.
    XkbSetDetectableAutoRepeat(display_, True, nullptr);
    return true;
}

// [host UI thread] [display lock] The last window closes the connection and gives the host its
// handler back, unless someone installed another handler after ours: theirs stays.
void X11Window::closeDisplay()
{
    if (!counted_)
        return;
    counted_ = false;
    if (--x11Counter > 0)
        return;
    Display* closing = display.load(std::memory_order_acquire);
    if (connectionLost.load(std::memory_order_acquire))
        lostConnection = closing; // see releaseX11Window: it cannot be closed, only left
    else
        XCloseDisplay(closing);
    const XErrorHandler current = XSetErrorHandler(hostErrorHandler.load(std::memory_order_acquire));
    if (current != onXError)
        XSetErrorHandler(current);
    const XIOErrorHandler currentIO = XSetIOErrorHandler(hostIOErrorHandler.load(std::memory_order_acquire));
    if (currentIO != onXIOError)
        XSetIOErrorHandler(currentIO);
    display.store(nullptr, std::memory_order_release);
    display_ = nullptr;
}

// [host UI thread] [display lock] The editor's buffer is 32-bit pixels with blue, green, red in
// the low three bytes: that is a depth-24 TrueColor visual with red at 0xFF0000 and 32-bit
// pixmap pixels. The screen's default visual need not be one (a 16- or 30-bit screen), so ask
// for it.
bool X11Window::chooseVisual()
{
    XVisualInfo info{};
    if (!XMatchVisualInfo(display_, screen_, 24, TrueColor, &info))
        return false;
    if (info.red_mask != 0xFF0000 || info.green_mask != 0xFF00 || info.blue_mask != 0xFF)
        return false;
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display_, &count);
    bool fits = false;
    for (int i = 0; formats && i < count; ++i)
        fits = fits || (formats[i].depth == 24 && formats[i].bits_per_pixel == 32);
    if (formats)
        XFree(formats);
    if (!fits)
        return false;
    visual_ = info.visual;
    return true;
}

// [host UI thread] [display lock] The window and its colormap. A visual other than the parent's
// needs its own colormap and an explicit border pixel (0 is black in every TrueColor visual).
void X11Window::createX11Window(Window parent, int width, int height)
{
    colormap_ = XCreateColormap(display_, parent, visual_, AllocNone);
    XSetWindowAttributes attributes{};
    attributes.border_pixel = 0;
    attributes.event_mask = kEventMask;
    attributes.colormap = colormap_;
    windowId_ = XCreateWindow(display_, parent, 0, 0, unsigned(width), unsigned(height), 0, 24, InputOutput, visual_,
        CWBorderPixel | CWEventMask | CWColormap, &attributes);
}

// [host UI thread] [display lock] Protocols, XEmbed information, mapping, input and the upload GC.
void X11Window::finishX11Window(void* parentInfo)
{
    deleteWindowAtom_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display_, windowId_, &deleteWindowAtom_, 1);
    if (useXEmbed_) {
        xembedInfoAtom_ = XInternAtom(display_, "_XEMBED_INFO", False);
        // The property's type is its own name, as the XEmbed protocol has it: embedders (GTK,
        // JUCE) read it by that type and ignore it under any other, and then never embed us.
        // Format-32 property items travel through Xlib as C longs: protocol version 0, mapped.
        long info[2] = {0, 1};
        XChangeProperty(display_, windowId_, xembedInfoAtom_, xembedInfoAtom_, 32, PropModeReplace,
            reinterpret_cast<unsigned char*>(info), 2);
        if (parentInfo)
            XReparentWindow(display_, windowId_, Window(uintptr_t(parentInfo)), 0, 0);
    }
    XMapRaised(display_, windowId_);
    XSelectInput(display_, windowId_, kEventMask);
    // Uploads need no exposure events of their own.
    XGCValues values{};
    values.graphics_exposures = False;
    graphicsContext_ = XCreateGC(display_, windowId_, GCGraphicsExposures, &values);
}

// [host UI thread] [display lock]
void X11Window::createHiddenCursor()
{
    static const char kEmptyBitmap[8] = {};
    XColor black{};
    hiddenCursorPixmap_ = XCreateBitmapFromData(display_, windowId_, kEmptyBitmap, 8, 8);
    hiddenCursor_ = XCreatePixmapCursor(display_, hiddenCursorPixmap_, hiddenCursorPixmap_, &black, &black, 0, 0);
}

// [event thread] During construction the owner's thread stands in for it.
void X11Window::notifySize(int width, int height)
{
    if (width == currentWidth_ && height == currentHeight_)
        return;
    currentWidth_ = width;
    currentHeight_ = height;
    {
        ScopedLock editor(editorLock_);
        ScopedLock dirty(dirtyAreasLock_);
        bufferView_ = listener_.onResized(width, height);
    }
    ScopedLock lock(x11Mutex());
    replaceImage();
}

// [event thread] [display lock] Wraps the editor's buffer; the old header goes, never the
// pixels, which are the editor's. A buffer of another size than asked is shown as far as it
// reaches.
void X11Window::replaceImage()
{
    if (image_) {
        image_->data = nullptr;
        XDestroyImage(image_);
        image_ = nullptr;
    }
    const ImageRef<RGBA> view = bufferView_;
    if (!view.pixels || view.w <= 0 || view.h <= 0 || view.pitch < int64_t(view.w) * 4 || view.pitch > INT32_MAX)
        return;
    image_ = XCreateImage(display_, visual_, 24, ZPixmap, 0, reinterpret_cast<char*>(view.pixels), unsigned(view.w),
        unsigned(view.h), 32, int(view.pitch));
    // Our bytes are in memory order blue, green, red: Xlib converts for a server of the other
    // byte order.
    if (image_)
        image_->byte_order = LSBFirst;
}

void X11Window::uploadRectangle(Box rect)
{
    ScopedLock lock(x11Mutex());
    if (!image_ || gone())
        return;
    const Box clipped = rect.intersection(Box(0, 0, image_->width, image_->height));
    if (clipped.empty() || !clipped.isSorted())
        return;
    XPutImage(display_, windowId_, graphicsContext_, image_, clipped.min.x, clipped.min.y, clipped.min.x, clipped.min.y,
        unsigned(clipped.width()), unsigned(clipped.height()));
    XFlush(display_);
}

// [timer thread]
void X11Window::timerLoopFunc()
{
    while (!terminateThreads_.load(std::memory_order_acquire)) {
        const uint64_t now = monotonicTimeUs();
        const double dt = double(now - lastTickTimeUs_) * 0.001;
        const double time = double(now - creationTimeUs_) * 0.001;
        lastTickTimeUs_ = now;
        {
            ScopedLock editor(editorLock_);
            listener_.onAnimate(dt, time);
        }
        sendRepaintIfUIDirty();
        applyCursor();
        if (terminateThreads_.load(std::memory_order_acquire))
            break;
        timespec period{0, kTimerPeriodNs};
        nanosleep(&period, nullptr);
    }
}

// [timer thread] Asks the event thread, through the server, to draw what is dirty.
void X11Window::sendRepaintIfUIDirty()
{
    Box box;
    {
        ScopedLock dirty(dirtyAreasLock_);
        listener_.recomputeDirtyAreas();
        box = listener_.getDirtyRectangle();
    }
    if (box.empty() || !box.isSorted())
        return;
    XEvent event{};
    event.xexpose.type = Expose;
    event.xexpose.display = display_;
    event.xexpose.window = windowId_;
    event.xexpose.x = box.min.x;
    event.xexpose.y = box.min.y;
    event.xexpose.width = box.width();
    event.xexpose.height = box.height();
    ScopedLock lock(x11Mutex());
    if (gone())
        return;
    XSendEvent(display_, windowId_, False, ExposureMask, &event);
    XFlush(display_);
}

// [timer thread] The editor's cursor is read under its lock, and defined (an Xlib call) after
// that lock is released.
void X11Window::applyCursor()
{
    MouseCursor cursor;
    {
        ScopedLock editor(editorLock_);
        cursor = listener_.getMouseCursor();
    }
    if (int32_t(cursor) < 0 || int32_t(cursor) > int32_t(MouseCursor::hidden))
        cursor = MouseCursor::arrow;
    if (cursor == currentCursor_)
        return;
    ScopedLock lock(x11Mutex());
    if (gone())
        return;
    const uint32_t shape = x11::fontCursorShape(cursor);
    const Cursor replaced = fontCursor_;
    if (shape == x11::kHiddenCursorShape) {
        fontCursor_ = 0;
        XDefineCursor(display_, windowId_, hiddenCursor_);
    } else {
        fontCursor_ = XCreateFontCursor(display_, shape);
        XDefineCursor(display_, windowId_, fontCursor_);
    }
    // The server keeps a cursor alive while a window shows it, so the old one can go now.
    if (replaced)
        XFreeCursor(display_, replaced);
    XFlush(display_);
    currentCursor_ = cursor;
    cursorDefinitions_.fetch_add(1, std::memory_order_relaxed);
}

// [event thread] Polls, never blocks in Xlib: the display lock is shared by every window.
void X11Window::eventLoopFunc()
{
    uint32_t waitUs = 0;
    while (!terminateThreads_.load(std::memory_order_acquire)) {
        XEvent event{};
        if (pollEvent(event)) {
            processEvent(event);
            waitUs = 0;
            continue;
        }
        waitUs = x11::nextPollWaitUs(waitUs);
        usleep(waitUs);
    }
}

bool X11Window::pollEvent(XEvent& event)
{
    ScopedLock lock(x11Mutex());
    if (connectionLost.load(std::memory_order_acquire))
        return false;
    return XCheckIfEvent(display_, &event, isEventForWindowOrMapping, reinterpret_cast<XPointer>(&windowId_));
}

void X11Window::waitEventAndDispatch()
{
    if (!open_)
        return;
    uint32_t waitUs = 0;
    XEvent event{};
    while (!pollEvent(event)) {
        if (terminateThreads_.load(std::memory_order_acquire))
            return;
        waitUs = x11::nextPollWaitUs(waitUs);
        usleep(waitUs);
    }
    processEvent(event);
}

// [event thread]
void X11Window::processEvent(XEvent& event)
{
    switch (event.type) {
    case KeyPress:
    case KeyRelease:
        onKey(event.xkey, event.type == KeyPress);
        break;
    case ButtonPress:
        onButtonPress(event.xbutton);
        break;
    case ButtonRelease:
        onButtonRelease(event.xbutton);
        break;
    case MotionNotify:
        onMotion(event.xmotion);
        break;
    case EnterNotify:
        // Outside a drag the crossing says where the pointer is, so the next motion moves by its
        // distance from the point of entry: no jump from where the pointer left, and nothing
        // lost. Zeroing the next motion's movement instead loses a drag's first step under a
        // click-to-focus window manager: its grab on the host's window takes the press and
        // replays it to us, and the pointer "enters" again (mode NotifyUngrab) just before that
        // press, so the motion zeroed is the drag's first. During a drag the crossing is left
        // out: the motion that brings the pointer back in moves by its whole distance from the
        // last motion seen outside, so a drag that strays past the editor's edge keeps its hand.
        pointer_.enteredAt(event.xcrossing.x, event.xcrossing.y, dragButton_ != 0);
        break;
    case LeaveNotify:
        // A server that ends the grab as it hides the window reports the pointer leaving the
        // hidden window, in one mode or the other; a drag that only leaves a shown window goes on.
        if (event.xcrossing.mode == NotifyUngrab || (dragButton_ != 0 && !isViewable()))
            cancelDrag();
        break;
    case UnmapNotify:
        if (event.xunmap.window == windowId_)
            cancelDrag();
        break;
    case Expose: {
        {
            ScopedLock editor(editorLock_);
            ScopedLock dirty(dirtyAreasLock_);
            listener_.onDraw(WindowPixelFormat::BGRA8);
        }
        const XExposeEvent& e = event.xexpose;
        uploadRectangle(Box::rectangle(e.x, e.y, e.width, e.height));
        break;
    }
    case DestroyNotify:
        if (event.xdestroywindow.window == windowId_)
            windowDestroyed_.store(true, std::memory_order_release);
        break;
    case ConfigureNotify:
        if (event.xconfigure.window == windowId_)
            notifySize(event.xconfigure.width, event.xconfigure.height);
        break;
    case MappingNotify: {
        ScopedLock lock(x11Mutex());
        XRefreshKeyboardMapping(&event.xmapping);
        break;
    }
    case ClientMessage:
        // The embedder's "_XEMBED" messages (embedded, activation, focus, modality) and
        // WM_DELETE_WINDOW: none changes what the editor draws, and the window closes only when
        // its owner destroys it, so they are only taken off the queue.
        break;
    default:
        break; // reparenting, mapping: nothing to do, but taken off the queue
    }
}

void X11Window::onKey(XKeyEvent& event, bool press)
{
    KeySym keysym = 0;
    {
        ScopedLock lock(x11Mutex());
        XLookupString(&event, nullptr, 0, &keysym, nullptr);
    }
    const Key key = x11::convertKeyFromX11(keysym);
    ScopedLock editor(editorLock_);
    if (press)
        listener_.onKeyDown(key);
    else
        listener_.onKeyUp(key);
}

// Every press counts as the previous one for the next, wheel notches included, so a notch
// between two clicks parts them. The server's timestamps are used, not the time this thread got
// round to the event, which the poll's back-off may delay by up to 100 ms.
void X11Window::onButtonPress(const XButtonEvent& event)
{
    const x11::ClickRecord press{event.button, event.x, event.y, uint32_t(event.time)};
    const bool isDoubleClick = hadPress_ && x11::isDoubleClick(lastPress_, press);
    hadPress_ = true;
    lastPress_ = press;
    pointer_.seenAt(event.x, event.y);
    const MouseState state = x11::mouseStateFromX11(event.state);
    const x11::WheelNotch notch = x11::wheelNotchFromX11(event.button);
    ScopedLock editor(editorLock_);
    endDragIfButtonShownUp(event.state);
    if (notch.isNotch()) {
        listener_.onMouseWheel(event.x, event.y, notch.dx, notch.dy, state);
        return;
    }
    if (listener_.onMouseClick(event.x, event.y, x11::mouseButtonFromX11(event.button), isDoubleClick, state))
        dragButton_ = event.button;
}

void X11Window::onButtonRelease(const XButtonEvent& event)
{
    pointer_.seenAt(event.x, event.y);
    if (x11::wheelNotchFromX11(event.button).isNotch())
        return;
    const MouseState state = x11::mouseStateFromX11(event.state);
    ScopedLock editor(editorLock_);
    // The editor ends its drag on the release of any button.
    dragButton_ = 0;
    listener_.onMouseRelease(event.x, event.y, x11::mouseButtonFromX11(event.button), state);
}

// [event thread] [editor lock] The server reports a button's release only to the window that
// holds the pointer grab, and a host that hides the editor takes the grab away: a press or
// motion that shows the dragging button up means its release went elsewhere.
void X11Window::endDragIfButtonShownUp(uint32_t state)
{
    if (dragButton_ != 0 && x11::isButtonShownUp(dragButton_, state))
        cancelDrag();
}

// [event thread] The drag under way, if any, ends here, with its edit: its release will never
// come, and motion without the button must not move anything.
void X11Window::cancelDrag()
{
    ScopedLock editor(editorLock_);
    dragButton_ = 0;
    listener_.onMouseCaptureCancelled();
}

void X11Window::onMotion(const XMotionEvent& event)
{
    const x11::Movement moved = pointer_.motionTo(event.x, event.y);
    ScopedLock editor(editorLock_);
    endDragIfButtonShownUp(event.state);
    listener_.onMouseMove(event.x, event.y, moved.dx, moved.dy, x11::mouseStateFromX11(event.state));
}

// [host UI thread] [display lock] Frees what the window made on the server, then takes every
// event of the window still queued, so nothing of it stays in the shared connection. A window
// the server already destroyed (with its parent) is not named to the server again.
void X11Window::releaseX11Window()
{
    if (!display_)
        return;
    if (image_) {
        image_->data = nullptr;
        XDestroyImage(image_);
        image_ = nullptr;
    }
    if (connectionLost.load(std::memory_order_acquire)) {
        // Xlib leaves a broken connection locked to the thread that met the break: any further
        // call on it from another thread would wait forever. The server's resources went with
        // the server; of the GC only Xlib's plain client-side record is left, which XFree takes
        // without the connection.
        if (graphicsContext_)
            XFree(graphicsContext_);
        graphicsContext_ = nullptr;
        return;
    }
    if (fontCursor_)
        XFreeCursor(display_, fontCursor_);
    if (hiddenCursor_)
        XFreeCursor(display_, hiddenCursor_);
    if (hiddenCursorPixmap_)
        XFreePixmap(display_, hiddenCursorPixmap_);
    if (colormap_)
        XFreeColormap(display_, colormap_);
    if (graphicsContext_)
        XFreeGC(display_, graphicsContext_);
    if (windowId_ && !windowDestroyed_.load(std::memory_order_acquire))
        XDestroyWindow(display_, windowId_);
    fontCursor_ = hiddenCursor_ = 0;
    hiddenCursorPixmap_ = 0;
    colormap_ = 0;
    graphicsContext_ = nullptr;
    XSync(display_, False);
    XEvent event{};
    while (XCheckIfEvent(display_, &event, isEventForWindow, reinterpret_cast<XPointer>(&windowId_))) { }
}

bool X11Window::isViewable()
{
    ScopedLock lock(x11Mutex());
    if (gone())
        return false;
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display_, windowId_, &attributes) && attributes.map_state == IsViewable;
}

bool X11Window::terminated()
{
    return gone();
}

bool X11Window::gone() const
{
    return windowDestroyed_.load(std::memory_order_acquire) || connectionLost.load(std::memory_order_acquire);
}

uint32_t X11Window::getTimeMs()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    return uint32_t(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_usec) / 1000u);
}

namespace x11 {

Display* sharedDisplay()
{
    ScopedLock lock(x11Mutex());
    return display.load(std::memory_order_acquire);
}

int32_t liveWindowCount()
{
    ScopedLock lock(x11Mutex());
    return x11Counter;
}

size_t queuedEventCount(Window window)
{
    ScopedLock lock(x11Mutex());
    Display* connection = display.load(std::memory_order_acquire);
    if (!connection || connectionLost.load(std::memory_order_acquire))
        return 0;
    EventCount counter{window, 0};
    XEvent event{};
    XCheckIfEvent(connection, &event, countEventForWindow, reinterpret_cast<XPointer>(&counter));
    return counter.count;
}

void syncSharedDisplay()
{
    ScopedLock lock(x11Mutex());
    Display* connection = display.load(std::memory_order_acquire);
    if (connection && !connectionLost.load(std::memory_order_acquire))
        XSync(connection, False);
}

} // namespace x11

} // namespace plugkit
