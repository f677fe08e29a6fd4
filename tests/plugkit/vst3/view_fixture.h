/*
 * Builds a test fixture that wraps a probe client, whose editor reports into an EditorLog, in a
 * VST3Client and reaches it only through raw interface slots, the way a loading host does. SetUp
 * creates the instance and queries its edit controller, and TearDown releases the controller and
 * the processor if a test has not already released them and set them to null. Helpers create the
 * editor view and call its getSize, attached and removed slots. CallingHandler is a component
 * handler that tests register to count the edit notifications and react to them.
 */
#pragma once
// The VST3 editor view over a probe client with a stand-in editor, driven through raw slots like
// the dlopen host (rawhost.h).
#include "rawhost.h"

#include <atomic>
#include <functional>

#include "plugkit/core/alloc.h"
#include "plugkit/probe_client.h"
#include "plugkit/vst3/client.h"

namespace viewtest {

using namespace rawhost;
using probe::EditorLog;
using probe::ProbeClient;

// The interface ID a view answers to in queryInterface; tests compare the result with the view
// pointer itself.
const Id IPlugView = uid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);

namespace view {
// Slot indices into the view's function table. They start after the three FUnknown slots at 0 to
// 2, the same slots CallingHandler's table puts first.
constexpr int isPlatformTypeSupported = 3, attached = 4, removed = 5, onWheel = 6, onKeyDown = 7, onKeyUp = 8,
              getSize = 9, onSize = 10, onFocus = 11, setFrame = 12, canResize = 13, checkSizeConstraint = 14;
}

// Matches the rectangle of four int32 values that getSize, onSize and checkSizeConstraint reach
// through a pointer. The defaulted == lets a test compare whole rectangles.
struct Rect {
    int32_t left, top, right, bottom;
    bool operator==(const Rect&) const = default;
};

// A component handler whose edit notifications run a test's call-back (on the caller's thread).
struct CallingHandler : HostObject<CallingHandler> {
    static inline const Id kIid = IComponentHandler;
    std::function<void(const char*)> onEdit;
    // Counts every begin, perform and end call. It is atomic because the editor's thread may make
    // these calls while the test thread reads the count.
    std::atomic<int> edits{0};
    // Shared body of the three edit slots. It counts first, then runs onEdit if a test has set
    // one, and always reports kOk, so the plug-in sees every edit accepted.
    static int32_t edit(CallingHandler* self, const char* what)
    {
        ++self->edits;
        if (self->onEdit)
            self->onEdit(what);
        return kOk;
    }
    static int32_t beginEdit(void* s, uint32_t) { return edit(static_cast<CallingHandler*>(s), "begin"); }
    static int32_t performEdit(void* s, uint32_t, double) { return edit(static_cast<CallingHandler*>(s), "perform"); }
    static int32_t endEdit(void* s, uint32_t) { return edit(static_cast<CallingHandler*>(s), "end"); }
    // Restart requests are accepted but are neither counted nor passed to onEdit.
    static int32_t restartComponent(void*, int32_t) { return kOk; }
    // Function pointers in slot order: the three FUnknown slots, then beginEdit, performEdit,
    // endEdit and restartComponent. The plug-in calls through these positions, so reordering the
    // entries would send its calls to the wrong functions.
    static inline const void* const kTable[] = {fn(hostQuery<CallingHandler>), fn(hostAddRef<CallingHandler>),
        fn(hostRelease<CallingHandler>), fn(beginEdit), fn(performEdit), fn(endEdit), fn(restartComponent)};
    CallingHandler() : HostObject{kTable} { }
};

class Vst3View : public ::testing::Test {
protected:
    // Every test starts with a built instance whose editor writes into log.
    void SetUp() override { make(&log); }
    void TearDown() override
    {
        // The null checks let a test release the controller or the processor itself and clear the
        // pointer, so no reference is released twice.
        if (controller)
            release(controller);
        if (processor)
            release(processor);
    }

    void make(EditorLog* editorLog)
    {
        // The Owned client is moved into the VST3Client on the next statement, so from then on
        // probe is only a borrowed pointer.
        plugkit::Owned<ProbeClient> client = plugkit::createClient<ProbeClient>(1, editorLog);
        probe = client.get();
        // The host sees the new VST3Client through its IAudioProcessor base. This is why
        // component() casts back down through that type.
        processor = static_cast<plugkit::vst3::IAudioProcessor*>(
            plugkit::mallocNew<plugkit::vst3::VST3Client>(std::move(client)));
        // The controller comes from a query on the processor, and TearDown releases it separately
        // from the processor.
        controller = query(processor, IEditController);
        ASSERT_NE(controller, nullptr);
    }
    // The instance behind processor, for what a host cannot see of it.
    plugkit::vst3::VST3Client& component()
    {
        // Both casts are needed. processor holds the address of the IAudioProcessor base, and only
        // a static_cast down from that base type gets back the VST3Client object.
        return *static_cast<plugkit::vst3::VST3Client*>(static_cast<plugkit::vst3::IAudioProcessor*>(processor));
    }
    // Any name other than "editor" gives null, as the tests check.
    void* createView(const char* name = "editor") { return call<void*>(controller, slot::createView, name); }
    static int32_t getSize(void* v, Rect* r) { return call<int32_t>(v, view::getSize, static_cast<void*>(r)); }
    // The parent window goes in as a pointer-sized integer together with a platform type string.
    // X11EmbedWindowID is the only type these tests see accepted.
    static int32_t attach(void* v, uintptr_t parent, const char* type = "X11EmbedWindowID")
    {
        return call<int32_t>(v, view::attached, reinterpret_cast<void*>(parent), type);
    }
    static int32_t remove(void* v) { return call<int32_t>(v, view::removed); }

    EditorLog log;
    ProbeClient* probe = nullptr; // owned by the instance
    void* processor = nullptr;
    void* controller = nullptr;
};

} // namespace viewtest
