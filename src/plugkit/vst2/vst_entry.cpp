// The two exported entry points of a VST2 plug-in. Hosts look for either name; both build
// the same instance. Compiled into each plug-in library, never into the framework archive.
#include "plugkit/vst2/vst_client.h"

using plugkit::vst2::AEffect;
using plugkit::vst2::HostCallback;

extern "C" {

__attribute__((visibility("default"))) AEffect* VSTPluginMain(HostCallback host)
{
    return plugkit::vst2::myVSTEntryPoint(host, plugkit::vst2::createPluginClient);
}

// The older hosts' name. A C++ function may not be called main with another signature,
// so the symbol gets the name through an assembler label.
__attribute__((visibility("default"))) AEffect* vstLegacyMain(HostCallback host) __asm__("main");
AEffect* vstLegacyMain(HostCallback host)
{
    return plugkit::vst2::myVSTEntryPoint(host, plugkit::vst2::createPluginClient);
}
}
