#pragma once
// Ordered map with unique keys on a red-black tree whose nodes live on the plain heap.
//
// The map copies keys and values in and out as plain values and never frees what a value
// points to: an owner that stores pointers walks the map and frees them itself before it
// destroys the map. No lock of its own; the owner serialises every use.
#include "plugkit/core/alloc.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

namespace plugkit {

template <class E>
struct RBNode {
    enum class Color : uint8_t { red = 0, black = 1 };

    RBNode* left = nullptr;
    RBNode* right = nullptr;
    RBNode* parent = nullptr; // the root's parent is the tree's sentinel
    E element{};
    Color color = Color::red;

    // Rebalances after this node was linked in as a new red leaf.
    void setColor(RBNode* end);
    // Unlinks this node and rebalances; returns the node that followed it in order (`end`
    // when it was the greatest). No element moves between nodes, so pointers to the other
    // elements stay valid.
    RBNode* remove(RBNode* end);

    // The node after `node` in order; `end` after the greatest. `node` must not be `end`.
    static RBNode* next(RBNode* node);
    static RBNode* leftmost(RBNode* node);
    static RBNode* rightmost(RBNode* node);

private:
    static bool isBlack(const RBNode* node) { return node == nullptr || node->color == Color::black; }
    static void replaceChild(RBNode* parent, RBNode* from, RBNode* to);
    static void rotateLeft(RBNode* x);
    static void rotateRight(RBNode* x);
    void swapPlaceWithSuccessor(RBNode* successor);
    void fixAfterRemoval(RBNode* end);
};

// The tree behind Map. `end` is a sentinel node without element: its left child is the root
// (null when empty), and in order it follows every element. The fields are for reading.
template <class E, class LessForAggregate, bool allowDuplicates>
class RedBlackTree {
public:
    using Node = RBNode<E>;
    struct AddResult {
        bool added;
        Node* node; // the new node, or the one already holding an equal key
    };

    RedBlackTree() : end(mallocNew<Node>()), begin(end) { }
    ~RedBlackTree()
    {
        while (length != 0)
            removeBack();
        destroyFree(end);
    }
    RedBlackTree(const RedBlackTree&) = delete;
    RedBlackTree& operator=(const RedBlackTree&) = delete;

    Node* root() const { return end->left; }

    // Inserts a copy of the element unless an equal key is present (and duplicates are off).
    AddResult add(const E& element);
    // Removes the greatest element. The tree must not be empty.
    void removeBack() { remove(Node::rightmost(root())); }
    // Unlinks and frees the node, which must belong to this tree.
    void remove(Node* node);

    Node* end;
    Node* begin; // smallest element, or `end` when empty
    size_t length = 0;
};

template <class K, class V, class Less = std::less<K>, bool allowDuplicates = false>
class Map {
public:
    struct KeyValue {
        K key;
        V value;
    };
    struct KeyLess {
        bool operator()(const KeyValue& a, const KeyValue& b) const { return Less{}(a.key, b.key); }
    };
    using Tree = RedBlackTree<KeyValue, KeyLess, allowDuplicates>;
    using Node = typename Tree::Node;

    Map() : tree_(mallocNew<Tree>()) { }
    ~Map() { destroyTree(); }
    Map(const Map&) = delete;
    Map& operator=(const Map&) = delete;
    // A moved-from map is empty and makes a new tree on its next insertion.
    Map(Map&& other) noexcept : tree_(std::exchange(other.tree_, nullptr)) { }
    Map& operator=(Map&& other) noexcept
    {
        if (this != &other) {
            destroyTree();
            tree_ = std::exchange(other.tree_, nullptr);
        }
        return *this;
    }

    // Overwrites the value of an equal key (the old value is dropped, not freed), else inserts.
    void insertOrAssign(const K& key, const V& value)
    {
        if (V* existing = lookup(key)) {
            *existing = value;
            return;
        }
        if (!tree_)
            tree_ = mallocNew<Tree>();
        tree_->add(KeyValue{key, value});
    }

    // The stored value for an equal key, or null. Valid until that key is removed.
    V* lookup(const K& key)
    {
        Node* node = findNode(key);
        return node ? &node->element.value : nullptr;
    }
    const V* lookup(const K& key) const
    {
        const Node* node = findNode(key);
        return node ? &node->element.value : nullptr;
    }

