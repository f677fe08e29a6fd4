/*
 * Implements view-independent lighting passes that walk their area row by row and add light into
 * the accumulation buffer via pbr::addLight; a final pass turns that sum into 8-bit output. The
 * ambient and emissive passes read blurred depth or diffuse levels through MipRowSampler, whose
 * horizontal blends live in per-thread scratch sized by resizeBuffers. That scratch must cover the
 * widest area before render runs. The shadow pass reads raw depth along two upward diagonals. The
 * directional pass reads the normal buffer and takes the material's red byte as roughness.
 */
#include "plugkit/lighting/light_passes.h"

#include "plugkit/lighting/mip_row_sampler.h"
#include "plugkit/lighting/pbr_pixels.h"

#include <algorithm>

namespace plugkit {

namespace {

using pbr::kInv255;

using pbr::forEachGroupOfFour;

// Returns the diffuse colour of pixel x, scaled from 0-255 to 0-1 per channel.
__m128 diffuseOf(const RGBA* row, int x)
{
    return _mm_mul_ps(pbr::loadRGBA(row + x), _mm_set1_ps(kInv255));
}

// Reads depth at four arbitrary columns of one row; it is used for short groups and for
// edge-clamped columns.
__m128i gatherDepth(const L16* row, const int32_t* columns)
{
    return _mm_setr_epi32(row[columns[0]].l, row[columns[1]].l, row[columns[2]].l, row[columns[3]].l);
}

// Lane 3 is 0, so multiplying light by this colour zeroes the alpha lane.
__m128 rgbOf(const Vector3f& v)
{
    return _mm_setr_ps(v.x, v.y, v.z, 0.0f);
}

} // namespace

void PassAmbientOcclusion::resizeBuffers(int32_t width, int32_t, int32_t, int32_t)
{
    // Sizes scratch for four samplers, each needing scratchFloats of the widest area. A negative
    // width counts as 0, so the size cannot wrap.
    blends_.resize(4 * pbr::MipRowSampler<L16>::scratchFloats(std::max(width, 0)));
}

void PassAmbientOcclusion::render(int32_t threadIndex, const Box& area, const CompositorPassBuffers* buffers)
{
    using Sampler = pbr::MipRowSampler<L16>;
    const Mipmap<L16>& depthMap = *buffers->depthMap;
    const OwnedImage<L16>& depth = *depthMap.levels[0];
    const OwnedImage<RGBA>& diffuse = *buffers->diffuseMap->levels[0];
    float* scratch = blends_.of(threadIndex);
    // This is each sampler's slice of the scratch. For L16 the stride 2(w + 3) need not keep
    // 16-byte alignment, which at4 tolerates because it loads unaligned.
    const size_t stride = Sampler::scratchFloats(area.width());
    // The depth blurred at four scales.
    Sampler levels[4] = {Sampler(depthMap, 1, area, scratch), Sampler(depthMap, 2, area, scratch + stride),
        Sampler(depthMap, 3, area, scratch + 2 * stride), Sampler(depthMap, 4, area, scratch + 3 * stride)};
    for (int y = area.min.y; y < area.max.y; ++y) {
        // Every level must move to row y before any at4 read in that row; a sampler reblends only
        // when its source rows change.
        for (Sampler& level : levels)
            level.row(y);
        const L16* depthRow = depth.scanlinePtr(y);
        const RGBA* diffuseRow = diffuse.scanlinePtr(y);
        RGBAf* light = buffers->accumBuffer->scanlinePtr(y);
        forEachGroupOfFour(area.min.x, area.max.x, [&](const int32_t* xs, int count) {
            // Sampler columns are relative to the area. at4 reads four columns from j on, and the
            // three padding columns past the area's end keep a short last group inside the
            // scratch.
            const int j = xs[0] - area.min.x;
            const __m128 m = _mm_add_ps(
                _mm_add_ps(_mm_add_ps(levels[0].at4(j), levels[1].at4(j)), levels[2].at4(j)), levels[3].at4(j));
            const __m128 h =
                _mm_cvtepi32_ps(count == 4 ? pbr::loadDepth4(depthRow + xs[0]) : gatherDepth(depthRow, xs));
            // m sums four levels, so 0.25 m is their mean, and occlusion is 1 + (h - mean) / 23040
            // clamped to [0, 1]. For example, h 11520 below the mean gives 0.5, and h at or above
            // the mean gives 1.
            __m128 o = _mm_add_ps(_mm_add_ps(h, _mm_mul_ps(_mm_set1_ps(-0.25f), m)), _mm_set1_ps(23040.0f));
            o = _mm_mul_ps(o, _mm_set1_ps(0.00004340278f));
            o = _mm_min_ps(_mm_max_ps(o, _mm_setzero_ps()), _mm_set1_ps(1.0f));
            alignas(16) float occlusion[4];
            _mm_store_ps(occlusion, o);
            // Only the first count lanes hold real columns; the remaining lanes are ignored.
            for (int i = 0; i < count; ++i) {
                const __m128 amount = _mm_set1_ps(occlusion[i] * ambientLight);
                pbr::addLight(light + xs[i], _mm_mul_ps(diffuseOf(diffuseRow, xs[i]), amount));
            }
        });
    }
}

namespace {

// Each weight is 0.78 times the one before it, and diagonal step k uses weight k + 1.
constexpr float kShadowWeights[11] = {1.0f, 0.78f, 0.6084f, 0.474552f, 0.37015057f, 0.28871745f, 0.2251996f, 0.1756557f,
    0.13701144f, 0.10686892f, 0.08335776f};

// How much a sample of height d lets through to a pixel of height h at diagonal step k:
// with a = h + k + 1 - d, all while a >= 0, nothing below -15360, (a + 15360) / 15360
// between. lifted = h + k + 1 + 15360, so lifted - d = a + 15360 exactly. The product is at
// least 1 for every a >= 0 (15360 x 0.00006510417f is 1.0f) and negative below -15360, so
// clamping it to [0, 1] gives exactly those three cases.
__m128 litBy(__m128i lifted, __m128i d)
{
    const __m128 partial = _mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(lifted, d)), _mm_set1_ps(0.00006510417f));
    return _mm_min_ps(_mm_max_ps(partial, _mm_setzero_ps()), _mm_set1_ps(1.0f));
}

} // namespace

