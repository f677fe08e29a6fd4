/*
 * Computes, one pixel at a time, the colour the lighting compositor should produce from depth,
 * diffuse, material and optional skybox mipmaps. pixelAt fits a normal to the 3 x 3 depth patch
 * around the pixel with normalAt. It passes that normal to lightAt, which sums the enabled terms
 * of Terms, and converts the red, green and blue sums with toByte. Each term reads the maps and
 * Settings through the Maps bundle. Depth reads clamp their positions, while level-0 diffuse and
 * material reads expect in-range coordinates. Mip reads go through bilinear, which clamps the
 * level and repeats edges.
 */
#pragma once
// A plain scalar model of the lighting compositor in double precision, written from the
// formulas alone (one pixel at a time, exact square roots, no lanes), for the tests and the
// benchmark to hold the four-lane passes against. It reads the same maps, including the mip
// levels the editor's filters produce, but clamps coordinates itself instead of relying on
// the depth map's border.
#include "plugkit/graphics/mipmap.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace pbrmodel {

using plugkit::L16;
using plugkit::Mipmap;
using plugkit::OwnedImage;
using plugkit::RGBA;
using plugkit::RGBAf;
using plugkit::RGBf;

using V3 = std::array<double, 3>;
using V4 = std::array<double, 4>;

