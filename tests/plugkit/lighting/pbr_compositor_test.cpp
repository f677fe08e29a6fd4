/*
 * Tests PBRCompositor one pass at a time. Each test builds a PbrScene from depth, diffuse and
 * material callbacks, runs a PbrHarness with all passes or only some, and compares the float
 * accumulation buffer or the 8-bit output pixel by pixel with the double-precision functions in
 * pbrmodel. Most tests composite in uneven tiles, so every pixel must match the model whichever
 * tile it falls in. Spot checks then pin what the model means: a pit darkens, a shadow falls off
 * by powers of 0.78, roughness widens a highlight. Passes run without the normal pass are given
 * their normals by setNormals.
 */
#include "plugkit/lighting/pbr_compositor.h"

#include "plugkit/lighting/light_passes.h"
#include "plugkit/lighting/pbr_model.h"
#include "plugkit/lighting/pbr_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

using namespace plugkit;
using pbrmodel::V3;
using pbrmodel::V4;

namespace {

std::string at(int x, int y)
{
    return "pixel " + std::to_string(x) + "," + std::to_string(y);
}

// Reads the float buffer that the light passes write and that the conversion pass turns into
// bytes.
RGBAf accumAt(const PbrHarness& h, int x, int y)
{
    return h.compositor.accumBuffer.scanlinePtr(y)[x];
}

// All four channels, alpha included, must lie within tolerance of the model's V4.
void expectLight(RGBAf got, const V4& want, double tolerance, const std::string& what)
{
    EXPECT_NEAR(got.r, want[0], tolerance) << what;
    EXPECT_NEAR(got.g, want[1], tolerance) << what;
    EXPECT_NEAR(got.b, want[2], tolerance) << what;
    EXPECT_NEAR(got.a, want[3], tolerance) << what;
}

// Golden pixels allow 1 per channel: the reciprocal-square-root estimate differs by vendor.
void expectPixel(RGBA got, RGBA want, const std::string& what)
{
    EXPECT_NEAR(got.r, want.r, 1) << what;
    EXPECT_NEAR(got.g, want.g, 1) << what;
    EXPECT_NEAR(got.b, want.b, 1) << what;
    // Alpha must be exactly 255, with no tolerance.
    EXPECT_EQ(got.a, 255) << what;
}

// Writes the same normal into every normal-buffer pixel, for passes tested without the
// normal pass.
void setNormals(PbrHarness& h, const V3& n)
{
    for (int y = 0; y < h.scene.h; ++y)
        for (RGBf& p : h.compositor.normalBuffer.scanline(y))
            p = RGBf{float(n[0]), float(n[1]), float(n[2])};
}

V3 normalAt(const PbrHarness& h, int x, int y)
{
    const RGBf n = h.compositor.normalBuffer.scanlinePtr(y)[x];
    return {n.r, n.g, n.b};
}

// White with alpha 0: fully lit but not emissive, because the emissive test treats diffuse alpha 0
// as not emissive.
const RGBA kWhite{255, 255, 255, 0};

} // namespace

// Flat depth, material (128, 25, 128), a checkerboard of two non-emissive greys: every term
// but the specular one is a fixed multiple of the grey.
TEST(PBRCompositor, FlatCheckerboardCompositesToTheFixedTerms)
{
    PbrScene scene(40, 24);
    scene.fillDepth([](int, int) { return 30000; });
    scene.fillDiffuse([](int x, int y) {
        const uint8_t g = ((x / 4 + y / 4) % 2) ? 200 : 60;
        return RGBA{g, g, g, 0};
    });
    scene.fillMaterial([](int, int) { return RGBA{128, 25, 128, 0}; });
    scene.finish();
    PbrHarness h(scene, 1);
    // 16 x 16 tiles do not divide 40 x 24 (2.5 by 1.5 tiles), so the tiles on the right and bottom
    // edges are partial.
    h.compositeTiles(16, 16);

    // fixedTerms adds up the terms that scale with the grey. 0.08125 is the full ambient level
    // checked in the pit test, 0.325 is the oblique light's colour checked in the shadow test, and
    // the third term is built from v and the material's 128.
    const double v = 0.5 * 0.09950372 + 0.5, m0 = 0.24 - 0.5 * 128 / 255.0;
    const double fixedTerms = 0.08125 + 0.325 + 0.481 * (v - m0) / (1 - m0);
    const pbrmodel::Maps maps{scene.diffuse, scene.material, scene.depth};
    for (int y = 0; y < scene.h; ++y)
        for (int x = 0; x < scene.w; ++x) {
            const double grey = scene.diffuse.levels[0]->scanlinePtr(y)[x].r / 255.0;
            // Specular comes from the model with normal (0, 0, 1), the normal of flat depth, and
            // is added without being scaled by the grey.
            const double spec = pbrmodel::specular(maps, x, y, {0, 0, 1})[0];
            const uint8_t want = pbrmodel::toByte(fixedTerms * grey + spec);
            expectPixel(h.output.scanlinePtr(y)[x], RGBA{want, want, want, 255}, at(x, y));
            // The same pixel is checked against the hand-built sum and against the model's whole
            // pixel, so those two must also agree.
            expectPixel(h.output.scanlinePtr(y)[x], pbrmodel::pixelAt(maps, x, y), at(x, y) + " (model)");
        }
}

