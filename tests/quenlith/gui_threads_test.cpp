// The product editor while the host automates from its own threads: knobs, switches and labels
// only mark themselves dirty there, and the drawing side reads the parameters under their
// locks, so frames drawn meanwhile race nothing (run under TSan) and end up showing the last
// values.
#include "quenlith/editor_fixture.h"

#include "plugkit/flatwidgets/filmstripknob.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace quenlith;
using namespace quenlith::test;

TEST(EditorThreads, FramesDrawnDuringHostAutomationShowTheLastValues)
{
    RecordingHost host;
    plugkit::Owned<plugkit::Client> client = createQuenlithClient();
    client->setHostCommand(&host);
    int w = 0, h = 0;
    ASSERT_TRUE(client->getGUISize(&w, &h));
    QuenlithGUI& editor = *editorOf(*client);
    openHeadless(editor);
    drawFrame(editor);

    std::atomic<bool> stop{false};
    std::thread automation([&] {
        for (int i = 0; !stop.load(); ++i)
            client->setParameterFromHost(i % 11, float(i % 13) / 12.0f);
    });
    std::thread gestures([&] {
        // A second host thread editing through the controller, as VST3 hosts do.
        for (int i = 0; !stop.load(); ++i)
            client->param(kGain)->setFromHost(double(i % 5) / 4.0);
    });
    for (int frame = 0; frame < 200; ++frame) {
        // The window's event thread: input and drawing under its editor lock.
        editor.windowListener().onMouseClick(174, 167, plugkit::MouseButton::left, false, {});
        editor.windowListener().onMouseMove(174, 166, 0, -1, {});
        editor.windowListener().onMouseRelease(174, 166, plugkit::MouseButton::left, {});
        drawFrame(editor);
    }
    stop = true;
    automation.join();
    gestures.join();

    for (int i = 0; i < client->numParams(); ++i)
        client->setParameterFromHost(i, 0.5f);
    drawFrame(editor);
    for (plugkit::UIElement* child : editor.children()) {
        if (auto* knob = dynamic_cast<plugkit::UIFilmstripKnob*>(child)) {
            EXPECT_EQ(knob->currentFrame(), 32);
        }
    }
}

} // namespace
