#include "plugkit/lighting/normal_pass.h"

#include "plugkit/lighting/pbr_pixels.h"

#include <utility>

namespace plugkit {

namespace {

// Offsets of the nine patch samples from the centre, row-major from the top-left; y grows
// downward.
constexpr float indexToX[9] = {-1, 0, 1, -1, 0, 1, -1, 0, 1};
constexpr float indexToY[9] = {-1, -1, -1, 0, 0, 0, 1, 1, 1};

// The candidate planes, each through the centre (sample 4) and samples a and b. For every
// pair X[a] Y[b] - Y[a] X[b] = 1: no candidate is degenerate and all face the viewer.
struct SamplePair {
    int a, b;
};
constexpr SamplePair depthSampleLUT[12] = {
    {3, 1}, {1, 5}, {7, 3}, {5, 7}, {0, 1}, {3, 0}, {1, 2}, {2, 5}, {6, 3}, {5, 8}, {7, 6}, {8, 7}};

// Weight of a candidate supported by N of the nine samples (its own three included), by N - 3.
// The last entry is never used: a plane all nine support is taken as it is.
constexpr float confidenceForNMinus3Inliers[7] = {0.01f, 0.056879f, 0.17242f, 0.3299f, 0.52279f, 0.7469f, 1.0f};

constexpr float kInlierDistance = 0.343f;
constexpr float kDepthScale = 0.00021482276f; // 1 / 4655

// The normals of four patches at once, one patch per lane: d[k] holds sample k of each.
// Every lane performs exactly the operations of the one-patch algorithm, so a pixel's
// normal does not depend on its neighbours in the group. out: x, y, z.
void ransacNormals4(const __m128* d, __m128* out)
{
    const __m128 c = d[4];
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 threshold = _mm_set1_ps(kInlierDistance);
    // Heights relative to the centre, as every candidate uses them.
    __m128 z[9];
    for (int k = 0; k < 9; ++k)
        z[k] = _mm_sub_ps(d[k], c);
    __m128 ax = _mm_setzero_ps(), ay = _mm_setzero_ps(), az = _mm_setzero_ps();
    __m128 done = _mm_setzero_ps(); // lanes that found a plane all neighbours agree with
    __m128 rx = _mm_setzero_ps(), ry = _mm_setzero_ps(), rz = _mm_setzero_ps();
    // One candidate; false once every lane is done. Unrolled, so each candidate's offsets
    // are constants.
    auto candidate = [&]<int i>() -> bool {
        constexpr SamplePair pair = depthSampleLUT[i];
        constexpr float xa = indexToX[pair.a], ya = indexToY[pair.a], xb = indexToX[pair.b], yb = indexToY[pair.b];
        const __m128 za = z[pair.a], zb = z[pair.b];
        // n = (X[a], Y[a], za) x (X[b], Y[b], zb).
        const __m128 nx = _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(ya), zb), _mm_mul_ps(za, _mm_set1_ps(yb)));
        const __m128 ny = _mm_sub_ps(_mm_mul_ps(za, _mm_set1_ps(xb)), _mm_mul_ps(_mm_set1_ps(xa), zb));
        const __m128 nz = _mm_set1_ps(xa * yb - ya * xb); // exactly 1 for every pair
        // |n|^2 in the order x, y, z (the fourth component is 0), then the estimate.
        const __m128 r =
            _mm_rsqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, nx), _mm_mul_ps(ny, ny)), _mm_mul_ps(nz, nz)));
        const __m128 tx = _mm_mul_ps(nx, r), ty = _mm_mul_ps(ny, r), tz = _mm_mul_ps(nz, r);

        // Distance of neighbour k from the plane: (d[k] tz + (Y[k] ty + X[k] tx)) - tz c. With
        // offsets of -1, 0 and 1 the in-plane term is one of +-tx, +-ty, +-(ty + tx) and
        // +-(ty - tx), each exactly what the products and sum give.
        const __m128 tzc = _mm_mul_ps(tz, c);
        const __m128 p = _mm_add_ps(ty, tx), m = _mm_sub_ps(ty, tx);
        __m128i count = _mm_setzero_si128();
        auto test = [&](__m128 nearPlane) {
            const __m128 inlier = _mm_cmplt_ps(_mm_and_ps(_mm_sub_ps(nearPlane, tzc), absMask), threshold);
            count = _mm_sub_epi32(count, _mm_castps_si128(inlier)); // a true mask is -1
        };
        test(_mm_sub_ps(_mm_mul_ps(d[0], tz), p));
        test(_mm_sub_ps(_mm_mul_ps(d[1], tz), ty));
        test(_mm_sub_ps(_mm_mul_ps(d[2], tz), m));
        test(_mm_sub_ps(_mm_mul_ps(d[3], tz), tx));
        test(_mm_add_ps(_mm_mul_ps(d[5], tz), tx));
        test(_mm_add_ps(_mm_mul_ps(d[6], tz), m));
        test(_mm_add_ps(_mm_mul_ps(d[7], tz), ty));
        test(_mm_add_ps(_mm_mul_ps(d[8], tz), p));

        // The first plane all eight neighbours agree with is taken as it is.
        const __m128 all = _mm_castsi128_ps(_mm_cmpeq_epi32(count, _mm_set1_epi32(8)));
        const __m128 first = _mm_andnot_ps(done, all);
        if (_mm_movemask_ps(first)) {
            rx = _mm_or_ps(_mm_andnot_ps(first, rx), _mm_and_ps(first, tx));
            ry = _mm_or_ps(_mm_andnot_ps(first, ry), _mm_and_ps(first, ty));
            rz = _mm_or_ps(_mm_andnot_ps(first, rz), _mm_and_ps(first, tz));
            done = _mm_or_ps(done, all);
            if (_mm_movemask_ps(done) == 0xf)
                return false;
        }

        // The weight for each lane's count, picked in registers. The plane's own two samples
        // are always inliers, so the count is 2 to 7 here; no other count picks anything.
        __m128 w = _mm_setzero_ps();
        for (int n = 2; n <= 7; ++n) {
            const __m128 is = _mm_castsi128_ps(_mm_cmpeq_epi32(count, _mm_set1_epi32(n)));
            w = _mm_or_ps(w, _mm_and_ps(is, _mm_set1_ps(confidenceForNMinus3Inliers[n - 2])));
        }
        ax = _mm_add_ps(ax, _mm_mul_ps(tx, w));
        ay = _mm_add_ps(ay, _mm_mul_ps(ty, w));
        az = _mm_add_ps(az, _mm_mul_ps(tz, w));
        return true;
    };
    [&]<int... i>(std::integer_sequence<int, i...>)
    {
        (candidate.template operator()<i>() && ...);
    }
    (std::make_integer_sequence<int, 12>{});
    const __m128 r = _mm_rsqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(ax, ax), _mm_mul_ps(ay, ay)), _mm_mul_ps(az, az)));
    const __m128 negate = _mm_castsi128_ps(_mm_set1_epi32(int32_t(0x80000000u)));
    out[0] = _mm_or_ps(_mm_and_ps(done, rx), _mm_andnot_ps(done, _mm_mul_ps(ax, r)));
    out[1] = _mm_xor_ps(_mm_or_ps(_mm_and_ps(done, ry), _mm_andnot_ps(done, _mm_mul_ps(ay, r))), negate);
    out[2] = _mm_or_ps(_mm_and_ps(done, rz), _mm_andnot_ps(done, _mm_mul_ps(az, r)));
}

} // namespace