TEST(PBRCompositor, ZeroDiffuseIsBlackAndOpaque)
{
    PbrScene scene(20, 12);
    TestRandom random{7};
    // Depth and the first material channel are random, but diffuse is zero and material green is
    // 0, and the test requires black with alpha 255 whatever the random values are.
    scene.fillDepth([&](int, int) { return random.below(65536); });
    scene.fillDiffuse([](int, int) { return RGBA{0, 0, 0, 0}; });
    scene.fillMaterial([&](int, int) { return RGBA{uint8_t(random.below(256)), 0, 255, 0}; });
    scene.finish();
    PbrHarness h(scene, 1);
    h.compositeAll();
    for (int y = 0; y < scene.h; ++y)
        for (RGBA p : h.output.scanline(y))
            ASSERT_EQ(p, (RGBA{0, 0, 0, 255}));
}

TEST(PassAmbientOcclusion, PitIsDarkenedAsTheModelSays)
{
    PbrScene scene(48, 32);
    // A 6 x 6 pit 40000 units deep in a plateau, and a one-pixel hole.
    scene.fillDepth([](int x, int y) {
        if (x == 40 && y == 5)
            return 0;
        return (x >= 20 && x < 26 && y >= 12 && y < 18) ? 5000 : 45000;
    });
    scene.fillDiffuse([](int x, int y) { return RGBA{uint8_t(100 + x), uint8_t(50 + y), 200, uint8_t(x * 5)}; });
    scene.fillMaterial([](int, int) { return RGBA{0, 0, 0, 0}; });
    scene.finish();
    PbrHarness h(scene, 1);
    h.onlyPasses({PBRCompositor::ambientOcclusionPass});
    // The 16 x 8 tiles put a tile edge at y = 16, which splits the pit's rows 12..17 between two
    // tiles.
    h.compositeTiles(16, 8);
    const pbrmodel::Maps maps{scene.diffuse, scene.material, scene.depth};
    for (int y = 0; y < scene.h; ++y)
        for (int x = 0; x < scene.w; ++x)
            expectLight(accumAt(h, x, y), pbrmodel::ambient(maps, x, y), 2e-6, at(x, y));
    // A hole far below the average of its surroundings gets no ambient light at all; the
    // wider pit is darkened; on the plateau far from both, full ambient light.
    EXPECT_EQ(accumAt(h, 40, 5).r, 0.0f);
    EXPECT_EQ(accumAt(h, 40, 5).a, 0.0f);
    EXPECT_LT(accumAt(h, 22, 14).r, 0.1 * 0.08125);
    // At 2,2 only plateau lies nearby, so red is the full ambient 0.08125 times the diffuse red
    // 100 + 2 = 102, over 255.
    EXPECT_NEAR(accumAt(h, 2, 2).r, 0.08125 * (102 / 255.0), 1e-6);
}

