#pragma once
// What a plug-in says about itself: names, IDs, version and category, as the format adapters
// hand them to hosts.
#include <cstdint>
#include <string_view>

namespace plugkit {

// The plug-in's category; the VST3 factory turns it into a sub-category text, the VST2
// adapter into its category answer.
enum class PluginCategory : int32_t {
    effectAnalysisAndMetering = 0,
    effectDelay = 1,
    effectDistortion = 2,
    effectDynamics = 3,
    effectEQ = 4,
    effectImaging = 5,
    effectModulation = 6,
    effectPitch = 7,
    effectReverb = 8,
    effectOther = 9,
    instrumentDrums = 10,
    instrumentSampler = 11,
    instrumentSynthesizer = 12,
    instrumentOther = 13,
};

struct PluginVersion {
    int major;
    int minor;
    int patch;

    // major << 16 | minor << 8 | patch; also the version word of the state chunk.
    constexpr int toAUVersion() const { return major << 16 | minor << 8 | patch; }
    // "major.minor.patch", at most size - 1 characters, terminated when size > 0.
    void toVST3VersionString(char* buffer, int size) const;
    constexpr int toVSTVersion() const { return major * 1000 + minor * 100 + patch * 10; }
};

// The plug-in's description; texts are views of constant data, the structure owns nothing.
struct PluginInfo {
    std::string_view vendorName;
    std::string_view vendorUniqueID; // exactly 4 characters
    std::string_view vendorSupportEmail;
    std::string_view pluginName;
    std::string_view pluginHomepage;
    std::string_view pluginUniqueID; // exactly 4 characters
    PluginVersion publicVersion;
    bool hasGUI;
    bool isSynth;
    bool receivesMIDI;
    PluginCategory category;
    std::string_view vstBundleId;
    std::string_view auBundleId;
    std::string_view aaxBundleId;
};

} // namespace plugkit
