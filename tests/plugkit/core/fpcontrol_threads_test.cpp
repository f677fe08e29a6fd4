#include "plugkit/core/cpuid.h"
#include "plugkit/core/fpcontrol.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace plugkit;

// Host threads entering guarded calls at the same moment: the identification runs once,
// nobody sees it half done, and each guard touches only its own thread's state.
TEST(HostEntryGuardThreads, ConcurrentFirstEntriesIdentifyOnce)
{
    ASSERT_FALSE(cpuidInitialized());
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            uint32_t own = (t & 1) ? 0x1F80u : 0x3F80u; // round-down on half the threads
            setMXCSR(own);
            ready.fetch_add(1);
            while (ready.load() < kThreads) { }
            for (int i = 0; i < 100; ++i) {
                HostEntryGuard guard;
                if (!cpuidInitialized() || cpuInfo().vendor[0] == '\0' || getMXCSR() != 0x9FFFu)
                    failures.fetch_add(1);
            }
            if (getMXCSR() != own)
                failures.fetch_add(1);
            setMXCSR(0x1F80);
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(cpuidIdentificationRuns(), 1);
}
