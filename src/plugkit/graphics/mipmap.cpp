/*
 * Builds and samples a mipmap pyramid of RGBA or L16 images. Mipmap::size lays out levels that
 * halve in each dimension; generateMipmaps or generateNextLevel then fill level n from level n -
 * 1, in increasing order, with mipmapImpact turning a changed area of one level into the area of
 * the next that must be rewritten. The free generateLevel functions are the filters: 2 x 2 box
 * averages, two alpha-weighted box variants for RGBA, and a separable (1, 3, 3, 1) cubic, with
 * SSE2 paths for RGBA. Sampling reads single levels bilinearly and blends neighbouring levels for
 * fractional ones.
 */
#include "plugkit/graphics/mipmap.h"

#include "plugkit/core/alloc.h"

#include <emmintrin.h>

#include <cstring>
#include <utility>

namespace plugkit {

namespace mipmapdetail {

// 2^-level; at most 14 levels can be sampled.
float levelScale(int level)
{
    static constexpr float powers[14] = {1.f, 1.f / 2, 1.f / 4, 1.f / 8, 1.f / 16, 1.f / 32, 1.f / 64, 1.f / 128,
        1.f / 256, 1.f / 512, 1.f / 1024, 1.f / 2048, 1.f / 4096, 1.f / 8192};
    // Levels below 0 take scale 1 and those above 13 the scale of level 13; level 3 maps level-0
    // coordinate 80 to 10.
    return powers[level < 0 ? 0 : level > 13 ? 13 : level];
}

} // namespace mipmapdetail

namespace {

template <class T>
const T* row(const OwnedImage<T>& img, int y)
{
    return img.scanlinePtr(y);
}

// One output row of a 2 x 2 filter: f(A, B, C, D) for each output x of [x0, x1).
template <class T, class F>
void box2x2(OwnedImage<T>& dst, const OwnedImage<T>& src, Box rect, F f)
{
    // Output row y reads source rows 2y and 2y + 1 unclamped, so rect must end within half the
    // source height, rounded down; the intersection in mipmapImpact keeps it there.
    for (int y = rect.min.y; y < rect.max.y; ++y) {
        const T* top = row(src, 2 * y);
        const T* bottom = row(src, 2 * y + 1);
        T* out = dst.scanlinePtr(y);
        for (int x = rect.min.x; x < rect.max.x; ++x)
            out[x] = f(top[2 * x], top[2 * x + 1], bottom[2 * x], bottom[2 * x + 1]);
    }
}

// The cubic kernel, separably: vertical (1, 3, 3, 1) sums per source column into a small
// buffer, then horizontal ones. Integer sums are exact, so this equals the 4 x 4 formula.
template <int N, class Load, class Store>
void cubicFilter(Box rect, int srcW, int srcH, Load load, Store store)
{
    // A chunk needs 2 x 128 + 2 source columns, the buffer's size; each column is summed
    // vertically once and shared by the two outputs that overlap it.
    constexpr int chunk = 128; // output columns per pass over the buffer
    constexpr auto lanes = static_cast<size_t>(N);
    uint32_t vertical[(2 * chunk + 2) * lanes];
    for (int y = rect.min.y; y < rect.max.y; ++y) {
        // Only the outer rows are clamped; rows 2y and 2y + 1 must exist. At y = 0 row -1 becomes
        // row 0, so the top row counts with weight 1 + 3.
        const int r0 = 2 * y - 1 > 0 ? 2 * y - 1 : 0, r1 = 2 * y, r2 = 2 * y + 1;
        const int r3 = 2 * y + 2 < srcH - 1 ? 2 * y + 2 : srcH - 1;
        for (int xs = rect.min.x; xs < rect.max.x; xs += chunk) {
            const int xe = xs + chunk < rect.max.x ? xs + chunk : rect.max.x;
            // Source columns 2xs - 1 .. 2xe, clamped at the image's edges.
            const int cFirst = 2 * xs - 1;
            const int cLast = 2 * xe;
            for (int c = cFirst; c <= cLast; ++c) {
                // Columns past the edges repeat the edge column, as rows do.
                const int cc = c < 0 ? 0 : c > srcW - 1 ? srcW - 1 : c;
                uint32_t* v = vertical + (c - cFirst) * N;
                uint32_t a[lanes], b[lanes], d[lanes], e[lanes];
                load(r0, cc, a);
                load(r1, cc, b);
                load(r2, cc, d);
                load(r3, cc, e);
                for (int k = 0; k < N; ++k)
                    v[k] = a[k] + 3 * (b[k] + d[k]) + e[k];
            }
            for (int x = xs; x < xe; ++x) {
                // Output x reads columns 2x - 1 .. 2x + 2, buffer slots 2(x - xs) .. 2(x - xs) +
                // 3, all filled above.
                const uint32_t* v = vertical + (2 * x - 1 - cFirst) * N;
                uint32_t out[lanes];
                // The kernel sums to 64, so + 32 and >> 6 round the mean: a flat area of 100 gives
                // (6400 + 32) >> 6 = 100.
                for (int k = 0; k < N; ++k)
                    out[k] = (v[k] + 3 * (v[N + k] + v[2 * N + k]) + v[3 * N + k] + 32) >> 6;
                store(y, x, out);
            }
        }
    }
}

} // namespace

void generateLevelBoxRGBA(OwnedImage<RGBA>& thisLevel, const OwnedImage<RGBA>& previousLevel, Box rect)
{
    const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
    for (int y = rect.min.y; y < rect.max.y; ++y) {
        const RGBA* top = row(previousLevel, 2 * y);
        const RGBA* bottom = row(previousLevel, 2 * y + 1);
        RGBA* out = thisLevel.scanlinePtr(y);
        int x = rect.min.x;
        // Two output pixels per step: four source pixels of each row, summed in 16-bit lanes
        // (at most 4 x 255 + 2).
        for (; x + 2 <= rect.max.x; x += 2) {
            // Each load takes source pixels 2x .. 2x + 3; unpacking puts pixels 2x, 2x + 1 in lo
            // and 2x + 2, 2x + 3 in hi, each summed over both rows.
            __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + 2 * x));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + 2 * x));
            __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(t, zero), _mm_unpacklo_epi8(b, zero));
            __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(t, zero), _mm_unpackhi_epi8(b, zero));
            // Adding the 64-bit halves pairs pixel 2x with 2x + 1 and 2x + 2 with 2x + 3, giving
            // output x in the low half and x + 1 in the high half; + 2 and >> 2 round the mean of
            // four.
            __m128i sum = _mm_add_epi16(_mm_unpacklo_epi64(lo, hi), _mm_unpackhi_epi64(lo, hi));
            sum = _mm_srli_epi16(_mm_add_epi16(sum, two), 2);
            // The saturating pack leaves the two output pixels in the low 8 bytes, and only those
            // are stored.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(sum, sum));
        }
        // An odd leftover pixel goes through the scalar average.
        for (; x < rect.max.x; ++x)
            out[x] = average4(top[2 * x], top[2 * x + 1], bottom[2 * x], bottom[2 * x + 1]);
    }
}