    // Removes the key's element; false when no key is equal. The value is not freed.
    bool remove(const K& key)
    {
        Node* node = findNode(key);
        if (!node)
            return false;
        tree_->remove(node);
        return true;
    }

    size_t length() const { return tree_ ? tree_->length : 0; }
    const Tree* tree() const { return tree_; }

    // In-order walk by successor, smallest key first. Read only: a changed key would break
    // the order.
    class Iterator {
    public:
        const KeyValue& operator*() const { return node_->element; }
        const KeyValue* operator->() const { return &node_->element; }
        Iterator& operator++()
        {
            node_ = Node::next(node_);
            return *this;
        }
        bool operator==(const Iterator& other) const { return node_ == other.node_; }

    private:
        friend class Map;
        explicit Iterator(Node* node) : node_(node) { }
        Node* node_;
    };
    Iterator begin() const { return Iterator(tree_ ? tree_->begin : nullptr); }
    Iterator end() const { return Iterator(tree_ ? tree_->end : nullptr); }

private:
    Node* findNode(const K& key) const
    {
        Node* node = tree_ ? tree_->root() : nullptr;
        while (node) {
            if (Less{}(node->element.key, key))
                node = node->right;
            else if (Less{}(key, node->element.key))
                node = node->left;
            else
                return node;
        }
        return nullptr;
    }

    void destroyTree()
    {
        destroyFree(tree_);
        tree_ = nullptr;
    }

