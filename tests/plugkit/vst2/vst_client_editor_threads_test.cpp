// The VST2 editor opcodes over a probe client with a stand-in editor, through the effect
// record's dispatcher as a host calls it: the rectangle, opening and closing, and a host that
// asks for the rectangle from an edit notification while the editor is closed or the instance
// destroyed.
#include "plugkit/core/alloc.h"
#include "plugkit/probe_client.h"
#include "plugkit/vst2/vst_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using namespace plugkit;
using namespace plugkit::vst2;

namespace {

using probe::EditorLog;
using probe::ProbeClient;

// The host: on each edit notification (begin, automate, end) it asks for the editor rectangle,
// as some hosts do from inside those calls.
struct Host {
    std::atomic<int> edits{0};
    std::vector<intptr_t> rectResults; // written by the editor's thread, read after it is joined
    std::vector<ERect> rects;
};
Host* gHost = nullptr;

intptr_t callingHost(AEffect* effect, int32_t opcode, int32_t, intptr_t, void*, float)
{
    if (gHost && (opcode == kHostBeginEdit || opcode == kHostAutomate || opcode == kHostEndEdit)) {
        ++gHost->edits;
        ERect* rect = nullptr;
        gHost->rectResults.push_back(effect->dispatcher(effect, kEffectEditGetRect, 0, 0, &rect, 0));
        gHost->rects.push_back(rect ? *rect : ERect{-1, -1, -1, -1});
    }
    return 0;
}

void dragAfterCloseStarts(IHostCommand& host, const std::atomic<bool>& closing)
{
    while (!closing)
        std::this_thread::yield();
    host.beginParamEdit(0);
    host.paramAutomate(0, 0.75f);
    host.endParamEdit(0);
}

class Vst2Editor : public ::testing::Test {
protected:
    void SetUp() override
    {
        gHost = &host;
        Owned<ProbeClient> client = createClient<ProbeClient>(1, &log);
        probe = client.get();
        effect = mallocNew<VSTClient>(std::move(client), callingHost)->effect();
    }
    void TearDown() override
    {
        if (effect)
            dispatch(kEffectClose);
        gHost = nullptr;
    }
    intptr_t dispatch(int32_t opcode, void* ptr = nullptr) { return effect->dispatcher(effect, opcode, 0, 0, ptr, 0); }
    void expectAnswered()
    {
        EXPECT_EQ(host.edits, 3);
        for (size_t i = 0; i < host.rectResults.size(); ++i) {
            EXPECT_EQ(host.rectResults[i], 1);
            EXPECT_EQ(host.rects[i].bottom, 400);
            EXPECT_EQ(host.rects[i].right, 1000);
        }
    }

    Host host;
    EditorLog log;
    ProbeClient* probe = nullptr; // owned by the instance
    AEffect* effect = nullptr;
};

TEST_F(Vst2Editor, RectangleMakesTheEditorWithoutAWindow)
{
    EXPECT_EQ(effect->flags & kFlagHasEditor, kFlagHasEditor);
    EXPECT_EQ(dispatch(kEffectEditGetRect, nullptr), 0);
    EXPECT_EQ(log.created, 0);
    ERect* rect = nullptr;
    ASSERT_EQ(dispatch(kEffectEditGetRect, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->top, 0);
    EXPECT_EQ(rect->left, 0);
    EXPECT_EQ(rect->bottom, 400);
    EXPECT_EQ(rect->right, 1000);
    EXPECT_EQ(log.created, 1);
    EXPECT_EQ(log.opened, 0);
}

TEST_F(Vst2Editor, OpenCloseOpenAgain)
{
    int parentA = 0, parentB = 0;
    ASSERT_EQ(dispatch(kEffectEditOpen, &parentA), 1);
    EXPECT_EQ(log.parent, &parentA);
    EXPECT_EQ(log.backend, GraphicsBackend::automatic);
    EXPECT_TRUE(log.open);
    EXPECT_EQ(dispatch(kEffectEditClose), 1);
    EXPECT_FALSE(log.open);
    ASSERT_EQ(dispatch(kEffectEditOpen, &parentB), 1);
    EXPECT_EQ(log.parent, &parentB);
    EXPECT_EQ(log.opened, 2);
    EXPECT_EQ(log.closed, 1);
    EXPECT_EQ(log.created, 1);
}

TEST_F(Vst2Editor, AnEditorThatOpensNoWindowReportsFailure)
{
    log.failOpen = true;
    int parent = 0;
    EXPECT_EQ(dispatch(kEffectEditOpen, &parent), 0);
    EXPECT_EQ(dispatch(kEffectEditClose), 1);
}

TEST_F(Vst2Editor, ClosedWhileTheHostAsksTheRectangle)
{
    log.gesture = dragAfterCloseStarts;
    int parent = 0;
    ASSERT_EQ(dispatch(kEffectEditOpen, &parent), 1);
    EXPECT_EQ(dispatch(kEffectEditClose), 1);
    expectAnswered();
}

TEST_F(Vst2Editor, DestroyedWithTheEditorOpenWhileTheHostAsksTheRectangle)
{
    log.gesture = dragAfterCloseStarts;
    int parent = 0;
    ASSERT_EQ(dispatch(kEffectEditOpen, &parent), 1);
    EXPECT_EQ(dispatch(kEffectClose), 0);
    effect = nullptr;
    expectAnswered();
    EXPECT_EQ(log.closed, 1);
    EXPECT_EQ(log.destroyed, 1);
}

} // namespace
