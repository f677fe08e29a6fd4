#pragma once
// OwnedList: the sole owner of an ordered list of objects made by mallocNew, for an object that
// owns many of one kind (a client's parameters, an element's children, a compositor's passes).
// A Vec of pointers underneath, so it grows as a Vec does; what it adds is that every element
// is destroyed (destroyFree) when the list lets go of it, always in list order. Moves, never
// copies. One thread at a time, as a Vec.
#include "plugkit/core/alloc.h"
#include "plugkit/core/vec.h"

#include <span>
#include <type_traits>
#include <utility>

namespace plugkit {

template <class T>
class OwnedList {
public:
    OwnedList() = default;
    ~OwnedList() { truncate(0); }
    OwnedList(OwnedList&& other) noexcept = default;
    // Destroys what this list held, then takes over the other's elements.
    OwnedList& operator=(OwnedList&& other) noexcept
    {
        if (this != &other) {
            truncate(0);
            elements_ = std::move(other.elements_);
        }
        return *this;
    }
    OwnedList(const OwnedList&) = delete;
    OwnedList& operator=(const OwnedList&) = delete;

    size_t length() const { return elements_.length(); }
    // No bounds check: i < length(). The element stays owned by the list.
    T* operator[](size_t i) const { return elements_[i]; }
    // Valid until the next operation that adds or removes an element.
    std::span<T* const> slice() const { return elements_.slice(); }

    // Appends the object and returns it, for the caller to keep referring to while the list
    // owns it.
    template <class U>
    requires std::is_convertible_v<U*, T*> U* pushBack(Owned<U> object)
    {
        U* added = object.get();
        elements_.pushBack(object.release());
        return added;
    }

    // Destroys element i and holds object in its place. i < length().
    void replace(size_t i, Owned<T> object)
    {
        T* old = std::exchange(elements_[i], object.release());
        destroyFree(old);
    }

    // Destroys the elements from index n on, in list order, and keeps the first n; nothing
    // when n >= length(). Storage is kept.
    void truncate(size_t n)
    {
        if (n >= elements_.length())
            return;
        for (size_t i = n; i < elements_.length(); ++i)
            destroyFree(elements_[i]);
        elements_.resize(n);
    }
    // Destroys every element, in list order.
    void clear() { truncate(0); }

private:
    Vec<T*> elements_;
};

} // namespace plugkit
