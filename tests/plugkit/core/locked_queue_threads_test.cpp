/*
 * Tests LockedQueue, a bounded FIFO that refuses pushes when full instead of waiting. One test
 * checks order, refusal and wrap-around on a ring of four. The other runs three producers against
 * one consumer and checks that every accepted item arrives, in order within each producer.
 */
#include "plugkit/core/locked_queue.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace plugkit;

TEST(LockedQueue, KeepsOrderAndRefusesWhenFull)
{
    LockedQueue<int> queue(4);
    int out = -1;
    EXPECT_FALSE(queue.tryPopFront(out));
    for (int i = 0; i < 4; i++)
        EXPECT_TRUE(queue.tryPushBack(i));
    EXPECT_FALSE(queue.tryPushBack(99)) << "a full queue refuses instead of waiting";
    EXPECT_TRUE(queue.tryPopFront(out));
    EXPECT_EQ(out, 0);
    EXPECT_TRUE(queue.tryPushBack(4)); // wraps around the ring
    for (int expected = 1; expected <= 4; expected++) {
        ASSERT_TRUE(queue.tryPopFront(out));
        EXPECT_EQ(out, expected);
    }
    EXPECT_FALSE(queue.tryPopFront(out));
}

TEST(LockedQueue, ProducersAndAConsumerLoseNothingAccepted)
{
    struct Item {
        int producer, sequence;
    };
    LockedQueue<Item> queue(64);
    constexpr int kProducers = 3, kItems = 20000;
    std::atomic<int> accepted{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; p++)
        producers.emplace_back([&, p] {
            for (int i = 0; i < kItems; i++)
                accepted += queue.tryPushBack({p, i}) ? 1 : 0;
        });
    int received = 0;
    // Last sequence number seen from each producer. The value -1 lets sequence 0 pass the first
    // check.
    int last[kProducers] = {-1, -1, -1};
    std::thread consumer([&] {
        Item item;
        for (;;) {
            // done is read before the drain. If it was already true, every push came before this
            // drain, so once the queue is empty nothing can still be on its way.
            bool finished = done.load();
            while (queue.tryPopFront(item)) {
                // An ASSERT inside the lambda only returns from the lambda, which ends the
                // consumer loop early.
                ASSERT_GT(item.sequence, last[item.producer]) << "order within a producer";
                last[item.producer] = item.sequence;
                received++;
            }
            if (finished)
                break;
        }
    });
    for (auto& t : producers)
        t.join();
    done = true;
    consumer.join();
    EXPECT_EQ(received, accepted.load());
}
