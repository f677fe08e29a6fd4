#include "plugkit/core/sort.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

using namespace plugkit;

namespace {

struct Item {
    int key;
    int index; // input position, to see stability
};

bool operator==(const Item& a, const Item& b)
{
    return a.key == b.key && a.index == b.index;
}

enum class Shape { random, sorted, reversed, organPipe, sawtooth };

const char* shapeName(Shape s)
{
    switch (s) {
    case Shape::random:
        return "random";
    case Shape::sorted:
        return "sorted";
    case Shape::reversed:
        return "reversed";
    case Shape::organPipe:
        return "organPipe";
    case Shape::sawtooth:
        return "sawtooth";
    }
    return "?";
}

// n items whose keys take `distinct` values (at most), laid out in the given shape.
std::vector<Item> makeInput(int n, int distinct, Shape shape, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<Item> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        int key = 0;
        switch (shape) {
        case Shape::random:
            key = int(rng() % uint32_t(distinct));
            break;
        case Shape::sorted:
            key = int(int64_t(i) * distinct / n);
            break;
        case Shape::reversed:
            key = int(int64_t(n - 1 - i) * distinct / n);
            break;
        case Shape::organPipe:
            key = int(int64_t(std::min(i, n - 1 - i)) * 2 * distinct / (n + 1));
            break;
        case Shape::sawtooth:
            key = i % distinct;
            break;
        }
        v[size_t(i)] = {key, i};
    }
    return v;
}

// Sorts with grailSort and checks it against std::stable_sort. The comparator checks that it
// only ever sees elements inside the array, and can return any magnitude to prove that results
// are only used by their sign.
void expectSortsLikeStableSort(std::vector<Item> v, bool extremeResults, const std::string& what)
{
    std::vector<Item> expected = v;
    std::stable_sort(expected.begin(), expected.end(), [](const Item& a, const Item& b) { return a.key < b.key; });

    const Item* lo = v.data();
    const Item* hi = v.data() + v.size();
    bool outside = false;
    auto compare = [&](const Item& a, const Item& b) -> int {
        if (&a < lo || &a >= hi || &b < lo || &b >= hi)
            outside = true;
        if (extremeResults)
            return a.key < b.key ? INT_MIN : a.key > b.key ? INT_MAX : 0;
        return a.key - b.key;
    };
    grailSort(std::span<Item>(v), compare);

    EXPECT_FALSE(outside) << what;
    if (v != expected) {
        size_t i = 0;
        while (v[i] == expected[i])
            ++i;
        ADD_FAILURE() << what << ": first difference at " << i << ": got (" << v[i].key << ", " << v[i].index
                      << "), want (" << expected[i].key << ", " << expected[i].index << ")";
    }
}

} // namespace

TEST(GrailSort, EmptyAndSingleAreUntouched)
{
    int calls = 0;
    auto compare = [&](int a, int b) {
        ++calls;
        return a - b;
    };
    grailSort(static_cast<int*>(nullptr), 0, compare);
    int one = 42;
    grailSort(&one, 1, compare);
    EXPECT_EQ(one, 42);
    EXPECT_EQ(calls, 0);
}

// Sizes straddle the insertion-sort limit (16) and the block-size thresholds (lblock is the
// smallest power of two with lblock^2 >= n, so it changes just past 64, 256, 1024, 4096...);
// distinct-key counts straddle the lazy-sort limit (4 keys) and the buffer limit
// (nkeys + lblock, about 2 sqrt(n)), and reach the rounds that borrow keys as a buffer.
TEST(GrailSort, MatchesStableSortAcrossPhases)
{
    const int sizes[] = {2, 3, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 255, 256, 257, 511, 512, 513, 1000, 1023, 1024,
        1025, 4095, 4096, 4097, 5000, 16385};
    const int distinctCounts[] = {
        1, 2, 3, 4, 5, 7, 8, 12, 16, 24, 31, 32, 33, 48, 63, 64, 65, 96, 128, 200, 256, 300, 1 << 30};
    const Shape shapes[] = {Shape::random, Shape::sorted, Shape::reversed, Shape::organPipe, Shape::sawtooth};
    uint32_t seed = 1;
    for (int n : sizes)
        for (int distinct : distinctCounts) {
            if (distinct > 2 * n && distinct != (1 << 30))
                continue;
            for (Shape shape : shapes) {
                const std::string what =
                    "n=" + std::to_string(n) + " distinct=" + std::to_string(distinct) + " " + shapeName(shape);
                expectSortsLikeStableSort(makeInput(n, std::min(distinct, n), shape, seed++), false, what);
            }
        }
}

TEST(GrailSort, OnlyTheSignOfComparisonsMatters)
{
    const int sizes[] = {15, 100, 1000, 5000};
    const int distinctCounts[] = {1, 3, 5, 40, 100000};
    uint32_t seed = 7;
    for (int n : sizes)
        for (int distinct : distinctCounts)
            expectSortsLikeStableSort(makeInput(n, std::min(distinct, n), Shape::random, seed++), true,
                "extreme n=" + std::to_string(n) + " distinct=" + std::to_string(distinct));
}

TEST(GrailSort, AllEqualKeepsOrderExactly)
{
    for (int n : {16, 1000, 4097}) {
        std::vector<Item> v = makeInput(n, 1, Shape::random, 3);
        grailSort(std::span<Item>(v), [](const Item& a, const Item& b) { return a.key - b.key; });
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(v[size_t(i)].index, i) << "n=" << n;
    }
}

// The editor sorts element pointers by descending z-order; the rasteriser sorts records by value.
TEST(GrailSort, SortsPointersWithAMemberComparator)
{
    struct Element {
        int zOrder;
    };
    std::vector<Element> storage;
    for (int i = 0; i < 300; ++i)
        storage.push_back({(i * 37) % 11});
    std::vector<Element*> ptrs;
    for (Element& e : storage)
        ptrs.push_back(&e);
    std::vector<Element*> expected = ptrs;
    std::stable_sort(expected.begin(), expected.end(), [](Element* a, Element* b) { return a->zOrder > b->zOrder; });
    grailSort(ptrs.data(), int(ptrs.size()), [](Element* a, Element* b) { return b->zOrder - a->zOrder; });
    EXPECT_EQ(ptrs, expected);
}
