#include "plugkit/graphics/mipmap.h"

#include "plugkit/core/alloc.h"

namespace plugkit {

namespace mipmapdetail {

// 2^-level; at most 14 levels can be sampled.
float levelScale(int level)
{
    static constexpr float powers[14] = {1.f,        1.f / 2,    1.f / 4,    1.f / 8,    1.f / 16,
                                         1.f / 32,   1.f / 64,   1.f / 128,  1.f / 256,  1.f / 512,
                                         1.f / 1024, 1.f / 2048, 1.f / 4096, 1.f / 8192};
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
    constexpr int chunk = 128; // output columns per pass over the buffer
    uint32_t vertical[(2 * chunk + 2) * N];
    for (int y = rect.min.y; y < rect.max.y; ++y) {
        const int r0 = 2 * y - 1 > 0 ? 2 * y - 1 : 0, r1 = 2 * y, r2 = 2 * y + 1;
        const int r3 = 2 * y + 2 < srcH - 1 ? 2 * y + 2 : srcH - 1;
        for (int xs = rect.min.x; xs < rect.max.x; xs += chunk) {
            const int xe = xs + chunk < rect.max.x ? xs + chunk : rect.max.x;
            // Source columns 2xs - 1 .. 2xe, clamped at the image's edges.
            const int cFirst = 2 * xs - 1;
            const int cLast = 2 * xe;
            for (int c = cFirst; c <= cLast; ++c) {
                const int cc = c < 0 ? 0 : c > srcW - 1 ? srcW - 1 : c;
                uint32_t* v = vertical + (c - cFirst) * N;
                uint32_t a[N], b[N], d[N], e[N];
                load(r0, cc, a);
                load(r1, cc, b);
                load(r2, cc, d);
                load(r3, cc, e);
                for (int k = 0; k < N; ++k)
                    v[k] = a[k] + 3 * (b[k] + d[k]) + e[k];
            }
            for (int x = xs; x < xe; ++x) {
                const uint32_t* v = vertical + (2 * x - 1 - cFirst) * N;
                uint32_t out[N];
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
    box2x2(thisLevel, previousLevel, rect, [](RGBA a, RGBA b, RGBA c, RGBA d) { return average4(a, b, c, d); });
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
        if (s == 0)
            return RGBA{0, 0, 0, 0};
        const float fs = float(s);
        // trunc(q + 0.5) of the alpha-weighted mean, in single precision.
        auto colour = [&](uint32_t pa, uint32_t pb, uint32_t pc, uint32_t pd) {
            return uint8_t(int(float(pa * wa + pb * wb + pc * wc + pd * wd) / fs + 0.5f));
        };
        return RGBA{colour(a.r, b.r, c.r, d.r), colour(a.g, b.g, c.g, d.g), colour(a.b, b.b, c.b, d.b),
                    uint8_t((s + 2) >> 2)};
    });
}

void generateLevelBoxAlphaCovIntoPremulRGBA(OwnedImage<RGBA>& thisLevel, const OwnedImage<RGBA>& previousLevel,
                                            Box rect)
{
    box2x2(thisLevel, previousLevel, rect, [](RGBA a, RGBA b, RGBA c, RGBA d) {
        const uint32_t wa = a.a, wb = b.a, wc = c.a, wd = d.a;
        auto premul = [&](uint32_t pa, uint32_t pb, uint32_t pc, uint32_t pd) {
            return uint8_t((pa * wa + pb * wb + pc * wc + pd * wd + 512) >> 10);
        };
        return RGBA{premul(a.r, b.r, c.r, d.r), premul(a.g, b.g, c.g, d.g), premul(a.b, b.b, c.b, d.b),
                    premul(wa, wb, wc, wd)};
    });
}

void generateLevelCubicRGBA(OwnedImage<RGBA>& thisLevel, const OwnedImage<RGBA>& previousLevel, Box rect)
{
    cubicFilter<4>(
        rect, previousLevel.w, previousLevel.h,
        [&](int y, int x, uint32_t* v) {
            RGBA p = previousLevel.scanlinePtr(y)[x];
            v[0] = p.r;
            v[1] = p.g;
            v[2] = p.b;
            v[3] = p.a;
        },
        [&](int y, int x, const uint32_t* v) {
            thisLevel.scanlinePtr(y)[x] = RGBA{uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2]), uint8_t(v[3])};
        });
}

void generateLevelCubicL16(OwnedImage<L16>& thisLevel, const OwnedImage<L16>& previousLevel, Box rect)
{
    cubicFilter<1>(
        rect, previousLevel.w, previousLevel.h,
        [&](int y, int x, uint32_t* v) { v[0] = previousLevel.scanlinePtr(y)[x].l; },
        [&](int y, int x, const uint32_t* v) { thisLevel.scanlinePtr(y)[x] = L16{uint16_t(v[0])}; });
}

Box mipmapImpact(MipmapQuality quality, Box rect, int width, int height)
{
    Box area = quality == MipmapQuality::cubic
                   ? Box((rect.min.x - 1) / 2, (rect.min.y - 1) / 2, (rect.max.x + 2) / 2, (rect.max.y + 2) / 2)
                   : Box(rect.min.x / 2, rect.min.y / 2, (rect.max.x + 1) / 2, (rect.max.y + 1) / 2);
    return area.intersection(Box(0, 0, width / 2, height / 2));
}

template <class T>
Mipmap<T>::Mipmap(int maxLevel, OwnedImage<T>* image)
{
    size(maxLevel, image->w, image->h);
    destroyFree(levels[0]);
    levels[0] = image;
}

template <class T>
Mipmap<T>::~Mipmap()
{
    for (OwnedImage<T>* level : levels.slice())
        destroyFree(level);
}

template <class T>
void Mipmap<T>::size(int maxLevel, int width, int height)
{
    int n = 0;
    while (n <= maxLevel && n < 31 && (width >> n) != 0 && (height >> n) != 0)
        ++n;
    const int had = numLevels();
    for (int i = n; i < had; ++i)
        destroyFree(levels[size_t(i)]);
    levels.resize(size_t(n));
    for (int i = had; i < n; ++i)
        levels[size_t(i)] = mallocNew<OwnedImage<T>>();
    for (int i = 0; i < n; ++i)
        levels[size_t(i)]->size(width >> i, height >> i);
}

template <class T>
void Mipmap<T>::generateMipmaps(Quality quality)
{
    if (numLevels() < 2)
        return;
    Box area(0, 0, width(), height());
    for (int level = 1; level < numLevels(); ++level) {
        Quality q = (quality == Quality::box && level >= 3) ? Quality::cubic : quality;
        area = generateNextLevel(q, area, level);
    }
}

template <class T>
Box Mipmap<T>::generateNextLevel(Quality quality, Box rect, int level)
{
    const OwnedImage<T>& previous = *levels[size_t(level - 1)];
    OwnedImage<T>& current = *levels[size_t(level)];
    Box area = mipmapImpact(quality, rect, previous.w, previous.h);
    if constexpr (std::is_same_v<T, RGBA>) {
        switch (quality) {
        case Quality::box: generateLevelBoxRGBA(current, previous, area); break;
        case Quality::cubic: generateLevelCubicRGBA(current, previous, area); break;
        case Quality::boxAlphaCov: generateLevelBoxAlphaCovRGBA(current, previous, area); break;
        case Quality::boxAlphaCovIntoPremul: generateLevelBoxAlphaCovIntoPremulRGBA(current, previous, area); break;
        }
    } else {
        switch (quality) {
        case Quality::box: generateLevelBoxL16(current, previous, area); break;
        case Quality::cubic: generateLevelCubicL16(current, previous, area); break;
        default: fatalError("alpha-coverage mipmap filters need an RGBA image");
        }
    }
    return area;
}

template <class T>
Vector4f Mipmap<T>::linearMipmapSample(float level, float x, float y) const
    requires std::is_same_v<T, RGBA>
{
    const int i = int(level);
    const float t = level - float(i);
    Vector4f a = linearSample(i, x, y);
    if (t == 0)
        return a;
    Vector4f b = linearSample(i + 1, x, y);
    return Vector4f(a.x * (1 - t) + b.x * t, a.y * (1 - t) + b.y * t, a.z * (1 - t) + b.z * t, a.w * (1 - t) + b.w * t);
}

template class Mipmap<RGBA>;
template class Mipmap<L16>;

} // namespace plugkit
