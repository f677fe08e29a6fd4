/*
 * Runs an editor's root element: it prepares the working lists and pixel buffers, opens and closes
 * the platform window, and drives the redraw that the window listener requests.
 * recomputeDirtyAreas pulls and clips the rectangles that elements post, then turns them into
 * areas to composite and areas to show. doDraw renders the PBR layers, regenerates their mipmaps,
 * composites lighting, copies the composite into the shown buffer, draws raw elements and reorders
 * bytes, then clears the posted lists. doDraw does nothing until doResize has allocated the
 * buffers, and doResize and openUI call initialize themselves, so the compositor exists before any
 * draw.
 */
#include "plugkit/gui/guigraphics.h"

#include "plugkit/lighting/pbr_compositor.h"

#include "plugkit/core/sort.h"
#include "plugkit/gui/boxlist.h"
#include "plugkit/gui/pixelorder.h"

#include <cstring>

namespace plugkit {

namespace {

// Room reserved in every working list, so a steady redraw never allocates.
constexpr size_t kReservedBoxes = 256;
constexpr size_t kReservedElements = 64;

// Sizes the list to count and then empties it, so each working list begins with no entries.
template <class T>
void reserve(Vec<T>& list, size_t count)
{
    list.resize(count);
    list.clearContents();
}

// Zero-fills every pixel of an owned image, its border and row padding included.
template <class T>
void zeroFill(OwnedImage<T>& image)
{
    // Each row starts border pixels left of pixel 0 and spans the border, the width and
    // borderRight. Rows run from -border to h+border-1, so the same border depth is cleared above
    // and below.
    const int left = image.border;
    const size_t rowBytes = size_t(left + image.w + image.borderRight) * sizeof(T);
    for (int y = -image.border; y < image.h + image.border; ++y)
        std::memset(image.scanlinePtr(y) - left, 0, rowBytes);
}

// Clears every level of the mipmap, not only the base.
template <class T>
void zeroFill(Mipmap<T>& mipmap)
{
    for (OwnedImage<T>* level : mipmap.levels.slice())
        zeroFill(*level);
}

// Backend numbers 1 to 4 map to the window backend with the same number; any other value, 0 or 7
// for example, falls back to automatic.
WindowBackend toWindowBackend(GraphicsBackend backend)
{
    const int32_t value = static_cast<int32_t>(backend);
    return value >= 1 && value <= 4 ? static_cast<WindowBackend>(value) : WindowBackend::automatic;
}

} // namespace

// The context base is built before UIElement, which takes it. The default size is read from the
// constraints into currentWidth_ and currentHeight_ before any window exists, and every working
// list is pre-sized here rather than on the first redraw.
GUIGraphics::GUIGraphics(SizeConstraints sizeConstraints, uint32_t flags, int32_t maxWorkers)
    : UIElement(ContextHolder::uiContext, flags),
      windowListener_(*this),
      threadPool_(0, maxWorkers),
      sizeConstraints_(sizeConstraints)
{
    sizeConstraints_.suggestDefaultSize(&currentWidth_, &currentHeight_);
    for (Vec<Box>* list : {&rectsUpdatedRaw_, &rectsUpdatedPBR_, &rectsTemp_, &mipmapRectsDiffuse_, &mipmapRectsDepth_,
             &rectsToCompositeGrown_, &rectsToComposite_, &compositeTiles_, &rectsToDisplayAll_, &rectsToDisplay_})
        reserve(*list, kReservedBoxes);
    reserve(elemsRaw_, kReservedElements);
    reserve(elemsPBR_, kReservedElements);
}

GUIGraphics::~GUIGraphics()
{
    // shutdown runs first, so the window and its threads are gone before the pixel buffers they
    // draw into are freed.
    shutdown();
    alignedFree(compositedBuffer_);
    alignedFree(renderedBuffer_);
}

void GUIGraphics::shutdown()
{
    // The window is closed before the children are destroyed, so no window thread can reach a
    // widget while it is being freed.
    closeUI();
    // The tree is going away: nobody needs its exit notifications.
    ContextHolder::uiContext.forgetElements();
    destroyChildren();
}

void GUIGraphics::initialize()
{
    // initialized_ is set before buildCompositor is called, so a repeated call returns at once,
    // even one made while the compositor is being built.
    if (initialized_)
        return;
    initialized_ = true;
    CompositorCreationContext creation;
    creation.threadPool = &threadPool_;
    compositor_ = buildCompositor(&creation);
}

// Every editor gets the lighting compositor unless a derived editor builds another.
Owned<ICompositor> GUIGraphics::buildCompositor(CompositorCreationContext* context)
{
    return makeOwned<PBRCompositor>(context);
}

ICompositor* GUIGraphics::getCompositor()
{
    return compositor_.get();
}

void GUIGraphics::setUpdateMargin(int margin)
{
    updateMargin_ = margin;
}

void* GUIGraphics::openUI(void* parentInfo, void* controlInfo, DAW, GraphicsBackend backend)
{
    // openUI may be the first call on an editor not made by createGUI, so it builds the compositor
    // if that has not happened yet.
    initialize();
    // A window still open would keep drawing from its own threads: close it first.
    closeUI();
    // The layout and the dirty state are set from the last known size before the window exists, so
    // the window's first draw covers everything.
    reflow(Box(0, 0, currentWidth_, currentHeight_));
    setDirtyWhole(UILayer::allLayers);
    window_ = openWindow(parentInfo, controlInfo, toWindowBackend(backend), currentWidth_, currentHeight_);
    // If window creation fails, window_ stays empty and the host gets nullptr.
    return window_ ? reinterpret_cast<void*>(window_->systemHandle()) : nullptr;
}

Owned<IWindow> GUIGraphics::openWindow(
    void* parentInfo, void* controlInfo, WindowBackend backend, int width, int height)
{
    return createWindow(WindowUsage::pluginEditor, parentInfo, controlInfo, windowListener_, backend, width, height);
}

void GUIGraphics::closeUI()
{
    // Joins the window's threads: from here on no input reaches the tree.
    window_.reset();
    // A close under the user's hand (the button still held on a widget) would otherwise leave
    // the host's edit gesture open, and a host in touch mode would keep the parameter touched:
    // the drag ends here, with its own stop, on the closing thread.
    ContextHolder::uiContext.stopDragging();
}

void GUIGraphics::getGUISize(int* width, int* height)
{
    // Either pointer may be null, and that dimension is then skipped.
    if (width)
        *width = currentWidth_;
    if (height)
        *height = currentHeight_;
}

ImageRef<RGBA> GUIGraphics::bufferView(const AlignedBlock& buffer) const
{
    // Rows are packed with no padding: the stride is 4 bytes per pixel, worked out in 64 bits, so
    // 800 pixels give 3200.
    return ImageRef<RGBA>{currentWidth_, currentHeight_, int64_t(currentWidth_) * 4, buffer.as<RGBA>()};
}

ImageRef<RGBA> GUIGraphics::doResize(int width, int height)
{
    // The compositor must exist before resizeBuffers below.
    initialize();
    // Mipmaps and views need at least one pixel.
    width = width > 0 ? width : 1;
    height = height > 0 ? height : 1;
    currentWidth_ = width;
    currentHeight_ = height;
    reflow(Box(0, 0, width, height));
    compositor_->resizeBuffers(width, height, kTileSize, kTileSize);

    diffuseMap_.size(5, width, height);
    depthMap_.size(4, width, height);
    depthMap_.levels[0]->size(width, height, 1, 1, 1, 2);
    materialMap_.size(0, width, height);
    // Nothing undefined may ever be composited or shown, not even by an early expose.
    zeroFill(diffuseMap_);
    zeroFill(depthMap_);
    zeroFill(materialMap_);

    // For 800 by 600 this is 1,920,000 bytes per buffer. An empty block is allocated fresh, and a
    // used one is reallocated without keeping its contents. A failed allocation goes to
    // outOfMemory before the memset.
    const size_t bytes = size_t(width) * size_t(height) * 4;
    for (AlignedBlock* buffer : {&compositedBuffer_, &renderedBuffer_}) {
        *buffer = buffer->empty() ? alignedMalloc(bytes, 16) : alignedReallocDiscard(*buffer, bytes);
        if (buffer->empty())
            outOfMemory();
        std::memset(buffer->data(), 0, bytes);
    }

    // The areas computed for the old size may lie outside the new buffers, and the new
    // buffers hold nothing yet: drop the derived lists and redraw everything.
    clipToWindow(rectsUpdatedRaw_);
    clipToWindow(rectsUpdatedPBR_);
    for (Vec<Box>* list :
        {&rectsToCompositeGrown_, &rectsToComposite_, &compositeTiles_, &rectsToDisplayAll_, &rectsToDisplay_})
        list->clearContents();
    setDirtyWhole(UILayer::allLayers);
    // The window gets the shown buffer, which at this point holds only zeros.
    return renderedView();
}

void GUIGraphics::clipToWindow(Vec<Box>& list) const
{
    // Compacts the list in place and keeps its order. With a 100 by 100 window, (90, 90)-(120,
    // 130) becomes (90, 90)-(100, 100), while (150, 0)-(200, 10) has an empty intersection and is
    // dropped.
    const Box window(0, 0, currentWidth_, currentHeight_);
    size_t kept = 0;
    for (size_t i = 0; i < list.length(); ++i) {
        const Box clipped = list[i].intersection(window);
        if (clipped.isSorted() && !clipped.empty())
            list[kept++] = clipped;
    }
    list.resize(kept);
}

void GUIGraphics::makeDisjoint(Vec<Box>& list)
{
    // rectsTemp_ is shared scratch, so calls must not overlap; the list is then replaced by the
    // non-overlapping result.
    rectsTemp_.clearContents();
    removeOverlappingAreas(list, rectsTemp_);
    list.clearContents();
    list.pushBack(rectsTemp_.slice());
}

void GUIGraphics::recomputeDirtyAreas()
{
    UIContext& context = ContextHolder::uiContext;
    // Nothing here clears the updated lists; doDraw clears them after drawing.
    context.dirtyListRaw.pullAllRectangles(rectsUpdatedRaw_);
    context.dirtyListPBR.pullAllRectangles(rectsUpdatedPBR_);
    // Elements may post areas reaching outside the window; nothing outside the buffers is
    // ever drawn, composited, border-replicated or shown.
    clipToWindow(rectsUpdatedRaw_);
    clipToWindow(rectsUpdatedPBR_);
    makeDisjoint(rectsUpdatedRaw_);
    makeDisjoint(rectsUpdatedPBR_);

    // Each PBR area grows by the update margin and is clamped to the window. With margin 20 and an
    // 800-wide window, (10, 10)-(50, 50) becomes (0, 0)-(70, 70).
    const int m = updateMargin_, w = currentWidth_, h = currentHeight_;
    auto clamp = [](int v, int hi) { return v < 0 ? 0 : v > hi ? hi : v; };
    rectsToCompositeGrown_.clearContents();
    for (const Box& r : rectsUpdatedPBR_.slice())
        rectsToCompositeGrown_.pushBack(
            Box(clamp(r.min.x - m, w), clamp(r.min.y - m, h), clamp(r.max.x + m, w), clamp(r.max.y + m, h)));

    rectsToComposite_.clearContents();
    // The grown areas can overlap one another, so they are made disjoint before compositing and no
    // pixel is composited twice.
    removeOverlappingAreas(rectsToCompositeGrown_, rectsToComposite_);

    // The shown areas are the grown PBR areas, whose lighting has changed, plus the raw areas.
    // rectsToDisplayAll_ keeps them overlapping for getDirtyRectangle, and rectsToDisplay_ holds
    // their disjoint form.
    rectsToDisplayAll_.clearContents();
    rectsToDisplayAll_.pushBack(rectsToCompositeGrown_.slice());
    rectsToDisplayAll_.pushBack(rectsUpdatedRaw_.slice());
    rectsToDisplay_.clearContents();
    removeOverlappingAreas(rectsToDisplayAll_, rectsToDisplay_);
}

void GUIGraphics::recomputeDrawLists()
{
    elemsRaw_.clearContents();
    elemsPBR_.clearContents();
    getDrawLists(elemsRaw_, elemsPBR_);
    // A three-way comparison on zOrder: lower z sorts first, so it is drawn first.
    auto compareZOrder = [](UIElement* a, UIElement* b) {
        return a->zOrder() < b->zOrder() ? -1 : a->zOrder() > b->zOrder() ? 1 : 0;
    };
    grailSort(elemsRaw_.slice(), compareZOrder);
    grailSort(elemsPBR_.slice(), compareZOrder);
}

template <class Render>
void GUIGraphics::drawInBatches(const Vec<UIElement*>& list, Render& render)
{
    const size_t n = list.length();
    // Batches are formed greedily: the next element joins while its position overlaps none already
    // in the batch. With A at (0,0)-(10,10), B at (20,0)-(30,10) and C at (5,5)-(15,15), A and B
    // share a batch, and C, which overlaps A, starts the next one. Each batch holds at least one
    // element, so the loop ends.
    for (size_t start = 0; start < n;) {
        size_t end = start + 1;
        for (; end < n; ++end) {
            const Box next = list[end]->position();
            bool overlaps = false;
            for (size_t k = start; k < end && !overlaps; ++k)
                overlaps = list[k]->position().intersects(next);
            if (overlaps)
                break;
        }
        auto drawOneItem = [&](int32_t i, int32_t) { render(list[start + size_t(i)]); };
        threadPool_.parallelFor(int32_t(end - start), drawOneItem);
        start = end;
    }
}

void GUIGraphics::redrawElementsPBR()
{
    // Without new PBR areas the layers keep their pixels, and no PBR element is called.
    if (rectsUpdatedPBR_.length() == 0)
        return;
    const ImageRef<RGBA> diffuse = toRef(*diffuseMap_.levels[0]);
    const ImageRef<L16> depth = toRef(*depthMap_.levels[0]);
    const ImageRef<RGBA> material = toRef(*materialMap_.levels[0]);
    const std::span<const Box> areas = rectsUpdatedPBR_.slice();
    // Every element receives the whole list of updated areas.
    auto render = [&](UIElement* e) { e->renderPBR(diffuse, depth, material, areas); };
    drawInBatches(elemsPBR_, render);
}

void GUIGraphics::regenerateMipmaps()
{
    if (rectsUpdatedPBR_.length() == 0)
        return;
    // Separate copies are needed because generateNextLevel's returned box replaces each entry in
    // place, and that box is the input for the next level.
    mipmapRectsDiffuse_.clearContents();
    mipmapRectsDiffuse_.pushBack(rectsUpdatedPBR_.slice());
    mipmapRectsDepth_.clearContents();
    mipmapRectsDepth_.pushBack(rectsUpdatedPBR_.slice());

    for (int level = 1; level < diffuseMap_.numLevels(); ++level) {
        // Level 1 of the diffuse map uses boxAlphaCovIntoPremul, and every deeper level uses
        // cubic.
        const auto quality = level == 1 ? MipmapQuality::boxAlphaCovIntoPremul : MipmapQuality::cubic;
        for (Box& r : mipmapRectsDiffuse_.slice())
            r = diffuseMap_.generateNextLevel(quality, r, level);
    }
    // Borders of the depth base level are replicated around the updated areas before any depth
    // level is derived from it; the diffuse map gets no such step.
    for (const Box& r : mipmapRectsDepth_.slice())
        depthMap_.levels[0]->replicateBordersTouching(r);
    for (int level = 1; level < depthMap_.numLevels(); ++level) {
        // Depth levels 1 and 2 use box filtering, and deeper levels use cubic.
        const auto quality = level <= 2 ? MipmapQuality::box : MipmapQuality::cubic;
        for (Box& r : mipmapRectsDepth_.slice())
            r = depthMap_.generateNextLevel(quality, r, level);
    }
}

void GUIGraphics::compositeGUI()
{
    compositeTiles_.clearContents();
    // Composite areas are split into tiles of kTileSize (128) pixels a side, the same tile size
    // given to resizeBuffers.
    tileAreas(rectsToComposite_.slice(), kTileSize, kTileSize, compositeTiles_);
    compositor_->compositeTile(compositedView(), compositeTiles_.slice(), diffuseMap_, materialMap_, depthMap_);
}

void GUIGraphics::redrawElementsRaw()
{
    // This uses the display areas, not only the raw ones: doDraw has just overwritten each of them
    // with the composite, so every raw element must draw over all of them again.
    if (rectsToDisplay_.length() == 0)
        return;
    const ImageRef<RGBA> rendered = renderedView();
    const std::span<const Box> areas = rectsToDisplay_.slice();
    auto render = [&](UIElement* e) { e->renderRaw(rendered, areas); };
    drawInBatches(elemsRaw_, render);
}

void GUIGraphics::reorderComponents(WindowPixelFormat pf)
{
    const ImageRef<RGBA> rendered = renderedView();
    // Only shown areas are converted, in place. Each of them was refilled from the composite
    // earlier in the same draw, so no area is converted twice.
    for (const Box& r : rectsToDisplay_.slice())
        plugkit::reorderComponents(cropImageRef(rendered, r), pf);
}

void GUIGraphics::doDraw(WindowPixelFormat pf)
{
    if (renderedBuffer_.empty())
        return; // not sized yet: nothing to draw into
    // The draw lists are rebuilt on every draw, so elements added or removed since the last draw
    // are picked up.
    recomputeDrawLists();
    redrawElementsPBR();
    // Order matters: mipmaps are regenerated from the freshly drawn PBR layers, and compositeGUI
    // then hands those mipmaps to the compositor.
    regenerateMipmaps();
    compositeGUI();
    // Raw elements always draw over RGBA pixels: refresh each shown area from the composite.
    const ImageRef<RGBA> composited = compositedView(), rendered = renderedView();
    for (const Box& r : rectsToDisplay_.slice())
        blitTo(cropImageRef(composited, r), cropImageRef(rendered, r));
    redrawElementsRaw();
    reorderComponents(pf);
    // Only the posted lists are cleared. The derived lists stay for getDirtyRectangle and the
    // accessors until the next recompute.
    rectsUpdatedPBR_.clearContents();
    rectsUpdatedRaw_.clearContents();
}

// The window's callbacks.

bool GUIGraphics::WindowListener::onMouseClick(int x, int y, MouseButton mb, bool isDoubleClick, MouseState mstate)
{
    // A click that no element takes clears the keyboard focus.
    const bool taken = graphics.mouseClick(x, y, mb, isDoubleClick, mstate);
    if (!taken)
        graphics.uiContext().setFocused(nullptr);
    return taken;
}

bool GUIGraphics::WindowListener::onMouseRelease(int x, int y, MouseButton mb, MouseState mstate)
{
    graphics.mouseRelease(x, y, mb, mstate);
    // A release is always reported as handled, whatever the tree did with it.
    return true;
}

bool GUIGraphics::WindowListener::onMouseWheel(int x, int y, int wheelDeltaX, int wheelDeltaY, MouseState mstate)
{
    return graphics.mouseWheel(x, y, wheelDeltaX, wheelDeltaY, mstate);
}

void GUIGraphics::WindowListener::onMouseMove(int x, int y, int dx, int dy, MouseState mstate)
{
    // A move that no element takes clears the mouse-over element.
    if (!graphics.mouseMove(x, y, dx, dy, mstate, false))
        graphics.uiContext().setMouseOver(nullptr);
}

bool GUIGraphics::WindowListener::onKeyDown(Key key)
{
    // The focused element sees the key first; the whole tree gets it only if that element declines
    // it.
    UIElement* focused = graphics.uiContext().focused();
    if (focused && focused->onKeyDown(key))
        return true;
    return graphics.keyDown(key);
}

bool GUIGraphics::WindowListener::onKeyUp(Key key)
{
    UIElement* focused = graphics.uiContext().focused();
    if (focused && focused->onKeyUp(key))
        return true;
    return graphics.keyUp(key);
}

void GUIGraphics::WindowListener::onDraw(WindowPixelFormat pf)
{
    graphics.doDraw(pf);
}

ImageRef<RGBA> GUIGraphics::WindowListener::onResized(int width, int height)
{
    return graphics.doResize(width, height);
}

void GUIGraphics::WindowListener::recomputeDirtyAreas()
{
    graphics.recomputeDirtyAreas();
}

Box GUIGraphics::WindowListener::getDirtyRectangle()
{
    // A single box enclosing every area the next draw will show, overlaps included.
    return boundingBox(graphics.rectsToDisplayAll_.slice());
}

void GUIGraphics::WindowListener::onMouseCaptureCancelled()
{
    // Losing the capture ends any drag under way, just as closeUI does.
    graphics.uiContext().stopDragging();
}

void GUIGraphics::WindowListener::onAnimate(double dt, double time)
{
    graphics.animate(dt, time);
}

MouseCursor GUIGraphics::WindowListener::getMouseCursor()
{
    return graphics.uiContext().getCurrentMouseCursor();
}

} // namespace plugkit
