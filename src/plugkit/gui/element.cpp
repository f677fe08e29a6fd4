/*
 * Implements the element tree's input dispatch, drawing entry points and dirty marking. Each mouse
 * handler re-sorts the children by z-order, then visits the children at or above this element's
 * z-order, then the element itself, then those below. Click and wheel stop at the first taker,
 * while mouseMove visits everyone and carries a found flag so that only the first element under
 * the pointer becomes the mouse-over one. renderRaw and renderPBR crop the images and turn dirty
 * areas into element coordinates before calling the hooks; setDirty maps back to window
 * coordinates under the position lock.
 */
#include "plugkit/gui/element.h"

#include "plugkit/core/sort.h"

namespace plugkit {

UIElement::UIElement(UIContext& context, uint32_t flags) : flags_(flags), context_(context)
{
}

UIElement::~UIElement()
{
    // Children are destroyed in the destructor body, before this element's own members go, so a
    // child's destructor still finds its parent's base members intact.
    destroyChildren();
}

void UIElement::destroyChildren()
{
    children_.clear();
    // The sorted copy holds raw pointers to the children just destroyed, so it is emptied as well.
    zOrderedChildren_.clearContents();
}

Box UIElement::position(Box p)
{
    // The box is written under the lock so that setDirty on another thread never copies a
    // half-written box.
    ScopedLock lock(context_.positionsMutex);
    position_ = p;
    return p;
}

Box UIElement::lockedPosition() const
{
    ScopedLock lock(context_.positionsMutex);
    return position_;
}

void UIElement::recomputeZOrderedChildren()
{
    // The list is rebuilt from children_ on every dispatch, so a setZOrder change takes effect on
    // the next event without telling the parent.
    zOrderedChildren_.clearContents();
    zOrderedChildren_.pushBack(children_.slice());
    // The comparator returns -1 when a has the higher zOrder, so the list runs from highest to
    // lowest: children with zOrder 2, 0 and 5 come out as 5, 2, 0.
    grailSort(zOrderedChildren_.slice(), [](UIElement* a, UIElement* b) {
        return a->zOrder_ > b->zOrder_ ? -1 : a->zOrder_ < b->zOrder_ ? 1 : 0;
    });
}

bool UIElement::mouseClick(int x, int y, MouseButton button, bool isDoubleClick, MouseState mstate)
{
    recomputeZOrderedChildren();
    const size_t n = zOrderedChildren_.length();
    for (size_t i = 0; i < n; ++i) {
        UIElement* child = zOrderedChildren_[i];
        // Children whose zOrder is at least this element's are hit-tested before it and take the
        // click first; the ones below get it only if this element declines.
        if (child->zOrder_ >= zOrder_ && child->mouseClick(x, y, button, isDoubleClick, mstate))
            return true;
    }
    // Window to element coordinates: for a position min of (40,20), a click at (45,30) arrives as
    // (5,10).
    const int lx = x - position_.min.x, ly = y - position_.min.y;
    // A click taken by onMouseClick also starts a drag on this element, ending any earlier one,
    // and gives it focus; the drag ends in mouseRelease.
    if (contains(lx, ly) && onMouseClick(lx, ly, button, isDoubleClick, mstate)) {
        context_.beginDragging(this);
        context_.setFocused(this);
        return true;
    }
    for (size_t i = 0; i < n; ++i) {
        UIElement* child = zOrderedChildren_[i];
        if (child->zOrder_ < zOrder_ && child->mouseClick(x, y, button, isDoubleClick, mstate))
            return true;
    }
    return false;
}

void UIElement::mouseRelease(int, int, MouseButton, MouseState)
{
    // The release goes to no element's hook; it only ends the current drag, which sends onStopDrag
    // to the dragged element.
    context_.stopDragging();
}

bool UIElement::mouseWheel(int x, int y, int wheelDeltaX, int wheelDeltaY, MouseState mstate)
{
    recomputeZOrderedChildren();
    const size_t n = zOrderedChildren_.length();
    for (size_t i = 0; i < n; ++i) {
        UIElement* child = zOrderedChildren_[i];
        if (child->zOrder_ >= zOrder_ && child->mouseWheel(x, y, wheelDeltaX, wheelDeltaY, mstate))
            return true;
    }
    const int lx = x - position_.min.x, ly = y - position_.min.y;
    if (contains(lx, ly) && onMouseWheel(lx, ly, wheelDeltaX, wheelDeltaY, mstate))
        return true;
    for (size_t i = 0; i < n; ++i) {
        UIElement* child = zOrderedChildren_[i];
        if (child->zOrder_ < zOrder_ && child->mouseWheel(x, y, wheelDeltaX, wheelDeltaY, mstate))
            return true;
    }
    return false;
}

bool UIElement::mouseMove(int x, int y, int dx, int dy, MouseState mstate, bool alreadyFoundMouseOver)
{
    recomputeZOrderedChildren();
    const size_t n = zOrderedChildren_.length();
    bool found = alreadyFoundMouseOver;
    // Every child is called, even once the pointer has been claimed: all elements under it
    // get onMouseMove, and the dragged one gets onMouseDrag.
    for (size_t i = 0; i < n; ++i) {
        UIElement* child = zOrderedChildren_[i];
        if (child->zOrder_ >= zOrder_)
            found = child->mouseMove(x, y, dx, dy, mstate, found) || found;
    }
    const int lx = x - position_.min.x, ly = y - position_.min.y;
    // The drag hook runs before the hit test, so the dragged element keeps following the pointer
    // even outside its box.
    if (isDragged())
        onMouseDrag(lx, ly, dx, dy, mstate);
    if (contains(lx, ly)) {
        // Only the first element under the pointer in this order becomes the mouse-over one; later
        // ones still get onMouseMove.
        if (!found) {
            context_.setMouseOver(this);
            found = true;
        }
        onMouseMove(lx, ly, dx, dy, mstate);
    }
    for (size_t i = 0; i < n; ++i) {
        UIElement* child = zOrderedChildren_[i];
        if (child->zOrder_ < zOrder_)
            found = child->mouseMove(x, y, dx, dy, mstate, found) || found;
    }
    return found;
}

bool UIElement::keyDown(Key key)
{
    // A key goes to this element first, then to the children in insertion order rather than
    // z-order, and stops at the first that returns true; focus plays no part in the routing.
    if (onKeyDown(key))
        return true;
    for (size_t i = 0; i < children_.length(); ++i)
        if (children_[i]->keyDown(key))
            return true;
    return false;
}

bool UIElement::keyUp(Key key)
{
    if (onKeyUp(key))
        return true;
    for (size_t i = 0; i < children_.length(); ++i)
        if (children_[i]->keyUp(key))
            return true;
    return false;
}

void UIElement::getDrawLists(Vec<UIElement*>& rawList, Vec<UIElement*>& pbrList)
{
    // An invisible element hides its whole subtree, visible children included.
    if (!visible_)
        return;
    // An element with both flags lands in both lists.
    if (flags_ & flagRaw)
        rawList.pushBack(this);
    if (flags_ & flagPBR)
        pbrList.pushBack(this);
    for (size_t i = 0; i < children_.length(); ++i)
        children_[i]->getDrawLists(rawList, pbrList);
}

bool UIElement::clipAreas(Box valid, std::span<const Box> areas)
{
    localRects_.clearContents();
    const Vector2i toLocal(-valid.min.x, -valid.min.y);
    for (const Box& area : areas) {
        const Box a = area.intersection(valid);
        // An area that misses valid gives an unsorted or empty intersection and is dropped. For
        // example, with valid (40,20)-(100,60), the area (90,50)-(200,200) clips to
        // (90,50)-(100,60) and is stored as (50,30)-(60,40).
        if (a.isSorted() && !a.empty())
            localRects_.pushBack(a.translate(toLocal));
    }
    // Returns false when no area reaches the element, and the draw hook is then skipped.
    return localRects_.length() != 0;
}

void UIElement::renderRaw(ImageRef<RGBA> rawMap, std::span<const Box> areas)
{
    // The element's box is clipped to the image first, so the cropped image and the local
    // rectangles share valid's corner as their origin.
    const Box valid = position_.intersection(Box(0, 0, rawMap.w, rawMap.h));
    if (!valid.isSorted() || valid.empty() || !clipAreas(valid, areas))
        return;
    onDrawRaw(cropImageRef(rawMap, valid), localRects_.slice());
}

void UIElement::renderPBR(
    ImageRef<RGBA> diffuseMap, ImageRef<L16> depthMap, ImageRef<RGBA> materialMap, std::span<const Box> areas)
{
    // Only the diffuse map's size bounds valid; the depth and material maps are cropped with the
    // same box, so they must be at least as large.
    const Box valid = position_.intersection(Box(0, 0, diffuseMap.w, diffuseMap.h));
    if (!valid.isSorted() || valid.empty() || !clipAreas(valid, areas))
        return;
    onDrawPBR(cropImageRef(diffuseMap, valid), cropImageRef(depthMap, valid), cropImageRef(materialMap, valid),
        localRects_.slice());
}

void UIElement::reflow(Box availableSpace)
{
    // Each child is laid out over the same space as its parent.
    position(availableSpace);
    for (size_t i = 0; i < children_.length(); ++i)
        children_[i]->reflow(availableSpace);
}

bool UIElement::onMouseClick(int, int, MouseButton, bool, MouseState)
{
    return false;
}
bool UIElement::onMouseWheel(int, int, int, int, MouseState)
{
    return false;
}
void UIElement::onMouseMove(int, int, int, int, MouseState)
{
}
void UIElement::onBeginDrag()
{
}
void UIElement::onMouseDrag(int, int, int, int, MouseState)
{
}
void UIElement::onStopDrag()
{
}
void UIElement::onMouseEnter()
{
}
void UIElement::onMouseExit()
{
}
void UIElement::onFocusEnter()
{
}
void UIElement::onFocusExit()
{
}
bool UIElement::onKeyDown(Key)
{
    return false;
}
bool UIElement::onKeyUp(Key)
{
    return false;
}

bool UIElement::contains(int x, int y)
{
    // The test uses local coordinates: for a 100x40 element, x from 0 to 99 and y from 0 to 39 are
    // hits.
    return x >= 0 && x < position_.width() && y >= 0 && y < position_.height();
}

void UIElement::animate(double dt, double time)
{
    // The flag gates only this element's hook; its children are visited whatever its flags are.
    if (flags_ & flagAnimated)
        onAnimate(dt, time);
    for (size_t i = 0; i < children_.length(); ++i)
        children_[i]->animate(dt, time);
}

DirtyRectList* UIElement::listFor(UILayer layer) const
{
    switch (layer) {
    // An element with both flags goes to the PBR list, which covers the raw layer too; an element
    // with neither flag marks nothing.
    case UILayer::guessFromFlags:
        if (flags_ & flagPBR)
            return &context_.dirtyListPBR;
        if (flags_ & flagRaw)
            return &context_.dirtyListRaw;
        return nullptr;
    case UILayer::rawOnly:
        return &context_.dirtyListRaw;
    case UILayer::allLayers:
        return &context_.dirtyListPBR;
    }
    return nullptr;
}

void UIElement::setDirtyWhole(UILayer layer)
{
    // The position is copied under positionsMutex, and that lock is released before addRect takes
    // the list's lock, so the two locks are never held together.
    if (DirtyRectList* list = listFor(layer))
        list->addRect(lockedPosition());
}

void UIElement::setDirty(Box rect, UILayer layer)
{
    // The rect is shifted by the element's corner: (2,3)-(10,8) on an element at (40,20) becomes
    // (42,23)-(50,28) in window coordinates.
    if (DirtyRectList* list = listFor(layer))
        list->addRect(rect.translate(lockedPosition().min));
}

MouseCursor UIElement::cursorWhenDragged()
{
    return cursorWhenDragged_;
}
void UIElement::setCursorWhenDragged(MouseCursor cursor)
{
    cursorWhenDragged_ = cursor;
}
MouseCursor UIElement::cursorWhenMouseOver()
{
    return cursorWhenMouseOver_;
}
void UIElement::setCursorWhenMouseOver(MouseCursor cursor)
{
    cursorWhenMouseOver_ = cursor;
}

void UIElement::onDrawRaw(ImageRef<RGBA>, std::span<const Box>)
{
}

void UIElement::onDrawPBR(
    ImageRef<RGBA> diffuseMap, ImageRef<L16> depthMap, ImageRef<RGBA> materialMap, std::span<const Box> dirtyRects)
{
    // The diffuse alpha is 0, and the compositor reads that alpha as emissive, so the checkerboard
    // gives off no light of its own.
    const RGBA dark{100, 100, 100, 0}, light{150, 150, 150, 0}, material{128, 25, 128, 255};
    for (const Box& r : dirtyRects) {
        for (int y = r.min.y; y < r.max.y; ++y) {
            RGBA* diffuse = diffuseMap.scanlinePtr(y);
            L16* depth = depthMap.scanlinePtr(y);
            RGBA* mat = materialMap.scanlinePtr(y);
            for (int x = r.min.x; x < r.max.x; ++x) {
                // (x ^ y) & 8 flips every 8 pixels along each axis: x=8, y=0 is dark, while x=8,
                // y=8 is light.
                diffuse[x] = ((x ^ y) & 8) != 0 ? dark : light;
                depth[x] = L16{15000};
                mat[x] = material;
            }
        }
    }
}

void UIElement::onAnimate(double, double)
{
}

} // namespace plugkit
