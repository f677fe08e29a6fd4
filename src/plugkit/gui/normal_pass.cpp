#include "plugkit/gui/normal_pass.h"

#include "plugkit/gui/pbr_pixels.h"

#include <xmmintrin.h>

namespace plugkit {

namespace {

// Offsets of the nine patch samples from the centre; y grows downward. Padded to twelve so
// that samples 0-3 and 5-8 can be read as two runs of four.
constexpr float indexToX[12] = {-1, 0, 1, -1, 0, 1, -1, 0, 1, 0, 0, 0};
constexpr float indexToY[12] = {-1, -1, -1, 0, 0, 0, 1, 1, 1, 0, 0, 0};

// The candidate planes, each through the centre (sample 4) and samples a and b. For every
// pair X[a] Y[b] - Y[a] X[b] = 1: no candidate is degenerate and all face the viewer.
struct SamplePair {
    int a, b;
};
constexpr SamplePair depthSampleLUT[12] = {
    {3, 1}, {1, 5}, {7, 3}, {5, 7}, {0, 1}, {3, 0}, {1, 2}, {2, 5}, {6, 3}, {5, 8}, {7, 6}, {8, 7}};

// Weight of a candidate supported by N of the nine samples (its own three included), by N - 3.
constexpr float confidenceForNMinus3Inliers[7] = {0.01f, 0.056879f, 0.17242f, 0.3299f, 0.52279f, 0.7469f, 1.0f};

constexpr float kInlierDistance = 0.343f;
constexpr float kDepthScale = 0.00021482276f; // 1 / 4655

// Four candidates side by side, one per lane: the normalised plane normals and their inlier
// counts among the eight neighbours. Each lane performs exactly the operations of one
// candidate computed on its own.
struct CandidateGroup {
    __m128 tx, ty, tz;
    __m128i count;
};

inline __m128 laneTable(const float* table, const SamplePair* pairs, bool second)
{
    auto pick = [&](int i) { return table[second ? pairs[i].b : pairs[i].a]; };
    return _mm_setr_ps(pick(0), pick(1), pick(2), pick(3));
}

CandidateGroup scoreCandidates(const float* d, const SamplePair* pairs)
{
    const __m128 c = _mm_set1_ps(d[4]);
    const __m128 xa = laneTable(indexToX, pairs, false), ya = laneTable(indexToY, pairs, false);
    const __m128 xb = laneTable(indexToX, pairs, true), yb = laneTable(indexToY, pairs, true);
    const __m128 za = _mm_sub_ps(_mm_setr_ps(d[pairs[0].a], d[pairs[1].a], d[pairs[2].a], d[pairs[3].a]), c);
    const __m128 zb = _mm_sub_ps(_mm_setr_ps(d[pairs[0].b], d[pairs[1].b], d[pairs[2].b], d[pairs[3].b]), c);

    // n = va x vb with va = (X[a], Y[a], d[a] - c), vb = (X[b], Y[b], d[b] - c).
    const __m128 nx = _mm_sub_ps(_mm_mul_ps(ya, zb), _mm_mul_ps(za, yb));
    const __m128 ny = _mm_sub_ps(_mm_mul_ps(za, xb), _mm_mul_ps(xa, zb));
    const __m128 nz = _mm_sub_ps(_mm_mul_ps(xa, yb), _mm_mul_ps(ya, xb));
    // The fourth component of every candidate is 0; adding its square would change nothing.
    const __m128 lengthSquared = _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, nx), _mm_mul_ps(ny, ny)), _mm_mul_ps(nz, nz));
    const __m128 r = _mm_rsqrt_ps(lengthSquared);

    CandidateGroup g;
    g.tx = _mm_mul_ps(nx, r);
    g.ty = _mm_mul_ps(ny, r);
    g.tz = _mm_mul_ps(nz, r);
    g.count = _mm_setzero_si128();
    const __m128 tzc = _mm_mul_ps(g.tz, c);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 threshold = _mm_set1_ps(kInlierDistance);
    for (int k = 0; k < 9; ++k) {
        if (k == 4)
            continue;
        const __m128 inPlane =
            _mm_add_ps(_mm_mul_ps(_mm_set1_ps(indexToY[k]), g.ty), _mm_mul_ps(_mm_set1_ps(indexToX[k]), g.tx));
        const __m128 distance = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(d[k]), g.tz), inPlane), tzc);
        const __m128 inlier = _mm_cmplt_ps(_mm_and_ps(distance, absMask), threshold);
        g.count = _mm_sub_epi32(g.count, _mm_castps_si128(inlier)); // a true mask is -1
    }
    return g;
}

Vector3f toOutputAxes(__m128 t)
{
    return Vector3f(pbr::lane(t, 0), -pbr::lane(t, 1), pbr::lane(t, 2));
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
    __m128 acc = _mm_setzero_ps();
    for (int group = 0; group < 3; ++group) {
        const CandidateGroup g = scoreCandidates(d, depthSampleLUT + 4 * group);
        alignas(16) int32_t counts[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(counts), g.count);
        __m128 weighted[4] = {g.tx, g.ty, g.tz, _mm_setzero_ps()};
        _MM_TRANSPOSE4_PS(weighted[0], weighted[1], weighted[2], weighted[3]); // one candidate per vector
        for (int i = 0; i < 4; ++i)
            if (counts[i] == 8)
                return toOutputAxes(weighted[i]); // the first plane every neighbour agrees with
        for (int i = 0; i < 4; ++i) {
            // The plane's own two samples are always inliers; guard the index all the same.
            const int n = counts[i] < 2 ? 0 : counts[i] - 2;
            acc = _mm_add_ps(acc, _mm_mul_ps(weighted[i], _mm_set1_ps(confidenceForNMinus3Inliers[n])));
        }
    }
    return toOutputAxes(fastNormalize4f(acc));
}

void PassComputeNormal::render(int32_t, const Box& area, const CompositorPassBuffers* buffers)
{
    const OwnedImage<L16>& depth = *buffers->depthMap->levels[0];
    OwnedImage<RGBf>& normals = *buffers->normalBuffer;
    const __m128 scale = _mm_set1_ps(kDepthScale);
    for (int y = area.min.y; y < area.max.y; ++y) {
        const L16* above = depth.scanlinePtr(y - 1);
        const L16* centre = depth.scanlinePtr(y);
        const L16* below = depth.scanlinePtr(y + 1);
        RGBf* out = normals.scanlinePtr(y);
        for (int x = area.min.x; x < area.max.x; ++x) {
            // Samples x - 1 .. x + 2 of each row; the fourth is overwritten or unused.
            float d[12];
            _mm_storeu_ps(d + 0, _mm_mul_ps(_mm_cvtepi32_ps(pbr::loadDepth4(above + x - 1)), scale));
            _mm_storeu_ps(d + 3, _mm_mul_ps(_mm_cvtepi32_ps(pbr::loadDepth4(centre + x - 1)), scale));
            _mm_storeu_ps(d + 6, _mm_mul_ps(_mm_cvtepi32_ps(pbr::loadDepth4(below + x - 1)), scale));
            const Vector3f n = computeRANSACNormal(d);
            out[x] = RGBf{n.x, n.y, n.z};
        }
    }
}

} // namespace plugkit
