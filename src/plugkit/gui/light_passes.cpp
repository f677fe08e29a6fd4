/*
 * Implements the compositor's lighting passes, each adding light for one area into the shared
 * accumulation buffer, and a final pass that turns that buffer into 8-bit output with opaque
 * alpha. Ambient occlusion compares each pixel's depth with blurred depth from mipmap levels 1 to
 * 4. The oblique shadow marches ten diagonal steps up the depth map. The directional light uses
 * the normal buffer and the roughness from the material map, and the emissive term sums blurred
 * diffuse from levels 1 to 5. LevelRow and the sampling helpers do the bilinear lookups, and
 * forEachGroupOfFour feeds the four-wide vector code.
 */
#include "plugkit/gui/light_passes.h"

#include "plugkit/gui/pbr_pixels.h"

#include <algorithm>

namespace plugkit {

namespace {

using pbr::kInv255;

// One row of bilinear samples from one mipmap level, with everything that depends only on
// the row worked out once. Each sample performs the operations of Mipmap::linearSample at
// (x + 0.5, y + 0.5) in the same order, so the values are the same.
template <class T>
struct LevelRow {
    // The level is clamped to those the map has, so a request past the last level reads the last
    // one. Y is the row's centre mapped into that level; since it is at least 0, truncating it
    // gives its floor, and fy is the fraction toward the next row. Both rows are clamped to the
    // level's last row, so the bottom edge repeats it.
    LevelRow(const Mipmap<T>& map, int level, int y)
    {
        const int last = map.numLevels() - 1;
        level = std::clamp(level, 0, last);
        const OwnedImage<T>& image = *map.levels[size_t(level)];
        scale = mipmapdetail::levelScale(level);
        const float Y = clampCoordinate((float(y) + 0.5f) * scale - 0.5f);
        const int iy = int(Y);
        fy = Y - float(iy);
        const int r0 = std::min(iy, image.h - 1);
        row0 = image.scanlinePtr(r0);
        row1 = image.scanlinePtr(std::min(r0 + 1, image.h - 1));
        lastColumn = image.w - 1;
    }

    // Below 2^30 the conversion to int is defined; past 2^23 floats have no fraction, so the
    // clamp changes no result.
    static float clampCoordinate(float v)
    {
        // This also sends NaN to 0, because the comparison v > 0 is false for it.
        constexpr float far = 1073741824.0f;
        return v > 0 ? (v < far ? v : far) : 0;
    }

    // row0 and row1 are the two level rows that fy blends, and scale maps a window coordinate into
    // the level.
    const T* row0;
    const T* row1;
    int lastColumn;
    float scale, fy;
};

// Depth samples of four pixels (window columns xs) in one level, one per lane.
__m128 sampleDepth4(const LevelRow<L16>& row, const int* xs)
{
    // The same coordinate mapping as LevelRow, done for four columns at once. After the clamp to
    // 0, truncation is the floor, and fx is the fraction toward the next column. Columns past the
    // level's width clamp to lastColumn, so the right edge repeats its last pixel.
    __m128 X = _mm_sub_ps(_mm_mul_ps(_mm_add_ps(_mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(xs))),
                                         _mm_set1_ps(0.5f)),
                              _mm_set1_ps(row.scale)),
        _mm_set1_ps(0.5f));
    X = _mm_min_ps(_mm_max_ps(X, _mm_setzero_ps()), _mm_set1_ps(1073741824.0f));
    const __m128i ix = _mm_cvttps_epi32(X);
    const __m128 fx = _mm_sub_ps(X, _mm_cvtepi32_ps(ix));
    alignas(16) int32_t columns[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(columns), ix);
    float p00[4], p10[4], p01[4], p11[4];
    for (int j = 0; j < 4; ++j) {
        const int c0 = std::min(columns[j], row.lastColumn);
        const int c1 = std::min(c0 + 1, row.lastColumn);
        p00[j] = float(row.row0[c0].l);
        p10[j] = float(row.row0[c1].l);
        p01[j] = float(row.row1[c0].l);
        p11[j] = float(row.row1[c1].l);
    }
    // Blends horizontally with fx, then vertically with fy: for example, fx 0.25 between depths
    // 100 and 200 gives 125.
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 wx = _mm_sub_ps(one, fx);
    const __m128 fy = _mm_set1_ps(row.fy), wy = _mm_set1_ps(1.0f - row.fy);
    const __m128 top = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(p00), wx), _mm_mul_ps(_mm_loadu_ps(p10), fx));
    const __m128 bottom = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(p01), wx), _mm_mul_ps(_mm_loadu_ps(p11), fx));
    return _mm_add_ps(_mm_mul_ps(top, wy), _mm_mul_ps(bottom, fy));
}

