#pragma once
// Explicit heap memory: aligned blocks, objects made and destroyed on the C heap, plain heap
// arrays and zero-terminated copies of counted strings. Nothing here locks or keeps state, so
// any thread may call it (the audio thread only where the caller allows allocation).
//
// Running out of heap is not recoverable anywhere in the system: every operation here that
// must produce a block stops the program instead of returning null, except where noted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

namespace plugkit {

// Writes the message to standard error and aborts. For conditions the program cannot survive.
[[noreturn]] void fatalError(const char* message);
[[noreturn]] void outOfMemory();

// ---------------------------------------------------------------------------------------------
// Aligned blocks
//
// A block remembers the alignment it was made with, so it can only be resized or freed with
// that alignment. Alignment 1 is a plain heap block with no header. A larger alignment A (a
// power of two) takes size + A + 15 bytes from the heap and keeps two words just below the
// returned address: at -8 the raw block's address, at -16 the recorded size (the size asked
// for when the block was made).
class AlignedBlock {
public:
    constexpr AlignedBlock() = default;
    // No storage yet; the first resize allocates with this alignment.
    constexpr explicit AlignedBlock(size_t alignment) : alignment_(alignment) { }

    void* data() const { return data_; }
    template <class T>
    T* as() const
    {
        return static_cast<T*>(data_);
    }
    size_t alignment() const { return alignment_; }
    bool empty() const { return data_ == nullptr; }

private:
    constexpr AlignedBlock(void* data, size_t alignment) : data_(data), alignment_(alignment) { }

    void* data_ = nullptr;
    size_t alignment_ = 1;

    friend AlignedBlock alignedMalloc(size_t size, size_t alignment);
    friend void alignedFree(AlignedBlock& block);
    friend AlignedBlock alignedRealloc(AlignedBlock block, size_t size);
    friend AlignedBlock alignedReallocDiscard(AlignedBlock block, size_t size);
};

// alignment: a power of two; anything else stops the program. Size 0 still yields a block.
// With alignment 1 the heap's result passes through: null when the heap is exhausted.
AlignedBlock alignedMalloc(size_t size, size_t alignment);
// Frees the storage (nothing for an empty block) and leaves the block empty, alignment kept.
void alignedFree(AlignedBlock& block);
// Resizes keeping min(old, new) bytes. With alignment > 1 the block stays in place while
// size + A + 15 <= recorded size < 4 * (size + A + 15). With alignment 1 this is the heap's
// realloc (null on failure; size 0 behaves as the C library defines).
AlignedBlock alignedRealloc(AlignedBlock block, size_t size);
// The same decision as alignedRealloc, but a moved block's contents are undefined; for
// callers that rewrite the whole buffer.
AlignedBlock alignedReallocDiscard(AlignedBlock block, size_t size);

// A counted array in an aligned block; trivially copyable elements only.
template <class T>
struct AlignedArray {
    static_assert(std::is_trivially_copyable_v<T>, "AlignedArray elements are moved with memcpy");

    size_t length = 0;
    AlignedBlock block;

    AlignedArray() = default;
    explicit AlignedArray(size_t alignment) : block(alignment) { }
    AlignedArray(size_t count, AlignedBlock storage) : length(count), block(storage) { }

    T* data() const { return block.as<T>(); }
    std::span<T> slice() const { return {data(), length}; }
    T& operator[](size_t i) const { return data()[i]; }
};

template <class T>
void alignedFree(AlignedArray<T>& array)
{
    alignedFree(array.block);
    array.length = 0;
}

// Resizes the array to `length` elements, keeping the first min(old, new). Length 0 frees
// the storage and leaves the array empty; running out of heap stops the program.
template <class T>
void reallocBuffer(AlignedArray<T>& array, size_t length)
{
    if (length == 0) {
        alignedFree(array);
        return;
    }
    if (length > SIZE_MAX / sizeof(T))
        outOfMemory();
    AlignedBlock resized = alignedRealloc(array.block, length * sizeof(T));
    if (resized.empty())
        outOfMemory();
    array.block = resized;
    array.length = length;
}

// ---------------------------------------------------------------------------------------------
// Objects on the heap

// Allocates a plain heap block of sizeof(T) and constructs T in it (aggregates are
// initialised from the arguments). Released only through destroyFree.
template <class T, class... Args>
T* mallocNew(Args&&... args)
{
    static_assert(alignof(T) <= alignof(std::max_align_t), "mallocNew gives malloc's alignment");
    void* memory = std::malloc(sizeof(T));
    if (!memory)
        outOfMemory();
    try {
        if constexpr (std::is_constructible_v<T, Args&&...>)
            return ::new (memory) T(std::forward<Args>(args)...);
        else
            return ::new (memory) T{std::forward<Args>(args)...};
    } catch (...) {
        std::free(memory);
        throw;
    }
}

// Destroys an object made by mallocNew and frees its block; nothing for null. Through a base
// class or an interface pointer the complete object is destroyed and freed, which needs a
// virtual destructor (checked at compile time).
template <class T>
void destroyFree(T* object)
{
    static_assert(!std::is_polymorphic_v<T> || std::has_virtual_destructor_v<T>,
        "destroying through a polymorphic type needs a virtual destructor");
    if (!object)
        return;
    void* complete;
    if constexpr (std::is_polymorphic_v<T>)
        complete = dynamic_cast<void*>(object);
    else
        complete = object;
    object->~T();
    std::free(complete);
}

// Sole owner of one object made by mallocNew: destroys and frees it (destroyFree) when it goes.
// Moves, never copies; holding a base class of the object needs a virtual destructor.
template <class T>
class Owned {
public:
    constexpr Owned() = default;
    constexpr Owned(std::nullptr_t) { }
    // Takes over an object made by mallocNew (or null).
    explicit Owned(T* object) : object_(object) { }
    template <class U>
    requires std::is_convertible_v<U*, T*> Owned(Owned<U>&& other) : object_(other.release()) { }
    Owned(Owned&& other) noexcept : object_(other.release()) { }
    Owned& operator=(Owned&& other) noexcept
    {
        reset(other.release());
        return *this;
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() { destroyFree(object_); }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }

