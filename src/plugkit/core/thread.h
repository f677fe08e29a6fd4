#pragma once
// Thread: one POSIX thread running a callback. ThreadPool: a fixed set of workers running the
// indexed tasks of a parallel-for while the calling thread waits. Neither is for the audio
// thread: starting, joining and every pool operation lock and may allocate.
#include "plugkit/core/alloc.h"
#include "plugkit/core/callback.h"
#include "plugkit/core/sync.h"

#include <cstddef>
#include <cstdint>
#include <pthread.h>
#include <span>

namespace plugkit {

struct ThreadContext;

class Thread {
public:
    // Not a thread: assign a makeThread() result to it.
    Thread();
    // A thread that was started must have been joined: destroying it unjoined stops the program.
    ~Thread();

    Thread(Thread&& other) noexcept;
    Thread& operator=(Thread&& other) noexcept;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Runs the callback on a new thread. A nonzero stack size below the platform's minimum is
    // raised to that minimum. Failure (or starting twice) stops the program.
    void start();
    // Waits for the callback to return. Joining a thread that is not running stops the program.
    void join();

    bool running() const { return running_; }
    size_t stackSize() const { return stackSize_; }

private:
    friend Thread makeThread(Callback<void()> callback, size_t stackSize);
    friend Thread makeThread(Callback<void(void*)> callback, void* userData, size_t stackSize);
    void destroy();

    pthread_t handle_{};
    bool running_ = false; // started and not yet joined
    Owned<ThreadContext> context_;
    size_t stackSize_ = 0;
};

// The thread does not run until start(). Stack size 0: the platform default.
Thread makeThread(Callback<void()> callback, size_t stackSize = 0);
Thread makeThread(Callback<void(void*)> callback, void* userData, size_t stackSize = 0);

// The smallest stack a thread may be given.
size_t minimumThreadStackSize();
// Processors currently online, at least 1.
int32_t onlineProcessorCount();

class ThreadPool {
public:
    // Receives (task index, thread index); the thread index is below numThreads(), so a task
    // may use it to pick per-thread scratch storage.
    using Task = Callback<void(int32_t taskIndex, int32_t threadIndex)>;
    using ProcessorCount = int32_t (*)();

    // numThreads 0: one worker per processor; maxThreads 0: no maximum. At least one worker.
    explicit ThreadPool(int32_t numThreads = 0, int32_t maxThreads = 0, size_t stackSize = 0,
        ProcessorCount processors = onlineProcessorCount);
    // Ends and joins every worker; tasks of an operation still outstanding run first.
    virtual ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Runs task(i, thread) for every i in [0, count) and returns when all have finished. A
    // single task runs on the calling thread as thread 0; otherwise the caller only waits.
    virtual void parallelFor(int32_t count, Task task);
    // Hands the tasks out and returns at once; finish with waitForCompletion() before the next
    // operation. One thread drives a pool at a time.
    virtual void parallelForAsync(int32_t count, Task task);
    // Returns when every task of the last parallelForAsync has finished (at once if none).
    virtual void waitForCompletion();
    virtual int32_t numThreads() const;

    // parallelFor over a lambda (or any function object) taking (task index, thread index).
    template <class F>
    requires std::is_invocable_v<F&, int32_t, int32_t>
    void parallelFor(int32_t count, F&& task) { parallelFor(count, Task::to(task)); }

    // The number of workers for the constructor's arguments and a processor count.
    static int32_t workerCount(int32_t numThreads, int32_t maxThreads, int32_t processors);

private:
    void work(void* workerIndex);

    std::span<Thread> workers_;
    UncheckedMutex workMutex_;
    ConditionVariable workCondition_;
    UncheckedMutex finishMutex_;
    ConditionVariable finishCondition_;
    Task task_;
    int32_t taskCount_ = 0;
    int32_t nextTask_ = 0;
    int32_t doneCount_ = 0;
    bool stop_ = false;
    bool pending_ = false;
};

} // namespace plugkit
