/*
 * Checks Box geometry against tables of expected values, with static_asserts showing that
 * rectangle and intersection also work at compile time. The operator<< defined in plugkit prints a
 * box as (min.x, min.y, max.x, max.y) for traces and failure messages. The single-box table covers
 * sizes, emptiness, sortedness and centres, including unsorted and zero-size boxes. The pair table
 * covers intersection, intersects in both directions, union by expand, and contains, with emphasis
 * on empty and touching operands.
 */
#include "plugkit/math/box.h"

#include <gtest/gtest.h>
#include <ostream>

using namespace plugkit;

namespace plugkit {
std::ostream& operator<<(std::ostream& os, const Box& b)
{
    return os << "(" << b.min.x << ", " << b.min.y << ", " << b.max.x << ", " << b.max.y << ")";
}
} // namespace plugkit

// rectangle takes an origin and a size: (10, 20) plus (30, 40) ends at (40, 60).
static_assert(Box::rectangle(10, 20, 30, 40) == Box(10, 20, 40, 60));
// Disjoint boxes yield a zero-size box at the larger mins, not one with max below min.
static_assert(Box(0, 0, 10, 10).intersection(Box(20, 20, 30, 30)) == Box(20, 20, 20, 20));

TEST(Box, Table)
{
    // One box alone.
    struct Single {
        Box box;
        int width, height, volume;
        bool empty, sorted;
        Vector2i center;
    };
    // Width and volume are signed. Box(5, 5, 2, 8) has width -3 and volume -3 x 3 = -9, and counts
    // as neither empty nor sorted. Centres divide with truncation: (-3 + 0) / 2 gives -1, and (5 +
    // 2) / 2 gives 3.
    const Single singles[] = {
        {Box(3, 4, 3, 9), 0, 5, 0, true, true, {3, 6}},
        {Box(5, 5, 2, 8), -3, 3, -9, false, false, {3, 6}},
        {Box(-3, -3, 0, 0), 3, 3, 9, false, true, {-1, -1}},
        {Box(0, 0, 5, 5), 5, 5, 25, false, true, {2, 2}},
        {Box::rectangle(10, 20, 30, 40), 30, 40, 1200, false, true, {25, 40}},
        {Box(0, 0, 0, 0), 0, 0, 0, true, true, {0, 0}},
    };
    for (const Single& s : singles) {
        // Attaches the printed box to every failure in this iteration.
        SCOPED_TRACE(testing::Message() << s.box);
        EXPECT_EQ(s.box.width(), s.width);
        EXPECT_EQ(s.box.height(), s.height);
        EXPECT_EQ(s.box.volume(), s.volume);
        EXPECT_EQ(s.box.empty(), s.empty);
        EXPECT_EQ(s.box.isSorted(), s.sorted);
        EXPECT_EQ(s.box.center(), s.center);
    }

    // Two boxes: a.intersection(b), a.intersects(b), a.expand(b), a.contains(b).
    struct Pair {
        Box a, b, intersection;
        bool intersects;
        Box expanded;
        bool contains;
    };
    // If a is empty, intersection returns a; otherwise an empty b is returned unchanged. An empty
    // a in expand yields b. Touching boxes do not count as intersecting, yet an empty box on the
    // edge counts as contained.
    const Pair pairs[] = {
        {Box(0, 0, 10, 10), Box(5, 5, 15, 15), Box(5, 5, 10, 10), true, Box(0, 0, 15, 15), false},
        // Only touching: empty intersection at the larger min.
        {Box(0, 0, 10, 10), Box(10, 0, 20, 10), Box(10, 0, 10, 10), false, Box(0, 0, 20, 10), false},
        {Box(0, 0, 10, 10), Box(20, 20, 30, 30), Box(20, 20, 20, 20), false, Box(0, 0, 30, 30), false},
        // Empty operands come back unchanged and never enlarge a union.
        {Box(7, 7, 7, 9), Box(0, 0, 10, 10), Box(7, 7, 7, 9), false, Box(0, 0, 10, 10), false},
        {Box(0, 0, 10, 10), Box(50, 50, 50, 60), Box(50, 50, 50, 60), false, Box(0, 0, 10, 10), false},
        {Box(3, 3, 3, 3), Box(9, 9, 9, 12), Box(3, 3, 3, 3), false, Box(9, 9, 9, 12), false},
        {Box(0, 0, 0, 0), Box(2, 3, 8, 9), Box(0, 0, 0, 0), false, Box(2, 3, 8, 9), false},
        {Box(2, 3, 8, 9), Box(-40, -40, -40, 0), Box(-40, -40, -40, 0), false, Box(2, 3, 8, 9), false},
        // Containment: equal box, empty box on the edge, one pixel out on each side.
        {Box(0, 0, 10, 10), Box(0, 0, 10, 10), Box(0, 0, 10, 10), true, Box(0, 0, 10, 10), true},
        {Box(0, 0, 10, 10), Box(10, 2, 10, 5), Box(10, 2, 10, 5), false, Box(0, 0, 10, 10), true},
        {Box(0, 0, 10, 10), Box(-1, 2, 5, 5), Box(0, 2, 5, 5), true, Box(-1, 0, 10, 10), false},
        {Box(0, 0, 10, 10), Box(2, -1, 5, 5), Box(2, 0, 5, 5), true, Box(0, -1, 10, 10), false},
        {Box(0, 0, 10, 10), Box(2, 2, 11, 5), Box(2, 2, 10, 5), true, Box(0, 0, 11, 10), false},
        {Box(0, 0, 10, 10), Box(2, 2, 5, 11), Box(2, 2, 5, 10), true, Box(0, 0, 10, 11), false},
        {Box(-5, -5, 5, 5), Box(-2, -3, 1, 4), Box(-2, -3, 1, 4), true, Box(-5, -5, 5, 5), true},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(testing::Message() << p.a << " with " << p.b);
        EXPECT_EQ(p.a.intersection(p.b), p.intersection);
        EXPECT_EQ(p.a.intersects(p.b), p.intersects);
        // Only intersects is checked in both directions; intersection, expand and contains are
        // checked with a first.
        EXPECT_EQ(p.b.intersects(p.a), p.intersects);
        EXPECT_EQ(p.a.expand(p.b), p.expanded);
        EXPECT_EQ(p.a.contains(p.b), p.contains);
    }

    // Both corners move by the vector.
    EXPECT_EQ(Box(1, 2, 3, 4).translate({10, -20}), Box(11, -18, 13, -16));
    EXPECT_EQ(Box(1, 2, 3, 4).translate(-Vector2i(1, 2)), Box(0, 0, 2, 2));
    // Expanding by a point takes the per-axis min and max: (-1, 9) lowers min.x to -1 and raises
    // max.y to 9. A point inside, such as (2, 3), leaves the box unchanged.
    EXPECT_EQ(Box(1, 2, 3, 4).expand(Vector2i(-1, 9)), Box(-1, 2, 3, 9));
    EXPECT_EQ(Box(1, 2, 3, 4).expand(Vector2i(2, 3)), Box(1, 2, 3, 4));
}
