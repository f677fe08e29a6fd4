/*
 * Tests Map, a key-value map built on a red-black tree with an end sentinel whose left child is
 * the root. checkTree walks the tree in order and checks parent links, the red-red rule, equal
 * black heights, key order, the begin pointer, the node count and the height bound. Random
 * operations are compared with std::map, and other tests cover sorted insertion, overwrite,
 * removal from the back, node removal returning the next node, ownership of stored pointers,
 * moves, and trees that allow duplicate keys.
 */
#include "plugkit/core/map.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <vector>

using namespace plugkit;

namespace {

using IntMap = Map<int, int>;
using Node = IntMap::Node;
using Color = Node::Color;

// Node count and greatest depth collected during one in-order walk.
struct TreeFacts {
    size_t count = 0;
    int height = 0;
};

// Checks every red-black and linkage invariant of the subtree; returns its black height.
int checkSubtree(
    const Node* node, const Node* parent, const int*& previousKey, bool strict, TreeFacts& facts, int depth)
{
    // A null child counts as one black leaf, so a black node with two null children reports 2.
    if (!node)
        return 1;
    EXPECT_EQ(node->parent, parent) << "parent link of key " << node->element.key;
    if (node->color == Color::red) {
        EXPECT_TRUE(!node->left || node->left->color == Color::black) << "red-red at key " << node->element.key;
        EXPECT_TRUE(!node->right || node->right->color == Color::black) << "red-red at key " << node->element.key;
    }
    const int leftBlack = checkSubtree(node->left, node, previousKey, strict, facts, depth + 1);
    // previousKey points at the key visited just before this one. It stays null only for the
    // first, leftmost node.
    if (previousKey) {
        // Non-strict order is for trees that allow duplicate keys, where equal neighbours are
        // valid.
        if (strict)
            EXPECT_LT(*previousKey, node->element.key) << "order";
        else
            EXPECT_LE(*previousKey, node->element.key) << "order";
    }
    previousKey = &node->element.key;
    ++facts.count;
    facts.height = std::max(facts.height, depth);
    const int rightBlack = checkSubtree(node->right, node, previousKey, strict, facts, depth + 1);
    EXPECT_EQ(leftBlack, rightBlack) << "black height under key " << node->element.key;
    // The caller compares the heights of both subtrees. A red node adds nothing to the height: a
    // red node over two null children returns 1.
    return leftBlack + (node->color == Color::black ? 1 : 0);
}

template <class Tree>
void checkTree(const Tree& tree, bool strict = true)
{
    // The sentinel must exist even in an empty tree. Its right link is always null, and its left
    // link is the root.
    const Node* end = tree.end;
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->right, nullptr);
    const Node* root = end->left;
    if (root) {
        EXPECT_EQ(root->color, Color::black);
        EXPECT_EQ(tree.begin, Node::leftmost(const_cast<Node*>(root)));
    } else {
        EXPECT_EQ(tree.begin, end);
    }
    TreeFacts facts;
    const int* previousKey = nullptr;
    // The root's parent must be the sentinel, and depth counts the root as 1.
    checkSubtree(root, end, previousKey, strict, facts, 1);
    EXPECT_EQ(facts.count, tree.length);
    // A red-black tree is never deeper than 2 * log2(n + 1). For 1000 nodes that is about 19.93,
    // so depth 19 at most. The 1e-9 keeps exact cases such as n = 3, with a bound of 4, from
    // failing on rounding.
    EXPECT_LE(facts.height, 2 * std::log2(double(tree.length) + 1) + 1e-9);
}

std::vector<int> keysInOrder(const IntMap& map)
{
    std::vector<int> keys;
    for (const auto& kv : map)
        keys.push_back(kv.key);
    return keys;
}

} // namespace