TEST(PassObliqueShadowLight, TallBlockShadowFallsOffAsPowersOf078)
{
    PbrScene scene(40, 30);
    const int bx = 20, by = 6;
    // A single full-height pixel on a zero plane, so any light that is lost can be traced back to
    // it.
    scene.fillDepth([&](int x, int y) { return (x == bx && y == by) ? 65535 : 0; });
    scene.fillDiffuse([](int, int) { return kWhite; });
    scene.fillMaterial([](int, int) { return RGBA{0, 0, 0, 0}; });
    scene.finish();
    PbrHarness h(scene, 1);
    h.onlyPasses({PBRCompositor::obliqueShadowPass});
    // 7-wide tiles do not divide 40, so tile edges run through the block's shadow.
    h.compositeTiles(7, 5);
    const pbrmodel::Maps maps{scene.diffuse, scene.material, scene.depth};
    for (int y = 0; y < scene.h; ++y)
        for (int x = 0; x < scene.w; ++x)
            expectLight(accumAt(h, x, y), pbrmodel::obliqueShadow(maps, x, y), 2e-6, at(x, y));
    // Nothing occludes the top-right corner: exactly the light's colour.
    EXPECT_NEAR(accumAt(h, 39, 29).r, 0.325, 1e-6);
    // The pixel k + 1 steps down-left of the block loses only the block's weight 0.78^(k+1).
    double weightSum = 0;
    // A lit pixel's red is 0.325 times one minus the lost weight divided by 1.7 * weightSum; the
    // loop below inverts that to get back each raw weight.
    for (int i = 1; i <= 10; ++i)
        weightSum += std::pow(0.78, i);
    // Pixel (bx - 1 - k, by + 1 + k) is k + 1 diagonal steps down-left of the block: k = 0 is (19,
    // 7), whose weight is 0.78.
    for (int k = 0; k < 10; ++k) {
        const double lost = (0.325 - accumAt(h, bx - 1 - k, by + 1 + k).r) / 0.325 * 1.7 * weightSum;
        EXPECT_NEAR(lost, std::pow(0.78, k + 1), 2e-5) << "step " << k;
    }
    // Below-right of the block only the weaker left diagonal reaches it.
    const double lostLeft = (0.325 - accumAt(h, bx + 1, by + 1).r) / 0.325 * 1.7 * weightSum;
    // One step away, so the weight is 0.78 scaled by the left diagonal's 0.7.
    EXPECT_NEAR(lostLeft, 0.7 * 0.78, 2e-5);
}

TEST(PassObliqueShadowLight, ClampsAtTheRightEdgeAndRowZero)
{
    PbrScene scene(24, 20);
    // A tall pixel in the last column and one in row 0.
    scene.fillDepth([](int x, int y) { return (x == 23 && y == 5) || (x == 10 && y == 0) ? 65535 : 100; });
    scene.fillDiffuse([](int, int) { return kWhite; });
    scene.fillMaterial([](int, int) { return RGBA{0, 0, 0, 0}; });
    scene.finish();
    PbrHarness h(scene, 1);
    h.onlyPasses({PBRCompositor::obliqueShadowPass});
    h.compositeAll();
    const pbrmodel::Maps maps{scene.diffuse, scene.material, scene.depth};
    for (int y = 0; y < scene.h; ++y)
        for (int x = 0; x < scene.w; ++x)
            expectLight(accumAt(h, x, y), pbrmodel::obliqueShadow(maps, x, y), 2e-6, at(x, y));
    // The last column samples itself for every upper-right step, so the pixel below the tall
    // one is shaded at step 0 and the ones further down at later steps.
    EXPECT_LT(accumAt(h, 23, 6).r, 0.3f);
    // Further down the last column, the tall pixel is reached only at later steps, so these pixels
    // lose less but are still below the full 0.325.
    EXPECT_LT(accumAt(h, 23, 15).r, 0.325f);
    // Row 0 samples row 0 for every step: the pixels left of the tall one are shaded.
    EXPECT_LT(accumAt(h, 9, 0).r, 0.3f);
    EXPECT_LT(accumAt(h, 0, 0).r, 0.325f);
    // Right of the tall pixel in row 0, only the left diagonal's first step reaches it, a weight
    // of 0.7 * 0.78; the wide 0.02 tolerance allows for the rough normaliser written here.
    EXPECT_NEAR(accumAt(h, 11, 0).r, 0.325 - 0.325 * 0.7 * 0.78 / (1.7 * 3.54), 0.02);
}

