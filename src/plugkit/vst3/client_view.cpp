// The VST3Client's editor view. Closing the editor joins the editor window's threads, and such
// a thread may be inside a host edit notification that calls back into a view: nothing those
// call-backs reach waits for the lock a closing view holds (see EditorSizeCache).
//
// While attached, the view hands the host's run loop what it needs to send the editor's edits
// on the host's UI thread: an eventfd the relay signals when an edit waits, and a timer besides,
// for a host that watches descriptors late or not at all.
#include "plugkit/vst3/view.h"

#include <cstring>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

#include "plugkit/vst3/client.h"
#include "plugkit/vst3/irunloop.h"

namespace plugkit::vst3 {

namespace {
bool sameText(const char* a, const char* b)
{
    return a != nullptr && std::strcmp(a, b) == 0;
}

// Often enough that an edit reaches the host within a frame of the screen.
constexpr uint64_t kRunLoopTimerMs = 10;
} // namespace

// What the view registers with the host's run loop: both handlers in one counted object, so a
// host that keeps a reference past unregistering holds nothing of the view. Once detached it
// does nothing.
class RunLoopLink final : public IEventHandler, public ITimerHandler {
public:
    RunLoopLink(HostCallRelay& relay, int fd) : relay_(&relay), fd_(fd) { }
    virtual ~RunLoopLink() = default;

    IEventHandler* eventHandler() { return this; }
    ITimerHandler* timerHandler() { return this; }
    // [host UI thread] After this no callback of the host's reaches the relay.
    void detach() { relay_.store(nullptr, std::memory_order_release); }

    tresult queryInterface(const char* queried, void** obj) override
    {
        if (!obj)
            return kInvalidArgument;
        void* found = nullptr;
        if (queried && (iidEqual(queried, &IEventHandler::iid) || iidEqual(queried, &FUnknown::iid)))
            found = static_cast<IEventHandler*>(this);
        else if (queried && iidEqual(queried, &ITimerHandler::iid))
            found = static_cast<ITimerHandler*>(this);
        *obj = found;
        if (!found)
            return kNoInterface;
        addRef();
        return kResultOk;
    }
    uint32_t addRef() override { return uint32_t(atomicAdd(refCount_, 1)); }
    uint32_t release() override
    {
        const int32_t count = atomicAdd(refCount_, -1);
        if (count == 0)
            destroyFree(this);
        return uint32_t(count);
    }

    // [host UI thread] The relay signalled: drain the count first, so a signal that comes while
    // the queue is sent wakes us again.
    void onFDIsSet(int) override
    {
        HostCallRelay* relay = relay_.load(std::memory_order_acquire);
        if (!relay)
            return;
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = ::read(fd_, &count, sizeof count);
        relay->sendQueued();
    }
    void onTimer() override
    {
        if (HostCallRelay* relay = relay_.load(std::memory_order_acquire))
            relay->sendQueued();
    }

private:
    std::atomic<int32_t> refCount_{1};
    std::atomic<HostCallRelay*> relay_;
    int fd_;
};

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
    // The client has one editor: opening it here moves it out of another view's window (or
    // out of this one's, attached twice), closed as a removal would close it. The host may
    // attach a view again from inside that close; that editor is closed too, before this one
    // takes its place.
    while (PlugkitView* holder = views_.attachedView)
        holder->closeIfAttached();
    HostCallRelay& relay = component_.hostCalls();
    const EditorSession session = relay.editorOpened();
    if (client.openGUI(parent, nullptr, GraphicsBackend::x11) == nullptr) {
        relay.editorClosed(session);
        return kResultFalse;
    }
    views_.attachedView = this;
    open_.session = session;
    joinRunLoop();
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
    // First: the close ends a drag under way, and a host may answer its end-edit by removing
    // the view again, which must find nothing left to close, or by attaching it again, which
    // must find nothing of this open to overwrite.
    views_.attachedView = nullptr;
    OpenEditor closing = std::exchange(open_, OpenEditor{});
    closing.leaveRunLoop();
    HostCallRelay& relay = component_.hostCalls();
    component_.getClient().closeGUI();
    relay.editorClosed(closing.session);
    closing.closeWakeFd();
}

void PlugkitView::joinRunLoop()
{
    IRunLoop* loop = nullptr;
    if (!frame_ || frame_->queryInterface(IRunLoop::iid.bytes, reinterpret_cast<void**>(&loop)) != kResultOk || !loop)
        return;
    open_.wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    open_.link = mallocNew<RunLoopLink>(component_.hostCalls(), open_.wakeFd);
    open_.fdRegistered =
        open_.wakeFd >= 0 && loop->registerEventHandler(open_.link->eventHandler(), open_.wakeFd) == kResultOk;
    open_.timerRegistered = loop->registerTimer(open_.link->timerHandler(), kRunLoopTimerMs) == kResultOk;
    open_.runLoop = loop;
    if (!open_.fdRegistered && !open_.timerRegistered) {
        // A run loop that takes nothing cannot call us back: the edits go through as made.
        open_.leaveRunLoop();
        open_.closeWakeFd();
        return;
    }
    component_.hostCalls().enableQueueing(open_.session, open_.fdRegistered ? open_.wakeFd : -1);
}

void OpenEditor::leaveRunLoop()
{
    if (!runLoop)
        return;
    if (fdRegistered)
        runLoop->unregisterEventHandler(link->eventHandler());
    if (timerRegistered)
        runLoop->unregisterTimer(link->timerHandler());
    fdRegistered = timerRegistered = false;
    link->detach();
    link->release();
    link = nullptr;
    runLoop->release();
    runLoop = nullptr;
}

void OpenEditor::closeWakeFd()
{
    if (wakeFd >= 0)
        ::close(wakeFd);
    wakeFd = -1;
}

} // namespace plugkit::vst3