void generateLevelBoxL16(OwnedImage<L16>& thisLevel, const OwnedImage<L16>& previousLevel, Box rect)
{
    box2x2(thisLevel, previousLevel, rect, [](L16 a, L16 b, L16 c, L16 d) { return average4(a, b, c, d); });
}

void generateLevelBoxAlphaCovRGBA(OwnedImage<RGBA>& thisLevel, const OwnedImage<RGBA>& previousLevel, Box rect)
{
    box2x2(thisLevel, previousLevel, rect, [](RGBA a, RGBA b, RGBA c, RGBA d) {
        const uint32_t wa = a.a, wb = b.a, wc = c.a, wd = d.a;
        const uint32_t s = wa + wb + wc + wd;
        // With all four alphas 0 the colours have no weight, so the result is transparent black.
        if (s == 0)
            return RGBA{0, 0, 0, 0};
        const float fs = float(s);
        // trunc(q + 0.5) of the alpha-weighted mean, in single precision.
        auto colour = [&](uint32_t pa, uint32_t pb, uint32_t pc, uint32_t pd) {
            return uint8_t(int(float(pa * wa + pb * wb + pc * wc + pd * wd) / fs + 0.5f));
        };
        // Example: one pixel (255, 0, 0, 255) and three with alpha 0 give s = 255, red 255 x 255 /
        // 255 + 0.5 truncated to 255, alpha (255 + 2) >> 2 = 64.
        return RGBA{
            colour(a.r, b.r, c.r, d.r), colour(a.g, b.g, c.g, d.g), colour(a.b, b.b, c.b, d.b), uint8_t((s + 2) >> 2)};
    });
}