float dot4f(__m128 a, __m128 b)
{
    alignas(16) float p[4];
    _mm_store_ps(p, _mm_mul_ps(a, b));
    return ((p[0] + p[1]) + p[2]) + p[3];
}

__m128 fastNormalize4f(__m128 v)
{
    return _mm_mul_ps(v, _mm_rsqrt_ps(_mm_set1_ps(dot4f(v, v))));
}

__m128 reflectNormal4f(__m128 incident, __m128 normal)
{
    const __m128 scale = _mm_set1_ps(2.0f * dot4f(normal, incident));
    return _mm_sub_ps(incident, _mm_mul_ps(scale, normal));
}

Vector3f computeRANSACNormal(const float* d)
{
    __m128 lanes[9];
    for (int k = 0; k < 9; ++k)
        lanes[k] = _mm_set1_ps(d[k]);
    __m128 n[3];
    ransacNormals4(lanes, n);
    return Vector3f(_mm_cvtss_f32(n[0]), _mm_cvtss_f32(n[1]), _mm_cvtss_f32(n[2]));
}

void PassComputeNormal::render(int32_t, const Box& area, const CompositorPassBuffers* buffers)
{
    const OwnedImage<L16>& depth = *buffers->depthMap->levels[0];
    OwnedImage<RGBf>& normals = *buffers->normalBuffer;
    const __m128 scale = _mm_set1_ps(kDepthScale);
    for (int y = area.min.y; y < area.max.y; ++y) {
        const L16* rows[3] = {depth.scanlinePtr(y - 1), depth.scanlinePtr(y), depth.scanlinePtr(y + 1)};
        RGBf* out = normals.scanlinePtr(y);
        pbr::forEachGroupOfFour(area.min.x, area.max.x, [&](const int32_t* xs, int count) {
            // Sample k of the four patches: row Y[k], columns xs + X[k]. The border and the
            // trailing samples hold columns -1 to width + 1.
            __m128 d[9];
            for (int k = 0; k < 9; ++k) {
                const L16* row = rows[k / 3] + (k % 3 - 1);
                const __m128i samples = count == 4
                    ? pbr::loadDepth4(row + xs[0])
                    : _mm_setr_epi32(row[xs[0]].l, row[xs[1]].l, row[xs[2]].l, row[xs[3]].l);
                d[k] = _mm_mul_ps(_mm_cvtepi32_ps(samples), scale);
            }
            __m128 n[3];
            ransacNormals4(d, n);
            alignas(16) float lanes[3][4];
            for (int i = 0; i < 3; ++i)
                _mm_store_ps(lanes[i], n[i]);
            for (int j = 0; j < count; ++j)
                out[xs[j]] = RGBf{lanes[0][j], lanes[1][j], lanes[2][j]};
        });
    }
}

} // namespace plugkit
