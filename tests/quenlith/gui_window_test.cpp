// The product editor's window life cycle through the client: open, close, reopen, destroy, and
// destroy while open. Run under ASan/LSan, these show that every window, thread, image and the
// font go with the editor. Without an X server only the headless part runs.
// GoogleTest comes before Xlib, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include "quenlith/editor_fixture.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using namespace quenlith;
using namespace quenlith::test;

bool haveDisplay()
{
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

// A host's parent window, mapped beyond the screen's right and bottom edges: the editors
// opened in it never cover the corner where other tests on the same server stack their
// windows and move the pointer.
class OffscreenParent {
public:
    OffscreenParent() : display_(XOpenDisplay(nullptr))
    {
        if (!display_)
            return;
        const int screen = DefaultScreen(display_);
        const int x = DisplayWidth(display_, screen) + 100, y = DisplayHeight(display_, screen) + 100;
        window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), x, y, 1000, 400, 0, 0, 0);
        XMapWindow(display_, window_);
        XSync(display_, 0);
    }
    ~OffscreenParent()
    {
        if (!display_)
            return;
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    void* handle() const { return display_ ? reinterpret_cast<void*>(uintptr_t(window_)) : nullptr; }

private:
    Display* display_;
    Window window_ = 0;
};

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// With no X server to reach, opening gives no window, but the editor exists, keeps its size
// and closes and goes with its client cleanly.
TEST(EditorWindow, WithoutAnXServerOpeningGivesNoWindow)
{
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    setenv("DISPLAY", ":7999", 1); // a display nobody serves
    {
        plugkit::Owned<plugkit::Client> client = createQuenlithClient();
        EXPECT_EQ(client->openGUI(nullptr, nullptr, plugkit::GraphicsBackend::automatic), nullptr);
        QuenlithGUI* editor = editorOf(*client);
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->window(), nullptr);
        int w = 0, h = 0;
        EXPECT_TRUE(client->getGUISize(&w, &h));
        EXPECT_EQ(w * 10000 + h, 1000 * 10000 + 400);
        client->closeGUI();
        client->closeGUI();
        EXPECT_EQ(client->openGUI(nullptr, nullptr, plugkit::GraphicsBackend::x11), nullptr);
    }
    if (display)
        setenv("DISPLAY", saved.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

TEST(EditorWindow, OpensClosesReopensAndGoesWithItsClient)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no X server (DISPLAY unset): the window life cycle is not tested here";
    OffscreenParent parent;
    ASSERT_NE(parent.handle(), nullptr) << "cannot reach the X server at DISPLAY";
    RecordingHost host;
    plugkit::Owned<plugkit::Client> client = createQuenlithClient();
    client->setHostCommand(&host);
    for (plugkit::GraphicsBackend backend : {plugkit::GraphicsBackend::automatic, plugkit::GraphicsBackend::x11}) {
        void* handle = client->openGUI(parent.handle(), nullptr, backend);
        ASSERT_NE(handle, nullptr) << "the X server at DISPLAY refused the window";
        EXPECT_NE(editorOf(*client)->window(), nullptr);
        // Automation while the window's threads draw.
        std::thread audio([&] {
            for (int i = 0; i < 200; ++i)
                client->setParameterFromHost(i % 11, float(i % 7) / 6.0f);
        });
        sleepMs(150);
        audio.join();
        client->closeGUI();
        EXPECT_EQ(editorOf(*client)->window(), nullptr);
        client->closeGUI(); // closing twice does nothing
    }
    // Destroyed while open: the window closes (joining its threads) before anything it draws
    // with is freed.
    ASSERT_NE(client->openGUI(parent.handle(), nullptr, plugkit::GraphicsBackend::automatic), nullptr);
    sleepMs(100);
    client.reset();
    EXPECT_TRUE(host.take().empty()) << "the editor sends the host nothing by itself";
}

} // namespace