TEST(PassObliqueShadowLight, SoftOcclusionMatchesTheModel)
{
    // Heights within 20000 of each other: neighbours up to 15360 units above shade partly,
    // and samples exactly k + 1 above (a = 0) or 15360 more (a = -15360) meet the bounds.
    PbrScene scene(37, 23);
    TestRandom random{3};
    scene.fillDepth([&](int x, int y) {
        if (y == 12)
            return 30000 - (x % 11) - (x % 3) * 15360 / 2;
        return 10000 + random.below(20000);
    });
    scene.fillDiffuse([&](int, int) { return RGBA{uint8_t(random.below(256)), uint8_t(random.below(256)), 77, 0}; });
    scene.fillMaterial([](int, int) { return RGBA{0, 0, 0, 0}; });
    scene.finish();
    PbrHarness h(scene, 1);
    h.onlyPasses({PBRCompositor::obliqueShadowPass});
    // 9 x 6 tiles divide neither 37 nor 23.
    h.compositeTiles(9, 6);
    const pbrmodel::Maps maps{scene.diffuse, scene.material, scene.depth};
    for (int y = 0; y < scene.h; ++y)
        for (int x = 0; x < scene.w; ++x)
            expectLight(accumAt(h, x, y), pbrmodel::obliqueShadow(maps, x, y), 2e-6, at(x, y));
}

TEST(PassDirectionalLight, WrapsWithRoughnessAsTheModelSays)
{
    PbrScene scene(32, 8);
    scene.fillDepth([](int, int) { return 0; });
    scene.fillDiffuse([](int x, int) { return RGBA{uint8_t(8 * x), 255, 128, 0}; });
    // Material red, the roughness, rises 8 per column plus the row, so it covers 0..255: x = 31, y
    // = 7 gives 255.
    scene.fillMaterial([](int x, int y) { return RGBA{uint8_t(x * 8 + y), 0, 0, 0}; });
    scene.finish();
    PbrHarness h(scene, 1);
    h.onlyPasses({PBRCompositor::directionalPass});
    const pbrmodel::Maps maps{scene.diffuse, scene.material, scene.depth};
    // Unit normals: straight up, tilted toward positive y, tilted away to -0.8, and tilted in x.
    const V3 normals[] = {{0, 0, 1}, {0, 0.6, 0.8}, {0, -0.8, 0.6}, {0.6, 0, 0.8}};
    for (const V3& n : normals) {
        setNormals(h, n);
        h.compositeTiles(5, 3);
        for (int y = 0; y < scene.h; ++y)
            for (int x = 0; x < scene.w; ++x)
                expectLight(accumAt(h, x, y), pbrmodel::directional(maps, x, y, n), 2e-6, at(x, y));
        // Facing away from the light, a smooth surface darkens (f < 0); a rough one wraps.
        if (n[1] < -0.5) {
            EXPECT_LT(accumAt(h, 1, 0).g, 0.0f);
            EXPECT_GT(accumAt(h, 31, 0).g, 0.0f);
        }
    }
}

