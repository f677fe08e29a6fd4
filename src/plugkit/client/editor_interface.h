#pragma once
// The editor as the client sees it.
#include "plugkit/client/host_identity.h"

#include <cstdint>

namespace plugkit {

// Window system the editor should open in: 0 automatic, 1 to 3 other platforms, 4 X11.
enum class GraphicsBackend : int32_t {
    automatic = 0,
    x11 = 4,
};

// Owned by the client, which destroys it with itself (destroyFree through this interface).
class IGraphics {
public:
    virtual ~IGraphics() = default;
    // [host UI thread] Opens the editor inside the host's parent window; returns the platform
    // window handle, or null when no window could be created.
    virtual void* openUI(void* parentInfo, void* controlInfo, DAW daw, GraphicsBackend backend) = 0;
    // [host UI thread] Closes the window if one is open.
    virtual void closeUI() = 0;
    // [host UI thread] The editor's size in pixels.
    virtual void getGUISize(int* width, int* height) = 0;
};

} // namespace plugkit
