// The audio path must not allocate or lock. This executable counts every heap allocation and
// every pthread_mutex_lock made by a thread while it is inside an "audio section", then drives
// the product client's block entry through it.
#include "plugkit/core/sync.h"
#include "quenlith/quenlith_client.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <new>
#include <pthread.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUENLITH_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUENLITH_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define QUENLITH_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUENLITH_TSAN 1
#endif
#endif

// The replacements below pair operator new with malloc and operator delete with free on purpose.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {

thread_local bool tInAudioSection = false;
std::atomic<int> gAllocations{0};
std::atomic<int> gLocks{0};

void noteAllocation()
{
    if (tInAudioSection)
        gAllocations.fetch_add(1, std::memory_order_relaxed);
}

struct AudioSection {
    AudioSection()
    {
        gAllocations = 0;
        gLocks = 0;
        tInAudioSection = true;
    }
    ~AudioSection() { tInAudioSection = false; }
};

} // namespace

// Heap: operator new everywhere; malloc and friends through the sanitizer's hooks, or by
// replacing them with forwarders to the C library when there is no sanitizer runtime.
void* operator new(size_t size)
{
    noteAllocation();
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

#if defined(QUENLITH_SANITIZED)
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*mallocHook)(const volatile void*, size_t), void (*freeHook)(const volatile void*));
namespace {
void onSanitizerMalloc(const volatile void*, size_t)
{
    noteAllocation();
}
void onSanitizerFree(const volatile void*)
{
}
[[maybe_unused]] const int gHooksInstalled =
    __sanitizer_install_malloc_and_free_hooks(onSanitizerMalloc, onSanitizerFree);
} // namespace
#else
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* __libc_memalign(size_t, size_t);

void* malloc(size_t size)
{
    noteAllocation();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size)
{
    noteAllocation();
    return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size)
{
    noteAllocation();
    return __libc_realloc(p, size);
}
void free(void* p)
{
    __libc_free(p);
}
void* aligned_alloc(size_t alignment, size_t size)
{
    noteAllocation();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size)
{
    noteAllocation();
    void* p = __libc_memalign(alignment, size);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}
}
#endif

#if !defined(QUENLITH_TSAN)
// Locks: a counting interposer in front of the C library's pthread_mutex_lock.
extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    using Lock = int (*)(pthread_mutex_t*);
    static std::atomic<Lock> real{nullptr};
    Lock next = real.load(std::memory_order_acquire);
    if (!next) {
        next = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
        real.store(next, std::memory_order_release);
    }
    if (tInAudioSection)
        gLocks.fetch_add(1, std::memory_order_relaxed);
    return next(mutex);
}
#endif

namespace {

void skipUnderThreadSanitizer()
{
#if defined(QUENLITH_TSAN)
    GTEST_SKIP() << "TSan owns the lock and heap interceptors";
#endif
}

} // namespace

// The counters themselves must work, or the real test proves nothing.
TEST(AudioPath, DetectorsSeeAllocationsAndLocks)
{
    skipUnderThreadSanitizer();
    plugkit::UncheckedMutex mutex = plugkit::makeMutex();
    int allocations, locks;
    {
        AudioSection section;
        void* volatile p = std::malloc(16);
        std::free(p);
        int* volatile q = new int(3);
        delete q;
        mutex.lock();
        mutex.unlock();
        allocations = gAllocations;
        locks = gLocks;
    }
    EXPECT_GE(allocations, 2);
    EXPECT_GE(locks, 1);
}

TEST(AudioPath, ProcessingNeitherAllocatesNorLocks)
{
    skipUnderThreadSanitizer();
    plugkit::Owned<plugkit::Client> client = quenlith::createQuenlithClient();
    client->resetFromHost(48000, 1024, 2, 2);
    std::vector<float> left(1500, 0.25f), right(1500, -0.5f), outLeft(1500), outRight(1500);

    const float settings[][3] = {{0.5f, 0.0f, 0.2f}, {0.9f, 1.0f, 0.8f}, {0.1f, 0.0f, 0.5f}};
    for (const auto& setting : settings) {
        // Host changes may lock; they happen outside the audio section here.
        client->setParameterFromHost(quenlith::kRateLeft, setting[0]);
        client->setParameterFromHost(quenlith::kLfoModeRight, setting[1]);
        client->setParameterFromHost(quenlith::kGain, setting[2]);
        for (int frames : {1, 64, 1500}) {
            float* in[2] = {left.data(), right.data()};
            float* out[2] = {outLeft.data(), outRight.data()};
            int allocations, locks;
            {
                AudioSection section;
                client->processAudioFromHost(in, out, frames, plugkit::TimeInfo{});
                if (plugkit::IGraphics* editor = client->graphicsAcquire()) {
                    (void)editor;
                    client->graphicsRelease();
                }
                allocations = gAllocations;
                locks = gLocks;
            }
            EXPECT_EQ(allocations, 0) << frames << " frames";
            EXPECT_EQ(locks, 0) << frames << " frames";
        }
    }
}