TEST(PassSpecularLight, HighlightFollowsRoughness)
{
    PbrScene scene(24, 16);
    scene.fillDepth([](int, int) { return 0; });
    scene.fillDiffuse([](int, int) { return kWhite; });
    // Columns: roughness 0, 128, 254, 255; rows alternate metalness 0 and 255.
    const uint8_t roughness[4] = {0, 128, 254, 255};
    // Each roughness covers six columns (x / 6 picks 0..3 for x 0..23); green is metalness,
    // alternating by row.
    scene.fillMaterial([&](int x, int y) { return RGBA{roughness[x / 6], uint8_t(y % 2 ? 255 : 0), 255, 0}; });
    scene.finish();
    PbrHarness h(scene, 1);
    h.onlyPasses({PBRCompositor::specularPass, PBRCompositor::convertPass});
    const pbrmodel::Maps maps{scene.diffuse, scene.material, scene.depth};

    // Every normal facing its pixel's half vector: N.H = 1.
    for (int y = 0; y < scene.h; ++y)
        for (int x = 0; x < scene.w; ++x) {
            const V3 half = pbrmodel::halfVector(maps, x, y);
            h.compositor.normalBuffer.scanlinePtr(y)[x] = RGBf{float(half[0]), float(half[1]), float(half[2])};
        }
    // 7-wide tiles do not line up with the 6-wide roughness bands, so one tile spans two bands.
    h.compositeTiles(7, 16);
    for (int y = 0; y < scene.h; ++y)
        for (int x = 0; x < scene.w; ++x) {
            const V4 want = pbrmodel::specular(maps, x, y, normalAt(h, x, y));
            // The estimate's error in N.H is raised to the exponent (about 548 at roughness 0).
            const double exponent = pbrmodel::specularExponent(roughness[x / 6]);
            // The tolerance grows with value and exponent: at roughness 0 it is about 0.55 of the
            // value itself.
            expectLight(accumAt(h, x, y), want, want[0] * exponent * 1e-3 + 1e-6, at(x, y));
        }
    // Roughness 0, not metallic: about 10 x 0.26, which the conversion saturates.
    EXPECT_NEAR(accumAt(h, 0, 0).r, 2.6, 0.6);
    // The sum is well above 1, so the output byte saturates to white with alpha 255.
    EXPECT_EQ(h.output.scanlinePtr(0)[0], (RGBA{255, 255, 255, 255}));
    // Metallic halves it.
    EXPECT_NEAR(accumAt(h, 0, 1).r / accumAt(h, 0, 0).r, 0.5, 0.2);
    // Roughness 255: no specular at all.
    EXPECT_EQ(accumAt(h, 20, 0).r, 0.0f);

    // Facing away: the base is 0.001, which vanishes at large exponents.
    setNormals(h, {0, -1, 0});
    h.compositeTiles(7, 16);
    EXPECT_EQ(accumAt(h, 0, 0).r, 0.0f);
    EXPECT_EQ(accumAt(h, 20, 0).r, 0.0f);
    // Columns 12..17 have roughness 254, whose small exponent keeps the 0.001 base above zero;
    // column 20 has 255, which gives nothing.
    const double tiny = pbrmodel::specular(maps, 12, 0, {0, -1, 0})[0];
    EXPECT_GT(tiny, 0);
    EXPECT_NEAR(accumAt(h, 12, 0).r, tiny, tiny * 1e-3);
    EXPECT_NEAR(accumAt(h, 12, 0).a, 0, 0);
}

namespace {

// A gradient skybox: red rises across x, green down y, blue mixes both, and alpha is 200. max(...,
// 1) keeps a one-pixel side from dividing by zero.
Owned<OwnedImage<RGBA>> skyImage(int w, int hgt)
{
    Owned<OwnedImage<RGBA>> image = makeOwned<OwnedImage<RGBA>>(w, hgt);
    for (int y = 0; y < hgt; ++y)
        for (int x = 0; x < w; ++x)
            image->scanlinePtr(y)[x] = RGBA{uint8_t(x * 255 / std::max(w - 1, 1)),
                uint8_t(y * 255 / std::max(hgt - 1, 1)), uint8_t((x * 37 + y * 11) % 256), 200};
    return image;
}

// Scene shared by the skybox tests. Depth 20000 + 50x² + 30y is curved in x and only sloped in y.
// Material green, which scales the reflection, rises 20 per row.
struct SkyboxScene {
    SkyboxScene() : scene(20, 12)
    {
        scene.fillDepth([](int x, int y) { return 20000 + 50 * x * x + 30 * y; }); // curved in x only
        scene.fillDiffuse([](int x, int y) { return RGBA{uint8_t(100 + 5 * x), uint8_t(200 - 4 * y), 255, 128}; });
        scene.fillMaterial([](int x, int y) { return RGBA{uint8_t(12 * x), uint8_t(20 * y), 0, 0}; });
        scene.finish();
    }
    PbrScene scene;
};

} // namespace

// Without setSkybox, the pass must leave every accumulated channel at zero.
TEST(PassSkyboxReflections, NoSkyboxAddsNothing)
{
    SkyboxScene s;
    PbrHarness h(s.scene, 1);
    h.onlyPasses({PBRCompositor::skyboxPass});
    setNormals(h, {0, 0, 1});
    h.compositeAll();
    for (int y = 0; y < s.scene.h; ++y)
        for (RGBAf p : h.compositor.accumBuffer.scanline(y))
            ASSERT_TRUE(p.r == 0 && p.g == 0 && p.b == 0 && p.a == 0);
}

