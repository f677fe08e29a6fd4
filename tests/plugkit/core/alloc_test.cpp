/*
 * Checks the aligned allocator's layout and resize rules, its stop on unsatisfiable requests, and
 * the typed buffer, object, slice, string, shared-library and owning-handle helpers built around
 * it. Two helpers read the words stored just before an aligned block: the one at index -2 holds
 * the requested size, and the one at index -1 an address at least 16 bytes below the data.
 * Destructor calls are logged in a shared vector, so the order in which an object is torn down
 * through a base can be compared.
 */
#include "plugkit/core/alloc.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace plugkit;

namespace {

// Negative indices reach back into the header words stored just before the aligned data.
uintptr_t headerWord(const AlignedBlock& block, int index)
{
    return reinterpret_cast<const uintptr_t*>(block.data())[index];
}

size_t recorded(const AlignedBlock& block)
{
    return headerWord(block, -2);
}

} // namespace

TEST(AlignedAllocation, AddressHeaderAndUsableSize)
{
    // Alignments below pointer size and a page size are included, and even size 0 yields a
    // nonempty block.
    for (size_t alignment : {2u, 4u, 8u, 16u, 32u, 64u, 4096u}) {
        for (size_t size : {0u, 1u, 7u, 100u, 1000u}) {
            SCOPED_TRACE(testing::Message() << "alignment " << alignment << " size " << size);
            AlignedBlock block = alignedMalloc(size, alignment);
            ASSERT_FALSE(block.empty());
            EXPECT_EQ(block.alignment(), alignment);
            const uintptr_t address = reinterpret_cast<uintptr_t>(block.data());
            EXPECT_EQ(address % alignment, 0u);
            EXPECT_EQ(recorded(block), size);
            // The address in header word -1 lies at least 16 bytes below the data, which leaves
            // room for the two header words.
            EXPECT_GE(address - headerWord(block, -1), 16u);
            // memset covers exactly the requested size.
            std::memset(block.data(), 0xAB, size); // the sanitizer build checks the bounds
            alignedFree(block);
            // Freeing empties the block but keeps its alignment for later use.
            EXPECT_TRUE(block.empty());
            EXPECT_EQ(block.alignment(), alignment);
        }
    }
    // Two zero-size blocks still get distinct addresses.
    AlignedBlock a = alignedMalloc(0, 16), b = alignedMalloc(0, 16);
    EXPECT_NE(a.data(), b.data());
    alignedFree(a);
    alignedFree(b);
    AlignedBlock plain = alignedMalloc(24, 1);
    EXPECT_FALSE(plain.empty());
    alignedFree(plain);
}

TEST(AlignedAllocation, ResizeKeepsModerateShrinksInPlace)
{
    struct Case {
        size_t size, newSize;
        bool stays;
        size_t recordedAfter;
    };
    // A block stays in place when the request (new size + 31) fits the recorded size and the
    // recorded size is under four times the request; it then keeps its old recorded size. E.g.
    // 1000 → 500: request 531, and 531 ≤ 1000 < 2124.
    const Case cases[] = {
        {1000, 500, true, 1000}, // request 531 <= 1000 < 2124
        {1000, 1000, false, 1000}, // request 1031 > 1000
        {100, 10, true, 100}, // request 41, 100 < 164
        {200, 1, false, 1}, // request 32, 200 >= 128
        {100, 2000, false, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " -> " << c.newSize);
        AlignedBlock block = alignedMalloc(c.size, 16);
        for (size_t i = 0; i < c.size; ++i)
            block.as<uint8_t>()[i] = uint8_t(i * 7);
        void* before = block.data();
        block = alignedRealloc(block, c.newSize);
        EXPECT_EQ(block.data() == before, c.stays);
        EXPECT_EQ(recorded(block), c.recordedAfter);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block.data()) % 16, 0u);
        for (size_t i = 0; i < std::min(c.size, c.newSize); ++i)
            ASSERT_EQ(block.as<uint8_t>()[i], uint8_t(i * 7)) << i;

        AlignedBlock discard = alignedMalloc(c.size, 16);
        before = discard.data();
        // The discarding resize makes the same in-place or move decision, but its contents are not
        // checked.
        discard = alignedReallocDiscard(discard, c.newSize);
        EXPECT_EQ(discard.data() == before, c.stays);
        EXPECT_EQ(recorded(discard), c.recordedAfter);
        alignedFree(block);
        alignedFree(discard);
    }
}

TEST(AlignedAllocation, ResizeOfNothingAllocatesAndFreeOfNothingIsHarmless)
{
    for (size_t alignment : {1u, 64u}) {
        // A block built from an alignment alone starts empty; freeing it does nothing, and
        // resizing it allocates with that alignment.
        AlignedBlock block(alignment);
        alignedFree(block);
        block = alignedRealloc(block, 40);
        ASSERT_FALSE(block.empty());
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block.data()) % alignment, 0u);
        block = alignedRealloc(block, 4000);
        EXPECT_EQ(block.alignment(), alignment);
        alignedFree(block);
        alignedFree(block); // already empty
    }
}

