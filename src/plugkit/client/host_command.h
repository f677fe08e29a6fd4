#pragma once
// What a client and its parameters may ask of the format adapter that hosts them.
#include "plugkit/client/host_identity.h"

namespace plugkit {

// Implemented by each format adapter, which owns it and hands it to its client
// (Client::setHostCommand); the client passes it on to every parameter. Called on the thread
// that made the change, in this product the editor's event thread: the adapter hands its client
// a HostCallRelay, which carries such calls over to the host's own thread.
class IHostCommand {
public:
    virtual void beginParamEdit(int paramIndex) = 0;
    virtual void paramAutomate(int paramIndex, float normalizedValue) = 0;
    virtual void endParamEdit(int paramIndex) = 0;
    // True when the host agreed to resize the editor's window.
    virtual bool requestResize(int width, int height) = 0;
    virtual DAW getDAW() = 0;

protected:
    ~IHostCommand() = default;
};

} // namespace plugkit