// The (r, g, b, a) sample of one pixel (window column x) in one level, 0 to 255.
__m128 sampleColor(const LevelRow<RGBA>& row, int x)
{
    // The scalar form of the same mapping; here each lane holds one colour channel instead of one
    // pixel.
    const float X = LevelRow<RGBA>::clampCoordinate((float(x) + 0.5f) * row.scale - 0.5f);
    const int ix = int(X);
    const float fx = X - float(ix);
    const int c0 = std::min(ix, row.lastColumn);
    const int c1 = std::min(c0 + 1, row.lastColumn);
    const __m128 wx = _mm_set1_ps(1.0f - fx), vx = _mm_set1_ps(fx);
    const __m128 top =
        _mm_add_ps(_mm_mul_ps(pbr::loadRGBA(row.row0 + c0), wx), _mm_mul_ps(pbr::loadRGBA(row.row0 + c1), vx));
    const __m128 bottom =
        _mm_add_ps(_mm_mul_ps(pbr::loadRGBA(row.row1 + c0), wx), _mm_mul_ps(pbr::loadRGBA(row.row1 + c1), vx));
    return _mm_add_ps(_mm_mul_ps(top, _mm_set1_ps(1.0f - row.fy)), _mm_mul_ps(bottom, _mm_set1_ps(row.fy)));
}

// Runs body(xs, count) over the row in groups of four pixels; a short last group repeats its
// last column in the unused lanes, so every lane reads inside the row and a pixel's value
// does not depend on where the area ends.
template <class Body>
void forEachGroupOfFour(int xBegin, int xEnd, Body&& body)
{
    // With xBegin 0 and xEnd 6, the first call gets columns 0 to 3 with count 4, and the second
    // gets 4, 5, 5, 5 with count 2.
    for (int x = xBegin; x < xEnd; x += 4) {
        const int count = std::min(4, xEnd - x);
        alignas(16) int32_t xs[4];
        for (int j = 0; j < 4; ++j)
            xs[j] = x + std::min(j, count - 1);
        body(xs, count);
    }
}

__m128 diffuseOf(const RGBA* row, int x)
{
    // All four channels are scaled by kInv255, alpha included.
    return _mm_mul_ps(pbr::loadRGBA(row + x), _mm_set1_ps(kInv255));
}

__m128 rgbOf(const Vector3f& v)
{
    // The alpha lane is 0, so a product with this tint adds nothing to alpha.
    return _mm_setr_ps(v.x, v.y, v.z, 0.0f);
}

} // namespace

void PassAmbientOcclusion::render(int32_t, const Box& area, const CompositorPassBuffers* buffers)
{
    const Mipmap<L16>& depthMap = *buffers->depthMap;
    const OwnedImage<L16>& depth = *depthMap.levels[0];
    const OwnedImage<RGBA>& diffuse = *buffers->diffuseMap->levels[0];
    for (int y = area.min.y; y < area.max.y; ++y) {
        // The four blurred rows are set up once per row of the area and shared by every group of
        // four in it.
        const LevelRow<L16> levels[4] = {LevelRow<L16>(depthMap, 1, y), LevelRow<L16>(depthMap, 2, y),
            LevelRow<L16>(depthMap, 3, y), LevelRow<L16>(depthMap, 4, y)};
        const L16* depthRow = depth.scanlinePtr(y);
        const RGBA* diffuseRow = diffuse.scanlinePtr(y);
        RGBAf* light = buffers->accumBuffer->scanlinePtr(y);
        forEachGroupOfFour(area.min.x, area.max.x, [&](const int32_t* xs, int count) {
            // The depth blurred at four scales.
            const __m128 m = _mm_add_ps(_mm_add_ps(_mm_add_ps(sampleDepth4(levels[0], xs), sampleDepth4(levels[1], xs)),
                                            sampleDepth4(levels[2], xs)),
                sampleDepth4(levels[3], xs));
            // h is the full-resolution depth, read at whole columns.
            const __m128 h = _mm_setr_ps(
                float(depthRow[xs[0]].l), float(depthRow[xs[1]].l), float(depthRow[xs[2]].l), float(depthRow[xs[3]].l));
            // 0.25 m is the mean of the four blurred depths. A pixel level with that mean gives
            // 23040 × 0.00004340278, about 1, which is fully lit. One 11520 units below the mean
            // gives about 0.5, and 23040 or more below gives 0 after the clamp.
            __m128 o = _mm_add_ps(_mm_add_ps(h, _mm_mul_ps(_mm_set1_ps(-0.25f), m)), _mm_set1_ps(23040.0f));
            o = _mm_mul_ps(o, _mm_set1_ps(0.00004340278f));
            o = _mm_min_ps(_mm_max_ps(o, _mm_setzero_ps()), _mm_set1_ps(1.0f));
            alignas(16) float occlusion[4];
            _mm_store_ps(occlusion, o);
            // Only count lanes are written, so the repeated columns of a short group add light
            // once.
            for (int j = 0; j < count; ++j) {
                const __m128 amount = _mm_set1_ps(occlusion[j] * ambientLight);
                pbr::addLight(light + xs[j], _mm_mul_ps(diffuseOf(diffuseRow, xs[j]), amount));
            }
        });
    }
}