TEST(Map, RandomOperationsAgreeWithStdMap)
{
    // A fixed seed keeps every run on the same sequence. Keys drawn from 0 to 599 make repeats and
    // removals of present keys frequent.
    std::mt19937 rng(2024);
    IntMap map;
    std::map<int, int> oracle;
    for (int step = 0; step < 20000; ++step) {
        const int key = int(rng() % 600);
        const int value = int(rng());
        // Ten buckets: 50% insert or assign, 30% remove, 20% lookup.
        switch (rng() % 10) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
            map.insertOrAssign(key, value);
            oracle[key] = value;
            break;
        case 5:
        case 6:
        case 7:
            // remove reports whether the key was there, matching erase returning a count of 1.
            EXPECT_EQ(map.remove(key), oracle.erase(key) == 1) << "step " << step;
            break;
        default: {
            const int* found = map.lookup(key);
            const auto it = oracle.find(key);
            ASSERT_EQ(found != nullptr, it != oracle.end()) << "step " << step << " key " << key;
            if (found) {
                EXPECT_EQ(*found, it->second);
            }
        }
        }
        // Checks every 97th step and each of the last 99 steps (19901 to 19999), keeping the full
        // walk cheap.
        if (step % 97 == 0 || step > 19900) {
            checkTree(*map.tree());
            // Stops at the first broken invariant, so the report names that step and the same
            // failure is not repeated for every later step.
            if (testing::Test::HasFailure())
                FAIL() << "invariant broken after step " << step;
        }
    }
    checkTree(*map.tree());
    std::vector<std::pair<int, int>> walked, expected(oracle.begin(), oracle.end());
    for (const auto& kv : map)
        walked.emplace_back(kv.key, kv.value);
    EXPECT_EQ(walked, expected);
}

// Sorted input in either direction forces rebalancing on every insert. begin must follow the
// smallest key: always 1 when counting up, the newest key when counting down.
TEST(Map, MonotonicInsertionKeepsBalanceAndBegin)
{
    IntMap up;
    for (int k = 1; k <= 1000; ++k) {
        up.insertOrAssign(k, -k);
        ASSERT_EQ(up.tree()->begin->element.key, 1);
    }
    checkTree(*up.tree());
    std::vector<int> expected;
    for (int k = 1; k <= 1000; ++k)
        expected.push_back(k);
    EXPECT_EQ(keysInOrder(up), expected);

    IntMap down;
    for (int k = 1000; k >= 1; --k) {
        down.insertOrAssign(k, k);
        ASSERT_EQ(down.tree()->begin->element.key, k);
    }
    checkTree(*down.tree());
    EXPECT_EQ(keysInOrder(down), expected);
}

TEST(Map, AssignOverwritesWithoutANewNode)
{
    IntMap map;
    map.insertOrAssign(5, 1);
    // Assigning to an existing key must keep the same node, so the root pointer stays the same.
    const Node* node = map.tree()->root();
    map.insertOrAssign(5, 2);
    EXPECT_EQ(map.length(), 1u);
    EXPECT_EQ(map.tree()->root(), node);
    EXPECT_EQ(*map.lookup(5), 2);
    EXPECT_EQ(map.lookup(6), nullptr);
    EXPECT_FALSE(map.remove(6));
}

TEST(Map, RemoveBackEmptiesTheTreeInOrder)
{
    IntMap::Tree tree;
    checkTree(tree); // an empty tree: only the sentinel
    std::mt19937 rng(9);
    std::map<int, int> oracle;
    for (int i = 0; i < 500; ++i) {
        const int key = int(rng() % 5000);
        // add reports whether it made a new node. A repeated key gives false here, just as emplace
        // does on the oracle.
        const auto added = tree.add({key, i});
        EXPECT_EQ(added.added, oracle.emplace(key, i).second);
        EXPECT_EQ(added.node->element.key, key);
    }
    while (tree.length != 0) {
        // removeBack takes the largest key, which must be the rightmost node and the oracle's last
        // entry.
        ASSERT_EQ(IntMap::Node::rightmost(tree.root())->element.key, oracle.rbegin()->first);
        tree.removeBack();
        oracle.erase(std::prev(oracle.end()));
        checkTree(tree);
    }
    // Once the last node is gone, the tree is back to the sentinel alone.
    EXPECT_EQ(tree.root(), nullptr);
    EXPECT_EQ(tree.begin, tree.end);
}