TEST(AlignedAllocationDeathTest, UnsatisfiableRequestsStopTheProgram)
{
    // Sizes that overflow once the header is added stop with "out of memory"; alignments 3 and 0
    // fail the power-of-two check.
    EXPECT_DEATH(alignedMalloc(SIZE_MAX - 20, 16), "out of memory");
    EXPECT_DEATH(alignedRealloc(alignedMalloc(8, 64), SIZE_MAX - 64), "out of memory");
    EXPECT_DEATH(alignedMalloc(16, 3), "power of two");
    EXPECT_DEATH(alignedMalloc(16, 0), "power of two");
    // Too big for the heap (the sanitizer's allocator reports it in its own words).
    EXPECT_DEATH(alignedMalloc(SIZE_MAX / 2, 16), "");
}

TEST(AlignedAllocation, ReallocBufferKeepsPrefixAndFreesAtZero)
{
    for (size_t alignment : {1u, 16u}) {
        // length counts elements; reallocBuffer keeps the prefix on shrink and frees at 0, leaving
        // a null data pointer with its alignment intact.
        AlignedArray<float> buffer(alignment);
        reallocBuffer(buffer, 4);
        ASSERT_EQ(buffer.length, 4u);
        for (size_t i = 0; i < 4; ++i)
            buffer[i] = float(i) + 0.5f;
        reallocBuffer(buffer, 1000);
        EXPECT_EQ(buffer.length, 1000u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.data()) % alignment, 0u);
        reallocBuffer(buffer, 2);
        EXPECT_EQ(buffer[0], 0.5f);
        EXPECT_EQ(buffer[1], 1.5f);
        reallocBuffer(buffer, 0);
        EXPECT_EQ(buffer.length, 0u);
        EXPECT_EQ(buffer.data(), nullptr);
        EXPECT_EQ(buffer.block.alignment(), alignment);
    }
    // A byte count that cannot be expressed, and one the heap cannot supply: both stop the
    // program rather than leave an empty array claiming the new length. (The sanitizer's
    // allocator reports the second in its own words.)
    for (size_t alignment : {1u, 16u}) {
        AlignedArray<double> huge(alignment);
        // SIZE_MAX/4 doubles need more bytes than size_t holds; SIZE_MAX/64 doubles is SIZE_MAX/8
        // bytes, which fits in size_t but not in the heap.
        EXPECT_DEATH(reallocBuffer(huge, SIZE_MAX / 4), "");
        EXPECT_DEATH(reallocBuffer(huge, SIZE_MAX / 64), "");
    }
}

namespace {

// Destructors append here, so a test can compare the full order of teardown.
std::vector<std::string> events;

struct Member {
    const char* name;
    ~Member() { events.push_back(name); }
};

struct IFirst {
    virtual ~IFirst() = default;
    virtual int first() = 0;
};
struct ISecond {
    virtual ~ISecond() = default;
    virtual int second() = 0;
};

class Base {
public:
    virtual ~Base() { events.push_back("~Base"); }
    int base = 1;
};

// The interface lives at a nonzero offset inside the object, so freeing it through ISecond
// only works when the complete object is found first.
class Derived : public Base, public IFirst, public ISecond {
public:
    Derived(int firstValue, int secondValue) : a(firstValue), b(secondValue) { }
    ~Derived() override { events.push_back("~Derived"); }
    int first() override { return a; }
    int second() override { return b; }
    int a, b;
    Member m1{"m1"}, m2{"m2"};
};

struct Plain {
    int x;
    double y;
    int z = 7;
};

} // namespace

TEST(ObjectLifetime, MallocNewAndDestroyFreeThroughAnyBase)
{
    Derived* object = mallocNew<Derived>(3, 4);
    EXPECT_EQ(object->first(), 3);
    ISecond* asInterface = object;
    ASSERT_NE(static_cast<void*>(asInterface), static_cast<void*>(object));
    EXPECT_EQ(asInterface->second(), 4);
    events.clear();
    destroyFree(asInterface);
    // Standard C++ order: the Derived body, then members in reverse declaration order, then Base.
    EXPECT_EQ(events, (std::vector<std::string>{"~Derived", "m2", "m1", "~Base"}));

    // z keeps its default member initializer while x and y take the arguments.
    Plain* plain = mallocNew<Plain>(1, 2.5);
    EXPECT_EQ(plain->x, 1);
    EXPECT_EQ(plain->y, 2.5);
    EXPECT_EQ(plain->z, 7);
    destroyFree(plain);

    // Null pointers of any type are accepted.
    destroyFree(static_cast<Derived*>(nullptr));
    destroyFree(static_cast<ISecond*>(nullptr));
    destroyFree(static_cast<Plain*>(nullptr));
}