inline double dot(const V3& a, const V3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
// A zero vector divides by zero length and gives NaN components.
inline V3 normalized(const V3& v)
{
    const double length = std::sqrt(dot(v, v));
    return {v[0] / length, v[1] / length, v[2] / length};
}

struct Settings {
    double ambientLight = 0.08125;
    V3 light1Color{0.325, 0.325, 0.325};
    // light2Dir and light3Dir are unit vectors: 0.9950372² + 0.09950372² ≈ 0.990099 + 0.009901 =
    // 1.
    V3 light2Dir{0, 0.9950372, 0.09950372};
    V3 light2Color{0.481, 0.481, 0.481};
    V3 light3Dir{0, 0.9950372, 0.09950372};
    V3 light3Color{0.26, 0.26, 0.26};
    double skyboxAmount = 0.52;
};

// Level-0 depth at a clamped position.
inline double depthAt(const Mipmap<L16>& depth, int x, int y)
{
    // Clamping to the level's width and height repeats the outermost row or column for neighbours
    // outside the map.
    const OwnedImage<L16>& level = *depth.levels[0];
    return level.scanlinePtr(std::clamp(y, 0, level.h - 1))[std::clamp(x, 0, level.w - 1)].l;
}

// Bilinear sample at (x, y) in level-0 units, edges repeated, level clamped.
template <class T, class Get>
auto bilinear(const Mipmap<T>& map, int level, double x, double y, Get get)
{
    level = std::clamp(level, 0, map.numLevels() - 1);
    const OwnedImage<T>& image = *map.levels[size_t(level)];
    // s = 2^-level converts level-0 coordinates to this level, and -0.5 moves to texel centres.
    // For example x = 10.5 at level 1 gives 4.75, so texels 4 and 5 are blended with fx = 0.75.
    const double s = std::ldexp(1.0, -level);
    const double X = std::max(0.0, x * s - 0.5), Y = std::max(0.0, y * s - 0.5);
    const int ix = int(X), iy = int(Y);
    const double fx = X - ix, fy = Y - iy;
    // The max above and these mins repeat edge texels instead of reading outside the image.
    const int c0 = std::min(ix, image.w - 1), c1 = std::min(c0 + 1, image.w - 1);
    const int r0 = std::min(iy, image.h - 1), r1 = std::min(r0 + 1, image.h - 1);
    auto at = [&](int c, int r) { return get(image.scanlinePtr(r)[c]); };
    auto p00 = at(c0, r0), p10 = at(c1, r0), p01 = at(c0, r1), p11 = at(c1, r1);
    // Copying p00 only fixes the array type and size; each channel is then blended on its own.
    auto result = p00;
    for (size_t i = 0; i < result.size(); ++i)
        result[i] = (p00[i] * (1 - fx) + p10[i] * fx) * (1 - fy) + (p01[i] * (1 - fx) + p11[i] * fx) * fy;
    return result;
}

inline double depthSample(const Mipmap<L16>& depth, int level, double x, double y)
{
    return bilinear(depth, level, x, y, [](L16 p) { return std::array<double, 1>{double(p.l)}; })[0];
}

inline V4 colorSample(const Mipmap<RGBA>& map, int level, double x, double y)
{
    return bilinear(map, level, x, y, [](RGBA p) { return V4{double(p.r), double(p.g), double(p.b), double(p.a)}; });
}

inline V4 colorMipmapSample(const Mipmap<RGBA>& map, double level, double x, double y)
{
    const int i = int(level);
    const double t = level - i;
    const V4 a = colorSample(map, i, x, y);
    // A whole level skips reading level i + 1.
    if (t == 0)
        return a;
    const V4 b = colorSample(map, i + 1, x, y);
    V4 r;
    for (size_t c = 0; c < 4; ++c)
        r[c] = a[c] * (1 - t) + b[c] * t;
    return r;
}

inline V4 rgba255(RGBA p)
{
    return {p.r / 255.0, p.g / 255.0, p.b / 255.0, p.a / 255.0};
}

// The plane-consensus normal of a 3 x 3 patch (heights already scaled by 1 / 4655).
inline V3 patchNormal(const double* d)
{
    // Neighbour k sits at column offset X[k] and row offset Y[k], with k = 4 at the centre. The
    // first four pairs take two edge neighbours around each quadrant, and the other eight take a
    // corner with an adjacent edge neighbour. Each pair, with the centre, spans a candidate plane.
    static constexpr int X[9] = {-1, 0, 1, -1, 0, 1, -1, 0, 1};
    static constexpr int Y[9] = {-1, -1, -1, 0, 0, 0, 1, 1, 1};
    static constexpr int pairs[12][2] = {
        {3, 1}, {1, 5}, {7, 3}, {5, 7}, {0, 1}, {3, 0}, {1, 2}, {2, 5}, {6, 3}, {5, 8}, {7, 6}, {8, 7}};
    static constexpr double confidence[7] = {0.01, 0.056879, 0.17242, 0.3299, 0.52279, 0.7469, 1.0};
    const double c = d[4];
    V3 acc{0, 0, 0};
    for (const auto& pair : pairs) {
        const V3 a{double(X[pair[0]]), double(Y[pair[0]]), d[pair[0]] - c};
        const V3 b{double(X[pair[1]]), double(Y[pair[1]]), d[pair[1]] - c};
        // The cross product a x b has z = 1 whenever both x and y offsets come from the table, so
        // a flat patch yields (0, 0, 1) for every pair.
        const V3 t = normalized({a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]});
        int inliers = 0;
        // Because t is a unit normal through the centre, the dot product is a neighbour's distance
        // from the plane. The pair's own two points lie on it, so inliers is at least 2, which
        // indexes confidence from 0 to 6.
        for (int k = 0; k < 9; ++k)
            if (k != 4 && std::fabs(t[0] * X[k] + t[1] * Y[k] + t[2] * (d[k] - c)) < 0.343)
                ++inliers;
        // When all eight neighbours fit the plane, that plane's normal is returned at once and
        // later pairs are never examined.
        if (inliers == 8)
            return {t[0], -t[1], t[2]};
        for (size_t i = 0; i < 3; ++i)
            acc[i] += t[i] * confidence[inliers - 2];
    }
    const V3 r = normalized(acc);
    // Both returns negate the y component.
    return {r[0], -r[1], r[2]};
}

inline V3 normalAt(const Mipmap<L16>& depth, int x, int y)
{
    double d[9];
    for (int k = 0; k < 9; ++k)
        d[k] = depthAt(depth, x + k % 3 - 1, y + k / 3 - 1) / 4655.0;
    return patchNormal(d);
}

struct Maps {
    // The references must outlive the Maps. A null skybox makes skyboxReflection return zero.
    const Mipmap<RGBA>& diffuse;
    const Mipmap<RGBA>& material;
    const Mipmap<L16>& depth;
    const Mipmap<RGBA>* skybox = nullptr;
    Settings settings = {};
};

inline RGBA diffuseAt(const Maps& m, int x, int y)
{
    // No clamping here, unlike depthAt: x and y must lie inside the map.
    return m.diffuse.levels[0]->scanlinePtr(y)[x];
}
inline RGBA materialAt(const Maps& m, int x, int y)
{
    return m.material.levels[0]->scanlinePtr(y)[x];
}

