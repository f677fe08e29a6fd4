#include "plugkit/core/thread.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace plugkit;

namespace {

struct Recorder {
    int calls = 0;
    void* seen = nullptr;
    std::thread::id on;
    void run()
    {
        ++calls;
        on = std::this_thread::get_id();
    }
    void runWith(void* userData)
    {
        ++calls;
        seen = userData;
    }
};

size_t ownStackSize()
{
    pthread_attr_t attributes;
    size_t size = 0;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &size);
    pthread_attr_destroy(&attributes);
    return size;
}

} // namespace

TEST(ThreadThreads, RunsEitherCallbackOnItsOwnThread)
{
    Recorder plain;
    Thread thread = makeThread(Callback<void()>::bind<&Recorder::run>(&plain));
    thread.start();
    EXPECT_TRUE(thread.running());
    thread.join();
    EXPECT_EQ(plain.calls, 1);
    EXPECT_NE(plain.on, std::this_thread::get_id());

    Recorder withData;
    int payload = 0;
    Thread other = makeThread(Callback<void(void*)>::bind<&Recorder::runWith>(&withData), &payload);
    Thread moved(std::move(other));
    moved.start();
    moved.join();
    EXPECT_EQ(withData.calls, 1);
    EXPECT_EQ(withData.seen, &payload);
}

TEST(ThreadThreads, StackSizeIsTheOneAskedForOrTheMinimum)
{
    size_t seen = 0;
    auto measure = [&] { seen = ownStackSize(); };
    const auto callback = Callback<void()>::to(measure);

    const size_t asked = 1024 * 1024;
    Thread sized = makeThread(callback, asked);
    sized.start();
    sized.join();
    EXPECT_EQ(seen, asked);

    Thread tiny = makeThread(callback, 1); // would be refused by the platform as it stands
    tiny.start();
    tiny.join();
    EXPECT_GE(seen, minimumThreadStackSize());

    Thread standard = makeThread(callback);
    standard.start();
    standard.join();
    EXPECT_GT(seen, 0u);
}

TEST(ThreadPoolThreads, WorkerCountsWithInjectedProcessors)
{
    EXPECT_EQ(ThreadPool(3, 2).numThreads(), 2);
    EXPECT_EQ(ThreadPool(1, 2).numThreads(), 1);
    EXPECT_EQ(ThreadPool(0, 2, 0, [] { return int32_t(1); }).numThreads(), 1);
    EXPECT_EQ(ThreadPool(0, 0, 0, [] { return int32_t(3); }).numThreads(), 3);
    EXPECT_EQ(ThreadPool(0, 0).numThreads(), onlineProcessorCount());
}

// Every index runs exactly once, each task's thread index is a valid slot that no other task
// uses at the same time, and parallelFor returns only after the last task. The hit counts and
// the per-thread sums are plain integers: under the thread sanitizer a duplicate index, an
// overlapping slot or an early return shows up as a data race.
TEST(ThreadPoolThreads, ParallelForRunsEveryIndexExactlyOnce)
{
    for (int32_t workers : {1, 2, 4}) {
        ThreadPool pool(workers);
        ASSERT_EQ(pool.numThreads(), workers);
        for (int32_t count : {0, 2, 3, 5, 64, 1000}) {
            SCOPED_TRACE(testing::Message() << workers << " workers, " << count << " tasks");
            std::vector<int> hits(size_t(count), 0);
            std::vector<int64_t> perThread(size_t(workers), 0);
            std::atomic<bool> badThread{false};
            pool.parallelFor(count, [&](int32_t index, int32_t thread) {
                if (thread < 0 || thread >= workers) {
                    badThread = true;
                    return;
                }
                ++hits[size_t(index)];
                perThread[size_t(thread)] += index;
            });
            EXPECT_FALSE(badThread);
            for (int32_t i = 0; i < count; ++i)
                ASSERT_EQ(hits[size_t(i)], 1) << "index " << i;
            int64_t sum = 0;
            for (int64_t s : perThread)
                sum += s;
            EXPECT_EQ(sum, int64_t(count) * (count - 1) / 2);
        }
    }
}

TEST(ThreadPoolThreads, SingleTaskRunsOnTheCaller)
{
    ThreadPool pool(2);
    std::thread::id ranOn;
    int32_t index = -1, thread = -1;
    pool.parallelFor(1, [&](int32_t i, int32_t t) {
        ranOn = std::this_thread::get_id();
        index = i;
        thread = t;
    });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(index, 0);
    EXPECT_EQ(thread, 0);

    int calls = 0;
    pool.parallelFor(0, [&](int32_t, int32_t) { ++calls; });
    pool.parallelFor(-4, [&](int32_t, int32_t) { ++calls; });
    EXPECT_EQ(calls, 0);
}

TEST(ThreadPoolThreads, AsyncThenWait)
{
    ThreadPool pool(2);
    pool.waitForCompletion(); // nothing pending: returns at once

    std::vector<int> hits(40, 0);
    auto task = [&](int32_t index, int32_t) { ++hits[size_t(index)]; };
    for (int round = 0; round < 20; ++round) {
        pool.parallelForAsync(40, ThreadPool::Task::to(task));
        pool.waitForCompletion();
        pool.waitForCompletion(); // a second wait has nothing left to wait for
    }
    for (int h : hits)
        ASSERT_EQ(h, 20);
}

TEST(ThreadPoolThreads, DestructionRunsOutstandingTasksAndJoins)
{
    std::vector<int> hits(50, 0);
    auto task = [&](int32_t index, int32_t) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        ++hits[size_t(index)];
    };
    {
        ThreadPool pool(3);
        pool.parallelForAsync(50, ThreadPool::Task::to(task));
    } // not waited for: the workers finish the operation before they end
    for (int h : hits)
        ASSERT_EQ(h, 1);

    for (int i = 0; i < 20; ++i)
        ThreadPool idle(2); // made and destroyed while idle
}