TEST(ObjectLifetime, SlicesAndDuplicates)
{
    // A new slice is zero-filled, so every pointer starts null; even a zero-length slice has a
    // non-null address.
    std::span<int*> pointers = mallocSlice<int*>(5);
    ASSERT_EQ(pointers.size(), 5u);
    for (int* p : pointers)
        EXPECT_EQ(p, nullptr);
    freeSlice(pointers);

    std::span<int> empty = mallocSlice<int>(0);
    EXPECT_NE(empty.data(), nullptr);
    freeSlice(empty);

    const float values[] = {1.0f, -2.0f, 3.5f};
    // The duplicate lives in new storage, not in the source array.
    std::span<float> copy = mallocDup(std::span<const float>(values));
    ASSERT_EQ(copy.size(), 3u);
    EXPECT_NE(copy.data(), values);
    EXPECT_EQ(copy[2], 3.5f);
    freeSlice(copy);

    Base* base = mallocNew<Derived>(1, 2);
    EXPECT_EQ(unsafeObjectCast<Derived>(base)->b, 2);
    destroyFree(base);
}

TEST(CString, AlwaysACopyEndingInZero)
{
    // An empty view needs no allocation: owned() is false and cStr() still gives "".
    CString empty(std::string_view{});
    EXPECT_STREQ(empty.cStr(), "");
    EXPECT_FALSE(empty.owned());

    static const char literal[] = "Orvanta";
    CString whole(literal, 7);
    EXPECT_STREQ(whole.cStr(), "Orvanta");
    EXPECT_NE(whole.cStr(), literal);
    EXPECT_TRUE(whole.owned());

    const std::string text = "home page and support";
    // The four-character substring is not zero-terminated in its source, so the copy adds the
    // terminator.
    CString middle(std::string_view(text).substr(5, 4));
    EXPECT_STREQ(middle.cStr(), "page");

    const char16_t wide[] = {u'Q', u'n', u'L', u'h', u'!'};
    // Only the first 4 of the 5 units are copied and terminated.
    CString16 units(wide, 4);
    EXPECT_EQ(std::u16string(units.cStr()), u"QnLh");

    CString moved(std::move(middle));
    EXPECT_STREQ(moved.cStr(), "page");
    // Moving leaves the source reading as an empty string.
    EXPECT_STREQ(middle.cStr(), "");
    moved = std::move(whole);
    EXPECT_STREQ(moved.cStr(), "Orvanta");
    CString& alias = moved;
    // Self-move-assignment through a reference keeps the contents.
    moved = std::move(alias);
    EXPECT_STREQ(moved.cStr(), "Orvanta");
}

namespace {

class LibC : public SharedLibLoader {
public:
    LibC() : SharedLibLoader("libc.so.6") { }
    // bindFunc looks up a symbol by name and stores it in the function pointer; a missing name
    // stops the program with a message naming it.
    void bindAll() { bindFunc(stringLength, "strlen"); }
    void bindMissing() { bindFunc(stringLength, "no_such_function_in_libc"); }
    size_t (*stringLength)(const char*) = nullptr;
};

} // namespace

TEST(SharedLibLoaderDeathTest, BindsByNameAndStopsOnAMissingSymbol)
{
    LibC libc;
    ASSERT_TRUE(libc.load());
    libc.bindAll();
    EXPECT_EQ(libc.stringLength("Quenlith"), 8u);
    EXPECT_DEATH(libc.bindMissing(), "missing symbol no_such_function_in_libc");
}

namespace {

struct Counted {
    // The virtual destructor lets a DerivedCounted deleted through an Owned<Counted> be counted
    // too.
    virtual ~Counted() { ++destroyed; }
    static inline int destroyed = 0;
};
struct DerivedCounted : Counted { };

} // namespace

TEST(OwnedHandle, DestroysOnceThroughMovesResetsAndBaseHandles)
{
    Counted::destroyed = 0;
    {
        Owned<Counted> a = makeOwned<DerivedCounted>();
        Owned<Counted> b = std::move(a);
        EXPECT_FALSE(a);
        EXPECT_TRUE(b);
        // Assignment destroys the object previously held, bringing the count to 1.
        b = makeOwned<Counted>(); // the first object goes here
        EXPECT_EQ(Counted::destroyed, 1);
        // release hands back the raw pointer without destroying it; reset(raw) takes it back, and
        // reset() destroys it, bringing the count to 2.
        Counted* raw = b.release();
        EXPECT_FALSE(b);
        b.reset(raw);
        b.reset();
        EXPECT_EQ(Counted::destroyed, 2);
        b = makeOwned<Counted>();
    }
    // The object assigned last is destroyed at scope end, for a total of 3.
    EXPECT_EQ(Counted::destroyed, 3);
}
