// The editor screenshot: the real editor drawn headless through its window listener at a
// sample state, written as a PNG that decodes back to the same frame. tools/screenshot.sh runs
// it with QUENLITH_SCREENSHOT=docs/editor.png to refresh the README's picture.
#include "quenlith/editor_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "plugkit/graphics/png_writer.h"

namespace {

using namespace quenlith;
using namespace quenlith::test;

// Plain values (in each parameter's units) for the picture: every knob somewhere else, one
// switch on.
struct Setting {
    int param;
    double value;
};
const Setting kSampleState[] = {
    {kRateLeft, 0.18},
    {kDepthLeft, 50},
    {kOffsetLeft, 20},
    {kRateRight, 3.01},
    {kDepthRight, 100},
    {kOffsetRight, 0},
    {kMix, 35},
    {kFeedback, 72},
    {kGain, -12},
};

// Renders the editor as the window would on opening; RGB samples, rows top to bottom.
std::vector<uint8_t> renderEditor()
{
    plugkit::Owned<plugkit::Client> client = createQuenlithClient();
    for (const Setting& s : kSampleState)
        dynamic_cast<plugkit::FloatParameter*>(client->param(s.param))->setFromGUI(s.value);
    dynamic_cast<plugkit::BoolParameter*>(client->param(kLfoModeRight))->setFromGUI(true);
    int w = 0, h = 0;
    EXPECT_TRUE(client->getGUISize(&w, &h));
    QuenlithGUI& editor = *editorOf(*client);
    const plugkit::ImageRef<plugkit::RGBA> shown = editor.windowListener().onResized(w, h);
    editor.windowListener().recomputeDirtyAreas();
    editor.windowListener().onDraw(plugkit::WindowPixelFormat::RGBA8);
    std::vector<uint8_t> rgb;
    rgb.reserve(size_t(w) * size_t(h) * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const plugkit::RGBA p = shown.scanlinePtr(y)[x];
            rgb.insert(rgb.end(), {p.r, p.g, p.b});
        }
    return rgb;
}

TEST(Screenshot, WritesTheEditorAsAPngThatDecodesToTheSameFrame)
{
    const std::vector<uint8_t> frame = renderEditor();
    ASSERT_EQ(frame.size(), 1000u * 400u * 3u);
    pngwriter::Options options;
    options.colorType = 2;
    options.filter = -2;
    options.level = 9;
    const pngwriter::Bytes png = pngwriter::writePng(frame.data(), 1000, 400, options);

    const char* requested = std::getenv("QUENLITH_SCREENSHOT");
    const std::string path = requested && *requested ? requested : QUENLITH_BINARY_DIR "/editor.png";
    {
        std::ofstream out(path, std::ios::binary);
        ASSERT_TRUE(out) << "cannot write " << path;
        out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> written{std::istreambuf_iterator<char>(in), {}};
    plugkit::Owned<plugkit::OwnedImage<plugkit::RGBA>> decoded = plugkit::loadOwnedImage(written);
    ASSERT_EQ(decoded->w, 1000);
    ASSERT_EQ(decoded->h, 400);
    size_t wrong = 0;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 1000; ++x) {
            const plugkit::RGBA p = decoded->scanlinePtr(y)[x];
            const uint8_t* q = &frame[size_t(y * 1000 + x) * 3];
            wrong += p.r != q[0] || p.g != q[1] || p.b != q[2] || p.a != 255;
        }
    EXPECT_EQ(wrong, 0u);
    std::printf("editor screenshot: %s (%zu bytes)\n", path.c_str(), png.size());
}

} // namespace
