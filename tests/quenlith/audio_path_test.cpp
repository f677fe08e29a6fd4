// The audio path must not allocate or lock. This executable counts every heap allocation and
// every pthread_mutex_lock made by a thread while it is inside an "audio section", then drives
// the product client's block entry through it.
#include "support/heap_counter.h"

#include "plugkit/core/sync.h"
#include "quenlith/quenlith_client.h"

#include <atomic>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <vector>

namespace {

thread_local bool tCountingLocks = false;
std::atomic<int> gLocks{0};

// Counts the allocations and locks of the thread that makes it, while it lives; what other
// threads do meanwhile is not the audio path.
class AudioSection {
public:
    AudioSection()
    {
        gLocks = 0;
        tCountingLocks = true;
    }
    ~AudioSection() { tCountingLocks = false; }
    AudioSection(const AudioSection&) = delete;
    AudioSection& operator=(const AudioSection&) = delete;
    int allocations() const { return heap_.count(); }
    int locks() const { return gLocks.load(); }

private:
    heapcount::HeapCount heap_{heapcount::Threads::calling};
};

} // namespace

#if !defined(HEAP_COUNT_TSAN)
// Locks: a counting interposer in front of the C library's pthread_mutex_lock. TSan intercepts
// it itself (and owns the heap): there the tests skip.
extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    using Lock = int (*)(pthread_mutex_t*);
    static std::atomic<Lock> real{nullptr};
    Lock next = real.load(std::memory_order_acquire);
    if (!next) {
        next = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
        real.store(next, std::memory_order_release);
    }
    if (tCountingLocks)
        gLocks.fetch_add(1, std::memory_order_relaxed);
    return next(mutex);
}
#endif

// The counters themselves must work, or the real test proves nothing.
TEST(AudioPath, DetectorsSeeAllocationsAndLocks)
{
    if (!heapcount::available())
        GTEST_SKIP() << "TSan owns the lock and heap interceptors";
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
        allocations = section.allocations();
        locks = section.locks();
    }
    EXPECT_GE(allocations, 2);
    EXPECT_GE(locks, 1);
}

TEST(AudioPath, ProcessingNeitherAllocatesNorLocks)
{
    if (!heapcount::available())
        GTEST_SKIP() << "TSan owns the lock and heap interceptors";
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
                allocations = section.allocations();
                locks = section.locks();
            }
            EXPECT_EQ(allocations, 0) << frames << " frames";
            EXPECT_EQ(locks, 0) << frames << " frames";
        }
    }
}
