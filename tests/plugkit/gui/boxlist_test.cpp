// Rectangle-list algebra: pinned cases, and seeded property tests that compare every result
// against a pixel-coverage reference on a small grid.
#include "plugkit/gui/boxlist.h"
#include "plugkit/gui/context.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace plugkit {
namespace {

// Copies a Vec's contents into a std::vector so that gtest can compare and print them.
std::vector<Box> toVector(const Vec<Box>& v)
{
    return std::vector<Box>(v.data(), v.data() + v.length());
}

Vec<Box> toVec(std::initializer_list<Box> boxes)
{
    Vec<Box> v;
    for (const Box& b : boxes)
        v.pushBack(b);
    return v;
}

// Coverage counts on a 40 x 40 grid; boxes are generated inside it.
constexpr int kGrid = 40;
using Coverage = std::vector<int>;

// Counts how many boxes cover each cell. Ranges are half-open (min inclusive, max exclusive), so
// Box(0, 0, 2, 2) covers four cells. Boxes must lie within the grid.
Coverage coverage(std::span<const Box> boxes)
{
    Coverage c(kGrid * kGrid, 0);
    for (const Box& b : boxes)
        for (int y = b.min.y; y < b.max.y; ++y)
            for (int x = b.min.x; x < b.max.x; ++x)
                ++c[size_t(y * kGrid + x)];
    return c;
}

// Reduces the counts to 0 or 1, so an input with overlaps compares as the set of cells it covers.
Coverage asSet(Coverage c)
{
    for (int& v : c)
        v = v > 0 ? 1 : 0;
    return c;
}

// The shape every output must have: no empty box, every box passing isSorted, and no cell covered
// twice.
bool disjointAndNonEmpty(std::span<const Box> boxes)
{
    for (const Box& b : boxes)
        if (b.empty() || !b.isSorted())
            return false;
    for (int v : coverage(boxes))
        if (v > 1)
            return false;
    return true;
}

Box randomBox(std::mt19937& rng)
{
    // Coordinates range over 0..40 inclusive, so a box's max can reach the grid's edge.
    std::uniform_int_distribution<int> coord(0, kGrid);
    int x0 = coord(rng), x1 = coord(rng), y0 = coord(rng), y1 = coord(rng);
    if (x0 > x1)
        std::swap(x0, x1);
    if (y0 > y1)
        std::swap(y0, y1);
    return Box(x0, y0, x1, y1); // sometimes empty on purpose
}

TEST(BoxList, BoundingBox)
{
    // An empty list gives the all-zero box.
    EXPECT_EQ(boundingBox({}), Box(0, 0, 0, 0));
    const Box boxes[] = {Box(5, 5, 10, 10), Box(0, 7, 3, 8), Box(20, 20, 20, 30)};
    EXPECT_EQ(boundingBox(boxes), Box(0, 5, 10, 10)); // the empty box does not widen it
}

TEST(BoxList, SubtractionGivesTheFourPartsInOrder)
{
    Box c, d, e, f;
    // (0,0,10,10) minus (2,3,6,8): the full-width band at y 0..3, the left piece x 0..2 and the
    // right piece x 6..10 over y 3..8, then the full-width band at y 8..10.
    boxSubtraction(Box(0, 0, 10, 10), Box(2, 3, 6, 8), c, d, e, f);
    EXPECT_EQ(c, Box(0, 0, 10, 3));
    EXPECT_EQ(d, Box(0, 3, 2, 8));
    EXPECT_EQ(e, Box(6, 3, 10, 8));
    EXPECT_EQ(f, Box(0, 8, 10, 10));
}

TEST(BoxList, RemoveOverlapsPinnedCases)
{
    struct Case {
        const char* name;
        std::initializer_list<Box> in;
        std::vector<Box> out;
    };
    const Case cases[] = {
        {"identical boxes give one", {Box(0, 0, 5, 5), Box(0, 0, 5, 5)}, {Box(0, 0, 5, 5)}},
        {"a zero-area box gives nothing", {Box(3, 3, 3, 9)}, {}},
        {"disjoint boxes pass unchanged", {Box(0, 0, 2, 2), Box(2, 0, 4, 2)}, {Box(0, 0, 2, 2), Box(2, 0, 4, 2)}},
        {"a contained box is dropped", {Box(0, 0, 10, 10), Box(2, 2, 4, 4)}, {Box(0, 0, 10, 10)}},
    };
    for (const Case& c : cases) {
        Vec<Box> in = toVec(c.in), out;
        removeOverlappingAreas(in, out);
        EXPECT_EQ(toVector(out), c.out) << c.name;
    }
}

TEST(BoxList, TileAreasPinnedCases)
{
    Vec<Box> tiles;
    const Box one[] = {Box(0, 0, 300, 100)};
    // Width 300 with tiles 128 wide gives 128, 128 and then the remaining 44; the height of 100
    // fits in one row.
    tileAreas(one, 128, 128, tiles);
    EXPECT_EQ(toVector(tiles), (std::vector<Box>{Box(0, 0, 128, 100), Box(128, 0, 256, 100), Box(256, 0, 300, 100)}));

    tiles.clearContents();
    const Box offsetAndEmpty[] = {Box(10, 20, 12, 25), Box(5, 5, 5, 50)};
    // Tiles of 1 × 3 over the 2 × 5 box give two columns and rows of height 3 then 2, listed row
    // by row. The empty box yields no tiles.
    tileAreas(offsetAndEmpty, 1, 3, tiles);
    EXPECT_EQ(toVector(tiles),
        (std::vector<Box>{Box(10, 20, 11, 23), Box(11, 20, 12, 23), Box(10, 23, 11, 25), Box(11, 23, 12, 25)}));
}

TEST(BoxList, RemoveOverlapsProperty)
{
    std::mt19937 rng(20261214);
    for (int round = 0; round < 400; ++round) {
        const int n = int(rng() % 12);
        Vec<Box> in, out;
        for (int i = 0; i < n; ++i)
            in.pushBack(randomBox(rng));
        // The reference set of covered cells is taken before the call.
        const Coverage before = asSet(coverage(in.slice()));
        removeOverlappingAreas(in, out);
        ASSERT_TRUE(disjointAndNonEmpty(out.slice())) << "round " << round;
        ASSERT_EQ(coverage(out.slice()), before) << "round " << round;
        // After the call the input must still cover the same set of cells.
        ASSERT_EQ(asSet(coverage(in.slice())), before) << "consumed input, round " << round;
    }
}

TEST(BoxList, TileAreasProperty)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        Vec<Box> areas, tiles;
        const int n = int(rng() % 5);
        for (int i = 0; i < n; ++i)
            areas.pushBack(randomBox(rng));
        Vec<Box> disjoint;
        // tileAreas gets disjoint boxes, which is what lets the tiles' coverage be compared with
        // it exactly.
        removeOverlappingAreas(areas, disjoint);
        const int maxW = 1 + int(rng() % 9), maxH = 1 + int(rng() % 9);
        tileAreas(disjoint.slice(), maxW, maxH, tiles);
        ASSERT_TRUE(disjointAndNonEmpty(tiles.slice())) << "round " << round;
        ASSERT_EQ(coverage(tiles.slice()), coverage(disjoint.slice())) << "round " << round;
        for (const Box& t : tiles.slice()) {
            ASSERT_LE(t.width(), maxW);
            ASSERT_LE(t.height(), maxH);
        }
    }
}

