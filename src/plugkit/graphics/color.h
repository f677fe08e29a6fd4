#pragma once
// The five pixel types of every image in the system, and the per-pixel operations shared by
// the mipmap generators, the lighting compositor and the widgets. Colours are straight (not
// premultiplied) alpha, except in mipmap levels built with the premultiplying filter.
// All operations take and return pixels by value, without branches on the data.
#include <cstdint>
#include <type_traits>

namespace plugkit {

// Component-name lists for Color.
struct ComponentsRGBA { };
struct ComponentsRGB { };
struct ComponentsL { };

// A pixel: a plain structure of its components in the listed order and nothing else.
template <class T, class Names>
struct Color;

template <class T>
struct Color<T, ComponentsRGBA> {
    T r, g, b, a;
    friend constexpr bool operator==(const Color&, const Color&) = default;
};

template <class T>
struct Color<T, ComponentsRGB> {
    T r, g, b;
    friend constexpr bool operator==(const Color&, const Color&) = default;
};

template <class T>
struct Color<T, ComponentsL> {
    T l;
    friend constexpr bool operator==(const Color&, const Color&) = default;
};

// Read as a little-endian 32-bit word, an RGBA pixel has r in the lowest byte. Alpha 255 is opaque.
using RGBA = Color<uint8_t, ComponentsRGBA>;
using L16 = Color<uint16_t, ComponentsL>; // depth
using L8 = Color<uint8_t, ComponentsL>; // glyph coverage, 255 = fully covered
using RGBf = Color<float, ComponentsRGB>; // normals
using RGBAf = Color<float, ComponentsRGBA>; // lighting accumulation

static_assert(sizeof(RGBA) == 4 && sizeof(L16) == 2 && sizeof(L8) == 1 && sizeof(RGBf) == 12 && sizeof(RGBAf) == 16);
static_assert(std::is_trivially_copyable_v<RGBA> && std::is_standard_layout_v<RGBA>);

// Rounded mean of four pixels, per component: (a + b + c + d + 2) >> 2, ties rounding up.
// Summed in 32 bits, so four 16-bit values cannot overflow.
constexpr RGBA average4(RGBA a, RGBA b, RGBA c, RGBA d)
{
    auto avg = [](uint32_t p, uint32_t q, uint32_t r, uint32_t s) { return uint8_t((p + q + r + s + 2) >> 2); };
    return RGBA{avg(a.r, b.r, c.r, d.r), avg(a.g, b.g, c.g, d.g), avg(a.b, b.b, c.b, d.b), avg(a.a, b.a, c.a, d.a)};
}

constexpr L16 average4(L16 a, L16 b, L16 c, L16 d)
{
    return L16{uint16_t((uint32_t(a.l) + b.l + c.l + d.l + 2) >> 2)};
}

constexpr RGBAf& operator+=(RGBAf& left, RGBAf right)
{
    left.r += right.r;
    left.g += right.g;
    left.b += right.b;
    left.a += right.a;
    return left;
}

// Alpha blend of fg over bg, every component (alpha included):
// floor((fg * alpha + bg * (255 - alpha)) / 255). The numerator is at most 65025, for which
// (n * 32897) >> 23 is the exact floor of n / 255.
constexpr RGBA blendColor(RGBA fg, RGBA bg, uint8_t alpha)
{
    const uint32_t ia = 255u - alpha;
    auto mix = [&](uint32_t f, uint32_t b) { return uint8_t(((f * alpha + b * ia) * 32897u) >> 23); };
    return RGBA{mix(fg.r, bg.r), mix(fg.g, bg.g), mix(fg.b, bg.b), mix(fg.a, bg.a)};
}

} // namespace plugkit
