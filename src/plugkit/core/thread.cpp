/*
 * Runs callbacks on POSIX threads and on a fixed pool of workers that share one parallel-for at a
 * time. A Thread keeps its callback in a heap ThreadContext, whose pointer pthread_create hands to
 * posixThreadEntryPoint. running_ spans the time from start to join. Each pool worker runs work,
 * which takes task indices from nextTask_ under workMutex_ and counts finished tasks in doneCount_
 * under finishMutex_. parallelForAsync resets these counters and wakes workers, while
 * waitForCompletion sleeps on finishCondition_ until doneCount_ reaches taskCount_.
 */
#include "plugkit/core/thread.h"

#include <climits>
#include <unistd.h>
#include <utility>

namespace plugkit {

// Made with the thread and freed with it; exactly one of the two callbacks is set.
struct ThreadContext {
    Callback<void()> callback;
    Callback<void(void*)> callbackWithUserData;
    void* userData = nullptr;
};

namespace {

void check(int result, const char* what)
{
    if (result != 0)
        fatalError(what);
}

// extern "C" gives the entry point the C linkage that pthread_create expects; the user data
// reaches the callback through the context, not through the argument itself.
extern "C" void* posixThreadEntryPoint(void* argument)
{
    const ThreadContext& context = *static_cast<ThreadContext*>(argument);
    if (context.callback)
        context.callback();
    else
        context.callbackWithUserData(context.userData);
    return nullptr;
}

} // namespace

Thread makeThread(Callback<void()> callback, size_t stackSize)
{
    Thread thread;
    thread.context_ = makeOwned<ThreadContext>(callback, Callback<void(void*)>(), nullptr);
    thread.stackSize_ = stackSize;
    return thread;
}

Thread makeThread(Callback<void(void*)> callback, void* userData, size_t stackSize)
{
    Thread thread;
    thread.context_ = makeOwned<ThreadContext>(Callback<void()>(), callback, userData);
    thread.stackSize_ = stackSize;
    return thread;
}

size_t minimumThreadStackSize()
{
    const long minimum = sysconf(_SC_THREAD_STACK_MIN);
    // sysconf returns -1 when the limit is indeterminate, and the compile-time PTHREAD_STACK_MIN
    // is used in that case.
    return minimum > 0 ? size_t(minimum) : size_t(PTHREAD_STACK_MIN);
}

int32_t onlineProcessorCount()
{
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    // A failing sysconf (-1) or a zero count still yields one processor, and a count above
    // INT32_MAX is clamped.
    if (count < 1)
        return 1;
    return count > INT32_MAX ? INT32_MAX : int32_t(count);
}

// Out of line, where the context's type is complete.
Thread::Thread() = default;

// handle_ is copied but running_ moves, so only the new owner may join, and the source can be
// destroyed without stopping the program.
Thread::Thread(Thread&& other) noexcept
    : handle_(other.handle_),
      running_(std::exchange(other.running_, false)),
      context_(std::move(other.context_)),
      stackSize_(std::exchange(other.stackSize_, 0))
{
}

Thread& Thread::operator=(Thread&& other) noexcept
{
    if (this != &other) {
        destroy();
        handle_ = other.handle_;
        running_ = std::exchange(other.running_, false);
        context_ = std::move(other.context_);
        stackSize_ = std::exchange(other.stackSize_, 0);
    }
    return *this;
}

Thread::~Thread()
{
    destroy();
}

void Thread::destroy()
{
    // The context belongs to the running thread: freeing it under a thread that may still run
    // would leave that thread reading freed memory.
    if (running_)
        fatalError("a started thread was destroyed without being joined");
    context_.reset();
}

void Thread::start()
{
    if (!context_)
        fatalError("start of a thread that was never made");
    if (running_)
        fatalError("thread started twice");
    pthread_attr_t attributes;
    check(pthread_attr_init(&attributes), "thread attribute creation failed");
    if (stackSize_ != 0) {
        const size_t minimum = minimumThreadStackSize();
        // A nonzero request below the minimum is raised: asking for 4096 against a 16384 minimum
        // starts the thread with 16384 bytes.
        check(pthread_attr_setstacksize(&attributes, stackSize_ < minimum ? minimum : stackSize_),
            "thread stack size refused");
    }
    check(pthread_create(&handle_, &attributes, posixThreadEntryPoint, context_.get()), "thread creation failed");
    check(pthread_attr_destroy(&attributes), "thread attribute destruction failed");
    running_ = true;
}

void Thread::join()
{
    if (!running_)
        fatalError("join of a thread that is not running");
    check(pthread_join(handle_, nullptr), "thread join failed");
    running_ = false;
}

int32_t ThreadPool::workerCount(int32_t numThreads, int32_t maxThreads, int32_t processors)
{
    int32_t n = numThreads > 0 ? numThreads : processors;
    if (maxThreads > 0 && n > maxThreads)
        n = maxThreads;
    // With numThreads 0, maxThreads 4 and processors 8, n = 8 and is capped to 4; a zero or
    // negative result still gives one worker.
    return n < 1 ? 1 : n;
}

ThreadPool::ThreadPool(int32_t numThreads, int32_t maxThreads, size_t stackSize, ProcessorCount processors)
{
    workMutex_ = makeMutex();
    workCondition_ = makeConditionVariable();
    finishMutex_ = makeMutex();
    finishCondition_ = makeConditionVariable();

    // When numThreads is given, the processor function is never called and 0 is passed in its
    // place.
    const int32_t n = workerCount(numThreads, maxThreads, numThreads > 0 ? 0 : processors());
    workers_ = mallocSlice<Thread>(size_t(n));
    const auto entry = Callback<void(void*)>::bind<&ThreadPool::work>(this);
    for (int32_t i = 0; i < n; ++i)
        workers_[static_cast<size_t>(i)] = makeThread(entry, reinterpret_cast<void*>(intptr_t(i)), stackSize);
    for (Thread& worker : workers_)
        worker.start();
}

ThreadPool::~ThreadPool()
{
    if (!workers_.data())
        return;
    workMutex_.lock();
    stop_ = true;
    workMutex_.unlock();
    // stop_ is set under workMutex_, so a worker between its test of stop_ and its wait cannot
    // miss the broadcast.
    workCondition_.notifyAll();
    for (Thread& worker : workers_)
        worker.join();
    for (Thread& worker : workers_)
        worker.~Thread();
    freeSlice(workers_);
    workers_ = {};
    finishCondition_ = ConditionVariable();
    finishMutex_ = UncheckedMutex();
    workCondition_ = ConditionVariable();
    workMutex_ = UncheckedMutex();
}

void ThreadPool::work(void* workerIndex)
{
    const int32_t thread = int32_t(reinterpret_cast<intptr_t>(workerIndex));
    for (;;) {
        workMutex_.lock();
        while (nextTask_ >= taskCount_) {
            if (stop_) {
                workMutex_.unlock();
                return;
            }
            workCondition_.wait(workMutex_);
        }
        const int32_t index = nextTask_++;
        // Task and index are copied under the lock, so the task runs unlocked while other workers
        // keep taking indices.
        const Task task = task_;
        workMutex_.unlock();

        task(index, thread);

        finishMutex_.lock();
        ++doneCount_;
        finishMutex_.unlock();
        finishCondition_.notifyOne();
    }
}

void ThreadPool::parallelForAsync(int32_t count, Task task)
{
    if (count <= 0)
        return;
    workMutex_.lock();
    task_ = task;
    taskCount_ = count;
    nextTask_ = 0;
    doneCount_ = 0;
    workMutex_.unlock();
    // Fewer tasks than workers: wake only as many as there are tasks.
    if (count < numThreads()) {
        for (int32_t i = 0; i < count; ++i)
            workCondition_.notifyOne();
    } else {
        workCondition_.notifyAll();
    }
    pending_ = true;
}

void ThreadPool::waitForCompletion()
{
    if (!pending_)
        return;
    finishMutex_.lock();
    // The loop handles spurious wake-ups and handles notifyOne calls made before this thread began
    // waiting.
    while (doneCount_ < taskCount_)
        finishCondition_.wait(finishMutex_);
    pending_ = false;
    finishMutex_.unlock();
}

void ThreadPool::parallelFor(int32_t count, Task task)
{
    if (count == 1) {
        task(0, 0);
        return;
    }
    parallelForAsync(count, task);
    waitForCompletion();
}

int32_t ThreadPool::numThreads() const
{
    return int32_t(workers_.size());
}

} // namespace plugkit