TEST(PassSkyboxReflections, OnePixelSkyboxTintsEveryPixel)
{
    SkyboxScene s;
    PbrHarness h(s.scene, 1);
    h.onlyPasses({PBRCompositor::skyboxPass});
    // A tilted unit normal: with a one-pixel skybox, every reflected direction reads the same
    // colour.
    setNormals(h, {0.3, 0.1, 0.948683});
    Owned<OwnedImage<RGBA>> one = makeOwned<OwnedImage<RGBA>>(1, 1);
    one->scanlinePtr(0)[0] = RGBA{40, 80, 160, 240};
    h.skyboxPass().setSkybox(std::move(one));
    h.compositeTiles(6, 5);
    for (int y = 0; y < s.scene.h; ++y)
        for (int x = 0; x < s.scene.w; ++x) {
            const RGBA d = s.scene.diffuse.levels[0]->scanlinePtr(y)[x];
            // k is material green over 255, times 0.52, divided by 255 to turn the skybox byte
            // into a fraction: green 20 gives 20/255 * 0.52 / 255 ≈ 0.00016.
            const double k = s.scene.material.levels[0]->scanlinePtr(y)[x].g / 255.0 * 0.52 / 255;
            const V4 want{40 * d.r / 255.0 * k, 80 * d.g / 255.0 * k, 160 * d.b / 255.0 * k, 240 * d.a / 255.0 * k};
            expectLight(accumAt(h, x, y), want, 1e-6, at(x, y));
        }
}

TEST(PassSkyboxReflections, SamplesTheLevelThatCurvatureAndRoughnessGive)
{
    SkyboxScene s;
    PbrHarness h(s.scene, 1);
    h.onlyPasses({PBRCompositor::skyboxPass});
    // The reference is a box-filtered mipmap of an identical image, and the test requires the
    // pass's own levels to match it within 2e-3.
    Owned<Mipmap<RGBA>> reference = makeOwned<Mipmap<RGBA>>(12, skyImage(64, 32));
    reference->generateMipmaps(MipmapQuality::box);
    h.skyboxPass().setSkybox(skyImage(64, 32));
    const pbrmodel::Maps maps{s.scene.diffuse, s.scene.material, s.scene.depth, reference.get()};
    const V3 normals[] = {{0, 0, 1}, {0.2, -0.3, 0.932738}};
    for (const V3& n : normals) {
        setNormals(h, n);
        h.compositeTiles(8, 4);
        for (int y = 0; y < s.scene.h; ++y)
            for (int x = 0; x < s.scene.w; ++x)
                expectLight(accumAt(h, x, y), pbrmodel::skyboxReflection(maps, x, y, n), 2e-3, at(x, y));
    }
}

// Flat depth gives no curvature, so only roughness (material red, 17 per column) picks the level.
TEST(PassSkyboxReflections, FlatDepthReadsTheRoughnessLevel)
{
    PbrScene scene(16, 8);
    scene.fillDepth([](int, int) { return 1234; });
    scene.fillDiffuse([](int, int) { return RGBA{255, 255, 255, 255}; });
    scene.fillMaterial([](int x, int) { return RGBA{uint8_t(x * 17), 255, 0, 0}; });
    scene.finish();
    PbrHarness h(scene, 1);
    h.onlyPasses({PBRCompositor::skyboxPass});
    setNormals(h, {0, 0, 1});
    // Every level of the skybox a different uniform colour: the result shows which was read.
    Owned<OwnedImage<RGBA>> image = makeOwned<OwnedImage<RGBA>>(64, 64);
    for (int y = 0; y < 64; ++y)
        for (RGBA& p : image->scanline(y))
            p = RGBA{0, 0, 0, 0};
    h.skyboxPass().setSkybox(std::move(image));
    // Once setSkybox has run, the pass holds the mipmap; its levels are overwritten in place so
    // that each level is a uniform red of 40 * level.
    Mipmap<RGBA>& sky = *h.skyboxPass().skybox;
    for (int level = 0; level < sky.numLevels(); ++level)
        for (int y = 0; y < sky.levels[size_t(level)]->h; ++y)
            for (RGBA& p : sky.levels[size_t(level)]->scanline(y))
                p = RGBA{uint8_t(40 * level), 0, 0, 0};
    h.compositeAll();
    for (int x = 0; x < scene.w; ++x) {
        // Roughness 17x maps linearly onto levels 0..6: x = 5 gives roughness 85, level 6 * 85 /
        // 255 = 2, so red 80.
        const double level = std::min(6.0 * x * 17 / 255, 6.0); // 64 x 64 has 7 levels
        EXPECT_NEAR(accumAt(h, x, 3).r, 40 * level * 0.52 / 255, 1e-4) << "roughness " << x * 17;
    }
}