    // Destroys the object held (if any) and holds `object` instead.
    void reset(T* object = nullptr)
    {
        T* old = object_;
        object_ = object;
        destroyFree(old);
    }
    // Gives up ownership without destroying.
    [[nodiscard]] T* release() { return std::exchange(object_, nullptr); }

private:
    T* object_ = nullptr;
};

// mallocNew into an owning handle.
template <class T, class... Args>
Owned<T> makeOwned(Args&&... args)
{
    return Owned<T>(mallocNew<T>(std::forward<Args>(args)...));
}

// An array of `count` value-initialised elements in one plain heap block.
template <class T>
std::span<T> mallocSlice(size_t count)
{
    static_assert(alignof(T) <= alignof(std::max_align_t));
    if (count > SIZE_MAX / sizeof(T))
        outOfMemory();
    // At least one byte so that a zero-length array is still a real block, never null.
    void* memory = std::malloc(count ? count * sizeof(T) : 1);
    if (!memory)
        outOfMemory();
    T* elements = static_cast<T*>(memory);
    for (size_t i = 0; i < count; ++i)
        ::new (elements + i) T();
    return {elements, count};
}

// Frees an array made by mallocSlice or mallocDup. Elements are not destroyed.
template <class T>
void freeSlice(std::span<T> array)
{
    std::free(const_cast<std::remove_cv_t<T>*>(array.data()));
}

// A copy of the array in a new plain heap block.
template <class T>
std::span<T> mallocDup(std::span<const T> array)
{
    static_assert(std::is_trivially_copyable_v<T>);
    std::span<T> copy = mallocSlice<T>(array.size());
    if (!array.empty())
        std::memcpy(copy.data(), array.data(), array.size_bytes());
    return copy;
}

// Static downcast without a run-time check: the caller knows the concrete class.
template <class T, class U>
T* unsafeObjectCast(U* object)
{
    return static_cast<T*>(object);
}

// ---------------------------------------------------------------------------------------------
// Zero-terminated strings

// The zero-terminated form of a counted string that need not be terminated. A non-empty text
// is always copied, so nothing past the caller's text is ever read.
template <class Char>
class CStringImpl {
public:
    explicit CStringImpl(std::basic_string_view<Char> text)
    {
        if (text.empty())
            return;
        std::span<Char> copy = mallocSlice<Char>(text.size() + 1);
        std::memcpy(copy.data(), text.data(), text.size() * sizeof(Char));
        copy[text.size()] = Char(0);
        storage_ = copy.data();
        owned_ = true;
    }
    CStringImpl(const Char* text, size_t length) : CStringImpl(std::basic_string_view<Char>(text, length)) { }
    ~CStringImpl() { release(); }

    CStringImpl(CStringImpl&& other) noexcept
        : storage_(std::exchange(other.storage_, &kEmpty)),
          owned_(std::exchange(other.owned_, false))
    {
    }
    CStringImpl& operator=(CStringImpl&& other) noexcept
    {
        if (this != &other) {
            release();
            storage_ = std::exchange(other.storage_, &kEmpty);
            owned_ = std::exchange(other.owned_, false);
        }
        return *this;
    }
    CStringImpl(const CStringImpl&) = delete;
    CStringImpl& operator=(const CStringImpl&) = delete;

    const Char* cStr() const { return storage_; }
    bool owned() const { return owned_; }

private:
    void release()
    {
        if (owned_)
            std::free(const_cast<Char*>(storage_));
        storage_ = &kEmpty;
        owned_ = false;
    }

    static constexpr Char kEmpty = Char(0);
    const Char* storage_ = &kEmpty;
    bool owned_ = false;
};

using CString = CStringImpl<char>;
using CString16 = CStringImpl<char16_t>;

// ---------------------------------------------------------------------------------------------
// Shared libraries

// Base for a class that binds the functions of a shared library by name.
class SharedLibLoader {
public:
    virtual ~SharedLibLoader();
    SharedLibLoader(const SharedLibLoader&) = delete;
    SharedLibLoader& operator=(const SharedLibLoader&) = delete;

    // Opens the library named at construction; false when it cannot be loaded.
    bool load();
    bool loaded() const { return handle_ != nullptr; }

protected:
    explicit SharedLibLoader(std::string_view libraryName);

    // Stores the symbol's address in `destination`; a missing symbol (or a library that was
    // not loaded) stops the program.
    template <class Function>
    void bindFunc(Function*& destination, std::string_view symbolName)
    {
        destination = reinterpret_cast<Function*>(lookUp(symbolName));
    }

private:
    void* lookUp(std::string_view symbolName) const;

    CString name_;
    void* handle_ = nullptr;
};

} // namespace plugkit
