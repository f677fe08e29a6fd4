/*
 * Runs the mutex and condition-variable wrappers across real threads: a recursively held mutex is
 * released only by its last unlock, nested locks exclude other threads, and notifyAll and
 * notifyOne wake waiters that loop on a flag guarded by the same mutex.
 */
#include "plugkit/core/sync.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace plugkit;

TEST(MutexThreads, AnotherThreadGetsTheLockOnlyAfterTheLastUnlock)
{
    UncheckedMutex mutex = makeMutex();
    std::atomic<int> stage{0};
    mutex.lock();
    mutex.lock();
    std::thread other([&] {
        stage = 1;
        mutex.lock();
        stage = 2;
        mutex.unlock();
    });
    // Spins until the other thread is about to lock, so the unlock below happens while it is
    // waiting.
    while (stage.load() != 1)
        std::this_thread::yield();
    mutex.unlock();
    // The sleep gives the other thread time to take the lock if one unlock had released it; stage
    // staying 1 shows the second lock is still held.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(stage.load(), 1) << "the lock was still held once";
    mutex.unlock();
    other.join();
    EXPECT_EQ(stage.load(), 2);
}

TEST(MutexThreads, CountersUnderTheLockAddUp)
{
    UncheckedMutex mutex = makeMutex();
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                ScopedLock lock(mutex);
                // counter is a plain int, so 4 threads × 10000 = 40000 comes out only if every
                // increment is excluded from the others while the lock is held twice.
                ScopedLock again(mutex);
                ++counter;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 40000);
}

TEST(ConditionVariableThreads, WaitersWakeOnNotify)
{
    UncheckedMutex mutex = makeMutex();
    ConditionVariable condition = makeConditionVariable();
    int released = 0;
    int woken = 0;
    std::vector<std::thread> waiters;
    for (int t = 0; t < 3; ++t)
        waiters.emplace_back([&] {
            ScopedLock lock(mutex);
            // The loop covers a wakeup without the flag set and a notifyAll sent before this
            // waiter reached wait; since released is set under the lock, no waiter can miss it.
            while (released == 0)
                condition.wait(mutex);
            ++woken;
        });
    {
        ScopedLock lock(mutex);
        released = 1;
    }
    condition.notifyAll();
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(woken, 3);

    // A ping-pong of notifyOne between two threads.
    int turn = 0;
    std::thread pong([&] {
        for (int i = 0; i < 100; ++i) {
            ScopedLock lock(mutex);
            while (turn != 1)
                condition.wait(mutex);
            turn = 0;
            condition.notifyOne();
        }
    });
    // turn passes control back and forth: this thread sets 1 and waits for 0, pong sets 0 and
    // waits for 1, 100 rounds each.
    for (int i = 0; i < 100; ++i) {
        ScopedLock lock(mutex);
        turn = 1;
        condition.notifyOne();
        while (turn != 0)
            condition.wait(mutex);
    }
    pong.join();
    EXPECT_EQ(turn, 0);
}