TEST(PassEmissiveContribution, GlowComesOnlyThroughTheMipLevels)
{
    PbrScene scene(128, 96);
    // An emissive spot, and a bright area far from it that is not emissive (alpha 0).
    scene.fillDiffuse([](int x, int y) {
        if (x >= 20 && x < 24 && y >= 20 && y < 24)
            return RGBA{255, 128, 0, 255};
        if (x >= 100 && y < 10)
            return RGBA{255, 255, 255, 0};
        return RGBA{30, 30, 30, 0};
    });
    scene.fillDepth([](int, int) { return 0; });
    scene.fillMaterial([](int, int) { return RGBA{0, 0, 0, 0}; });
    scene.finish();
    PbrHarness h(scene, 1);
    h.onlyPasses({PBRCompositor::emissivePass});
    // 32 x 32 tiles on 128 x 96, so the glow spreads across tile edges.
    h.compositeTiles(32, 32);
    const pbrmodel::Maps maps{scene.diffuse, scene.material, scene.depth};
    for (int y = 0; y < scene.h; ++y)
        for (int x = 0; x < scene.w; ++x)
            expectLight(accumAt(h, x, y), pbrmodel::emissive(maps, x, y), 2e-6, at(x, y));
    // The spot glows into its surroundings; a non-emissive area gives nothing.
    EXPECT_GT(accumAt(h, 21, 21).r, 0.3f);
    // x = 28 lies five columns past the spot's last column, 23, and still receives glow.
    EXPECT_GT(accumAt(h, 28, 21).r, 0.01f);
    EXPECT_EQ(accumAt(h, 120, 2).r, 0.0f);
    EXPECT_EQ(accumAt(h, 120, 2).a, 0.0f);
}

TEST(PassClampAndConvertTo8bit, ConvertsTheLightSum)
{
    // Runs the conversion pass alone, outside the harness, over a one-row accumulation buffer.
    ThreadPool pool(1);
    CompositorCreationContext context{&pool};
    MultipassCompositor owner(&context);
    PassClampAndConvertTo8bit pass(owner);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float value;
        uint8_t expected;
    };
    // Cases cover saturation, truncation (0.5 gives 127, 0.1 gives 25, 0.0039 * 255 = 0.99 gives
    // 0), NaN and both infinities giving 0, and 1e10 giving 0 while 8e6 gives 255.
    const Case cases[] = {{2.0f, 255}, {-0.3f, 0}, {0.5f, 127}, {0.999f, 255}, {1.0f, 255}, {0.0f, 0}, {nan, 0},
        {-nan, 0}, {inf, 0}, {-inf, 0}, {1e10f, 0}, {8e6f, 255}, {-1e10f, 0}, {0.1f, 25}, {0.0039f, 0}, {0.004f, 1}};
    const int n = int(std::size(cases));
    OwnedImage<RGBAf> accum;
    accum.size(n, 1, 0, 16, 1, 0);
    for (int i = 0; i < n; ++i)
        accum.scanlinePtr(0)[i] = RGBAf{cases[i].value, cases[i].value, cases[i].value, nan};
    // One pixel wider than the converted box; the marker in the extra pixel must survive, so
    // nothing is written past the box.
    OwnedImage<RGBA> output(n + 1, 1);
    output.scanlinePtr(0)[n] = RGBA{1, 2, 3, 4};
    const ImageRef<RGBA> view = toRef(output);
    CompositorPassBuffers buffers;
    buffers.outputBuf = &view;
    buffers.accumBuffer = &accum;
    pass.render(0, Box(0, 0, n, 1), &buffers);
    for (int i = 0; i < n; ++i) {
        const uint8_t e = cases[i].expected;
        EXPECT_EQ(output.scanlinePtr(0)[i], (RGBA{e, e, e, 255})) << "value " << cases[i].value;
        EXPECT_EQ(pbrmodel::toByte(double(cases[i].value)), e) << "model, value " << cases[i].value;
    }
    EXPECT_EQ(output.scanlinePtr(0)[n], (RGBA{1, 2, 3, 4})); // outside the area
}

