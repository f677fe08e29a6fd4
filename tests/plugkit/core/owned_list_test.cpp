/*
 * Tests OwnedList, a list that owns heap elements made with makeOwned and destroys them when they
 * leave. Logged writes its id to a shared log when destroyed, so each test can check exactly which
 * elements were destroyed and in what order. This covers push, truncate, replace, clear, moves,
 * and destruction through the base type.
 */
#include "plugkit/core/owned_list.h"

#include <gtest/gtest.h>
#include <vector>

using namespace plugkit;

namespace {

// Records its id in a shared log when destroyed.
struct Logged {
    // The log is held by reference, so it must outlive every Logged that refers to it.
    Logged(int objectId, std::vector<int>& destroyedLog) : id(objectId), log(destroyedLog) { }
    // The destructor is virtual, so deleting through a Logged pointer also runs DerivedLogged's
    // destructor.
    virtual ~Logged() { log.push_back(id); }
    int id;
    std::vector<int>& log;
};
struct DerivedLogged : Logged {
    using Logged::Logged;
    int extra = 7;
};

// The list is returned by value and so moved out, together with the elements it owns.
OwnedList<Logged> listOf(std::initializer_list<int> ids, std::vector<int>& log)
{
    OwnedList<Logged> list;
    for (int id : ids)
        list.pushBack(makeOwned<Logged>(id, log));
    return list;
}

std::vector<int> idsOf(const OwnedList<Logged>& list)
{
    std::vector<int> ids;
    for (Logged* element : list.slice())
        ids.push_back(element->id);
    return ids;
}

} // namespace

TEST(OwnedList, PushBackKeepsOrderAndHandsBackTheTypedElement)
{
    std::vector<int> log;
    {
        OwnedList<Logged> list;
        // pushBack hands back the element as its own derived type, so extra can be read without a
        // cast.
        DerivedLogged* derived = list.pushBack(makeOwned<DerivedLogged>(1, log));
        EXPECT_EQ(derived->extra, 7);
        list.pushBack(makeOwned<Logged>(2, log));
        list.pushBack(makeOwned<Logged>(3, log));
        ASSERT_EQ(list.length(), 3u);
        EXPECT_EQ(list[0], derived);
        EXPECT_EQ(idsOf(list), (std::vector<int>{1, 2, 3}));
        EXPECT_TRUE(log.empty());
    }
    // Through the base: the complete derived object is destroyed, in list order.
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
}

TEST(OwnedList, TruncateReplaceAndClearDestroyExactlyWhatLeaves)
{
    struct Case {
        const char* what;
        void (*change)(OwnedList<Logged>& list, std::vector<int>& log);
        std::vector<int> destroyed; // by the change, in order
        std::vector<int> kept;
    };
    const Case cases[] = {
        {"truncate to 1", [](OwnedList<Logged>& l, std::vector<int>&) { l.truncate(1); }, {2, 3, 4}, {1}},
        {"truncate to length", [](OwnedList<Logged>& l, std::vector<int>&) { l.truncate(4); }, {}, {1, 2, 3, 4}},
        {"truncate past length", [](OwnedList<Logged>& l, std::vector<int>&) { l.truncate(9); }, {}, {1, 2, 3, 4}},
        {"clear", [](OwnedList<Logged>& l, std::vector<int>&) { l.clear(); }, {1, 2, 3, 4}, {}},
        {"replace 0", [](OwnedList<Logged>& l, std::vector<int>& g) { l.replace(0, makeOwned<Logged>(9, g)); }, {1},
            {9, 2, 3, 4}},
        {"replace last", [](OwnedList<Logged>& l, std::vector<int>& g) { l.replace(3, makeOwned<Logged>(9, g)); }, {4},
            {1, 2, 3, 9}},
    };
    for (const Case& c : cases) {
        std::vector<int> log;
        {
            OwnedList<Logged> list = listOf({1, 2, 3, 4}, log);
            c.change(list, log);
            // The log holds only what the change itself destroyed, in order. Replacing an element
            // destroys the one it replaces.
            EXPECT_EQ(log, c.destroyed) << c.what;
            EXPECT_EQ(idsOf(list), c.kept) << c.what;
            // The log is cleared so that, after the scope ends, it holds only what the list
            // destroyed on the way out.
            log.clear();
        }
        EXPECT_EQ(log, c.kept) << c.what << ": the rest go with the list";
    }
}

TEST(OwnedList, MovesHandTheElementsOverAndDestroyEachOnce)
{
    std::vector<int> log;
    {
        OwnedList<Logged> first = listOf({1, 2}, log);
        OwnedList<Logged> second(std::move(first));
        EXPECT_EQ(first.length(), 0u);
        EXPECT_EQ(idsOf(second), (std::vector<int>{1, 2}));

        OwnedList<Logged> third = listOf({3}, log);
        // Move assignment destroys third's old element 3 first, then takes 1 and 2.
        third = std::move(second); // 3 goes here
        EXPECT_EQ(log, (std::vector<int>{3}));
        EXPECT_EQ(idsOf(third), (std::vector<int>{1, 2}));

        // Reused after a move, a list owns what it is given.
        first.pushBack(makeOwned<Logged>(5, log));
    }
    // Locals are destroyed in reverse order: third gives 1 and 2, second is empty, and first gives
    // 5, after the 3 already logged.
    EXPECT_EQ(log, (std::vector<int>{3, 1, 2, 5}));
}
