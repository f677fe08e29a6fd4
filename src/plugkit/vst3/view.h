#pragma once
// PlugkitView: the editor view a VST3 host embeds in its own window. It draws nothing itself;
// it opens, closes and measures the client's one editor under the lock all views of an
// instance share.
#include <atomic>

#include "plugkit/client/editor_size_cache.h"
#include "plugkit/client/host_call_relay.h"
#include "plugkit/core/sync.h"
#include "plugkit/vst3/iplugview.h"

namespace plugkit::vst3 {

class VST3Client;
class PlugkitView;
class IRunLoop;
class RunLoopLink;

// What every view of one VST3Client shares: a host may open two views of one instance, but the
// client has one editor, so they take one lock and know which of them holds the open editor.
struct EditorViews {
    // Serialises opening, closing and measuring the editor: the adapter's editor lock.
    UncheckedMutex mutex = makeMutex();
    // The view whose parent window holds the open editor, or null. Guarded by mutex.
    PlugkitView* attachedView = nullptr;
    // Answers size queries without the lock (see EditorSizeCache).
    EditorSizeCache size;
};

// What one open of the editor made: its relay session and, with a host's run loop, what it
// registered there and the eventfd the loop watches for it. A close takes this out of its view
// before anything else, so an editor the host opens again from inside that close makes its own,
// and each descriptor is unregistered and closed once, by the close of the open that made it.
struct OpenEditor {
    EditorSession session = EditorSession::none;
    // The loop (one reference of ours), or null without one.
    IRunLoop* runLoop = nullptr;
    RunLoopLink* link = nullptr;
    bool fdRegistered = false;
    bool timerRegistered = false;
    // Outlives the registration: the editor's thread may signal it until the editor is closed.
    int wakeFd = -1;

    // [host UI thread] Unregisters everything registered with the loop and lets the loop go.
    void leaveRunLoop();
    // [host UI thread] Only once nothing can signal it any more.
    void closeWakeFd();
};

class PlugkitView final : public IPlugView {
public:
    // Holds a counted reference to its component for as long as it lives, so a host that
    // releases the component first leaves a working view.
    explicit PlugkitView(VST3Client& component);
    virtual ~PlugkitView();
    PlugkitView(const PlugkitView&) = delete;
    PlugkitView& operator=(const PlugkitView&) = delete;

    // FUnknown
    tresult queryInterface(const char* queried, void** obj) override;
    uint32_t addRef() override;
    // The last release closes the editor when this view still holds it open.
    uint32_t release() override;

    // [host UI thread] IPlugView
    tresult isPlatformTypeSupported(const char* type) override;
    tresult attached(void* parent, const char* type) override;
    tresult removed() override;
    tresult onWheel(float distance) override;
    tresult onKeyDown(char16 key, int16_t keyCode, int16_t modifiers) override;
    tresult onKeyUp(char16 key, int16_t keyCode, int16_t modifiers) override;
    // [any thread] Also from inside an edit notification on the editor's event thread: never
    // waits for the adapter's editor lock once the editor has been measured.
    tresult getSize(ViewRect* size) override;
    tresult onSize(ViewRect* newSize) override;
    tresult onFocus(TBool state) override;
    tresult setFrame(IPlugFrame* frame) override;
    tresult canResize() override;
    tresult checkSizeConstraint(ViewRect* rect) override;

private:
    // [any thread] [adapter's editor lock] Measures the editor (making it on first use) and
    // remembers the size.
    bool measure(int& width, int& height);
    // [any thread] [adapter's editor lock] Closes the editor when this view holds it open: leaves
    // the host's run loop first, then closes, then sends what the editor's edits left queued.
    void closeIfAttached();
    // [host UI thread] [adapter's editor lock] Asks the frame for the host's run loop and, when
    // there is one, has the open session's host calls wait for it; without one they go through
    // as made.
    void joinRunLoop();

    std::atomic<int32_t> refCount_{1};
    VST3Client& component_;
    EditorViews& views_;
    // The host's frame, asked only for its run loop; held without a reference, as hosts expect.
    IPlugFrame* frame_ = nullptr;
    // While this view holds the editor open. Guarded by the adapter's editor lock.
    OpenEditor open_;
};

} // namespace plugkit::vst3
