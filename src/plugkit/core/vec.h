#pragma once
// Vec: the growable array. One aligned heap block that grows to twice the needed length and
// never shrinks. Elements are plain values (numbers, rectangles, pointers): they are moved with
// memcpy and never constructed or destroyed, so whoever stores a pointer stays responsible for
// what it points to. One thread at a time; owners that share a Vec guard it with their lock.
#include "plugkit/core/alloc.h"

#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>
#include <utility>

namespace plugkit {

// Elements are moved with memcpy, so only trivially copyable types are accepted.
template <class T>
requires std::is_trivially_copyable_v<T>
class Vec {
public:
    // n elements left uninitialised, storage for 2n; n = 0 takes no storage.
    explicit Vec(size_t n = 0, int32_t alignment = 1) : storage_(static_cast<size_t>(int64_t(alignment)))
    {
        if (n > 0)
            grow(n);
        length_ = n;
    }
    ~Vec() { alignedFree(storage_); }

    Vec(Vec&& other) noexcept
        : length_(std::exchange(other.length_, 0)),
          storage_(std::exchange(other.storage_, AlignedBlock(other.storage_.alignment()))),
          capacity_(std::exchange(other.capacity_, 0))
    {
    }
    // Takes over the other's storage, then frees this one's previous storage.
    Vec& operator=(Vec&& other) noexcept
    {
        if (this != &other) {
            AlignedBlock previous = storage_;
            length_ = std::exchange(other.length_, 0);
            storage_ = std::exchange(other.storage_, AlignedBlock(other.storage_.alignment()));
            capacity_ = std::exchange(other.capacity_, 0);
            alignedFree(previous);
        }
        return *this;
    }
    Vec(const Vec&) = delete;
    Vec& operator=(const Vec&) = delete;

    size_t length() const { return length_; }
    size_t capacity() const { return capacity_; }
    size_t alignment() const { return storage_.alignment(); }
    T* data() const { return storage_.as<T>(); }

    // No bounds check: i < length().
    T& operator[](size_t i) const { return data()[i]; }

    // Valid until the next operation that may grow the storage.
    std::span<T> slice() const { return {data(), length_}; }

    // The element may live in this Vec.
    void pushBack(const T& element)
    {
        const T copy = element;
        const size_t at = length_;
        resize(at + 1);
        data()[at] = copy;
    }

    // The elements may live in this Vec.
    void pushBack(std::span<const T> elements)
    {
        const size_t m = elements.size();
        if (m == 0)
            return;
        const T* source = elements.data();
        const T* begin = data();
        const bool inside = begin && source >= begin && source < begin + capacity_;
        const size_t offset = inside ? size_t(source - begin) : 0;
        const size_t at = length_;
        resize(at + m);
        if (inside)
            source = data() + offset;
        std::memmove(data() + at, source, m * sizeof(T));
    }

    // Appending a Vec to itself doubles its contents.
    void pushBack(const Vec& other) { pushBack(std::span<const T>(other.data(), other.length_)); }

    // Sets the length; new elements are left uninitialised, a smaller length keeps the storage.
    void resize(size_t n)
    {
        if (n > capacity_)
            grow(n);
        length_ = n;
    }

    // length() > 0.
    T popBack() { return data()[--length_]; }

    void clearContents() { length_ = 0; }

    // Index of the first element equal to `element` (pointers compare by identity); -1 if absent.
    int32_t indexOf(const T& element) const
    {
        for (size_t i = 0; i < length_; ++i)
            if (data()[i] == element)
                return int32_t(i);
        return -1;
    }

    // i < length(). Moves the last element into slot i; the order is not kept.
    void removeAndReplaceByLastElement(size_t i)
    {
        data()[i] = data()[length_ - 1];
        --length_;
    }

    // Hands the storage to the caller, who frees it with alignedFree. The Vec is left empty
    // with its alignment, ready for reuse.
    AlignedArray<T> releaseData()
    {
        AlignedArray<T> released(length_, storage_);
        length_ = 0;
        capacity_ = 0;
        storage_ = AlignedBlock(storage_.alignment());
        return released;
    }

private:
    // Capacity becomes 2n; the heap running out (or a size that cannot be expressed) stops
    // the program.
    void grow(size_t n)
    {
        if (n > SIZE_MAX / 2 / sizeof(T))
            outOfMemory();
        AlignedBlock resized = alignedRealloc(storage_, 2 * n * sizeof(T));
        if (resized.empty())
            outOfMemory();
        storage_ = resized;
        capacity_ = 2 * n;
    }

    size_t length_ = 0;
    AlignedBlock storage_;
    size_t capacity_ = 0;
};

template <class T>
requires std::is_trivially_copyable_v<T> Vec<T> makeVec(size_t n = 0, int32_t alignment = 1)
{
    return Vec<T>(n, alignment);
}

} // namespace plugkit
