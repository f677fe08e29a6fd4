/*
 * Tests the mutex and condition-variable wrappers on one thread: a default-constructed object
 * reports not created, makeMutex and makeConditionVariable give created ones, moves hand over the
 * created state, and misuse ends the process with a message.
 */
#include "plugkit/core/sync.h"

#include <gtest/gtest.h>

using namespace plugkit;

TEST(Mutex, RecursiveLockingAndLifetime)
{
    UncheckedMutex never;
    EXPECT_FALSE(never.created());
    ConditionVariable neverCondition;
    EXPECT_FALSE(neverCondition.created());

    // Locking twice before unlocking twice only returns if the mutex is recursive; a plain mutex
    // would block on the second lock.
    UncheckedMutex mutex = makeMutex();
    ASSERT_TRUE(mutex.created());
    mutex.lock();
    mutex.lock();
    mutex.unlock();
    mutex.unlock();

    // Replacing a made mutex destroys the old one once (the sanitizer build sees a leak or a
    // double free); the new one keeps working.
    mutex = makeMutex();
    {
        ScopedLock outer(mutex);
        ScopedLock inner(mutex);
    }
    // Moving out leaves the source not created, so it would hit the "never made" death case below
    // if locked again.
    UncheckedMutex taken(std::move(mutex));
    EXPECT_FALSE(mutex.created());
    EXPECT_TRUE(taken.created());
    UncheckedMutex& alias = taken;
    // Self-move-assignment through a reference must keep the mutex; the lock and unlock after it
    // show it still works.
    taken = std::move(alias);
    EXPECT_TRUE(taken.created());
    taken.lock();
    taken.unlock();

    ConditionVariable condition = makeConditionVariable();
    EXPECT_TRUE(condition.created());
    condition.notifyOne(); // nobody waits: nothing happens
    condition.notifyAll();
    condition = makeConditionVariable();
    EXPECT_TRUE(condition.created());
}

TEST(MutexDeathTest, MisuseStopsTheProgram)
{
    EXPECT_DEATH(
        {
            UncheckedMutex never;
            never.lock();
        },
        "never made");
    // Unlocking a made mutex that this thread never locked stops the program instead of being
    // ignored.
    EXPECT_DEATH(
        {
            UncheckedMutex mutex = makeMutex();
            mutex.unlock();
        },
        "unlock failed");
    EXPECT_DEATH(
        {
            ConditionVariable never;
            never.notifyOne();
        },
        "never made");
}
