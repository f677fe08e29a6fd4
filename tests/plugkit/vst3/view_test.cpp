// The VST3 editor view over a probe client with a stand-in editor: platform types, attaching
// and removing, sizes, reference counts and two views of one instance.
#include "view_fixture.h"

namespace {

using namespace viewtest;

TEST_F(Vst3View, CreateViewOnlyForTheEditorName)
{
    void* v = createView();
    ASSERT_NE(v, nullptr);
    // A view answers to IPlugView and FUnknown with its own pointer, but not to the controller's
    // interface.
    EXPECT_EQ(query(v, IPlugView), v);
    EXPECT_EQ(query(v, FUnknown), v);
    EXPECT_EQ(query(v, IEditController), nullptr);
    // The two successful queries each added a reference, so the count starts at 3. The releases
    // give 2 and then 1, addRef brings it back to 2, and the last release reaches 0 and frees the
    // view.
    EXPECT_EQ(release(v), 2u);
    EXPECT_EQ(release(v), 1u);
    EXPECT_EQ(addRef(v), 2u);
    EXPECT_EQ(release(v), 1u);
    EXPECT_EQ(release(v), 0u);
    // Name matching is exact and case-sensitive, and empty or null names also get no view.
    EXPECT_EQ(createView("Editor"), nullptr);
    EXPECT_EQ(createView(""), nullptr);
    EXPECT_EQ(createView(nullptr), nullptr);
    EXPECT_EQ(log.created, 0) << "making a view makes no editor";
}

// createClient with its default arguments gives a probe client without an editor.
TEST(Vst3ViewWithoutEditor, NoViewForAClientWithoutEditor)
{
    void* processor = static_cast<plugkit::vst3::IAudioProcessor*>(
        plugkit::mallocNew<plugkit::vst3::VST3Client>(plugkit::createClient<ProbeClient>()));
    void* controller = query(processor, IEditController);
    EXPECT_EQ(call<void*>(controller, slot::createView, "editor"), nullptr);
    release(controller);
    // The controller's reference is released first, so the processor's release is the last one and
    // reaches 0.
    EXPECT_EQ(release(processor), 0u);
}

TEST_F(Vst3View, PlatformTypesAndTheFixedOperations)
{
    void* v = createView();
    struct Case {
        const char* type;
        int32_t supported;
    };
    // Only the exact string X11EmbedWindowID is supported. Other case, other platforms, empty and
    // null all report 1, and attaching with any of them fails the same way.
    for (const Case& c : {Case{"X11EmbedWindowID", kOk}, Case{"HWND", 1}, Case{"NSView", 1},
             Case{"x11embedwindowid", 1}, Case{"", 1}, Case{nullptr, 1}}) {
        EXPECT_EQ(call<int32_t>(v, view::isPlatformTypeSupported, c.type), c.supported) << (c.type ? c.type : "null");
        if (c.supported != kOk) {
            EXPECT_EQ(attach(v, 0x1234, c.type), 1) << (c.type ? c.type : "null");
        }
    }
    EXPECT_EQ(log.created, 0) << "an unsupported type makes no editor";
    // With a supported type, a zero parent gets 2, a different result from the 1 that unsupported
    // types get.
    EXPECT_EQ(attach(v, 0), 2) << "a null parent window is an invalid argument";

    // canResize reports 1, while checkSizeConstraint accepts the rectangle and leaves it as it was
    // given.
    EXPECT_EQ(call<int32_t>(v, view::canResize), 1);
    Rect r{3, 4, 500, 600};
    EXPECT_EQ(call<int32_t>(v, view::checkSizeConstraint, static_cast<void*>(&r)), kOk);
    EXPECT_EQ(r, (Rect{3, 4, 500, 600}));
    EXPECT_EQ(call<int32_t>(v, view::onSize, static_cast<void*>(&r)), kOk);
    EXPECT_EQ(call<int32_t>(v, view::onFocus, uint8_t(1)), kOk);
    // setFrame accepts a null frame.
    EXPECT_EQ(call<int32_t>(v, view::setFrame, static_cast<void*>(nullptr)), kOk);
    // Wheel and key events each report 1.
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
    // The probe editor's size comes back at origin 0,0 as 1000 by 400, replacing the 7s.
    EXPECT_EQ(r, (Rect{0, 0, 1000, 400}));
    EXPECT_EQ(log.created, 1);
    // getSize creates the editor but opens no window, which is why closed is still 0 after the
    // release.
    EXPECT_EQ(log.opened, 0);
    ASSERT_EQ(getSize(v, &r), kOk);
    EXPECT_EQ(log.created, 1) << "one editor per instance";
    EXPECT_EQ(release(v), 0u);
    EXPECT_EQ(log.closed, 0);
}

TEST_F(Vst3View, AttachedRemovedAttachedAgain)
{
    void* v = createView();
    // Attaching opens the editor under the given parent, with the X11 backend chosen from the type
    // string.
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
    // Both attach cycles reuse the one editor that the first attach created.
    EXPECT_EQ(log.created, 1);
    EXPECT_EQ(release(v), 0u);
}

TEST_F(Vst3View, AnEditorThatOpensNoWindowIsNotAttached)
{
    // With failOpen set, the editor's open fails, so attach returns 1 and the view stays detached.
    // remove then has nothing to close.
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
    // The last release of an attached view closes its window, even though remove was never called.
    EXPECT_EQ(release(v), 0u);
    EXPECT_FALSE(log.open);
    EXPECT_EQ(log.closed, 1);
    EXPECT_EQ(log.destroyed, 0) << "the editor lives on in the client";
}

TEST_F(Vst3View, TheViewKeepsItsComponentAlive)
{
    void* v = createView();
    // Dropping the test's controller and processor references leaves the view's own reference to
    // the component as the only thing keeping the instance alive.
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
    // Two attaches and one remove: the second close happens in the final release, which also
    // destroys the instance together with its editor.
    EXPECT_EQ(log.closed, 2);
    EXPECT_EQ(log.destroyed, 1) << "the last release took the instance and its editor";
}

TEST_F(Vst3View, TwoViewsShareTheOneEditor)
{
    void* a = createView();
    void* b = createView();
    ASSERT_NE(a, b);
    ASSERT_EQ(attach(a, 0x100), kOk);
    // Attaching b while a is attached closes a's window, so closed becomes 1. The single editor
    // then reopens under b's parent.
    ASSERT_EQ(attach(b, 0x200), kOk);
    EXPECT_EQ(log.parent, reinterpret_cast<void*>(0x200)) << "the editor moved to the second view's window";
    EXPECT_EQ(log.closed, 1);
    EXPECT_EQ(remove(a), kOk);
    EXPECT_TRUE(log.open) << "removing the first view leaves the second one's window open";
    EXPECT_EQ(release(a), 0u);
    EXPECT_TRUE(log.open);
    // After this release 2 references remain, one held by the controller and one by b.
    EXPECT_EQ(release(processor), 2u);
    processor = nullptr;
    release(controller);
    controller = nullptr;
    Rect r{};
    EXPECT_EQ(getSize(b, &r), kOk);
    EXPECT_EQ(release(b), 0u);
    // b held the last reference, so its release closes the window b opened and destroys the
    // instance. Only one editor was ever created.
    EXPECT_EQ(log.closed, 2);
    EXPECT_EQ(log.destroyed, 1);
    EXPECT_EQ(log.created, 1);
}

} // namespace