inline V4 ambient(const Maps& m, int x, int y)
{
    double mean = 0;
    for (int k = 1; k <= 4; ++k)
        mean += depthSample(m.depth, k, x + 0.5, y + 0.5);
    // o reaches 0 when the pixel lies 23040 below the average of levels 1 to 4, and 1 at or above
    // it. For example, depth 10000 with average 20000 gives 13040 / 23040 ≈ 0.566.
    const double o = std::clamp((depthAt(m.depth, x, y) - 0.25 * mean + 23040) / 23040, 0.0, 1.0);
    V4 d = rgba255(diffuseAt(m, x, y));
    for (double& c : d)
        c *= o * m.settings.ambientLight;
    return d;
}

inline V4 obliqueShadow(const Maps& m, int x, int y)
{
    const int h = int(depthAt(m.depth, x, y));
    const int W = m.depth.width();
    auto lit = [&](int k, int d) {
        const int a = h + k + 1 - d;
        // A sample no higher than h + k + 1 leaves full light, and one more than 15360 above it
        // gives none. A sample 7680 above gives 0.5.
        return a >= 0 ? 1.0 : a < -15360 ? 0.0 : (a + 15360) / 15360.0;
    };
    double sum = 0, total = 0;
    // Walks ten rows upward, diagonally right and left with clamped columns. The left side counts
    // 0.7, and weights fall as 0.78^(k + 1). Dividing by total keeps sum / total within 0 to 1.
    for (int k = 0; k < 10; ++k) {
        const int row = std::max(y - 1 - k, 0);
        const double w = std::pow(0.78, k + 1);
        sum += (lit(k, int(depthAt(m.depth, std::min(x + 1 + k, W - 1), row))) +
                   0.7 * lit(k, int(depthAt(m.depth, std::max(x - 1 - k, 0), row)))) *
            w;
        total += 1.7 * w;
    }
    const V4 d = rgba255(diffuseAt(m, x, y));
    const V3& color = m.settings.light1Color;
    return {color[0] * d[0] * sum / total, color[1] * d[1] * sum / total, color[2] * d[2] * sum / total, 0};
}

inline V4 directional(const Maps& m, int x, int y, const V3& n)
{
    const double v = 0.5 * dot(m.settings.light2Dir, n) + 0.5;
    // m0 runs from 0.24 at material red 0 down to -0.26 at red 255. f maps v = 1 to 1 and can be
    // negative when v is below m0.
    const double m0 = 0.24 - 0.5 * materialAt(m, x, y).r / 255.0;
    const double f = (v - m0) / (1 - m0);
    const V4 d = rgba255(diffuseAt(m, x, y));
    const V3& color = m.settings.light2Color;
    return {color[0] * d[0] * f, color[1] * d[1] * f, color[2] * d[2] * f, 0};
}

inline V3 eye(const Maps& m, int x, int y)
{
    // x spans 0.5 down to just above -0.5 across the width, and y spans -0.5 up to just below 0.5
    // down the height, using the level-0 diffuse size.
    return {0.5 - double(x) / m.diffuse.width(), double(y) / m.diffuse.height() - 0.5, 1};
}

inline double specularExponent(int roughness)
{
    // Roughness 0 gives e^5.5 x 2.24 ≈ 548, and roughness 255 gives 2.24.
    return std::exp((1 - roughness / 255.0) * 5.5) * 0.8 * 2.8;
}

inline V3 halfVector(const Maps& m, int x, int y)
{
    const V3 v = normalized(eye(m, x, y));
    const V3& l = m.settings.light3Dir;
    return normalized({v[0] + l[0], v[1] + l[1], v[2] + l[2]});
}

inline V4 specular(const Maps& m, int x, int y, const V3& n)
{
    const RGBA mat = materialAt(m, x, y);
    // The 0.001 floor keeps pow away from zero and negative bases.
    const double base = std::max(0.001, dot(n, halfVector(m, x, y)));
    const double s = (1 - 0.5 * mat.g / 255.0) * (1 - mat.r / 255.0) * 10 * std::pow(base, specularExponent(mat.r)) *
        (mat.b / 255.0);
    const V4 d = rgba255(diffuseAt(m, x, y));
    const V3& color = m.settings.light3Color;
    return {color[0] * d[0] * s, color[1] * d[1] * s, color[2] * d[2] * s, 0};
}

inline double fastLog2(double v)
{
    const int e = std::ilogb(v);
    // Exponent plus a linear mantissa. For 6, ilogb is 2 and 6 / 4 - 1 = 0.5, so the result is 2.5
    // against an exact 2.585.
    return e + (v / std::ldexp(1.0, e) - 1);
}