TEST(DirtyRectList, PinnedCases)
{
    struct Case {
        const char* name;
        std::vector<Box> added;
        std::vector<Box> expected;
    };
    const Case cases[] = {
        {"an empty box changes nothing", {Box(4, 4, 4, 9)}, {}},
        {"a covered box changes nothing", {Box(0, 0, 10, 10), Box(2, 2, 3, 3)}, {Box(0, 0, 10, 10)}},
        {"a covering box replaces several", {Box(0, 0, 2, 2), Box(5, 5, 6, 6), Box(20, 20, 30, 30), Box(0, 0, 10, 10)},
            {Box(20, 20, 30, 30), Box(0, 0, 10, 10)}},
        {"earlier boxes give way around the new one", {Box(5, 5, 15, 15), Box(0, 0, 10, 10)},
            {Box(10, 5, 15, 10), Box(5, 10, 15, 15), Box(0, 0, 10, 10)}},
    };
    for (const Case& c : cases) {
        DirtyRectList list;
        for (const Box& b : c.added)
            list.addRect(b);
        Vec<Box> pulled;
        list.pullAllRectangles(pulled);
        EXPECT_EQ(toVector(pulled), c.expected) << c.name;
        // pulled keeps its earlier contents, so an unchanged length shows the second pull added
        // nothing.
        list.pullAllRectangles(pulled);
        EXPECT_EQ(pulled.length(), c.expected.size()) << "a pull empties the list: " << c.name;
    }
}

TEST(DirtyRectList, AddRectProperty)
{
    std::mt19937 rng(99);
    for (int round = 0; round < 200; ++round) {
        DirtyRectList list;
        std::vector<Box> added;
        const int n = 1 + int(rng() % 15);
        for (int i = 0; i < n; ++i) {
            const Box b = randomBox(rng);
            added.push_back(b);
            list.addRect(b);
            Vec<Box> pulled;
            list.pullAllRectangles(pulled);
            ASSERT_TRUE(disjointAndNonEmpty(pulled.slice())) << "round " << round << " add " << i;
            // The list must cover exactly the union of every box added so far in this round.
            ASSERT_EQ(coverage(pulled.slice()), asSet(coverage(added))) << "round " << round << " add " << i;
            for (const Box& p : pulled.slice()) // put it back for the next step
                list.addRect(p);
        }
    }
}

} // namespace
} // namespace plugkit