void PassObliqueShadowLight::render(int32_t, const Box& area, const CompositorPassBuffers* buffers)
{
    const OwnedImage<L16>& depth = *buffers->depthMap->levels[0];
    const OwnedImage<RGBA>& diffuse = *buffers->diffuseMap->levels[0];
    const int lastColumn = depth.w - 1;
    const __m128 tint = rgbOf(color);
    for (int y = area.min.y; y < area.max.y; ++y) {
        const L16* depthRow = depth.scanlinePtr(y);
        const RGBA* diffuseRow = diffuse.scanlinePtr(y);
        RGBAf* light = buffers->accumBuffer->scanlinePtr(y);
        // The row of each diagonal step, clamped to row 0.
        const L16* upper[10];
        for (int k = 0; k < 10; ++k)
            upper[k] = depth.scanlinePtr(std::max(y - 1 - k, 0));
        forEachGroupOfFour(area.min.x, area.max.x, [&](const int32_t* xs, int count) {
            const bool whole = count == 4;
            const __m128i h = whole ? pbr::loadDepth4(depthRow + xs[0]) : gatherDepth(depthRow, xs);
            __m128 sum = _mm_setzero_ps();
            auto step = [&](int k, __m128i right, __m128i left) {
                // Folding k + 1 + 15360 into h once per step lets litBy compare every sample with
                // a single subtraction.
                const __m128i lifted = _mm_add_epi32(h, _mm_set1_epi32(k + 1 + 15360));
                const __m128 both =
                    _mm_add_ps(litBy(lifted, right), _mm_mul_ps(_mm_set1_ps(0.7f), litBy(lifted, left)));
                sum = _mm_add_ps(sum, _mm_mul_ps(both, _mm_set1_ps(kShadowWeights[k + 1])));
            };
            // The vector path needs a full group with every diagonal sample inside the row. At k =
            // 9 the left load starts at xs[0] - 10, and for contiguous columns the right load ends
            // at xs[3] + 10.
            if (whole && xs[0] - 10 >= 0 && xs[3] + 10 <= lastColumn) {
                // Both diagonals stay inside the row: four neighbouring samples per load.
                for (int k = 0; k < 10; ++k)
                    step(k, pbr::loadDepth4(upper[k] + xs[0] + 1 + k), pbr::loadDepth4(upper[k] + xs[0] - 1 - k));
            } else {
                // Near the edges or in a short group, each diagonal column is clamped to [0,
                // lastColumn], which repeats the edge sample instead of reading outside the row.
                for (int k = 0; k < 10; ++k) {
                    int32_t right[4], left[4];
                    for (int j = 0; j < 4; ++j) {
                        right[j] = std::min(xs[j] + 1 + k, lastColumn);
                        left[j] = std::max(xs[j] - 1 - k, 0);
                    }
                    step(k, gatherDepth(upper[k], right), gatherDepth(upper[k], left));
                }
            }
            // 1 / (1.7 x the sum of the weights used): an unoccluded pixel gets color x base.
            alignas(16) float amount[4];
            _mm_store_ps(amount, _mm_mul_ps(sum, _mm_set1_ps(0.18100029f)));
            for (int j = 0; j < count; ++j) {
                const __m128 lit = _mm_mul_ps(tint, diffuseOf(diffuseRow, xs[j]));
                pbr::addLight(light + xs[j], _mm_mul_ps(lit, _mm_set1_ps(amount[j])));
            }
        });
    }
}