// Sum over a source pixel pair (p, q) of each component times its pixel's alpha, as four
// 32-bit lanes (r, g, b, a).
static inline __m128i alphaWeightedPair(const RGBA* pair)
{
    __m128i v = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pair)), _mm_setzero_si128());
    __m128i interleaved = _mm_unpacklo_epi16(v, _mm_srli_si128(v, 8)); // p.r q.r p.g q.g p.b q.b p.a q.a
    // Shuffle 0xFF copies 32-bit lane 3, the two alphas, into every lane, so madd yields p.c x p.a
    // + q.c x q.a per component; in the alpha lane that is p.a x p.a + q.a x q.a.
    __m128i weights = _mm_shuffle_epi32(interleaved, 0xFF); // p.a q.a, four times
    return _mm_madd_epi16(interleaved, weights);
}

void generateLevelBoxAlphaCovIntoPremulRGBA(
    OwnedImage<RGBA>& thisLevel, const OwnedImage<RGBA>& previousLevel, Box rect)
{
    // Sum of component x alpha over four pixels, + 512 and >> 10 dividing by 1024 (4 x 256) with
    // rounding; four pixels with red 200 and alpha 255 give (4 x 51000 + 512) >> 10 = 199.
    const __m128i round = _mm_set1_epi32(512);
    for (int y = rect.min.y; y < rect.max.y; ++y) {
        const RGBA* top = row(previousLevel, 2 * y);
        const RGBA* bottom = row(previousLevel, 2 * y + 1);
        RGBA* out = thisLevel.scanlinePtr(y);
        for (int x = rect.min.x; x < rect.max.x; ++x) {
            __m128i sum = _mm_add_epi32(alphaWeightedPair(top + 2 * x), alphaWeightedPair(bottom + 2 * x));
            sum = _mm_srli_epi32(_mm_add_epi32(sum, round), 10);
            // Results are at most (4 x 255 x 255 + 512) >> 10 = 254, so both packs narrow to bytes
            // without clipping; the low 4 bytes are r, g, b, a.
            sum = _mm_packs_epi32(sum, sum);
            int packed = _mm_cvtsi128_si32(_mm_packus_epi16(sum, sum));
            std::memcpy(out + x, &packed, 4);
        }
    }
}

