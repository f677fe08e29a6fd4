/*
 * Implements the two view-dependent passes; both add into the accumulation buffer and take their
 * view direction from EyeVector. The specular pass works row by row in three sweeps. It stores
 * each pixel's clamped N.H in the thread's dotScratch row and its roughness exponent in
 * exponentScratch, raises the first to the second in place, then scales the result by roughness,
 * metalness, specular amount, diffuse colour and tint. The skybox pass works pixel by pixel. It
 * estimates depth curvature, picks a mipmap level from curvature and roughness, reflects the view
 * about the normal, and adds the sampled sky scaled by metalness and amount.
 */
#include "plugkit/lighting/specular_passes.h"

#include "plugkit/lighting/normal_pass.h"
#include "plugkit/lighting/pbr_pixels.h"
#include "plugkit/math/fastmath.h"

#include <bit>
#include <cmath>
#include <utility>

namespace plugkit {

namespace {

using pbr::kInv255;

// From window pixel (x, y) toward an eye one unit above the window's centre, in the normal
// buffer's axes (x right, y up, z toward the viewer).
struct EyeVector {
    explicit EyeVector(const Mipmap<RGBA>& diffuse)
        : inverseWidth(1.0f / float(diffuse.width())),
          inverseHeight(1.0f / float(diffuse.height()))
    {
    }

    __m128 at(int x, int y) const
    {
        // Pixel (100, 0) of a 400 x 200 window gives (0.25, -0.5, 1, 0): the eye lies to its right
        // and, with y pointing up, below it.
        return _mm_setr_ps(0.5f - float(x) * inverseWidth, float(y) * inverseHeight - 0.5f, 1.0f, 0.0f);
    }