void PassDirectionalLight::render(int32_t, const Box& area, const CompositorPassBuffers* buffers)
{
    const OwnedImage<RGBA>& diffuse = *buffers->diffuseMap->levels[0];
    const OwnedImage<RGBA>& material = *buffers->materialMap->levels[0];
    const __m128 tint = rgbOf(color);
    for (int y = area.min.y; y < area.max.y; ++y) {
        const RGBf* normals = buffers->normalBuffer->scanlinePtr(y);
        const RGBA* diffuseRow = diffuse.scanlinePtr(y);
        const RGBA* materialRow = material.scanlinePtr(y);
        RGBAf* light = buffers->accumBuffer->scanlinePtr(y);
        for (int x = area.min.x; x < area.max.x; ++x) {
            const RGBf n = normals[x];
            // Roughness runs from 0 to 1 and comes from the material's red byte.
            const float roughness = float(materialRow[x].r) * kInv255;
            // For unit vectors this maps the light-normal dot product from [-1, 1] to [0, 1].
            const float v = 0.5f * (((0.0f + direction.x * n.r) + direction.y * n.g) + direction.z * n.b) + 0.5f;
            // Rough surfaces wrap the light further; not clamped, so it darkens below the wrap.
            const float m0 = 0.24f - 0.5f * roughness;
            // f = (v - m0) / (1 - m0), which is 1 at v = 1 and 0 at v = m0. With roughness 0 (m0 =
            // 0.24), a surface edge-on to the light (v = 0.5) gets 0.26 / 0.76, about 0.34; with
            // roughness 1 (m0 = -0.26) it gets about 0.60. Since 1 - m0 stays within [0.76, 1.26],
            // the divisor is never 0.
            const float f = (1.0f * (v - m0)) / (1.0f - m0) + 0.0f;
            const __m128 lit = _mm_mul_ps(tint, diffuseOf(diffuseRow, x));
            pbr::addLight(light + x, _mm_mul_ps(lit, _mm_set1_ps(f)));
        }
    }
}

