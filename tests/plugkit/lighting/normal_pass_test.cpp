/*
 * Checks computeRANSACNormal on hand-built 3 x 3 depth patches, and the normal pass over a small
 * scene, against the double-precision functions in pbrmodel. Flat and sloped patches are also
 * checked against closed-form normals. Every result must be unit length and have a positive z.
 */
#include "plugkit/lighting/normal_pass.h"

#include "plugkit/lighting/pbr_model.h"
#include "plugkit/lighting/pbr_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace plugkit;

namespace {

// The reciprocal-square-root estimate differs between processor vendors.
constexpr double kNormalTolerance = 1.0 / 2048;

void expectNormal(const Vector3f& got, const pbrmodel::V3& want, const std::string& what)
{
    EXPECT_NEAR(got.x, want[0], kNormalTolerance) << what;
    EXPECT_NEAR(got.y, want[1], kNormalTolerance) << what;
    EXPECT_NEAR(got.z, want[2], kNormalTolerance) << what;
}

// hasExpected says whether expected holds a closed-form normal; when it is false, only the model's
// answer is checked.
struct PatchCase {
    const char* name;
    double d[9]; // depth units, row-major from the top-left
    pbrmodel::V3 expected; // {} when only the model decides
    bool hasExpected;
};

} // namespace

TEST(ComputeRANSACNormal, PatchesAgreeWithTheScalarModel)
{
    const double s = 0.5 * 4655; // half a unit per pixel
    // n normalises (-0.5, 0, 1), whose length is sqrt(0.25 + 1) = sqrt(1.25).
    const double n = 1 / std::sqrt(1.25);
    const PatchCase cases[] = {
        {"flat", {30000, 30000, 30000, 30000, 30000, 30000, 30000, 30000, 30000}, {0, 0, 1}, true},
        // Rising to the right by s per column: the plane's normal (-0.5, 0, 1).
        {"slope x", {0, s, 2 * s, 0, s, 2 * s, 0, s, 2 * s}, {-0.5 * n, 0, n}, true},
        // Rising toward the bottom row: y points up the screen, so the normal's y is positive.
        {"slope y", {0, 0, 0, s, s, s, 2 * s, 2 * s, 2 * s}, {0, 0.5 * n, n}, true},
        {"one raised neighbour", {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 40000}, {}, false},
        {"raised corner top-left", {65535, 0, 0, 0, 0, 0, 0, 0, 0}, {}, false},
        // A step smaller than the inlier distance: the first candidate takes all eight.
        {"small step, early exit", {0, 0, 1000, 0, 0, 1000, 0, 0, 1000}, {}, false},
        {"step edge", {0, 0, 20000, 0, 0, 20000, 0, 0, 20000}, {}, false},
        {"ridge", {0, 30000, 0, 0, 30000, 0, 0, 30000, 0}, {}, false},
        {"noise", {123, 40000, 2222, 65535, 17, 31000, 900, 12000, 54321}, {}, false},
    };
    for (const PatchCase& c : cases) {
        float d[9];
        double scaled[9];
        for (int k = 0; k < 9; ++k) {
            // Both inputs are the same depth scaled by 1/4655: a float multiply for the code under
            // test and a double divide for the model, so they differ only by rounding.
            d[k] = float(c.d[k]) * 0.00021482276f;
            scaled[k] = c.d[k] / 4655;
        }
        const Vector3f got = computeRANSACNormal(d);
        expectNormal(got, pbrmodel::patchNormal(scaled), c.name);
        if (c.hasExpected)
            expectNormal(got, c.expected, std::string(c.name) + " (closed form)");
        EXPECT_NEAR(
            std::sqrt(double(got.x) * got.x + double(got.y) * got.y + double(got.z) * got.z), 1.0, kNormalTolerance)
            << c.name;
        // Even the stepped, ridged and noisy patches must give a normal pointing out of the
        // screen.
        EXPECT_GT(got.z, 0) << c.name;
    }
}

TEST(ComputeRANSACNormal, RaisedNeighbourBlendsCloseToUp)
{
    float d[9];
    for (float& v : d)
        v = 1000 * 0.00021482276f;
    // One corner sits far above eight equal neighbours, so the fitted plane should barely tilt and
    // z stays above 0.99.
    d[8] = 40000 * 0.00021482276f;
    const Vector3f n = computeRANSACNormal(d);
    EXPECT_GT(n.z, 0.99f);
}

TEST(PassComputeNormal, EdgePixelsReadTheReplicatedBorder)
{
    // On a 4 x 4 scene, twelve of the sixteen pixels touch the border, so most pixels here depend
    // on how missing neighbours are read.
    PbrScene scene(4, 4);
    const uint16_t heights[4][4] = {
        {1000, 9000, 30000, 64000}, {500, 20000, 100, 7000}, {42000, 3000, 3000, 3000}, {0, 65535, 12345, 800}};
    scene.fillDepth([&](int x, int y) { return heights[y][x]; });
    scene.fillDiffuse([](int, int) { return RGBA{0, 0, 0, 0}; });
    scene.fillMaterial([](int, int) { return RGBA{0, 0, 0, 0}; });
    scene.finish();
    PbrHarness harness(scene, 1);
    // Only the normal pass runs, so normalBuffer holds that pass's output alone.
    harness.onlyPasses({PBRCompositor::normalPass});
    harness.compositeAll();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const RGBf n = harness.compositor.normalBuffer.scanlinePtr(y)[x];
            expectNormal(Vector3f(n.r, n.g, n.b), pbrmodel::normalAt(scene.depth, x, y),
                "pixel " + std::to_string(x) + "," + std::to_string(y));
        }
}