    Tree* tree_;
};

// ---------------------------------------------------------------------------------------------

template <class E, class LessForAggregate, bool allowDuplicates>
auto RedBlackTree<E, LessForAggregate, allowDuplicates>::add(const E& element) -> AddResult
{
    LessForAggregate less;
    Node* node = mallocNew<Node>();
    node->element = element;
    if (!end->left) {
        end->left = node;
        node->parent = end;
        begin = node;
    } else {
        Node* at = end->left;
        for (;;) {
            Node** child;
            if (less(element, at->element))
                child = &at->left;
            else if (!allowDuplicates && !less(at->element, element)) {
                destroyFree(node);
                return {false, at};
            } else
                child = &at->right;
            if (!*child) {
                *child = node;
                node->parent = at;
                break;
            }
            at = *child;
        }
        // A new smallest element can only hang directly left of the old one.
        if (begin->left)
            begin = begin->left;
    }
    ++length;
    node->setColor(end);
    return {true, node};
}

template <class E, class LessForAggregate, bool allowDuplicates>
void RedBlackTree<E, LessForAggregate, allowDuplicates>::remove(Node* node)
{
    Node* following = node->remove(end);
    if (node == begin)
        begin = following;
    destroyFree(node);
    --length;
}

template <class E>
RBNode<E>* RBNode<E>::next(RBNode* node)
{
    if (node->right)
        return leftmost(node->right);
    while (node == node->parent->right)
        node = node->parent;
    return node->parent;
}

template <class E>
RBNode<E>* RBNode<E>::leftmost(RBNode* node)
{
    while (node->left)
        node = node->left;
    return node;
}

template <class E>
RBNode<E>* RBNode<E>::rightmost(RBNode* node)
{
    while (node->right)
        node = node->right;
    return node;
}

// Also right for the sentinel: the root is always its left child.
template <class E>
void RBNode<E>::replaceChild(RBNode* parent, RBNode* from, RBNode* to)
{
    if (parent->left == from)
        parent->left = to;
    else
        parent->right = to;
}

template <class E>
void RBNode<E>::rotateLeft(RBNode* x)
{
    RBNode* y = x->right;
    x->right = y->left;
    if (y->left)
        y->left->parent = x;
    y->parent = x->parent;
    replaceChild(x->parent, x, y);
    y->left = x;
    x->parent = y;
}

template <class E>
void RBNode<E>::rotateRight(RBNode* x)
{
    RBNode* y = x->left;
    x->left = y->right;
    if (y->right)
        y->right->parent = x;
    y->parent = x->parent;
    replaceChild(x->parent, x, y);
    y->right = x;
    x->parent = y;
}

template <class E>
void RBNode<E>::setColor(RBNode* end)
{
    RBNode* x = this;
    if (x->parent == end) {
        x->color = Color::black;
        return;
    }
    if (x->parent->color == Color::black)
        return;
    for (;;) {
        // The parent is red, so it is not the root and the grandparent exists.
        RBNode* p = x->parent;
        RBNode* g = p->parent;
        RBNode* uncle = g->left == p ? g->right : g->left;
        if (uncle && uncle->color == Color::red) {
            p->color = Color::black;
            uncle->color = Color::black;
            x = g;
            if (x->parent == end) {
                x->color = Color::black;
                return;
            }
            x->color = Color::red;
            if (x->parent->color == Color::black)
                return;
            continue;
        }
        if (p == g->left) {
            if (x == p->right) {
                rotateLeft(p);
                x = p;
            }
            x->parent->color = Color::black;
            RBNode* grand = x->parent->parent;
            rotateRight(grand);
            grand->color = Color::red;
        } else {
            if (x == p->left) {
                rotateRight(p);
                x = p;
            }
            x->parent->color = Color::black;
            RBNode* grand = x->parent->parent;
            rotateLeft(grand);
            grand->color = Color::red;
        }
        return;
    }
}

// Exchanges this node's place (links and colour) with its in-order successor, which is the
// leftmost node of this node's right subtree and so has no left child.
template <class E>
void RBNode<E>::swapPlaceWithSuccessor(RBNode* s)
{
    RBNode* z = this;
    RBNode* zParent = z->parent;
    RBNode* zLeft = z->left;
    RBNode* zRight = z->right;
    RBNode* sParent = s->parent;
    RBNode* sRight = s->right;

    replaceChild(zParent, z, s);
    s->parent = zParent;
    s->left = zLeft;
    zLeft->parent = s;
    if (zRight == s) {
        s->right = z;
        z->parent = s;
    } else {
        s->right = zRight;
        zRight->parent = s;
        sParent->left = z;
        z->parent = sParent;
    }
    z->left = nullptr;
    z->right = sRight;
    if (sRight)
        sRight->parent = z;
    std::swap(z->color, s->color);
}

template <class E>
void RBNode<E>::fixAfterRemoval(RBNode* end)
{
    RBNode* x = this;
    while (x->parent != end && x->color == Color::black) {
        RBNode* p = x->parent;
        if (x == p->left) {
            RBNode* w = p->right; // exists: x's side is short of a black node
            if (w->color == Color::red) {
                w->color = Color::black;
                p->color = Color::red;
                rotateLeft(p);
                w = p->right;
            }
            if (isBlack(w->left) && isBlack(w->right)) {
                w->color = Color::red;
                x = p;
                continue;
            }
            if (isBlack(w->right)) {
                w->left->color = Color::black;
                w->color = Color::red;
                rotateRight(w);
                w = p->right;
            }
            w->color = p->color;
            p->color = Color::black;
            w->right->color = Color::black;
            rotateLeft(p);
        } else {
            RBNode* w = p->left;
            if (w->color == Color::red) {
                w->color = Color::black;
                p->color = Color::red;
                rotateRight(p);
                w = p->left;
            }
            if (isBlack(w->left) && isBlack(w->right)) {
                w->color = Color::red;
                x = p;
                continue;
            }
            if (isBlack(w->left)) {
                w->right->color = Color::black;
                w->color = Color::red;
                rotateLeft(w);
                w = p->left;
            }
            w->color = p->color;
            p->color = Color::black;
            w->left->color = Color::black;
            rotateRight(p);
        }
        x = end->left;
        break;
    }
    x->color = Color::black;
}

template <class E>
RBNode<E>* RBNode<E>::remove(RBNode* end)
{
    RBNode* following = next(this);
    if (left && right)
        swapPlaceWithSuccessor(following);

    RBNode* child = left ? left : right;
    if (child) {
        replaceChild(parent, this, child);
        child->parent = parent;
        if (color == Color::black)
            child->fixAfterRemoval(end);
    } else {
        // No child: this node stands in for the missing one during the fix-up.
        if (color == Color::black)
            fixAfterRemoval(end);
        replaceChild(parent, this, nullptr);
    }
    left = right = parent = nullptr;
    return following;
}

} // namespace plugkit
