#pragma once
// GUIGraphics: the root element of an editor and the object the client sees as its IGraphics.
// It owns what an open editor needs besides its widgets: the UI context, the window and the
// listener through which the window calls back, a thread pool, the compositor, the three PBR
// layers as mipmaps and two window-sized pixel buffers. It turns the dirty rectangles elements
// post into areas to composite and to show, and runs the redraw when the window asks:
// PBR drawing, mipmap regeneration, lighting composite, copy into the shown buffer, raw
// drawing, and conversion to the window's byte order.
//
// Make editors with createGUI<Editor>(...): it runs the second construction phase (which
// builds the compositor through the virtual buildCompositor) and wraps the editor so that its
// destruction first closes the window, joining its threads, and destroys the widgets, before
// any member of the derived editor is freed.
#include "plugkit/client/editor_interface.h"
#include "plugkit/core/alloc.h"
#include "plugkit/core/thread.h"
#include "plugkit/core/vec.h"
#include "plugkit/graphics/color.h"
#include "plugkit/graphics/mipmap.h"
#include "plugkit/graphics/view.h"
#include "plugkit/gui/compositor.h"
#include "plugkit/gui/context.h"
#include "plugkit/gui/element.h"
#include "plugkit/gui/sizeconstraints.h"
#include "plugkit/window/window.h"

#include <cstdint>
#include <type_traits>
#include <utility>

namespace plugkit {

namespace guidetail {
// Holds the context in a base that is built before the element part (which refers to it) and
// destroyed after it.
struct ContextHolder {
    UIContext uiContext;
};
} // namespace guidetail

class GUIGraphics : private guidetail::ContextHolder, public UIElement, public IGraphics {
public:
    static constexpr int kTileSize = 128;

    // maxWorkers: the pool gets one worker per online processor, at most this many.
    GUIGraphics(SizeConstraints sizeConstraints, uint32_t flags, int32_t maxWorkers = 2);
    // Closes the window and destroys the widgets first (see shutdown).
    ~GUIGraphics() override;

    // Second construction phase: builds the compositor through buildCompositor. createGUI calls
    // it; openUI and the first resize call it if nobody did. Runs once.
    void initialize();

    // [host UI thread] IGraphics. A second openUI without closeUI closes the first window.
    void* openUI(void* parentInfo, void* controlInfo, DAW daw, GraphicsBackend backend) override;
    // Closes the window, joining its threads, then ends a drag it left under way (the dragged
    // element's onStopDrag, which ends its parameter edit) on this thread.
    void closeUI() override;
    void getGUISize(int* width, int* height) override;

    virtual ICompositor* getCompositor();
    // The default composites with a plain MultipassCompositor; editors override this to
    // replace it (called once, from initialize).
    virtual Owned<ICompositor> buildCompositor(CompositorCreationContext* context);
    // How far around a PBR-dirty area lighting is recomputed (20 by default).
    virtual void setUpdateMargin(int margin);
    // [host UI thread] Makes the platform window for openUI; the default is createWindow.
    // Headless tests put a stand-in window here.
    virtual Owned<IWindow> openWindow(
        void* parentInfo, void* controlInfo, WindowBackend backend, int width, int height);

    // [event thread] [editor lock, dirty-area lock] The pipeline steps the window listener
    // drives; recomputeDirtyAreas alone runs on the timer thread, under the dirty-area lock.
    virtual void recomputeDrawLists();
    virtual void doDraw(WindowPixelFormat pf);
    virtual void recomputeDirtyAreas();
    virtual ImageRef<RGBA> doResize(int width, int height);
    virtual void redrawElementsRaw();
    virtual void redrawElementsPBR();
    virtual void compositeGUI();
    virtual void regenerateMipmaps();
    virtual void reorderComponents(WindowPixelFormat pf);

    // What the window calls.
    IWindowListener& windowListener() { return windowListener_; }
    IWindow* window() const { return window_.get(); }
    UIContext& uiContext() { return ContextHolder::uiContext; }
    ThreadPool& threadPool() { return threadPool_; }

