/*
 * Keeps the dirty lists disjoint and tracks the focus, drag and hover elements with their
 * notifications. addRect and pullAllRectangles hold the list's lock for their whole body. The
 * setters notify the old element before they store the new one, but stopDragging clears its
 * pointer first.
 */
#include "plugkit/gui/context.h"

#include "plugkit/gui/boxlist.h"
#include "plugkit/gui/element.h"

namespace plugkit {

DirtyRectList::DirtyRectList() : rects_(kReservedRects), rectsMutex_(makeMutex())
{
    // Leaves the list empty with its storage kept, the same way pullAllRectangles leaves it.
    rects_.clearContents();
}

void DirtyRectList::addRect(Box r)
{
    if (r.empty())
        return;
    ScopedLock lock(rectsMutex_);
    // i advances only past rectangles left in place; a removal moves the last rectangle into slot
    // i, and that slot is checked next.
    for (size_t i = 0; i < rects_.length();) {
        const Box e = rects_[i];
        if (e.contains(r))
            return;
        if (r.contains(e)) {
            rects_.removeAndReplaceByLastElement(i);
        } else if (!e.intersects(r)) {
            ++i;
        } else {
            Box pieces[4];
            boxSubtraction(e, e.intersection(r), pieces[0], pieces[1], pieces[2], pieces[3]);
            // e loses the part that r overlaps: the leftover pieces from boxSubtraction go to the
            // end of the list, and i stays put because slot i now holds the former last rectangle.
            rects_.removeAndReplaceByLastElement(i);
            for (const Box& piece : pieces)
                if (!piece.empty())
                    rects_.pushBack(piece);
        }
    }
    // This line is reached only when no rectangle already held r, so r goes in whole beside
    // rectangles that no longer overlap it.
    rects_.pushBack(r);
}

void DirtyRectList::pullAllRectangles(Vec<Box>& into)
{
    ScopedLock lock(rectsMutex_);
    into.pushBack(rects_.slice());
    rects_.clearContents();
}

void UIContext::setMouseOver(UIElement* element)
{
    if (mouseOver_ == element)
        return;
    if (mouseOver_)
        mouseOver_->onMouseExit();
    mouseOver_ = element;
    if (element)
        element->onMouseEnter();
}

void UIContext::setFocused(UIElement* element)
{
    if (focused_ == element)
        return;
    if (focused_)
        focused_->onFocusExit();
    focused_ = element;
    if (element)
        element->onFocusEnter();
}

void UIContext::beginDragging(UIElement* element)
{
    stopDragging();
    dragged_ = element;
    if (element)
        element->onBeginDrag();
}

void UIContext::stopDragging()
{
    // Forgotten before its stop runs: the stop ends a host edit, and a host may answer that by
    // closing the editor, whose close stops the drag again. It must find nothing left to end.
    UIElement* stopped = dragged_;
    dragged_ = nullptr;
    if (stopped)
        stopped->onStopDrag();
}

MouseCursor UIContext::getCurrentMouseCursor() const
{
    if (dragged_)
        return dragged_->cursorWhenDragged();
    if (mouseOver_)
        return mouseOver_->cursorWhenMouseOver();
    return MouseCursor::arrow;
}

} // namespace plugkit
