// Both builds in one host, as a user loads them side by side: each library puts its X error
// handler in front of the one it found, so the VST3 library, opened second, forwards the host's
// errors through the VST2 library's handler. The host closes and unloads the VST2 library first:
// its code must stay mapped, so that the host's own X errors still reach the host's handler,
// before and after the VST3 editor closes and hands the process its saved handler back.
#include "quenlith/editor_in_host.h"

#include "plugkit/vst2/vst2_rawhost.h"
#include "plugkit/vst3/rawhost.h"

#include <algorithm>
#include <dlfcn.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace quenlith::test;

constexpr int kAttached = 4, kRemoved = 5;

// What the host's own error handler saw: the resources named by the failed requests.
std::vector<XID> gHostErrors;

int recordHostError(Display*, XErrorEvent* error)
{
    gHostErrors.push_back(error->resourceid);
    return 0;
}

std::string vst2Path()
{
    return std::string(QUENLITH_BINARY_DIR) + "/vst2/Quenlith.so";
}

// A window ID of the host's connection that names no window any more.
Window goneWindow(Display* display)
{
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(display, window);
    XSync(display, False);
    return window;
}

// One failing request on the host's connection; returns how many errors naming `window` the
// host's handler has seen by now.
size_t failOnHostConnection(Display* display, Window window)
{
    XWindowAttributes attributes{};
    EXPECT_EQ(XGetWindowAttributes(display, window, &attributes), 0) << "the request did not fail";
    return size_t(std::count(gHostErrors.begin(), gHostErrors.end(), window));
}

TEST(BothBuildsInOneHost, UnloadingOneLeavesTheHostsErrorsToTheHost)
{
    HostWindow host;
    if (!host.ok())
        GTEST_SKIP() << HostWindow::skipMessage();
    XSetErrorHandler(recordHostError); // in place before any plug-in is loaded
    const Window bogus = goneWindow(host.display());
    const auto parent = reinterpret_cast<void*>(uintptr_t(host.parent()));

    // The VST2 build opens its editor first and saves the host's handler ...
    void* vst2 = dlopen(vst2Path().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(vst2, nullptr) << dlerror();
    const auto vst2Main = reinterpret_cast<vst2host::EntryProc>(dlvsym(vst2, "VSTPluginMain", "VSTABI_1.0"));
    ASSERT_NE(vst2Main, nullptr);
    vst2host::Host vst2Host;
    vst2host::gHost = &vst2Host;
    std::optional<vst2host::Plugin> first(std::in_place, vst2Main);
    ASSERT_NE(first->effect, nullptr);
    ASSERT_EQ(first->dispatch(14, 0, 0, parent), 1);
    ASSERT_TRUE(waitFor([&] { return host.children().size() == 1; }));

    // ... then the VST3 build opens its own and saves the VST2 library's.
    ASSERT_TRUE(rawhost::module().ok()) << dlerror() << " loading " << rawhost::bundlePath();
    rawhost::Instance second;
    rawhost::BareContext context;
    ASSERT_EQ(second.initialize(&context), rawhost::kOk);
    void* view = rawhost::call<void*>(second.controller, rawhost::slot::createView, "editor");
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(rawhost::call<int32_t>(view, kAttached, parent, "X11EmbedWindowID"), rawhost::kOk);
    ASSERT_TRUE(waitFor([&] { return host.children().size() == 2; }));
    EXPECT_EQ(failOnHostConnection(host.display(), bogus), 1u) << "with both editors open";

    // The host closes the VST2 instance and unloads its library.
    EXPECT_EQ(first->dispatch(15), 1);
    first.reset();
    vst2host::gHost = nullptr;
    EXPECT_EQ(dlclose(vst2), 0);
    void* stillLoaded = dlopen(vst2Path().c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(stillLoaded, nullptr) << "the VST2 library was unloaded with its handler in the chain";
    if (stillLoaded)
        dlclose(stillLoaded);
    EXPECT_EQ(failOnHostConnection(host.display(), bogus), 2u) << "after the VST2 library was unloaded";

    // Closing the VST3 editor gives the process the handler that library saved.
    EXPECT_EQ(rawhost::call<int32_t>(view, kRemoved), rawhost::kOk);
    EXPECT_TRUE(waitFor([&] { return host.children().empty(); }));
    EXPECT_EQ(failOnHostConnection(host.display(), bogus), 3u) << "after the VST3 editor closed";
    EXPECT_EQ(rawhost::release(view), 0u);
}

} // namespace