namespace {

// Each weight is 0.78 times the one before. Only entries 1 to 10 are used, by steps k = 0 to 9.
constexpr float kShadowWeights[11] = {1.0f, 0.78f, 0.6084f, 0.474552f, 0.37015057f, 0.28871745f, 0.2251996f, 0.1756557f,
    0.13701144f, 0.10686892f, 0.08335776f};

// How much a sample of height d lets through to a pixel of height h at diagonal step k:
// all while it is no higher than h + k + 1, nothing from 15360 units above that.
__m128 litBy(__m128i h, int k, __m128i d)
{
    // a is how far the pixel's height plus k + 1 stands above the sample. a ≥ 0 gives 1 and a <
    // -15360 gives 0; between them, (a + 15360) × 0.00006510417 ramps linearly, so a = -7680 gives
    // 0.5.
    const __m128i a = _mm_sub_epi32(_mm_add_epi32(h, _mm_set1_epi32(k + 1)), d);
    const __m128 partial =
        _mm_mul_ps(_mm_cvtepi32_ps(_mm_add_epi32(a, _mm_set1_epi32(15360))), _mm_set1_ps(0.00006510417f));
    const __m128 full = _mm_castsi128_ps(_mm_cmpgt_epi32(a, _mm_set1_epi32(-1)));
    const __m128 none = _mm_castsi128_ps(_mm_cmplt_epi32(a, _mm_set1_epi32(-15360)));
    // full and none are all-ones lane masks, so the choice between 1, 0 and the ramp needs no
    // branch.
    return _mm_or_ps(_mm_and_ps(full, _mm_set1_ps(1.0f)), _mm_andnot_ps(_mm_or_ps(full, none), partial));
}

__m128i gatherDepth(const L16* row, const int32_t* columns)
{
    return _mm_setr_epi32(row[columns[0]].l, row[columns[1]].l, row[columns[2]].l, row[columns[3]].l);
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
        forEachGroupOfFour(area.min.x, area.max.x, [&](const int32_t* xs, int count) {
            const bool whole = count == 4;
            // A whole group reads its four neighbouring depths in one load, and a short group
            // gathers its repeated columns.
            const __m128i h = whole ? pbr::loadDepth4(depthRow + xs[0]) : gatherDepth(depthRow, xs);
            __m128 sum = _mm_setzero_ps();
            for (int k = 0; k < 10; ++k) {
                // Step k looks k + 1 rows up, clamped to row 0, so pixels near the top reuse the
                // first row.
                const L16* row = depth.scanlinePtr(std::max(y - 1 - k, 0));
                __m128i right, left;
                // The contiguous read is used only when all four shifted columns stay inside the
                // row. Otherwise each lane is clamped to the row's ends and gathered.
                if (whole && xs[3] + 1 + k <= lastColumn) {
                    right = pbr::loadDepth4(row + xs[0] + 1 + k);
                } else {
                    int32_t columns[4];
                    for (int j = 0; j < 4; ++j)
                        columns[j] = std::min(xs[j] + 1 + k, lastColumn);
                    right = gatherDepth(row, columns);
                }
                if (whole && xs[0] - 1 - k >= 0) {
                    left = pbr::loadDepth4(row + xs[0] - 1 - k);
                } else {
                    int32_t columns[4];
                    for (int j = 0; j < 4; ++j)
                        columns[j] = std::max(xs[j] - 1 - k, 0);
                    left = gatherDepth(row, columns);
                }
                // Samples to the right count fully and those to the left at 0.7, and step k is
                // then weighted by kShadowWeights[k + 1].
                const __m128 both = _mm_add_ps(litBy(h, k, right), _mm_mul_ps(_mm_set1_ps(0.7f), litBy(h, k, left)));
                sum = _mm_add_ps(sum, _mm_mul_ps(both, _mm_set1_ps(kShadowWeights[k + 1])));
            }
            // 1 / (1.7 x the sum of the weights used): an unoccluded pixel gets color x base.
            alignas(16) float amount[4];
            // A pixel lit at every step sums 1.7 × 3.2499 ≈ 5.525, which gives an amount of 1.0.
            _mm_store_ps(amount, _mm_mul_ps(sum, _mm_set1_ps(0.18100029f)));
            for (int j = 0; j < count; ++j) {
                // The tint zeroes the alpha lane, so this pass adds no alpha.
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
            const float roughness = float(materialRow[x].r) * kInv255;
            // v maps the dot product of direction and normal from -1..1 to 0..1 when both have
            // unit length; the terms are summed x, y, z in that order.
            const float v = 0.5f * (((0.0f + direction.x * n.r) + direction.y * n.g) + direction.z * n.b) + 0.5f;
            // Rough surfaces wrap the light further; not clamped, so it darkens below the wrap.
            const float m0 = 0.24f - 0.5f * roughness;
            // With roughness 0, m0 is 0.24: v = 1 gives f = 1, v = 0.24 gives 0, and v = 0 gives
            // about -0.32. With roughness 1, m0 is -0.26, and v = 0 still gives about 0.21.
            const float f = (1.0f * (v - m0)) / (1.0f - m0) + 0.0f;
            const __m128 lit = _mm_mul_ps(tint, diffuseOf(diffuseRow, x));
            pbr::addLight(light + x, _mm_mul_ps(lit, _mm_set1_ps(f)));
        }
    }
}

void PassEmissiveContribution::render(int32_t, const Box& area, const CompositorPassBuffers* buffers)
{
    const Mipmap<RGBA>& diffuseMap = *buffers->diffuseMap;
    // 0.3, 0.45, 0.375, 0.225 and 0.15, each divided by 255.
    static constexpr float weights[5] = {0.00117647f, 0.00176471f, 0.00147059f, 0.00088235f, 0.00058823f};
    // Levels 1 to 5 are set up once per row; LevelRow clamps any that lie past the map's last
    // level.
    for (int y = area.min.y; y < area.max.y; ++y) {
        const LevelRow<RGBA> levels[5] = {LevelRow<RGBA>(diffuseMap, 1, y), LevelRow<RGBA>(diffuseMap, 2, y),
            LevelRow<RGBA>(diffuseMap, 3, y), LevelRow<RGBA>(diffuseMap, 4, y), LevelRow<RGBA>(diffuseMap, 5, y)};
        RGBAf* light = buffers->accumBuffer->scanlinePtr(y);
        for (int x = area.min.x; x < area.max.x; ++x) {
            // The weighted sum includes alpha, and the weights also scale the 0 to 255 samples
            // down.
            __m128 e = _mm_mul_ps(sampleColor(levels[0], x), _mm_set1_ps(weights[0]));
            for (int k = 1; k < 5; ++k)
                e = _mm_add_ps(e, _mm_mul_ps(sampleColor(levels[k], x), _mm_set1_ps(weights[k])));
            pbr::addLight(light + x, e);
        }
    }
}

void PassClampAndConvertTo8bit::render(int32_t, const Box& area, const CompositorPassBuffers* buffers)
{
    const ImageRef<RGBA>& output = *buffers->outputBuf;
    // rgb keeps the three colour lanes and clears alpha. ORing with opaque then sets alpha to
    // exactly 1.0, because zero bits ORed with the bits of 1.0 give 1.0. Accumulated alpha is
    // therefore discarded, and every output pixel has alpha 255.
    const __m128 rgb = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    const __m128 opaque = _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f);
    const __m128 scale = _mm_set1_ps(255.99f);
    for (int y = area.min.y; y < area.max.y; ++y) {
        const RGBAf* light = buffers->accumBuffer->scanlinePtr(y);
        RGBA* out = output.scanlinePtr(y);
        for (int x = area.min.x; x < area.max.x; ++x) {
            // _mm_load_ps needs each RGBAf of the accumulation row on a 16-byte boundary.
            const __m128 value = _mm_or_ps(_mm_and_ps(_mm_load_ps(&light[x].r), rgb), opaque);
            // A NaN or out-of-range product converts to INT32_MIN, which saturates to 0.
            const __m128i i32 = _mm_cvttps_epi32(_mm_mul_ps(value, scale));
            // Both packs saturate. Light 1.5 gives 383 and ends as 255, a negative product ends as
            // 0, and 0.5 gives 127.995, which truncates to 127.
            const __m128i i16 = _mm_packs_epi32(i32, i32);
            // The low four bytes hold r, g, b and a in lane order, and memcpy stores them without
            // assuming that out + x is aligned.
            const int32_t packed = _mm_cvtsi128_si32(_mm_packus_epi16(i16, i16));
            std::memcpy(out + x, &packed, sizeof packed);
        }
    }
}

} // namespace plugkit