TEST(Map, RemoveReturnsTheFollowingNode)
{
    IntMap::Tree tree;
    for (int k = 0; k < 64; ++k)
        tree.add({k * 2, 0});
    // The even keys 0 to 126 in turn: 10 and 64 are inner keys, 0 is begin, and 126 is the last
    // key, whose following node is the sentinel.
    for (int k : {10, 0, 126, 64, 32}) {
        Node* node = tree.root();
        while (node->element.key != k)
            node = k < node->element.key ? node->left : node->right;
        // Node::remove only unlinks the node and returns its in-order successor. The caller
        // updates begin, frees the node and lowers length, as the lines below do.
        Node* following = node->remove(tree.end);
        if (k == 126)
            EXPECT_EQ(following, tree.end);
        else
            EXPECT_EQ(following->element.key, k + 2);
        // Without this, removing key 0 would leave begin pointing at freed memory.
        if (node == tree.begin)
            tree.begin = following;
        destroyFree(node);
        --tree.length;
        checkTree(tree);
    }
}

// The map stores pointers but never frees them; under ASan a free by the map would show up
// as a double free below, and a node left behind as a leak.
TEST(Map, DestructionFreesNodesButNotValues)
{
    // The buffers belong to the test, not to the map.
    std::vector<char*> buffers;
    {
        Map<int, char*> map;
        for (int k = 0; k < 100; ++k) {
            buffers.push_back(static_cast<char*>(std::malloc(16)));
            map.insertOrAssign(k, buffers.back());
        }
        int k = 0;
        for (const auto& kv : map)
            EXPECT_EQ(kv.value, buffers[size_t(k++)]);
    }
    for (char* b : buffers) {
        // Writing and then freeing each buffer after the map is destroyed shows the map did not
        // free them.
        b[0] = 1; // still ours
        std::free(b);
    }
}

TEST(Map, MovedFromMapStartsOverOnInsertion)
{
    IntMap a;
    a.insertOrAssign(1, 10);
    // Moving leaves a with a null tree; its queries still answer as an empty map.
    IntMap b(std::move(a));
    EXPECT_EQ(a.tree(), nullptr);
    EXPECT_EQ(a.length(), 0u);
    EXPECT_EQ(a.lookup(1), nullptr);
    EXPECT_TRUE(a.begin() == a.end());
    // Inserting into a moved-from map builds a fresh tree, separate from b's.
    a.insertOrAssign(2, 20);
    EXPECT_EQ(*a.lookup(2), 20);
    EXPECT_EQ(*b.lookup(1), 10);
    // Move assignment replaces b's contents, so key 1 is gone and only key 2 remains.
    b = std::move(a);
    EXPECT_EQ(b.length(), 1u);
    EXPECT_EQ(b.lookup(1), nullptr);
}

TEST(Map, DuplicateKeysWhenAllowedKeepInsertionOrder)
{
    // The third argument allows duplicate keys, so every add makes a new node.
    RedBlackTree<IntMap::KeyValue, IntMap::KeyLess, true> tree;
    for (int i = 0; i < 200; ++i)
        EXPECT_TRUE(tree.add({i % 7, i}).added);
    checkTree(tree, false);
    int previousKey = -1, previousValue = -1;
    // Values rise with insertion (value = i), so among equal keys a larger value later in the walk
    // shows insertion order was kept.
    for (Node* n = tree.begin; n != tree.end; n = Node::next(n)) {
        if (n->element.key == previousKey) {
            EXPECT_GT(n->element.value, previousValue);
        }
        previousKey = n->element.key;
        previousValue = n->element.value;
    }
}
