#pragma once
// The smallest client: no editor, no audio, no channel configurations, parameters or presets.
// A test derives from it and overrides only the hooks its case needs.
#include "plugkit/client/client.h"

namespace probe {

class StubClient : public plugkit::Client {
public:
    plugkit::Owned<plugkit::IGraphics> createGraphics() override { return nullptr; }
    void reset(double, int, int, int) override { }
    int maxFramesInProcess() override { return 0; }
    void processAudio(std::span<const float* const>, std::span<float* const>, int, const plugkit::TimeInfo&) override {
    }

protected:
    plugkit::PluginInfo buildPluginInfo() override { return {}; }
    plugkit::Vec<plugkit::LegalIO> buildLegalIO() override { return plugkit::Vec<plugkit::LegalIO>(); }
    plugkit::OwnedList<plugkit::Parameter> buildParameters() override { return {}; }
    plugkit::OwnedList<plugkit::Preset> buildPresets() override { return {}; }
};

} // namespace probe
