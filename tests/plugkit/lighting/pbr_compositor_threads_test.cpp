// A pixel's light must not depend on how the window was cut into areas, on which worker
// composited it, or on where its row of four lanes ended.
#include "plugkit/lighting/pbr_compositor.h"

#include "plugkit/lighting/pbr_scene.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace plugkit;

namespace {

// Noise, plateaus and emissive spots, with a skybox, so every pass contributes.
void fillMixed(PbrScene& scene)
{
    // Seeded noise: depth, diffuse and material draw from one stream in that order, so every call
    // of fillMixed on a fresh scene gives identical maps.
    TestRandom random{12345};
    scene.fillDepth([&](int x, int y) {
        // Diagonal bands of 16 x 16 cells, where (x / 16 + y / 16) is a multiple of 3, get random
        // depth. Other pixels alternate by 24-pixel column between a ramp repeating every 16 rows
        // and a flat 8000. For example (30, 5): 1 + 0 is not a multiple of 3, and 30 / 24 = 1 is
        // odd, giving 40000 + 500 = 40500.
        if ((x / 16 + y / 16) % 3 == 0)
            return random.below(65536);
        return (x / 24) % 2 ? 40000 + 100 * (y % 16) : 8000;
    });
    scene.fillDiffuse([&](int x, int y) {
        // Alpha 255 marks a 4 x 4 emissive spot at the start of every 37 x 23 cell; every other
        // pixel gets alpha 0.
        const bool emissive = (x % 37) < 4 && (y % 23) < 4;
        return RGBA{uint8_t(random.below(256)), uint8_t(random.below(256)), uint8_t(random.below(256)),
            uint8_t(emissive ? 255 : 0)};
    });
    scene.fillMaterial([&](int, int) {
        return RGBA{uint8_t(random.below(256)), uint8_t(random.below(256)), uint8_t(random.below(256)), 0};
    });
    // finish must come after the fills, because it derives the depth border and the mip levels
    // from level 0.
    scene.finish();
}

void addSkybox(PbrHarness& h)
{
    Owned<OwnedImage<RGBA>> sky = makeOwned<OwnedImage<RGBA>>(32, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            sky->scanlinePtr(y)[x] = RGBA{uint8_t(8 * x), uint8_t(16 * y), uint8_t(x ^ y), 255};
    h.skyboxPass().setSkybox(std::move(sky));
}

struct Result {
    std::vector<RGBA> output;
    std::vector<RGBAf> light;
};

// Copies both the byte output and the float accumulation buffer, row by row, so a comparison also
// covers light before it becomes bytes.
Result capture(const PbrHarness& h)
{
    Result r;
    for (int y = 0; y < h.scene.h; ++y) {
        for (RGBA p : h.output.scanline(y))
            r.output.push_back(p);
        for (RGBAf p : h.compositor.accumBuffer.scanline(y))
            r.light.push_back(p);
    }
    return r;
}

void expectSame(const Result& a, const Result& b, int width, const char* what)
{
    ASSERT_EQ(a.output.size(), b.output.size());
    for (size_t i = 0; i < a.output.size(); ++i) {
        ASSERT_EQ(a.output[i], b.output[i]) << what << " at " << i % size_t(width) << "," << i / size_t(width);
        // memcmp demands bit-identical floats rather than a tolerance, so even +0 against -0
        // fails.
        ASSERT_EQ(std::memcmp(&a.light[i], &b.light[i], sizeof(RGBAf)), 0)
            << what << " light at " << i % size_t(width) << "," << i / size_t(width);
    }
}

Result wholeWindow(const PbrScene& scene)
{
    // One worker and an area limit of 1024 on each side, larger than both test scenes, so
    // compositeAll submits the window as one box.
    PbrHarness h(scene, 1, 1024);
    addSkybox(h);
    h.compositeAll();
    return capture(h);
}

} // namespace

TEST(PBRCompositorTiles, NarrowAreasGiveTheSameValuesAsAWideOne)
{
    PbrScene scene(150, 40);
    fillMixed(scene);
    const Result reference = wholeWindow(scene);

    PbrHarness h(scene, 1);
    addSkybox(h);
    // Rows cut into areas of widths 1 to 7 in turn, at every alignment.
    std::vector<Box> areas;
    // width is not reset per row. It cycles 1, 2, ..., 7, 1 through width % 7 + 1, and 150 = 5 x
    // 28 + 10, so each row pair starts at a different phase and cuts fall at shifting columns.
    int width = 1;
    for (int y = 0; y < scene.h; y += 2) {
        for (int x = 0; x < scene.w; x += width, width = width % 7 + 1)
            areas.push_back(Box(x, y, std::min(x + width, scene.w), std::min(y + 2, scene.h)));
    }
    h.composite(areas);
    expectSame(reference, capture(h), scene.w, "areas of widths 1-7");
}

TEST(PBRCompositorTiles, TilesOnOneAndTwoWorkersEqualTheWholeWindow)
{
    PbrScene scene(300, 140);
    fillMixed(scene);
    const Result reference = wholeWindow(scene);
    // Each tiling covers the whole window, so capture after it reflects that tiling.
    for (int32_t workers : {1, 2}) {
        PbrHarness h(scene, workers);
        addSkybox(h);
        // 300 x 140 gives 3 columns (128, 128, 44) by 2 rows (128, 12).
        h.compositeTiles(128, 128);
        expectSame(reference, capture(h), scene.w, workers == 1 ? "128 tiles, one worker" : "128 tiles, two workers");
        // 19 columns, the last 12 wide, by 6 rows, the last 20 high, so tile edges land at many
        // alignments.
        h.compositeTiles(16, 24);
        expectSame(
            reference, capture(h), scene.w, workers == 1 ? "small tiles, one worker" : "small tiles, two workers");
    }
}
