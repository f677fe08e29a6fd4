// The VST3 editor view over a probe client with a stand-in editor, driven through raw slots
// like the dlopen host (rawhost.h): platform types, attaching and removing, sizes, reference
// counts, two views of one instance, and a host that calls back into the view from an edit
// notification while the editor is being closed.
#include "rawhost.h"

#include <atomic>
#include <functional>

#include "plugkit/core/alloc.h"
#include "plugkit/probe_client.h"
#include "plugkit/vst3/client.h"

using namespace rawhost;

namespace {

using probe::EditorLog;
using probe::ProbeClient;

const Id IPlugView = uid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);

namespace view {
constexpr int isPlatformTypeSupported = 3, attached = 4, removed = 5, onWheel = 6, onKeyDown = 7, onKeyUp = 8,
              getSize = 9, onSize = 10, onFocus = 11, setFrame = 12, canResize = 13, checkSizeConstraint = 14;
}

struct Rect {
    int32_t left, top, right, bottom;
    bool operator==(const Rect&) const = default;
};

// A component handler whose edit notifications run a test's call-back (on the caller's thread).
struct CallingHandler : HostObject<CallingHandler> {
    static inline const Id kIid = IComponentHandler;
    std::function<void(const char*)> onEdit;
    std::atomic<int> edits{0};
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
    static int32_t restartComponent(void*, int32_t) { return kOk; }
    static inline const void* const kTable[] = {fn(hostQuery<CallingHandler>), fn(hostAddRef<CallingHandler>),
        fn(hostRelease<CallingHandler>), fn(beginEdit), fn(performEdit), fn(endEdit), fn(restartComponent)};
    CallingHandler() : HostObject{kTable} { }
};

class Vst3View : public ::testing::Test {
protected:
    void SetUp() override { make(&log); }
    void TearDown() override
    {
        if (controller)
            release(controller);
        if (processor)
            release(processor);
    }

