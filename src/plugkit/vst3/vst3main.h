#pragma once
// Module entry: the process-wide factory and the instance-creation function, written once for
// any client. A plug-in's exported GetPluginFactory (made by plugkit_add_vst3_plugin) calls
// getPluginFactoryInternal with its product's client-creation function.
#include "plugkit/core/alloc.h"
#include "plugkit/vst3/pluginfactory.h"

namespace plugkit {
class Client;
}

namespace plugkit::vst3 {

// Makes a fully constructed product client.
using ClientFactory = Owned<Client> (*)();

// [any thread] [host entry] The factory with one reference for the caller. The first call builds
// it from a temporary client's description; later calls share it until its last release.
IPluginFactory* getPluginFactoryInternal(ClientFactory createClient);

// [any thread] [host entry] The factory's create function: context is the ClientFactory the class
// was registered with. Returns the new instance's FUnknown with one reference.
FUnknown* createVST3Client(void* context);

} // namespace plugkit::vst3
