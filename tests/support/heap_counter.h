#pragma once
// Counts heap allocations while a HeapCount is alive: those of every thread, or only those of
// the thread that made it. Replaces the global allocation functions, so include it in one file
// of one executable only. Under TSan the runtime owns the heap and counting is unavailable
// (available() is false).
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
// Declares posix_memalign again, with another exception specification than the C library's:
// it has to come before the replacement below, whatever the including file includes later.
#include <mm_malloc.h>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HEAP_COUNT_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define HEAP_COUNT_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define HEAP_COUNT_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define HEAP_COUNT_TSAN 1
#endif
#endif

// The replacements pair operator new with malloc and operator delete with free on purpose.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace heapcount {

// Whose allocations a HeapCount counts.
enum class Threads {
    all, // every thread's: work handed to other threads counts too
    calling, // only the constructing thread's: what other threads do meanwhile is theirs
};

inline std::atomic<bool> countingAll{false};
inline thread_local bool countingHere = false;
inline std::atomic<int> allocations{0};
inline void note()
{
    if (countingHere || countingAll.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
}

inline bool available()
{
#if defined(HEAP_COUNT_TSAN)
    return false;
#else
    return true;
#endif
}

// Allocations made by `threads` between construction and count(). Destroy it on the thread
// that made it.
class HeapCount {
public:
    explicit HeapCount(Threads threads = Threads::all) : threads_(threads)
    {
        allocations = 0;
        if (threads_ == Threads::all)
            countingAll = true;
        else
            countingHere = true;
    }
    ~HeapCount()
    {
        if (threads_ == Threads::all)
            countingAll = false;
        else
            countingHere = false;
    }
    HeapCount(const HeapCount&) = delete;
    HeapCount& operator=(const HeapCount&) = delete;
    int count() const { return allocations.load(); }

private:
    Threads threads_;
};
} // namespace heapcount

// Heap: operator new everywhere; malloc and friends through the sanitizer's hooks, or by
// replacing them with forwarders to the C library when there is no sanitizer runtime.
void* operator new(size_t size)
{
    heapcount::note();
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size)
{
    return operator new(size);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept
{
    std::free(p);
}

#if defined(HEAP_COUNT_SANITIZED)
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*mallocHook)(const volatile void*, size_t), void (*freeHook)(const volatile void*));
namespace heapcount {
inline void onMalloc(const volatile void*, size_t)
{
    note();
}
inline void onFree(const volatile void*)
{
}
[[maybe_unused]] inline const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
} // namespace heapcount
#else
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* __libc_memalign(size_t, size_t);

void* malloc(size_t size)
{
    heapcount::note();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size)
{
    heapcount::note();
    return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size)
{
    heapcount::note();
    return __libc_realloc(p, size);
}
void free(void* p)
{
    __libc_free(p);
}
void* aligned_alloc(size_t alignment, size_t size)
{
    heapcount::note();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size)
{
    heapcount::note();
    void* p = __libc_memalign(alignment, size);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}
}
#endif
