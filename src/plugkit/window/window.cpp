#include "plugkit/window/window.h"

#include "plugkit/window/x11window.h"

namespace plugkit {

Owned<IWindow> createWindow(
    WindowUsage usage, void* parentInfo, void*, IWindowListener& listener, WindowBackend backend, int width, int height)
{
    if (backend != WindowBackend::automatic && backend != WindowBackend::x11)
        return nullptr;
    // Only the VST3 build asks for X11 by name; its hosts embed through XEmbed.
    const bool useXEmbed = backend == WindowBackend::x11;
    Owned<X11Window> window = makeOwned<X11Window>(usage, parentInfo, listener, width, height, useXEmbed);
    if (!window->isOpen())
        return nullptr;
    return window;
}

} // namespace plugkit
