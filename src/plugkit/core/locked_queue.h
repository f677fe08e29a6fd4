#pragma once
// A bounded first-in, first-out queue from any number of producers to one consumer, built for
// handing host messages to the audio thread: neither side ever waits for the other. Storage is
// one ring taken at construction; a recursive mutex guards the ring's positions, and two
// counting semaphores count the filled and the free slots, so that a consumer finding the queue
// empty returns without touching the mutex.
#include "plugkit/core/alloc.h"
#include "plugkit/core/semaphore.h"
#include "plugkit/core/sync.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace plugkit {

template <class T>
class LockedQueue {
    static_assert(std::is_trivially_copyable_v<T>, "LockedQueue copies its elements with memcpy");

public:
    // Allocates the ring; running out of heap stops the program.
    explicit LockedQueue(uint64_t capacity)
        : capacity_(capacity),
          storage_(alignedMalloc(capacity * sizeof(T), 64)),
          mutex_(makeMutex())
    {
        filledSlots_.init(0);
        freeSlots_.init(unsigned(capacity));
    }

    // Queued elements are dropped unread; no other thread may be using the queue.
    ~LockedQueue() { alignedFree(storage_); }

    LockedQueue(const LockedQueue&) = delete;
    LockedQueue& operator=(const LockedQueue&) = delete;

    uint64_t capacity() const { return capacity_; }

    // [any thread] Never waits for a free slot: appends `element` when a slot is free and
    // returns true; returns false, dropping `element`, when the queue is full.
    bool tryPushBack(const T& element)
    {
        if (!freeSlots_.tryWait())
            return false;
        {
            ScopedLock lock(mutex_);
            std::memcpy(slot((first_ + count_) % capacity_), &element, sizeof(T));
            count_++;
        }
        filledSlots_.notify();
        return true;
    }

    // [audio thread] The one consumer. Never waits, and takes no lock when the queue is empty:
    // moves the oldest element into `out` and returns true, or returns false at once.
    bool tryPopFront(T& out)
    {
        if (!filledSlots_.tryWait())
            return false;
        {
            ScopedLock lock(mutex_);
            std::memcpy(&out, slot(first_), sizeof(T));
            first_ = (first_ + 1) % capacity_;
            count_--;
        }
        freeSlots_.notify();
        return true;
    }

private:
    void* slot(uint64_t index) const { return storage_.as<char>() + index * sizeof(T); }

    uint64_t capacity_;
    AlignedBlock storage_;
    uint64_t first_ = 0;
    uint64_t count_ = 0;
    UncheckedMutex mutex_;
    UncheckedSemaphore filledSlots_;
    UncheckedSemaphore freeSlots_;
};

} // namespace plugkit
