/*
 * Tests Vec, a growable array of trivially copyable elements: growth to twice the needed length,
 * storage kept by shrinking, clearing and in-place resizes, appending spans and Vecs (itself
 * included), search and swap-with-last removal, handing its aligned block over, move semantics,
 * and stopping when a size cannot be allocated.
 */
#include "plugkit/core/vec.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>

using namespace plugkit;

// Storable holds only when Vec<T> can be named; the asserts below show a pointer type is accepted
// and std::string is rejected at compile time.
template <class T>
concept Storable = requires
{
    typename Vec<T>;
};
static_assert(Storable<int*>);
static_assert(!Storable<std::string>, "only trivially copyable elements");

namespace {

template <class T>
std::vector<T> contents(const Vec<T>& v)
{
    // Copying into a std::vector lets one EXPECT_EQ compare whole contents.
    return {v.slice().begin(), v.slice().end()};
}

} // namespace

TEST(Vec, GrowsToTwiceTheNeededLength)
{
    Vec<int> v = makeVec<int>();
    EXPECT_EQ(v.length(), 0u);
    EXPECT_EQ(v.capacity(), 0u);
    EXPECT_EQ(v.data(), nullptr);
    EXPECT_EQ(v.alignment(), 1u);

    // Each growth sets capacity to twice the length needed: push 1 needs 1 and gets 2, push 3
    // needs 3 and gets 6, push 7 needs 7 and gets 14; pushes that fit keep the capacity.
    const size_t capacities[] = {2, 2, 6, 6, 6, 6, 14};
    for (int i = 0; i < 7; ++i) {
        v.pushBack(i);
        EXPECT_EQ(v.capacity(), capacities[i]) << "after push " << i + 1;
    }
    EXPECT_EQ(contents(v), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));

    // Constructing with a length of 511 allocates 2 × 511 = 1022.
    Vec<uint32_t> midi = makeVec<uint32_t>(511);
    EXPECT_EQ(midi.length(), 511u);
    EXPECT_EQ(midi.capacity(), 1022u);
}

TEST(Vec, ResizeAndClearKeepStorage)
{
    // A length of 4 gives capacity 8; resizing to 2 or 8 stays in that block, while 9 reallocates
    // to 2 × 9 = 18.
    Vec<int> v(4);
    const int* storage = v.data();
    v.resize(2);
    EXPECT_EQ(v.capacity(), 8u);
    EXPECT_EQ(v.data(), storage);
    v.resize(8);
    EXPECT_EQ(v.data(), storage);
    EXPECT_EQ(v.capacity(), 8u);
    v.resize(9);
    EXPECT_EQ(v.capacity(), 18u);

    // clearContents drops the length but keeps the 18-element block, so 18 pushes reuse it.
    v.clearContents();
    storage = v.data();
    for (int i = 0; i < 18; ++i)
        v.pushBack(i);
    EXPECT_EQ(v.data(), storage);
    EXPECT_EQ(v.capacity(), 18u);
}

TEST(Vec, AppendsArraysAndVecs)
{
    Vec<int> v;
    // Appending an empty span or an empty Vec allocates nothing, so data stays null.
    v.pushBack(std::span<const int>());
    Vec<int> empty;
    v.pushBack(empty);
    EXPECT_EQ(v.data(), nullptr);

    const int three[] = {7, 8, 9};
    v.pushBack(std::span<const int>(three));
    Vec<int> other;
    other.pushBack(1);
    other.pushBack(2);
    v.pushBack(other);
    EXPECT_EQ(contents(v), (std::vector<int>{7, 8, 9, 1, 2}));
    EXPECT_EQ(v.popBack(), 2);
    EXPECT_EQ(v.length(), 4u);
}