    void make(EditorLog* editorLog)
    {
        probe = plugkit::createClient<ProbeClient>(1, editorLog);
        processor = static_cast<plugkit::vst3::IAudioProcessor*>(
            plugkit::mallocNew<plugkit::vst3::VST3Client>(plugkit::Owned<plugkit::Client>(probe)));
        controller = query(processor, IEditController);
        ASSERT_NE(controller, nullptr);
    }
    void* createView(const char* name = "editor") { return call<void*>(controller, slot::createView, name); }
    static int32_t getSize(void* v, Rect* r) { return call<int32_t>(v, view::getSize, static_cast<void*>(r)); }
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

TEST_F(Vst3View, CreateViewOnlyForTheEditorName)
{
    void* v = createView();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(query(v, IPlugView), v);
    EXPECT_EQ(query(v, FUnknown), v);
    EXPECT_EQ(query(v, IEditController), nullptr);
    EXPECT_EQ(release(v), 2u);
    EXPECT_EQ(release(v), 1u);
    EXPECT_EQ(addRef(v), 2u);
    EXPECT_EQ(release(v), 1u);
    EXPECT_EQ(release(v), 0u);
    EXPECT_EQ(createView("Editor"), nullptr);
    EXPECT_EQ(createView(""), nullptr);
    EXPECT_EQ(createView(nullptr), nullptr);
    EXPECT_EQ(log.created, 0) << "making a view makes no editor";
}

TEST(Vst3ViewWithoutEditor, NoViewForAClientWithoutEditor)
{
    ProbeClient* probe = plugkit::createClient<ProbeClient>();
    void* processor = static_cast<plugkit::vst3::IAudioProcessor*>(
        plugkit::mallocNew<plugkit::vst3::VST3Client>(plugkit::Owned<plugkit::Client>(probe)));
    void* controller = query(processor, IEditController);
    EXPECT_EQ(call<void*>(controller, slot::createView, "editor"), nullptr);
    release(controller);
    EXPECT_EQ(release(processor), 0u);
}

TEST_F(Vst3View, PlatformTypesAndTheFixedOperations)
{
    void* v = createView();
    struct Case {
        const char* type;
        int32_t supported;
    };
    for (const Case& c : {Case{"X11EmbedWindowID", kOk}, Case{"HWND", 1}, Case{"NSView", 1},
             Case{"x11embedwindowid", 1}, Case{"", 1}, Case{nullptr, 1}}) {
        EXPECT_EQ(call<int32_t>(v, view::isPlatformTypeSupported, c.type), c.supported) << (c.type ? c.type : "null");
        if (c.supported != kOk) {
            EXPECT_EQ(attach(v, 0x1234, c.type), 1) << (c.type ? c.type : "null");
        }
    }
    EXPECT_EQ(log.created, 0) << "an unsupported type makes no editor";
    EXPECT_EQ(attach(v, 0), 2) << "a null parent window is an invalid argument";

    EXPECT_EQ(call<int32_t>(v, view::canResize), 1);
    Rect r{3, 4, 500, 600};
    EXPECT_EQ(call<int32_t>(v, view::checkSizeConstraint, static_cast<void*>(&r)), kOk);
    EXPECT_EQ(r, (Rect{3, 4, 500, 600}));
    EXPECT_EQ(call<int32_t>(v, view::onSize, static_cast<void*>(&r)), kOk);
    EXPECT_EQ(call<int32_t>(v, view::onFocus, uint8_t(1)), kOk);
    EXPECT_EQ(call<int32_t>(v, view::setFrame, static_cast<void*>(nullptr)), kOk);
    EXPECT_EQ(call<int32_t>(v, view::onWheel, 1.0f), 1);
    EXPECT_EQ(call<int32_t>(v, view::onKeyDown, char16_t('a'), int16_t(0), int16_t(0)), 1);
    EXPECT_EQ(call<int32_t>(v, view::onKeyUp, char16_t('a'), int16_t(0), int16_t(0)), 1);
    EXPECT_EQ(release(v), 0u);
}

TEST_F(Vst3View, GetSizeMakesTheEditorWithoutAWindow)
{
    void* v = createView();
    EXPECT_EQ(getSize(v, nullptr), 2) << "a null rectangle is an invalid argument";
    Rect r{7, 7, 7, 7};
    ASSERT_EQ(getSize(v, &r), kOk);
    EXPECT_EQ(r, (Rect{0, 0, 1000, 400}));
    EXPECT_EQ(log.created, 1);
    EXPECT_EQ(log.opened, 0);
    ASSERT_EQ(getSize(v, &r), kOk);
    EXPECT_EQ(log.created, 1) << "one editor per instance";
    EXPECT_EQ(release(v), 0u);
    EXPECT_EQ(log.closed, 0);
}

TEST_F(Vst3View, AttachedRemovedAttachedAgain)
{
    void* v = createView();
    ASSERT_EQ(attach(v, 0x100), kOk);
    EXPECT_EQ(log.opened, 1);
    EXPECT_TRUE(log.open);
    EXPECT_EQ(log.parent, reinterpret_cast<void*>(0x100));
    EXPECT_EQ(log.backend, plugkit::GraphicsBackend::x11);
    ASSERT_EQ(remove(v), kOk);
    EXPECT_FALSE(log.open);
    EXPECT_EQ(log.closed, 1);
    ASSERT_EQ(attach(v, 0x200), kOk);
    EXPECT_EQ(log.parent, reinterpret_cast<void*>(0x200));
    EXPECT_EQ(log.opened, 2);
    ASSERT_EQ(remove(v), kOk);
    EXPECT_EQ(log.closed, 2);
    EXPECT_EQ(remove(v), kOk) << "removing twice closes nothing more";
    EXPECT_EQ(log.closed, 2);
    EXPECT_EQ(log.created, 1);
    EXPECT_EQ(release(v), 0u);
}

TEST_F(Vst3View, AnEditorThatOpensNoWindowIsNotAttached)
{
    log.failOpen = true;
    void* v = createView();
    EXPECT_EQ(attach(v, 0x100), 1);
    EXPECT_EQ(remove(v), kOk);
    EXPECT_EQ(log.closed, 0);
    EXPECT_EQ(release(v), 0u);
}

TEST_F(Vst3View, ReleasingAnAttachedViewClosesItsWindow)
{
    void* v = createView();
    ASSERT_EQ(attach(v, 0x100), kOk);
    EXPECT_EQ(release(v), 0u);
    EXPECT_FALSE(log.open);
    EXPECT_EQ(log.closed, 1);
    EXPECT_EQ(log.destroyed, 0) << "the editor lives on in the client";
}

TEST_F(Vst3View, TheViewKeepsItsComponentAlive)
{
    void* v = createView();
    release(controller);
    controller = nullptr;
    EXPECT_EQ(release(processor), 1u) << "the view holds the last reference";
    processor = nullptr;
    Rect r{};
    EXPECT_EQ(getSize(v, &r), kOk);
    ASSERT_EQ(attach(v, 0x100), kOk);
    EXPECT_EQ(remove(v), kOk);
    ASSERT_EQ(attach(v, 0x100), kOk);
    EXPECT_EQ(log.destroyed, 0);
    EXPECT_EQ(release(v), 0u);
    EXPECT_EQ(log.closed, 2);
    EXPECT_EQ(log.destroyed, 1) << "the last release took the instance and its editor";
}

TEST_F(Vst3View, TwoViewsShareTheOneEditor)
{
    void* a = createView();
    void* b = createView();
    ASSERT_NE(a, b);
    ASSERT_EQ(attach(a, 0x100), kOk);
    ASSERT_EQ(attach(b, 0x200), kOk);
    EXPECT_EQ(log.parent, reinterpret_cast<void*>(0x200)) << "the editor moved to the second view's window";
    EXPECT_EQ(log.closed, 1);
    EXPECT_EQ(remove(a), kOk);
    EXPECT_TRUE(log.open) << "removing the first view leaves the second one's window open";
    EXPECT_EQ(release(a), 0u);
    EXPECT_TRUE(log.open);
    EXPECT_EQ(release(processor), 2u);
    processor = nullptr;
    release(controller);
    controller = nullptr;
    Rect r{};
    EXPECT_EQ(getSize(b, &r), kOk);
    EXPECT_EQ(release(b), 0u);
    EXPECT_EQ(log.closed, 2);
    EXPECT_EQ(log.destroyed, 1);
    EXPECT_EQ(log.created, 1);
}

// A host that, inside the edit notifications of a knob drag (sent from the editor's thread with
// the window's editor lock held), asks the view for its size while its UI thread is closing
// that editor: the closer waits for the editor's thread, so the size query must not wait for
// the closer. Before the fix this test hangs.
class Vst3ViewCallback : public Vst3View {
protected:
    void SetUp() override
    {
        Vst3View::SetUp();
        log.gesture = [](plugkit::IHostCommand& host, const std::atomic<bool>& closing) {
            while (!closing)
                std::this_thread::yield();
            host.beginParamEdit(0);
            host.paramAutomate(0, 0.75f);
            host.endParamEdit(0);
        };
        v = createView();
        handler.onEdit = [this](const char*) {
            Rect r{};
            sizeResults.push_back(getSize(v, &r));
            sizes.push_back(r);
        };
        ASSERT_EQ(call<int32_t>(controller, slot::setComponentHandler, static_cast<void*>(&handler)), kOk);
    }
    void TearDown() override
    {
        call<int32_t>(controller, slot::setComponentHandler, static_cast<void*>(nullptr));
        Vst3View::TearDown();
    }
    void expectAnswered()
    {
        EXPECT_EQ(handler.edits, 3);
        for (size_t i = 0; i < sizeResults.size(); ++i) {
            EXPECT_EQ(sizeResults[i], kOk);
            EXPECT_EQ(sizes[i], (Rect{0, 0, 1000, 400}));
        }
    }

    CallingHandler handler;
    void* v = nullptr;
    std::vector<int32_t> sizeResults; // written by the editor's thread, read after it is joined
    std::vector<Rect> sizes;
};

TEST_F(Vst3ViewCallback, RemovedWhileTheHostAsksTheSize)
{
    ASSERT_EQ(attach(v, 0x100), kOk);
    EXPECT_EQ(remove(v), kOk);
    expectAnswered();
    EXPECT_EQ(release(v), 0u);
}

TEST_F(Vst3ViewCallback, ReleasedWhileTheHostAsksTheSize)
{
    ASSERT_EQ(attach(v, 0x100), kOk);
    EXPECT_EQ(release(v), 0u);
    expectAnswered();
}

TEST_F(Vst3ViewCallback, AttachedElsewhereWhileTheHostAsksTheSize)
{
    ASSERT_EQ(attach(v, 0x100), kOk);
    log.gesture = nullptr;
    ASSERT_EQ(attach(v, 0x200), kOk);
    expectAnswered();
    EXPECT_EQ(release(v), 0u);
}

} // namespace
