#pragma once
// UIElement: the base of everything shown in the editor, the editor root included. Elements
// form a tree that owns its children. The base dispatches mouse and key input down the tree in
// z-order, tracks dragging, focus and hovering through the shared UIContext, marks areas dirty
// on the raw or PBR layer, gathers the elements to draw and clips each element's drawing to
// its own rectangle and to the dirty areas. Widgets override the hooks.
//
// Positions are boxes in window coordinates; every hook receives coordinates relative to the
// element's top-left corner, and the drawing hooks receive images already cropped to it.
#include "plugkit/core/owned_list.h"
#include "plugkit/core/vec.h"
#include "plugkit/graphics/color.h"
#include "plugkit/graphics/view.h"
#include "plugkit/gui/context.h"
#include "plugkit/math/box.h"
#include "plugkit/window/window.h"

#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>

namespace plugkit {

// The target of a dirty mark.
enum class UILayer : int32_t {
    guessFromFlags = 0, // PBR if the element draws there, else raw if it draws there, else none
    rawOnly = 1,
    allLayers = 2, // the PBR list: a PBR-dirty area is redrawn on the raw layer as well
};

class UIElement {
public:
    static constexpr uint32_t flagRaw = 1; // draws on the raw layer
    static constexpr uint32_t flagPBR = 2; // draws on the PBR layers
    static constexpr uint32_t flagAnimated = 4; // receives onAnimate

    // context: shared by the whole tree; must outlive the element.
    UIElement(UIContext& context, uint32_t flags);
    // Destroys the children in insertion order.
    virtual ~UIElement();
    UIElement(const UIElement&) = delete;
    UIElement& operator=(const UIElement&) = delete;

    // Takes ownership of child and returns it, for the caller to keep referring to while the
    // tree owns it.
    template <class Element>
    requires std::is_convertible_v<Element*, UIElement*> Element* addChild(Owned<Element> child)
    {
        static_cast<UIElement*>(child.get())->parent_ = this;
        return children_.pushBack(std::move(child));
    }

    // [event thread] Pool workers read it while the event thread draws; any other thread reads
    // the position only through setDirty and setDirtyWhole.
    Box position() const { return position_; }
    Box position(Box p);
    int zOrder() const { return zOrder_; }
    void setZOrder(int z) { zOrder_ = z; }
    UIContext& context() const { return context_; }
    uint32_t flags() const { return flags_; }
    bool visible() const { return visible_; }
    // An invisible element and its subtree are not drawn, but still receive input.
    void setVisible(bool visible) { visible_ = visible; }
    UIElement* parent() const { return parent_; }
    std::span<UIElement* const> children() const { return children_.slice(); }
    bool isDragged() const { return context_.dragged() == this; }

    // [event thread] [editor lock] Input dispatch, called on the root with window coordinates.
    bool mouseClick(int x, int y, MouseButton button, bool isDoubleClick, MouseState mstate);
    void mouseRelease(int x, int y, MouseButton button, MouseState mstate);
    bool mouseWheel(int x, int y, int wheelDeltaX, int wheelDeltaY, MouseState mstate);
    // Returns whether this element or one before it in z-order is under the pointer.
    bool mouseMove(int x, int y, int dx, int dy, MouseState mstate, bool alreadyFoundMouseOver);
    bool keyDown(Key key);
    bool keyUp(Key key);

    // Drawing, called by the editor root's redraw. getDrawLists appends the visible elements
    // depth first, parent before children. renderRaw and renderPBR run on pool workers, one
    // task per element at a time; areas are window coordinates.
    void getDrawLists(Vec<UIElement*>& rawList, Vec<UIElement*>& pbrList);
    void renderRaw(ImageRef<RGBA> rawMap, std::span<const Box> areas);
    void renderPBR(
        ImageRef<RGBA> diffuseMap, ImageRef<L16> depthMap, ImageRef<RGBA> materialMap, std::span<const Box> areas);

    // Hooks. Coordinates are relative to the element; dx, dy, deltas and mstate pass through.
    virtual void reflow(Box availableSpace);
    virtual bool onMouseClick(int x, int y, MouseButton button, bool isDoubleClick, MouseState mstate);
    virtual bool onMouseWheel(int x, int y, int wheelDeltaX, int wheelDeltaY, MouseState mstate);
    virtual void onMouseMove(int x, int y, int dx, int dy, MouseState mstate);
    virtual void onBeginDrag();
    // Called on the dragged element wherever the pointer is.
    virtual void onMouseDrag(int x, int y, int dx, int dy, MouseState mstate);
    virtual void onStopDrag();
    virtual void onMouseEnter();
    virtual void onMouseExit();
    virtual void onFocusEnter();
    virtual void onFocusExit();
    virtual bool onKeyDown(Key key);
    virtual bool onKeyUp(Key key);
    virtual bool contains(int x, int y);
    virtual void animate(double dt, double time);
    // [any thread] Takes only the dirty list's own lock, so a parameter listener may call it
    // while its parameter is locked. Marks the whole element, or rect (element coordinates, not
    // clipped to the element) dirty on the layer chosen.
    virtual void setDirtyWhole(UILayer layer = UILayer::guessFromFlags);
    virtual void setDirty(Box rect, UILayer layer = UILayer::guessFromFlags);
    virtual MouseCursor cursorWhenDragged();
    virtual void setCursorWhenDragged(MouseCursor cursor);
    virtual MouseCursor cursorWhenMouseOver();
    virtual void setCursorWhenMouseOver(MouseCursor cursor);
    // [pool worker] rawMap is cropped to the element; dirtyRects are non-empty, in element
    // coordinates, inside the crop.
    virtual void onDrawRaw(ImageRef<RGBA> rawMap, std::span<const Box> dirtyRects);
    // [pool worker] The base draws an 8-pixel grey checkerboard at depth 15000.
    virtual void onDrawPBR(
        ImageRef<RGBA> diffuseMap, ImageRef<L16> depthMap, ImageRef<RGBA> materialMap, std::span<const Box> dirtyRects);
    virtual void onAnimate(double dt, double time);

protected:
    // Destroys every child now (in insertion order) and empties the list. The editor root
    // calls it before it destroys what the children mark dirty.
    void destroyChildren();

private:
    void recomputeZOrderedChildren();
    DirtyRectList* listFor(UILayer layer) const;
    Box lockedPosition() const;
    // Fills localRects_ with the parts of areas inside valid, in valid's coordinates.
    bool clipAreas(Box valid, std::span<const Box> areas);

    UIElement* parent_ = nullptr;
    Box position_;
    OwnedList<UIElement> children_;
    bool visible_ = true;
    uint32_t flags_;
    int32_t zOrder_ = 0;
    UIContext& context_;
    Vec<Box> localRects_;
    Vec<UIElement*> zOrderedChildren_;
    MouseCursor cursorWhenDragged_ = MouseCursor::arrow;
    MouseCursor cursorWhenMouseOver_ = MouseCursor::arrow;
};

} // namespace plugkit