inline V4 skyboxReflection(const Maps& m, int x, int y, const V3& n)
{
    if (!m.skybox)
        return {0, 0, 0, 0};
    auto d = [&](int i, int j) { return depthAt(m.depth, x + i, y + j); };
    // Second differences across x and y, each summed over three rows or columns of clamped depth.
    double dxx = 0, dyy = 0;
    for (int j = -1; j <= 1; ++j)
        dxx += d(-1, j) - 2 * d(0, j) + d(1, j);
    for (int i = -1; i <= 1; ++i)
        dyy += d(i, -1) - 2 * d(i, 0) + d(i, 1);
    const double sw = m.skybox->width(), sh = m.skybox->height();
    // c is at least 1, growing with curvature squared and the skybox area, so fastLog2 never sees
    // zero.
    const double c = ((dxx / 256) * (dxx / 256) + (dyy / 256) * (dyy / 256)) * sw * sh * 0.00001 + 1;
    const RGBA mat = materialAt(m, x, y);
    // A flat pixel with material red 0 samples level 0, and red 255 adds 6 levels.
    const double level = 0.5 * fastLog2(c) + mat.r * 6 / 255.0;
    const V3 v = normalized(eye(m, x, y));
    const double vn = dot(n, v);
    // Reflects v about n: r = v - 2(v·n)n.
    const V3 r{v[0] - 2 * vn * n[0], v[1] - 2 * vn * n[1], v[2] - 2 * vn * n[2]};
    const V4 s =
        colorMipmapSample(*m.skybox, level, (0.5 - r[0] * 0.5) * (sw - 1) + 0.5, (r[1] * 0.5 + 0.5) * (sh - 1) + 0.5);
    const V4 dif = rgba255(diffuseAt(m, x, y));
    // The skybox sample is still in 0 to 255, hence the second division by 255. Alpha is scaled
    // too.
    const double k = mat.g / 255.0 * m.settings.skyboxAmount / 255;
    return {s[0] * dif[0] * k, s[1] * dif[1] * k, s[2] * dif[2] * k, s[3] * dif[3] * k};
}

inline V4 emissive(const Maps& m, int x, int y)
{
    static constexpr double weights[5] = {0.3, 0.45, 0.375, 0.225, 0.15};
    V4 e{0, 0, 0, 0};
    for (int k = 1; k <= 5; ++k) {
        const V4 s = colorSample(m.diffuse, k, x + 0.5, y + 0.5);
        for (size_t c = 0; c < 4; ++c)
            e[c] += s[c] * weights[k - 1] / 255;
    }
    return e;
}

// The final conversion: truncation of value x 255.99 saturated to 0-255; NaN and products
// beyond the 32-bit integer range give 0.
inline uint8_t toByte(double value)
{
    // 255.99 makes 1.0 truncate to 255 and 0.5 to 127.
    const double p = value * 255.99;
    // NaN fails both comparisons and therefore gives 0. Negative values reach the clamp and also
    // give 0.
    if (!(p > -2147483648.0 && p < 2147483648.0))
        return 0;
    return uint8_t(std::clamp(std::trunc(p), 0.0, 255.0));
}

// Which terms a model composite adds up.
struct Terms {
    bool ambient = true, shadow = true, directional = true, specular = true, skybox = true, emissive = true;
};

inline V4 lightAt(const Maps& m, int x, int y, const V3& n, Terms terms = {})
{
    // All four channels are summed, though pixelAt discards alpha.
    V4 sum{0, 0, 0, 0};
    auto add = [&](const V4& v) {
        for (size_t c = 0; c < 4; ++c)
            sum[c] += v[c];
    };
    if (terms.ambient)
        add(ambient(m, x, y));
    if (terms.shadow)
        add(obliqueShadow(m, x, y));
    if (terms.directional)
        add(directional(m, x, y, n));
    if (terms.specular)
        add(specular(m, x, y, n));
    if (terms.skybox)
        add(skyboxReflection(m, x, y, n));
    if (terms.emissive)
        add(emissive(m, x, y));
    return sum;
}

inline RGBA pixelAt(const Maps& m, int x, int y)
{
    // One normal is shared by the directional, specular and skybox terms.
    const V4 light = lightAt(m, x, y, normalAt(m.depth, x, y));
    return RGBA{toByte(light[0]), toByte(light[1]), toByte(light[2]), 255};
}

} // namespace pbrmodel
