#pragma once
// Recursive mutex and condition variable over POSIX threads. Each platform object lives in its
// own 64-byte-aligned heap block, so moving the owner never moves the lock. A failing platform
// call (which only misuse can cause: an unmade lock, an unlock by a thread not holding it)
// stops the program; creating one is checked the same way.
#include "plugkit/core/alloc.h"

namespace plugkit {

class UncheckedMutex {
public:
    // Not a usable lock until a makeMutex() result is assigned to it.
    UncheckedMutex() = default;
    ~UncheckedMutex() { destroy(); }

    UncheckedMutex(UncheckedMutex&& other) noexcept;
    // Takes over the other's mutex; the one held before is destroyed.
    UncheckedMutex& operator=(UncheckedMutex&& other) noexcept;
    UncheckedMutex(const UncheckedMutex&) = delete;
    UncheckedMutex& operator=(const UncheckedMutex&) = delete;

    // Recursive: the owning thread may lock again; every lock needs its own unlock.
    void lock();
    void unlock();

    bool created() const { return created_; }

private:
    friend UncheckedMutex makeMutex();
    friend class ConditionVariable;
    void destroy();

    AlignedBlock handle_{64};
    bool created_ = false;
};

UncheckedMutex makeMutex();

class ConditionVariable {
public:
    ConditionVariable() = default;
    ~ConditionVariable() { destroy(); }

    ConditionVariable(ConditionVariable&& other) noexcept;
    ConditionVariable& operator=(ConditionVariable&& other) noexcept;
    ConditionVariable(const ConditionVariable&) = delete;
    ConditionVariable& operator=(const ConditionVariable&) = delete;

    // The caller holds `mutex` exactly once; it is released while waiting and held again on
    // return. Wake-ups may be spurious: re-test the condition in a loop.
    void wait(UncheckedMutex& mutex);
    void notifyOne();
    void notifyAll();

    bool created() const { return !handle_.empty(); }

private:
    friend ConditionVariable makeConditionVariable();
    void destroy();

    AlignedBlock handle_{64};
};

ConditionVariable makeConditionVariable();

// Holds a mutex for the scope.
class ScopedLock {
public:
    explicit ScopedLock(UncheckedMutex& mutex) : mutex_(mutex) { mutex_.lock(); }
    ~ScopedLock() { mutex_.unlock(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    UncheckedMutex& mutex_;
};

} // namespace plugkit