TEST(Vec, AppendingFromItselfSurvivesGrowth)
{
    Vec<int> v;
    v.pushBack(1);
    v.pushBack(2); // capacity 2: everything below reallocates
    // The appended elements are read from the block being replaced; the expected contents show
    // they survive the reallocation (length 4 gets capacity 8, then 8 fits).
    v.pushBack(v);
    EXPECT_EQ(contents(v), (std::vector<int>{1, 2, 1, 2}));
    v.pushBack(v);
    EXPECT_EQ(contents(v), (std::vector<int>{1, 2, 1, 2, 1, 2, 1, 2}));

    Vec<int> w;
    w.pushBack(5);
    w.pushBack(6);
    // w[0] refers into w's own storage and this push grows capacity from 2 to 6, yet 5 must still
    // be appended.
    w.pushBack(w[0]);
    EXPECT_EQ(contents(w), (std::vector<int>{5, 6, 5}));
    for (int i = 0; i < 5; ++i)
        w.pushBack(w[w.length() - 1]);
    EXPECT_EQ(contents(w), (std::vector<int>{5, 6, 5, 5, 5, 5, 5, 5}));
    // A subspan of w itself, elements 1 and 2 (6 and 5), goes onto the end; length 10 fits in
    // capacity 14.
    w.pushBack(w.slice().subspan(1, 2));
    EXPECT_EQ(contents(w), (std::vector<int>{5, 6, 5, 5, 5, 5, 5, 5, 6, 5}));
}

TEST(Vec, IndexOfAndRemoval)
{
    int a = 0, b = 0, c = 0;
    Vec<int*> listeners;
    EXPECT_EQ(listeners.indexOf(&a), -1);
    listeners.pushBack(&a);
    listeners.pushBack(&b);
    listeners.pushBack(&a);
    listeners.pushBack(&c);
    EXPECT_EQ(listeners.indexOf(&a), 0);
    EXPECT_EQ(listeners.indexOf(&c), 3);
    EXPECT_EQ(listeners.indexOf(nullptr), -1);

    // Index 0 takes the last element (&c) and the length drops by one; removing the last index
    // just drops it.
    listeners.removeAndReplaceByLastElement(0);
    EXPECT_EQ(contents(listeners), (std::vector<int*>{&c, &b, &a}));
    listeners.removeAndReplaceByLastElement(2);
    EXPECT_EQ(contents(listeners), (std::vector<int*>{&c, &b}));
}

TEST(Vec, ReleaseDataHandsOverStorageWithItsAlignment)
{
    // Length 3 in a block aligned to 64 bytes.
    Vec<uint8_t> bytes(3, 64);
    bytes[0] = 1;
    bytes[1] = 2;
    bytes[2] = 3;
    uint8_t* storage = bytes.data();
    // The block moves to the caller, leaving the Vec empty but keeping its alignment, so later
    // growth is 64-aligned again.
    AlignedArray<uint8_t> released = bytes.releaseData();
    EXPECT_EQ(released.length, 3u);
    EXPECT_EQ(released.data(), storage);
    EXPECT_EQ(released.block.alignment(), 64u);
    EXPECT_EQ(released[2], 3);
    EXPECT_EQ(bytes.length(), 0u);
    EXPECT_EQ(bytes.capacity(), 0u);
    EXPECT_EQ(bytes.data(), nullptr);
    EXPECT_EQ(bytes.alignment(), 64u);
    alignedFree(released); // freed as a 64-aligned block, as it was made

    bytes.pushBack(9); // still usable, storage from the same alignment
    EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes.data()) % 64, 0u);
}

TEST(Vec, MoveAssignmentTakesOverStorage)
{
    Vec<int> target(10);
    Vec<int> source;
    source.pushBack(42);
    const int* sourceStorage = source.data();
    target = std::move(source); // the target's old block is freed (the sanitizer build sees leaks)
    EXPECT_EQ(target.data(), sourceStorage);
    EXPECT_EQ(contents(target), std::vector<int>{42});
    EXPECT_EQ(source.data(), nullptr);
    EXPECT_EQ(source.length(), 0u);

    // Self-move-assignment through a reference must leave the contents intact.
    Vec<int>& alias = target;
    target = std::move(alias);
    EXPECT_EQ(contents(target), std::vector<int>{42});

    Vec<int> constructed(std::move(target));
    EXPECT_EQ(constructed.data(), sourceStorage);
    EXPECT_EQ(target.data(), nullptr);
}

TEST(VecDeathTest, UnrepresentableGrowthStopsTheProgram)
{
    Vec<uint64_t> v;
    // SIZE_MAX / 8 elements, doubled for capacity and times 8 bytes each, give a byte count size_t
    // cannot hold, so the Vec stops with "out of memory".
    EXPECT_DEATH(v.resize(SIZE_MAX / 8), "out of memory");
    // Expressible, but more than any heap holds: stops too (the sanitizer's allocator
    // reports it in its own words).
    EXPECT_DEATH(v.resize(SIZE_MAX / 64), "");
}
