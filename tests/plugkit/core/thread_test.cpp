/*
 * Tests how ThreadPool picks its worker count from its arguments and a processor count, and that
 * misusing a Thread (destroying it unjoined, joining it unstarted, starting it twice, starting one
 * never made) stops the program.
 */
#include "plugkit/core/thread.h"

#include <gtest/gtest.h>

using namespace plugkit;

TEST(ThreadPool, WorkerCountFromArgumentsAndProcessors)
{
    struct Case {
        int32_t numThreads, maxThreads, processors, expected;
    };
    // Fields are numThreads, maxThreads, processors, expected: a positive numThreads wins, capped
    // only by a positive maxThreads; otherwise the processor count is used, capped likewise and
    // never below 1; negative arguments act like 0.
    const Case cases[] = {
        {3, 2, 8, 2},
        {1, 2, 8, 1},
        {0, 2, 1, 1},
        {0, 2, 8, 2},
        {0, 0, 8, 8},
        {5, 0, 1, 5},
        {0, 0, 0, 1},
        {0, 0, -1, 1},
        {-3, 0, 4, 4},
        {0, -2, 3, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ThreadPool::workerCount(c.numThreads, c.maxThreads, c.processors), c.expected)
            << c.numThreads << ", " << c.maxThreads << " on " << c.processors << " processors";
    EXPECT_GE(onlineProcessorCount(), 1);
}

TEST(ThreadDeathTest, MisuseStopsTheProgram)
{
    // Null data and an empty function: each thread does nothing, so only the lifecycle rules are
    // tested.
    const auto callback = Callback<void()>(nullptr, [](void*) {});
    EXPECT_DEATH(
        {
            Thread thread = makeThread(callback);
            thread.start();
        },
        "destroyed without being joined");
    // Assigning over a started thread counts as destroying it without a join.
    EXPECT_DEATH(
        {
            Thread thread = makeThread(callback);
            thread.start();
            thread = makeThread(callback);
        },
        "destroyed without being joined");
    EXPECT_DEATH(
        {
            Thread thread = makeThread(callback);
            thread.join();
        },
        "not running");
    EXPECT_DEATH(
        {
            Thread thread = makeThread(callback);
            thread.start();
            thread.start();
        },
        "started twice");
    EXPECT_DEATH(
        {
            Thread never;
            never.start();
        },
        "never made");

    // Destroying a made thread that was never started, or one that was joined, is fine.
    Thread unstarted = makeThread(callback);
    // unstarted and joined are destroyed at the end of the test, which passes only if neither
    // destruction stops the program.
    Thread joined = makeThread(callback);
    joined.start();
    joined.join();
    EXPECT_FALSE(joined.running());
}