TEST(PBRCompositor, SettersReachTheirPasses)
{
    PbrScene scene(4, 4);
    PbrHarness h(scene, 1);
    PBRCompositor& c = h.compositor;
    c.light1Color(Vector3f(0.1f, 0.2f, 0.3f));
    c.light2Dir(Vector3f(1, 0, 0));
    c.light2Color(Vector3f(0.4f, 0.5f, 0.6f));
    c.light3Dir(Vector3f(0, 1, 0));
    c.light3Color(Vector3f(0.7f, 0.8f, 0.9f));
    c.skyboxAmount(0.25f);
    c.ambientLight(0.5f);
    // Pass order shown here: 1 ambient occlusion, 2 oblique shadow (light 1), 3 directional (light
    // 2), 4 specular (light 3), 5 skybox, out of eight passes.
    EXPECT_EQ(dynamic_cast<PassObliqueShadowLight*>(c.getPass(2))->color.z, 0.3f);
    EXPECT_EQ(dynamic_cast<PassDirectionalLight*>(c.getPass(3))->direction.x, 1.0f);
    EXPECT_EQ(dynamic_cast<PassDirectionalLight*>(c.getPass(3))->color.y, 0.5f);
    EXPECT_EQ(dynamic_cast<PassSpecularLight*>(c.getPass(4))->direction.y, 1.0f);
    EXPECT_EQ(dynamic_cast<PassSpecularLight*>(c.getPass(4))->color.x, 0.7f);
    EXPECT_EQ(dynamic_cast<PassSkyboxReflections*>(c.getPass(5))->amount, 0.25f);
    EXPECT_EQ(dynamic_cast<PassAmbientOcclusion*>(c.getPass(1))->ambientLight, 0.5f);
    EXPECT_EQ(c.passes().size(), 8u);
    // The specular exponent table runs from about 548 at roughness 0 down to about 2.24 at 255.
    EXPECT_NEAR(dynamic_cast<PassSpecularLight*>(c.getPass(4))->exponentTable[0], 548.1, 0.1);
    EXPECT_NEAR(dynamic_cast<PassSpecularLight*>(c.getPass(4))->exponentTable[255], 2.24, 0.01);
}

// Windows smaller than a group of four pixels or than the mip pyramid: every read stays in
// the maps (the sanitizer builds check it) and the pixels still follow the model.
TEST(PBRCompositor, TinyWindowsCompositeAsTheModelSays)
{
    const int sizes[][2] = {{1, 1}, {1, 5}, {5, 1}, {3, 2}, {6, 3}};
    for (const auto& size : sizes) {
        PbrScene scene(size[0], size[1]);
        // Each size seeds its own random stream: 3 x 2 gives 3 * 31 + 2 = 95.
        TestRandom random{uint32_t(size[0] * 31 + size[1])};
        scene.fillDepth([&](int, int) { return random.below(65536); });
        scene.fillDiffuse([&](int, int) {
            return RGBA{uint8_t(random.below(256)), uint8_t(random.below(256)), uint8_t(random.below(256)),
                uint8_t(random.below(256))};
        });
        scene.fillMaterial([&](int, int) {
            return RGBA{uint8_t(random.below(256)), 0, uint8_t(random.below(256)), 0};
        });
        scene.finish();
        PbrHarness h(scene, 1);
        // All passes run in a single composite over the whole tiny window.
        h.compositeAll();
        const pbrmodel::Maps maps{scene.diffuse, scene.material, scene.depth};
        for (int y = 0; y < scene.h; ++y)
            for (int x = 0; x < scene.w; ++x)
                expectPixel(h.output.scanlinePtr(y)[x], pbrmodel::pixelAt(maps, x, y),
                    std::to_string(size[0]) + "x" + std::to_string(size[1]) + " " + at(x, y));
    }
}
