#pragma once
// Axis-aligned integer rectangle: element positions, dirty areas, crops, tiles, mipmap
// update areas and text bounds. Covers x in [min.x, max.x) and y in [min.y, max.y).
// No operation sorts the corners: a box keeps the values it was built with.
#include "plugkit/math/vector.h"

#include <type_traits>

namespace plugkit {

struct Box {
    Vector2i min; // top-left, inclusive
    Vector2i max; // bottom-right, exclusive

    constexpr Box() = default;
    constexpr Box(int minX, int minY, int maxX, int maxY) : min(minX, minY), max(maxX, maxY) { }
    constexpr Box(Vector2i min_, Vector2i max_) : min(min_), max(max_) { }

    static constexpr Box rectangle(int x, int y, int width, int height) { return Box(x, y, x + width, y + height); }

    constexpr int width() const { return max.x - min.x; } // negative when unsorted
    constexpr int height() const { return max.y - min.y; }
    constexpr int volume() const { return width() * height(); }

    // Zero width or zero height. An unsorted box (max below min) is not empty by this test.
    constexpr bool empty() const { return min.x == max.x || min.y == max.y; }
    constexpr bool isSorted() const { return min.x <= max.x && min.y <= max.y; }

    // Inclusive on every side: an equal box, or an empty one lying on the edge, is contained.
    constexpr bool contains(const Box& o) const
    {
        return o.min.x >= min.x && o.max.x <= max.x && o.min.y >= min.y && o.max.y <= max.y;
    }

    // An empty operand is returned unchanged (this one first). Boxes that do not overlap
    // on an axis give an empty box there, with min and max both at the larger min.
    constexpr Box intersection(const Box& o) const
    {
        if (empty())
            return *this;
        if (o.empty())
            return o;
        Vector2i lo = maxByElem(min, o.min);
        Vector2i hi = minByElem(max, o.max);
        return Box(lo, maxByElem(hi, lo));
    }

    // False for boxes that only touch.
    constexpr bool intersects(const Box& o) const
    {
        Box i = intersection(o);
        return i.isSorted() && !i.empty();
    }

    constexpr Box translate(Vector2i offset) const { return Box(min + offset, max + offset); }

    // Grows the box to include a point (text measurement adds both corners of each glyph).
    constexpr Box expand(Vector2i point) const { return Box(minByElem(min, point), maxByElem(max, point)); }

    // Union. An empty operand never enlarges the result, wherever it lies.
    constexpr Box expand(const Box& o) const
    {
        if (empty())
            return o;
        if (o.empty())
            return *this;
        return Box(minByElem(min, o.min), maxByElem(max, o.max));
    }

    // (min + max) / 2 per component, rounding toward zero.
    constexpr Vector2i center() const { return (min + max) / 2; }

    friend constexpr bool operator==(const Box&, const Box&) = default;
};

static_assert(std::is_trivially_copyable_v<Box> && sizeof(Box) == 16);

} // namespace plugkit