    // The state of the last recompute and draw, for tests and tools.
    std::span<const Box> rectsToComposite() const { return rectsToComposite_.slice(); }
    std::span<const Box> compositeTiles() const { return compositeTiles_.slice(); }
    std::span<const Box> rectsToDisplay() const { return rectsToDisplay_.slice(); }
    ImageRef<RGBA> compositedView() const { return bufferView(compositedBuffer_); }
    ImageRef<RGBA> renderedView() const { return bufferView(renderedBuffer_); }
    Mipmap<RGBA>& diffuseMap() { return diffuseMap_; }
    Mipmap<L16>& depthMap() { return depthMap_; }
    Mipmap<RGBA>& materialMap() { return materialMap_; }

protected:
    // Closes the window (joining its threads), then destroys every widget, so nothing draws
    // with, and no parameter notifies into, what is about to be freed. Idempotent.
    void shutdown();

private:
    class WindowListener final : public IWindowListener {
    public:
        explicit WindowListener(GUIGraphics& owner) : graphics(owner) { }
        bool onMouseClick(int x, int y, MouseButton mb, bool isDoubleClick, MouseState mstate) override;
        bool onMouseRelease(int x, int y, MouseButton mb, MouseState mstate) override;
        bool onMouseWheel(int x, int y, int wheelDeltaX, int wheelDeltaY, MouseState mstate) override;
        void onMouseMove(int x, int y, int dx, int dy, MouseState mstate) override;
        bool onKeyDown(Key key) override;
        bool onKeyUp(Key key) override;
        void onDraw(WindowPixelFormat pf) override;
        ImageRef<RGBA> onResized(int width, int height) override;
        void recomputeDirtyAreas() override;
        Box getDirtyRectangle() override;
        void onMouseCaptureCancelled() override;
        void onAnimate(double dt, double time) override;
        MouseCursor getMouseCursor() override;

        GUIGraphics& graphics;
    };

    ImageRef<RGBA> bufferView(const AlignedBlock& buffer) const;
    // Keeps the boxes of list inside the window, dropping those left empty.
    void clipToWindow(Vec<Box>& list) const;
    void makeDisjoint(Vec<Box>& list);
    // Draws the elements of list in batches of non-overlapping positions, in list order.
    template <class Render>
    void drawInBatches(const Vec<UIElement*>& list, Render& render);

    WindowListener windowListener_;
    ThreadPool threadPool_;
    Owned<ICompositor> compositor_; // after the pool it runs on, so it goes first
    SizeConstraints sizeConstraints_;
    int32_t currentWidth_ = 0;
    int32_t currentHeight_ = 0;
    Mipmap<RGBA> diffuseMap_;
    Mipmap<L16> depthMap_;
    Mipmap<RGBA> materialMap_;
    Vec<Box> rectsUpdatedRaw_;
    Vec<Box> rectsUpdatedPBR_;
    Vec<Box> rectsTemp_;
    Vec<Box> mipmapRectsDiffuse_;
    Vec<Box> mipmapRectsDepth_;
    Vec<Box> rectsToCompositeGrown_;
    Vec<Box> rectsToComposite_;
    Vec<Box> compositeTiles_;
    Vec<Box> rectsToDisplayAll_;
    Vec<Box> rectsToDisplay_;
    Vec<UIElement*> elemsRaw_;
    Vec<UIElement*> elemsPBR_;
    int32_t updateMargin_ = 20;
    AlignedBlock compositedBuffer_{16}; // width x height RGBA, rows of 4 x width bytes
    AlignedBlock renderedBuffer_{16}; // the same layout; what the window shows
    bool initialized_ = false;
    Owned<IWindow> window_; // last, so that even without shutdown it closes before the rest goes
};

namespace guidetail {
// The most derived class of every editor made by createGUI: its destructor runs before any
// member of the editor's own classes is destroyed.
template <class Editor>
class EditorShell final : public Editor {
public:
    using Editor::Editor;
    ~EditorShell() override { this->shutdown(); }
};
} // namespace guidetail

// Makes an editor (a GUIGraphics or a class derived from it, not final) on the heap and runs
// its second construction phase.
template <class Editor, class... Args>
Owned<Editor> createGUI(Args&&... args)
{
    static_assert(!std::is_final_v<Editor>, "createGUI derives from the editor class: it cannot be final");
    Owned<Editor> editor = makeOwned<guidetail::EditorShell<Editor>>(std::forward<Args>(args)...);
    editor->initialize();
    return editor;
}

} // namespace plugkit
