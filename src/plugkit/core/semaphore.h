#pragma once
// Counting semaphore over a POSIX unnamed semaphore. "Unchecked" because its operations
// cannot fail from the caller's point of view: a failing platform call stops the program.
#include <semaphore.h>

namespace plugkit {

class UncheckedSemaphore {
public:
    UncheckedSemaphore() = default;
    ~UncheckedSemaphore();
    UncheckedSemaphore(const UncheckedSemaphore&) = delete;
    UncheckedSemaphore& operator=(const UncheckedSemaphore&) = delete;

    // Initialises the semaphore with `count` (private to this process). Call once.
    void init(unsigned count);

    // Blocks until a count can be taken; retried when a signal interrupts it.
    void wait();
    // [any thread] [no alloc, no lock] Takes a count if one is available at once; never blocks.
    bool tryWait();
    // [any thread] [no alloc, no lock] Returns one count; wakes one waiter.
    void notify();

private:
    sem_t semaphore{};
    bool initialized = false;
};

} // namespace plugkit
