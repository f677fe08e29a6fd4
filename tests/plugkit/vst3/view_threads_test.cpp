// The VST3 editor view and a host that calls back into it from the edit notifications that
// the editor's own thread sends, while the host's UI thread closes that editor.
#include "view_fixture.h"

#include <thread>
#include <vector>

namespace {

using namespace viewtest;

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
