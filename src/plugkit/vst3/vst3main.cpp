/*
 * Builds the plug-in's factory from a product's client-creation function and creates its
 * instances. buildFactory makes a throwaway client to read the product's description. It turns
 * that description into the factory record and one class record whose ID includes the vendor and
 * plug-in IDs. It registers createVST3Client with the same creation function as context, and each
 * instance calls that function again for its own client.
 */
#include "plugkit/vst3/vst3main.h"

#include <cstdio>
#include <cstdlib>

#include "plugkit/client/client.h"
#include "plugkit/core/alloc.h"
#include "plugkit/core/fpcontrol.h"
#include "plugkit/vst3/client.h"

namespace plugkit::vst3 {

namespace {
const char* const kDefaultUrl = "https://www.example.com";
const char* const kDefaultEmail = "support@example.com";

const char* subCategoriesOf(PluginCategory category)
{
    static const char* const texts[] = {"Fx|Analyzer", "Fx|Delay", "Fx|Distortion", "Fx|Dynamics", "Fx|EQ",
        "Fx|Spatial", "Fx|Modulation", "Fx|Pitch Shift", "Fx|Reverb", "Fx", "Instrument|Drum", "Instrument|Sampler",
        "Instrument|Synth", "Instrument|Synth"};
    const int c = int(category);
    // Values past the table's end give null, which PClassInfo2 turns into an empty sub-category
    // field.
    if (c < 0) {
        // A product that declares no category is a programming error, not a host's problem.
        std::fprintf(stderr, "plugkit: plug-in category is invalid\n");
        std::abort();
    }
    return c < int(std::size(texts)) ? texts[c] : nullptr;
}

// Four characters read as a little-endian word.
uint32_t fourCharWord(const char id[4])
{
    // Each byte goes through uint8_t so a char of 0x80 or more is not sign-extended. For "ABCD"
    // the word is 0x44434241.
    return uint32_t(uint8_t(id[0])) | uint32_t(uint8_t(id[1])) << 8 | uint32_t(uint8_t(id[2])) << 16 |
        uint32_t(uint8_t(id[3])) << 24;
}

CPluginFactory* buildFactory(void* arg)
{
    auto createClient = reinterpret_cast<ClientFactory>(arg);
    // A complete client, made only to read its description.
    const Owned<Client> client = createClient();
    const PluginInfo& info = client->info();
    // These CStrings must live until the records below have copied their texts.
    const CString vendor(info.vendorName), home(info.pluginHomepage), email(info.vendorSupportEmail),
        name(info.pluginName);
    // An empty homepage or support address falls back to the defaults above.
    PFactoryInfo factoryInfo(vendor.cStr(), info.pluginHomepage.empty() ? kDefaultUrl : home.cStr(),
        info.vendorSupportEmail.empty() ? kDefaultEmail : email.cStr(), PFactoryInfo::kUnicode);
    auto* factory = mallocNew<CPluginFactory>(factoryInfo);

    // Two fixed words plus the vendor and plug-in IDs, so products with different ID pairs get
    // different class IDs.
    const Uid cid = INLINE_UID(0x0B20BA92, 0x0CE0B145, fourCharWord(client->getVendorUniqueID().data()),
        fourCharWord(client->getPluginUniqueID().data()));
    char version[64];
    info.publicVersion.toVST3VersionString(version, sizeof version);
    PClassInfo2 classInfo(cid.bytes, PClassInfo::kManyInstances, "Audio Module Class", name.cStr(), 2,
        subCategoriesOf(info.category), vendor.cStr(), version, "VST 3.6.11");
    // arg becomes the class's context, so createVST3Client receives the same ClientFactory.
    factory->registerClass(&classInfo, createVST3Client, arg);
    return factory;
}
} // namespace

IPluginFactory* getPluginFactoryInternal(ClientFactory createClient)
{
    // Puts up the floating-point guard before any client code runs.
    HostEntryGuard guard;
    return acquirePluginFactory(buildFactory, reinterpret_cast<void*>(createClient));
}

FUnknown* createVST3Client(void* context)
{
    HostEntryGuard guard;
    auto createClient = reinterpret_cast<ClientFactory>(context);
    if (!createClient)
        return nullptr;
    auto* instance = mallocNew<VST3Client>(createClient());
    // Returned through its IAudioProcessor base, whose FUnknown is the pointer the caller gets.
    return static_cast<IAudioProcessor*>(instance);
}

} // namespace plugkit::vst3