void PassEmissiveContribution::resizeBuffers(int32_t width, int32_t, int32_t, int32_t)
{
    // Sizes scratch for five diffuse-level samplers, each covering the widest area.
    blends_.resize(5 * pbr::MipRowSampler<RGBA>::scratchFloats(std::max(width, 0)));
}

void PassEmissiveContribution::render(int32_t threadIndex, const Box& area, const CompositorPassBuffers* buffers)
{
    using Sampler = pbr::MipRowSampler<RGBA>;
    const Mipmap<RGBA>& diffuseMap = *buffers->diffuseMap;
    // 0.3, 0.45, 0.375, 0.225 and 0.15, each divided by 255.
    static constexpr float weights[5] = {0.00117647f, 0.00176471f, 0.00147059f, 0.00088235f, 0.00058823f};
    float* scratch = blends_.of(threadIndex);
    // For RGBA the stride is a multiple of eight floats, so every slice keeps the 16-byte
    // alignment that at's aligned loads require.
    const size_t stride = Sampler::scratchFloats(area.width());
    Sampler levels[5] = {Sampler(diffuseMap, 1, area, scratch), Sampler(diffuseMap, 2, area, scratch + stride),
        Sampler(diffuseMap, 3, area, scratch + 2 * stride), Sampler(diffuseMap, 4, area, scratch + 3 * stride),
        Sampler(diffuseMap, 5, area, scratch + 4 * stride)};
    for (int y = area.min.y; y < area.max.y; ++y) {
        for (Sampler& level : levels)
            level.row(y);
        RGBAf* light = buffers->accumBuffer->scanlinePtr(y);
        for (int x = area.min.x; x < area.max.x; ++x) {
            const int j = x - area.min.x;
            // The weights sum to 1.5 / 255, so where all five levels hold 255 in a channel, the
            // glow adds 1.5 to that channel.
            __m128 e = _mm_mul_ps(levels[0].at(j), _mm_set1_ps(weights[0]));
            for (int k = 1; k < 5; ++k)
                e = _mm_add_ps(e, _mm_mul_ps(levels[k].at(j), _mm_set1_ps(weights[k])));
            pbr::addLight(light + x, e);
        }
    }
}

void PassClampAndConvertTo8bit::render(int32_t, const Box& area, const CompositorPassBuffers* buffers)
{
    const ImageRef<RGBA>& output = *buffers->outputBuf;
    // rgb keeps lanes 0-2 and clears lane 3, then opaque sets lane 3 to 1.0, so alpha always
    // converts to 255.
    const __m128 rgb = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    const __m128 opaque = _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f);
    const __m128 scale = _mm_set1_ps(255.99f);
    for (int y = area.min.y; y < area.max.y; ++y) {
        const RGBAf* light = buffers->accumBuffer->scanlinePtr(y);
        RGBA* out = output.scanlinePtr(y);
        for (int x = area.min.x; x < area.max.x; ++x) {
            // _mm_load_ps requires each accumulation pixel to be 16-byte aligned.
            const __m128 value = _mm_or_ps(_mm_and_ps(_mm_load_ps(&light[x].r), rgb), opaque);
            // A NaN or out-of-range product converts to INT32_MIN, which saturates to 0.
            const __m128i i32 = _mm_cvttps_epi32(_mm_mul_ps(value, scale));
            // Two saturating packs follow, first to signed 16-bit and then to unsigned 8-bit, so
            // negatives give 0 and 256 or more gives 255. For example, 0.5 gives 127 and 1.0 gives
            // 255.
            const __m128i i16 = _mm_packs_epi32(i32, i32);
            // The low 32 bits hold r, g, b and a in memory byte order.
            const int32_t packed = _mm_cvtsi128_si32(_mm_packus_epi16(i16, i16));
            // memcpy writes the four bytes without assuming the output pixel is aligned.
            std::memcpy(out + x, &packed, sizeof packed);
        }
    }
}

} // namespace plugkit