    float inverseWidth, inverseHeight;
};

} // namespace

PassSpecularLight::PassSpecularLight(MultipassCompositor& compositor)
    : CompositorPass(compositor),
      dotScratch(numThreads()),
      exponentScratch(numThreads())
{
    // Roughness i gives exp(5.5 (1 - i / 255)) x 2.24, so i = 128 gives about 34.7.
    for (int i = 0; i < 256; ++i)
        exponentTable[i] = std::exp((float(i) / -255.0f + 1.0f) * 5.5f) * 0.8f * 2.8f;
}

void PassSpecularLight::resizeBuffers(int32_t width, int32_t, int32_t, int32_t)
{
    // A negative width becomes 0 rather than wrapping to a huge size_t.
    const size_t length = width > 0 ? size_t(width) : 0;
    dotScratch.resize(length);
    exponentScratch.resize(length);
}

void PassSpecularLight::render(int32_t threadIndex, const Box& area, const CompositorPassBuffers* buffers)
{
    const OwnedImage<RGBA>& diffuse = *buffers->diffuseMap->levels[0];
    const OwnedImage<RGBA>& material = *buffers->materialMap->levels[0];
    const EyeVector eye(*buffers->diffuseMap);
    const __m128 tint = _mm_setr_ps(color.x, color.y, color.z, 0.0f);
    // Both rows are indexed by window column, so area.max.x must not pass the width last given to
    // resizeBuffers.
    float* A = dotScratch.of(threadIndex);
    float* B = exponentScratch.of(threadIndex);
    for (int y = area.min.y; y < area.max.y; ++y) {
        const RGBf* normals = buffers->normalBuffer->scanlinePtr(y);
        const RGBA* diffuseRow = diffuse.scanlinePtr(y);
        const RGBA* materialRow = material.scanlinePtr(y);
        RGBAf* light = buffers->accumBuffer->scanlinePtr(y);
        // Four pixels per step, one per lane; each lane performs the operations of
        // fastNormalize4f and dot4f on its own pixel, whose fourth components are all 0.
        const __m128 eyeY = _mm_set1_ps(float(y) * eye.inverseHeight - 0.5f);
        pbr::forEachGroupOfFour(area.min.x, area.max.x, [&](const int32_t* xs, int count) {
            const __m128 columns = _mm_cvtepi32_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(xs)));
            const __m128 eyeX = _mm_sub_ps(_mm_set1_ps(0.5f), _mm_mul_ps(columns, _mm_set1_ps(eye.inverseWidth)));
            // |V|^2 = (x^2 + y^2) + 1 x 1, and z x r = r.
            const __m128 r =
                _mm_rsqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(eyeX, eyeX), _mm_mul_ps(eyeY, eyeY)), _mm_set1_ps(1.0f)));
            const __m128 hx = _mm_add_ps(_mm_mul_ps(eyeX, r), _mm_set1_ps(direction.x));
            const __m128 hy = _mm_add_ps(_mm_mul_ps(eyeY, r), _mm_set1_ps(direction.y));
            // V's z is 1, so its normalized z is r itself. H is V / |V| plus direction, and rh
            // scales it to unit length.
            const __m128 hz = _mm_add_ps(r, _mm_set1_ps(direction.z));
            const __m128 rh =
                _mm_rsqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(hx, hx), _mm_mul_ps(hy, hy)), _mm_mul_ps(hz, hz)));
            __m128 n[3];
            pbr::loadNormals4(normals, xs, count, n);
            const __m128 facing =
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(n[0], _mm_mul_ps(hx, rh)), _mm_mul_ps(n[1], _mm_mul_ps(hy, rh))),
                    _mm_mul_ps(n[2], _mm_mul_ps(hz, rh)));
            // Facing away still raises a small base, never 0 or below, to the power.
            alignas(16) float base[4];
            _mm_store_ps(base, _mm_max_ps(facing, _mm_set1_ps(0.001f)));
            // Only the count real columns are written; a repeated lane would just rewrite the last
            // one with the same value.
            for (int j = 0; j < count; ++j) {
                A[xs[j]] = base[j];
                B[xs[j]] = exponentTable[materialRow[xs[j]].r];
            }
        });
        // The power runs over the area's columns four at a time with unaligned loads, then one at
        // a time. An area 10 wide takes two groups of four and then two single values.
        int x = area.min.x;
        for (; x + 3 < area.max.x; x += 4)
            _mm_storeu_ps(A + x, pow4f(_mm_loadu_ps(A + x), _mm_loadu_ps(B + x)));
        for (; x < area.max.x; ++x)
            A[x] = pow1f(A[x], B[x]);

        pbr::forEachGroupOfFour(area.min.x, area.max.x, [&](const int32_t* xs, int count) {
            // Roughness, metalness and specular amount of the four pixels, one per lane.
            RGBA m[4];
            for (int j = 0; j < 4; ++j)
                m[j] = materialRow[xs[j]];
            const __m128 inv255 = _mm_set1_ps(kInv255);
            const __m128 roughness = _mm_mul_ps(_mm_setr_ps(m[0].r, m[1].r, m[2].r, m[3].r), inv255);
            const __m128 metalness = _mm_mul_ps(_mm_setr_ps(m[0].g, m[1].g, m[2].g, m[3].g), inv255);
            const __m128 specular = _mm_mul_ps(_mm_setr_ps(m[0].b, m[1].b, m[2].b, m[3].b), inv255);
            const __m128 one = _mm_set1_ps(1.0f);
            // The third sweep reads back the powered values that the first two sweeps produced.
            const __m128 powered = _mm_setr_ps(A[xs[0]], A[xs[1]], A[xs[2]], A[xs[3]]);
            // ((1 - metal / 2) ((1 - rough) 10)) A spec: smooth, non-metallic, specular
            // surfaces shine most.
            __m128 s = _mm_mul_ps(_mm_sub_ps(one, _mm_mul_ps(_mm_set1_ps(0.5f), metalness)),
                _mm_mul_ps(_mm_sub_ps(one, roughness), _mm_set1_ps(10.0f)));
            // Roughness 0, metalness 0 and full specular give 10 times the powered N.H; full
            // metalness halves that.
            s = _mm_mul_ps(_mm_mul_ps(s, powered), specular);
            alignas(16) float strength[4];
            _mm_store_ps(strength, s);
            for (int j = 0; j < count; ++j) {
                const __m128 d = _mm_mul_ps(pbr::loadRGBA(diffuseRow + xs[j]), inv255);
                // The tint's fourth lane is 0, so this adds nothing to the accumulated alpha.
                pbr::addLight(light + xs[j], _mm_mul_ps(_mm_mul_ps(tint, d), _mm_set1_ps(strength[j])));
            }
        });
    }
}

void PassSkyboxReflections::setSkybox(Owned<OwnedImage<RGBA>> image)
{
    // The old skybox is reset first, so a null image leaves no skybox at all.
    skybox.reset();
    if (!image)
        return;
    skybox = makeOwned<Mipmap<RGBA>>(12, std::move(image));
    skybox->generateMipmaps(MipmapQuality::box);
}

