#pragma once
// Mipmap: a pyramid of owned images, each level half the size of the one above. Widgets draw
// into level 0; after each redraw only the parts of lower levels that the dirty rectangles
// affect are regenerated, level by level, with a filter chosen per level; the lighting passes
// then sample blurred versions bilinearly. No lock: regenerated on the drawing thread while
// no pool worker uses it, only read during lighting.
#include "plugkit/core/alloc.h"
#include "plugkit/core/owned_list.h"
#include "plugkit/graphics/color.h"
#include "plugkit/graphics/image.h"
#include "plugkit/math/box.h"
#include "plugkit/math/vector.h"

#include <type_traits>

namespace plugkit {

enum class MipmapQuality : int {
    box = 0, // rounded 2 x 2 average
    cubic = 1, // 4 x 4 kernel (1, 3, 3, 1) x (1, 3, 3, 1)
    boxAlphaCov = 2, // RGBA: 2 x 2 colour average weighted by alpha, plain alpha average
    boxAlphaCovIntoPremul = 3, // RGBA: 2 x 2 average of alpha-premultiplied components, alpha too
};

// The reduction filters: each writes the pixels of rect in thisLevel from previousLevel
// (twice its size). rect lies inside thisLevel; an empty rect writes nothing. Sums are
// formed in 32-bit lanes, so no 16-bit sample sum can overflow.
void generateLevelBoxRGBA(OwnedImage<RGBA>& thisLevel, const OwnedImage<RGBA>& previousLevel, Box rect);
void generateLevelBoxL16(OwnedImage<L16>& thisLevel, const OwnedImage<L16>& previousLevel, Box rect);
void generateLevelCubicRGBA(OwnedImage<RGBA>& thisLevel, const OwnedImage<RGBA>& previousLevel, Box rect);
void generateLevelCubicL16(OwnedImage<L16>& thisLevel, const OwnedImage<L16>& previousLevel, Box rect);
void generateLevelBoxAlphaCovRGBA(OwnedImage<RGBA>& thisLevel, const OwnedImage<RGBA>& previousLevel, Box rect);
void generateLevelBoxAlphaCovIntoPremulRGBA(
    OwnedImage<RGBA>& thisLevel, const OwnedImage<RGBA>& previousLevel, Box rect);

// The area of the next level that depends on rect, an area of a level of width x height.
Box mipmapImpact(MipmapQuality quality, Box rect, int width, int height);

template <class T>
class Mipmap {
public:
    using Quality = MipmapQuality;

    Mipmap() = default;
    // Sizes the pyramid for the image and holds it as level 0; the other levels are
    // undefined until generated.
    Mipmap(int maxLevel, Owned<OwnedImage<T>> image);
    Mipmap(const Mipmap&) = delete;
    Mipmap& operator=(const Mipmap&) = delete;

    // Levels i = 0.. while both width >> i and height >> i are non-zero, at most maxLevel + 1.
    // Every level gets a fresh layout (no border, packed rows); all pixels are undefined
    // afterwards. Asked for fewer levels than it holds, the mipmap drops the surplus ones.
    void size(int maxLevel, int width, int height);

    int numLevels() const { return int(levels.length()); }
    int width() const { return levels[0]->w; }
    int height() const { return levels[0]->h; }

    // Regenerates every level below 0 completely; box becomes cubic from level 3 on.
    void generateMipmaps(Quality quality);
    // Regenerates the part of `level` (1 .. numLevels - 1) that depends on rect, a changed
    // area of level - 1, and returns it for the next level. An alpha-coverage quality on
    // L16 is a caller error that stops the program.
    Box generateNextLevel(Quality quality, Box rect, int level);

    // Bilinear sample of one level (clamped to the pyramid) at x, y in level-0 pixel units;
    // samples past the right and bottom edges repeat the edge pixel. RGBA: components in
    // 0..255; L16: 0..65535.
    auto linearSample(int level, float x, float y) const;
    // Blend of the two levels around a fractional level (RGBA).
    Vector4f linearMipmapSample(float level, float x, float y) const requires std::is_same_v<T, RGBA>;

    OwnedList<OwnedImage<T>> levels; // level 0 is full size
};

extern template class Mipmap<RGBA>;

namespace mipmapdetail {
float levelScale(int level);
}

template <class T>
auto Mipmap<T>::linearSample(int level, float x, float y) const
{
    const int last = numLevels() - 1;
    level = level < 0 ? 0 : level > last ? last : level;
    const OwnedImage<T>& img = *levels[size_t(level)];
    const float s = mipmapdetail::levelScale(level);
    float X = x * s - 0.5f, Y = y * s - 0.5f;
    // Kept below 2^30 so the conversion to int is defined; past 2^23 a float has no fraction,
    // so this changes no result: the edge pixel is read either way.
    constexpr float far = 1073741824.0f;
    X = X > 0 ? (X < far ? X : far) : 0;
    Y = Y > 0 ? (Y < far ? Y : far) : 0;
    const int ix = int(X), iy = int(Y);
    const float fx = X - float(ix), fy = Y - float(iy);
    const int c0 = ix < img.w - 1 ? ix : img.w - 1;
    const int c1 = c0 + 1 < img.w - 1 ? c0 + 1 : img.w - 1;
    const int r0 = iy < img.h - 1 ? iy : img.h - 1;
    const int r1 = r0 + 1 < img.h - 1 ? r0 + 1 : img.h - 1;
    const T p00 = img.scanlinePtr(r0)[c0], p10 = img.scanlinePtr(r0)[c1];
    const T p01 = img.scanlinePtr(r1)[c0], p11 = img.scanlinePtr(r1)[c1];
    auto mix = [&](float a, float b, float c, float d) {
        float top = a * (1 - fx) + b * fx;
        float bottom = c * (1 - fx) + d * fx;
        return top * (1 - fy) + bottom * fy;
    };
    if constexpr (std::is_same_v<T, RGBA>) {
        return Vector4f(mix(p00.r, p10.r, p01.r, p11.r), mix(p00.g, p10.g, p01.g, p11.g),
            mix(p00.b, p10.b, p01.b, p11.b), mix(p00.a, p10.a, p01.a, p11.a));
    } else {
        return mix(p00.l, p10.l, p01.l, p11.l);
    }
}

} // namespace plugkit