void generateLevelCubicRGBA(OwnedImage<RGBA>& thisLevel, const OwnedImage<RGBA>& previousLevel, Box rect)
{
    // Separable in 16-bit lanes: a vertical (1, 3, 3, 1) sum is at most 8 x 255, the full
    // kernel at most 64 x 255 + 32, both below 2^16.
    constexpr int chunk = 128;
    // Four 16-bit vertical sums per source column, over the same column span as cubicFilter's
    // buffer.
    alignas(16) uint16_t vertical[(2 * chunk + 2) * 4 + 8];
    const int srcW = previousLevel.w, srcH = previousLevel.h;
    const __m128i zero = _mm_setzero_si128(), three = _mm_set1_epi16(3), bias = _mm_set1_epi16(32);
    for (int y = rect.min.y; y < rect.max.y; ++y) {
        // Same row clamping as cubicFilter: only rows 2y - 1 and 2y + 2 are clamped.
        const RGBA* r0 = row(previousLevel, 2 * y - 1 > 0 ? 2 * y - 1 : 0);
        const RGBA* r1 = row(previousLevel, 2 * y);
        const RGBA* r2 = row(previousLevel, 2 * y + 1);
        const RGBA* r3 = row(previousLevel, 2 * y + 2 < srcH - 1 ? 2 * y + 2 : srcH - 1);
        RGBA* out = thisLevel.scanlinePtr(y);
        for (int xs = rect.min.x; xs < rect.max.x; xs += chunk) {
            const int xe = xs + chunk < rect.max.x ? xs + chunk : rect.max.x;
            const int cFirst = 2 * xs - 1, cLast = 2 * xe; // clamped to the image below
            int c = cFirst;
            auto verticalScalar = [&](int col) {
                const int cc = col < 0 ? 0 : col > srcW - 1 ? srcW - 1 : col;
                uint16_t* v = vertical + (col - cFirst) * 4;
                v[0] = uint16_t(r0[cc].r + 3 * (r1[cc].r + r2[cc].r) + r3[cc].r);
                v[1] = uint16_t(r0[cc].g + 3 * (r1[cc].g + r2[cc].g) + r3[cc].g);
                v[2] = uint16_t(r0[cc].b + 3 * (r1[cc].b + r2[cc].b) + r3[cc].b);
                v[3] = uint16_t(r0[cc].a + 3 * (r1[cc].a + r2[cc].a) + r3[cc].a);
            };
            // Columns left of the image, only c = -1 when xs = 0, go through the clamping scalar
            // path.
            for (; c < 0; ++c)
                verticalScalar(c);
            // Two columns per step inside the image.
            for (; c + 2 <= cLast + 1 && c + 2 <= srcW; c += 2) {
                // Loads columns c and c + 1 unclamped, which is why this loop runs only while c +
                // 1 lies inside both the image and the chunk; the rest falls to the scalar loop.
                auto load = [&](const RGBA* r) {
                    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + c)), zero);
                };
                // Eight 16-bit lanes, column c then c + 1, match the buffer layout of four
                // components per column.
                __m128i v = _mm_add_epi16(
                    _mm_add_epi16(load(r0), load(r3)), _mm_mullo_epi16(_mm_add_epi16(load(r1), load(r2)), three));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(vertical + (c - cFirst) * 4), v);
            }
            for (; c <= cLast; ++c)
                verticalScalar(c);
            for (int x = xs; x < xe; ++x) {
                const uint16_t* v = vertical + (2 * x - 1 - cFirst) * 4;
                __m128i m1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v)); // columns 2x-1, 2x
                __m128i m2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + 8)); // columns 2x+1, 2x+2
                // Only the low four lanes count: m1 holds columns 2x - 1 and 2x, m2 columns 2x + 1
                // and 2x + 2; the upper lanes carry values that are never stored.
                __m128i inner = _mm_add_epi16(_mm_unpackhi_epi64(m1, m1), m2); // 2x + (2x+1)
                __m128i sum =
                    _mm_add_epi16(_mm_add_epi16(m1, _mm_unpackhi_epi64(m2, m2)), _mm_mullo_epi16(inner, three));
                // Same rounding as cubicFilter; after packing, the low 4 bytes are the output
                // pixel.
                sum = _mm_srli_epi16(_mm_add_epi16(sum, bias), 6);
                int packed = _mm_cvtsi128_si32(_mm_packus_epi16(sum, sum));
                std::memcpy(out + x, &packed, 4);
            }
        }
    }
}

void generateLevelCubicL16(OwnedImage<L16>& thisLevel, const OwnedImage<L16>& previousLevel, Box rect)
{
    // The generic 32-bit path, since a 16-bit sample's kernel sum reaches 64 x 65535.
    cubicFilter<1>(
        rect, previousLevel.w, previousLevel.h,
        [&](int y, int x, uint32_t* v) { v[0] = previousLevel.scanlinePtr(y)[x].l; },
        [&](int y, int x, const uint32_t* v) { thisLevel.scanlinePtr(y)[x] = L16{uint16_t(v[0])}; });
}

Box mipmapImpact(MipmapQuality quality, Box rect, int width, int height)
{
    // Cubic output x reads source columns 2x - 1 .. 2x + 2, box only 2x and 2x + 1. Changed
    // columns [5, 9) give cubic [(5 - 1) / 2, (9 + 2) / 2) = [2, 5) and box [5 / 2, 10 / 2) = [2,
    // 5); division truncates toward zero, so a cubic min of 0 stays 0.
    Box area = quality == MipmapQuality::cubic
        ? Box((rect.min.x - 1) / 2, (rect.min.y - 1) / 2, (rect.max.x + 2) / 2, (rect.max.y + 2) / 2)
        : Box(rect.min.x / 2, rect.min.y / 2, (rect.max.x + 1) / 2, (rect.max.y + 1) / 2);
    // The half-size grid drops an odd last row or column and keeps the filters' unclamped rows 2y
    // and 2y + 1 inside the source.
    return area.intersection(Box(0, 0, width / 2, height / 2));
}