namespace {

// A piecewise-linear log2, exact at powers of two: the exponent plus the mantissa read as a
// number in [1, 2), minus 1.
float fastLog2(float v)
{
    const uint32_t bits = std::bit_cast<uint32_t>(v);
    // Subtracting 128 instead of 127 pairs with the mantissa's leading 1 in [1, 2). So v = 1 gives
    // -1 + 1 = 0, v = 8 gives 2 + 1 = 3, and v = 3 gives 0 + 1.5.
    const int exponent = int((bits >> 23) & 0xffu) - 128;
    const float mantissa = std::bit_cast<float>((bits & 0x807fffffu) | 0x3f800000u);
    return float(exponent) + mantissa;
}

} // namespace

void PassSkyboxReflections::render(int32_t, const Box& area, const CompositorPassBuffers* buffers)
{
    if (!skybox)
        return;
    const OwnedImage<L16>& depth = *buffers->depthMap->levels[0];
    const OwnedImage<RGBA>& diffuse = *buffers->diffuseMap->levels[0];
    const OwnedImage<RGBA>& material = *buffers->materialMap->levels[0];
    const EyeVector eye(*buffers->diffuseMap);
    const int sw = skybox->width(), sh = skybox->height();
    // The product is formed in 64 bits so large skybox sizes do not overflow int.
    const float skyArea = float(int64_t(sw) * int64_t(sh));
    const float uScale = float(sw - 1), vScale = float(sh - 1);
    const float strength = amount * kInv255;
    const __m128 secondDifference = _mm_setr_ps(1.0f, -2.0f, 1.0f, 0.0f);
    const __m128 firstThree = _mm_setr_ps(1.0f, 1.0f, 1.0f, 0.0f);
    for (int y = area.min.y; y < area.max.y; ++y) {
        const L16* above = depth.scanlinePtr(y - 1);
        const L16* centre = depth.scanlinePtr(y);
        const L16* below = depth.scanlinePtr(y + 1);
        const RGBf* normals = buffers->normalBuffer->scanlinePtr(y);
        const RGBA* diffuseRow = diffuse.scanlinePtr(y);
        const RGBA* materialRow = material.scanlinePtr(y);
        RGBAf* light = buffers->accumBuffer->scanlinePtr(y);
        for (int x = area.min.x; x < area.max.x; ++x) {
            // Curvature: columns x - 1 .. x + 2 of three rows, the fourth weighted 0.
            const __m128 a = _mm_cvtepi32_ps(pbr::loadDepth4(above + x - 1));
            const __m128 b = _mm_cvtepi32_ps(pbr::loadDepth4(centre + x - 1));
            const __m128 c = _mm_cvtepi32_ps(pbr::loadDepth4(below + x - 1));
            // dxx is the sum over the three rows of left - 2 centre + right, and dyy is the sum
            // over the three columns of above + below - 2 centre. Both are divided by 256.
            const float dxx = dot4f(_mm_add_ps(_mm_add_ps(a, b), c), secondDifference) * 0.00390625f;
            const float dyy =
                dot4f(_mm_sub_ps(_mm_add_ps(a, c), _mm_mul_ps(_mm_set1_ps(2.0f), b)), firstThree) * 0.00390625f;
            // curvature is at least 1, so its log2 is at least 0, and a flat patch adds no blur
            // level.
            const float curvature = ((dxx * dxx + dyy * dyy) * skyArea) * 0.00001f + 1.0f;
            // Curved or rough surfaces read a blurrier level.
            const RGBA m = materialRow[x];
            // Roughness 255 adds 255 x 0.023529412 = 6 levels, and curvature 16 adds 0.5 x 4 = 2
            // more.
            const float level = 0.5f * fastLog2(curvature) + float(m.r) * 0.023529412f;

            const __m128 view = fastNormalize4f(eye.at(x, y));
            const __m128 r = reflectNormal4f(view, pbr::loadNormal(normals + x));
            // r.x = 1 gives u = 0.5 and r.x = -1 gives sw - 0.5, so the sky is mirrored
            // horizontally. v runs from 0.5 at r.y = -1 to sh - 0.5 at r.y = 1.
            const float u = (0.5f - pbr::lane(r, 0) * 0.5f) * uScale + 0.5f;
            const float v = (pbr::lane(r, 1) * 0.5f + 0.5f) * vScale + 0.5f;
            const Vector4f sky = skybox->linearMipmapSample(level, u, v);
            const __m128 d = _mm_mul_ps(pbr::loadRGBA(diffuseRow + x), _mm_set1_ps(kInv255));
            const float metalness = float(m.g) * kInv255;
            // Metalness comes from the material's green channel, so non-metallic pixels get no
            // reflection.
            pbr::addLight(
                light + x, _mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(sky.data()), d), _mm_set1_ps(metalness * strength)));
        }
    }
}

} // namespace plugkit
