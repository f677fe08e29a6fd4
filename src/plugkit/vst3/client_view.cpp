// The VST3Client's editor view. Closing the editor joins the editor window's threads, and such
// a thread may be inside a host edit notification that calls back into a view: nothing those
// call-backs reach waits for the lock a closing view holds (see EditorSizeCache).
#include "plugkit/vst3/view.h"

#include <cstring>

#include "plugkit/vst3/client.h"

namespace plugkit::vst3 {

namespace {
bool sameText(const char* a, const char* b)
{
    return a != nullptr && std::strcmp(a, b) == 0;
}
} // namespace

PlugkitView::PlugkitView(VST3Client& component) : component_(component), views_(component.editorViews())
{
    component_.addRef();
}

PlugkitView::~PlugkitView() = default;

tresult PlugkitView::queryInterface(const char* queried, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    if (queried && (iidEqual(queried, &IPlugView::iid) || iidEqual(queried, &FUnknown::iid))) {
        *obj = static_cast<IPlugView*>(this);
        addRef();
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32_t PlugkitView::addRef()
{
    return uint32_t(atomicAdd(refCount_, 1));
}

uint32_t PlugkitView::release()
{
    const int32_t count = atomicAdd(refCount_, -1);
    if (count == 0) {
        {
            ScopedLock lock(views_.mutex);
            closeIfAttached();
        }
        // Last: this may destroy the component, and with it the views' lock.
        VST3Client& component = component_;
        destroyFree(this);
        component.release();
    }
    return uint32_t(count);
}

tresult PlugkitView::isPlatformTypeSupported(const char* type)
{
    return sameText(type, kPlatformTypeX11EmbedWindowID) ? kResultTrue : kResultFalse;
}

tresult PlugkitView::attached(void* parent, const char* type)
{
    Client& client = component_.getClient();
    if (!client.hasGUI() || isPlatformTypeSupported(type) != kResultTrue)
        return kResultFalse;
    if (parent == nullptr)
        return kInvalidArgument;
    ScopedLock lock(views_.mutex);
    // Measured before any window exists, so that a size query from the window's threads never
    // has to wait for this lock.
    int width = 0, height = 0;
    measure(width, height);
    // The client has one editor: opening it here moves it out of another view's window.
    views_.attachedView = nullptr;
    if (client.openGUI(parent, nullptr, GraphicsBackend::x11) == nullptr)
        return kResultFalse;
    views_.attachedView = this;
    return kResultOk;
}

tresult PlugkitView::removed()
{
    if (!component_.getClient().hasGUI())
        return kResultFalse;
    ScopedLock lock(views_.mutex);
    closeIfAttached();
    return kResultOk;
}

tresult PlugkitView::onWheel(float)
{
    return kResultFalse; // the editor's window receives its own input
}

tresult PlugkitView::onKeyDown(char16, int16_t, int16_t)
{
    return kResultFalse;
}

tresult PlugkitView::onKeyUp(char16, int16_t, int16_t)
{
    return kResultFalse;
}

tresult PlugkitView::getSize(ViewRect* size)
{
    if (!component_.getClient().hasGUI())
        return kResultFalse;
    if (size == nullptr)
        return kInvalidArgument;
    int width = 0, height = 0;
    if (!views_.size.load(width, height)) {
        ScopedLock lock(views_.mutex);
        if (!measure(width, height))
            return kResultFalse;
    }
    *size = ViewRect{0, 0, width, height};
    return kResultOk;
}

tresult PlugkitView::onSize(ViewRect*)
{
    return kResultOk;
}

tresult PlugkitView::onFocus(TBool)
{
    return kResultOk;
}

tresult PlugkitView::setFrame(IPlugFrame* frame)
{
    frame_ = frame;
    return kResultOk;
}

tresult PlugkitView::canResize()
{
    return kResultFalse; // the editor has a fixed size
}

tresult PlugkitView::checkSizeConstraint(ViewRect*)
{
    return kResultOk;
}

bool PlugkitView::measure(int& width, int& height)
{
    if (!component_.getClient().getGUISize(&width, &height))
        return false;
    views_.size.store(width, height);
    return true;
}

void PlugkitView::closeIfAttached()
{
    if (views_.attachedView != this)
        return;
    component_.getClient().closeGUI();
    views_.attachedView = nullptr;
}

} // namespace plugkit::vst3