template <class T>
Mipmap<T>::Mipmap(int maxLevel, Owned<OwnedImage<T>> image)
{
    // size runs first, then level 0 is replaced by the given image with its own pixels.
    size(maxLevel, image->w, image->h);
    levels.replace(0, std::move(image));
}

template <class T>
void Mipmap<T>::size(int maxLevel, int width, int height)
{
    int n = 0;
    // Example: 100 x 30 with maxLevel 10 stops at n = 5 because 30 >> 5 is 0, giving 100 x 30, 50
    // x 15, 25 x 7, 12 x 3 and 6 x 1. The cap at 31 keeps the shift count in range.
    while (n <= maxLevel && n < 31 && (width >> n) != 0 && (height >> n) != 0)
        ++n;
    // Surplus levels are dropped and missing ones appended empty; then every level, old or new, is
    // resized.
    levels.truncate(size_t(n));
    while (numLevels() < n)
        levels.pushBack(makeOwned<OwnedImage<T>>());
    for (int i = 0; i < n; ++i)
        levels[size_t(i)]->size(width >> i, height >> i);
}

template <class T>
void Mipmap<T>::generateMipmaps(Quality quality)
{
    // A single level has nothing to derive.
    if (numLevels() < 2)
        return;
    Box area(0, 0, width(), height());
    for (int level = 1; level < numLevels(); ++level) {
        // Plain box applies to levels 1 and 2 only; the other qualities are kept on every level.
        Quality q = (quality == Quality::box && level >= 3) ? Quality::cubic : quality;
        // Each level reads the one above, so levels go in increasing order; the returned area
        // feeds the next call, and starting from the whole image it covers each level completely.
        area = generateNextLevel(q, area, level);
    }
}

template <class T>
Box Mipmap<T>::generateNextLevel(Quality quality, Box rect, int level)
{
    const OwnedImage<T>& previous = *levels[size_t(level - 1)];
    OwnedImage<T>& current = *levels[size_t(level)];
    // rect is in the previous level's pixels; the filters write only the returned area.
    Box area = mipmapImpact(quality, rect, previous.w, previous.h);
    // Chosen at compile time: RGBA has all four filters, L16 only box and cubic.
    if constexpr (std::is_same_v<T, RGBA>) {
        switch (quality) {
        case Quality::box:
            generateLevelBoxRGBA(current, previous, area);
            break;
        case Quality::cubic:
            generateLevelCubicRGBA(current, previous, area);
            break;
        case Quality::boxAlphaCov:
            generateLevelBoxAlphaCovRGBA(current, previous, area);
            break;
        case Quality::boxAlphaCovIntoPremul:
            generateLevelBoxAlphaCovIntoPremulRGBA(current, previous, area);
            break;
        }
    } else {
        switch (quality) {
        case Quality::box:
            generateLevelBoxL16(current, previous, area);
            break;
        case Quality::cubic:
            generateLevelCubicL16(current, previous, area);
            break;
        default:
            fatalError("alpha-coverage mipmap filters need an RGBA image");
        }
    }
    return area;
}

template <class T>
Vector4f Mipmap<T>::linearMipmapSample(float level, float x, float y) const requires std::is_same_v<T, RGBA>
{
    // int() truncates, so level 2.25 blends levels 2 and 3 with weights 0.75 and 0.25; a level i +
    // 1 past the last is clamped by linearSample.
    const int i = int(level);
    const float t = level - float(i);
    Vector4f a = linearSample(i, x, y);
    // An integral level needs only one sample.
    if (t == 0)
        return a;
    Vector4f b = linearSample(i + 1, x, y);
    return Vector4f(a.x * (1 - t) + b.x * t, a.y * (1 - t) + b.y * t, a.z * (1 - t) + b.z * t, a.w * (1 - t) + b.w * t);
}

template class Mipmap<RGBA>;
// Member by member: fractional-level sampling exists for RGBA only.
template Mipmap<L16>::Mipmap(int, Owned<OwnedImage<L16>>);
template void Mipmap<L16>::size(int, int, int);
template void Mipmap<L16>::generateMipmaps(Quality);
template Box Mipmap<L16>::generateNextLevel(Quality, Box, int);

} // namespace plugkit
