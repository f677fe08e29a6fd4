#pragma once
// The state one editor's elements share: which element has the keyboard focus, which one is
// dragged and which one is under the pointer (with the matching enter, exit, begin and stop
// notifications), the cursor to show, and the two dirty-rectangle lists through which any
// thread asks for a redraw.
#include "plugkit/core/sync.h"
#include "plugkit/core/vec.h"
#include "plugkit/math/box.h"
#include "plugkit/window/window.h"

namespace plugkit {

class UIElement;

// A list of non-overlapping, non-empty rectangles with its own lock. Any thread may add; the
// window's timer thread pulls.
class DirtyRectList {
public:
    // Reserves room for this many rectangles, so that marking areas dirty (from the audio
    // thread too) allocates nothing unless an unusually fragmented list outgrows it.
    static constexpr size_t kReservedRects = 256;

    DirtyRectList();
    DirtyRectList(const DirtyRectList&) = delete;
    DirtyRectList& operator=(const DirtyRectList&) = delete;

    // [any thread] Takes only this list's lock, and allocates nothing in the steady state. Adds
    // r whole; rectangles already in the list give way around it. An empty r changes nothing.
    void addRect(Box r);
    // [any thread] Appends every rectangle to into (not cleared first) and empties the list,
    // keeping its storage.
    void pullAllRectangles(Vec<Box>& into);

private:
    Vec<Box> rects_;
    UncheckedMutex rectsMutex_;
};

// One per editor, made by the editor root before any element and destroyed after all of them.
// The focus, drag and mouse-over operations run under the window's editor lock (input
// dispatch on the event thread, the cursor query on the timer thread), or on the closing
// thread once the window's threads are joined; the dirty lists lock themselves.
class UIContext {
public:
    UIContext() = default;
    UIContext(const UIContext&) = delete;
    UIContext& operator=(const UIContext&) = delete;

    // The old element (if any) gets onMouseExit, then the new one (if any) onMouseEnter;
    // nothing when it is already the one.
    void setMouseOver(UIElement* element);
    // The same with onFocusExit and onFocusEnter.
    void setFocused(UIElement* element);
    // Stops the current drag (onStopDrag), even when it is the same element, then begins
    // dragging element (onBeginDrag).
    void beginDragging(UIElement* element);
    // onStopDrag on the dragged element, if any, which is no longer the dragged one by then.
    void stopDragging();
    // The dragged element's drag cursor during a drag, else the mouse-over element's cursor,
    // else the arrow.
    MouseCursor getCurrentMouseCursor() const;

    // Drops the three references without notifying anyone: for the owner tearing the tree down.
    void forgetElements() { focused_ = dragged_ = mouseOver_ = nullptr; }

    UIElement* focused() const { return focused_; }
    UIElement* dragged() const { return dragged_; }
    UIElement* mouseOver() const { return mouseOver_; }

    // Areas to redraw on every layer, and areas whose raw layer alone changed.
    DirtyRectList dirtyListPBR;
    DirtyRectList dirtyListRaw;

    // Guards element positions between the thread that lays the tree out and the threads
    // that mark elements dirty (parameter listeners). Held only to copy one box: nothing is
    // called under it.
    UncheckedMutex positionsMutex = makeMutex();

private:
    UIElement* focused_ = nullptr;
    UIElement* dragged_ = nullptr;
    UIElement* mouseOver_ = nullptr;
};

} // namespace plugkit
