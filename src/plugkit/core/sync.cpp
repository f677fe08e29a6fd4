/*
 * Implements the recursive mutex and condition variable on pthreads: each make function allocates
 * the platform block and initialises it, and each method forwards to the matching pthread call
 * through check. A mutex marks itself as made with created_, and a condition variable marks itself
 * by holding a non-empty block. Every method tests that mark before it touches the block. Moves
 * hand the block over and leave the source with an empty block of the same alignment, so the
 * source frees nothing. ConditionVariable::wait reaches the mutex's private block through
 * friendship.
 */
#include "plugkit/core/sync.h"

#include <pthread.h>
#include <utility>

namespace plugkit {

namespace {

constexpr size_t kPlatformAlignment = 64;

// pthread calls report failure as a nonzero error number rather than through errno, so any nonzero
// result ends the program with `what` as its message.
void check(int result, const char* what)
{
    if (result != 0)
        fatalError(what);
}

} // namespace

UncheckedMutex makeMutex()
{
    UncheckedMutex mutex;
    mutex.handle_ = alignedMalloc(sizeof(pthread_mutex_t), kPlatformAlignment);
    pthread_mutexattr_t attributes;
    check(pthread_mutexattr_init(&attributes), "mutex attribute creation failed");
    check(pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE), "recursive mutex type refused");
    check(pthread_mutex_init(mutex.handle_.as<pthread_mutex_t>(), &attributes), "mutex creation failed");
    pthread_mutexattr_destroy(&attributes);
    // created_ is set last, after every init step has passed check.
    mutex.created_ = true;
    return mutex;
}

UncheckedMutex::UncheckedMutex(UncheckedMutex&& other) noexcept
    : handle_(std::exchange(other.handle_, AlignedBlock(kPlatformAlignment))),
      created_(std::exchange(other.created_, false))
{
}

UncheckedMutex& UncheckedMutex::operator=(UncheckedMutex&& other) noexcept
{
    if (this != &other) {
        // The previously held mutex is torn down first, so assigning over a made mutex does not
        // leak its block.
        destroy();
        handle_ = std::exchange(other.handle_, AlignedBlock(kPlatformAlignment));
        created_ = std::exchange(other.created_, false);
    }
    return *this;
}

void UncheckedMutex::destroy()
{
    // A default-built or moved-from mutex has nothing to destroy, and resetting created_
    // afterwards turns a later call into a no-op.
    if (!created_)
        return;
    // The result is not examined: destroying only fails for a lock still held, and there is
    // nothing better to do then than to free it.
    pthread_mutex_destroy(handle_.as<pthread_mutex_t>());
    alignedFree(handle_);
    created_ = false;
}

void UncheckedMutex::lock()
{
    if (!created_)
        fatalError("lock of a mutex that was never made");
    check(pthread_mutex_lock(handle_.as<pthread_mutex_t>()), "mutex lock failed");
}

void UncheckedMutex::unlock()
{
    if (!created_)
        fatalError("unlock of a mutex that was never made");
    // For a recursive mutex, an unlock by a thread that does not hold it returns an error, and
    // check turns that error into a fatal stop.
    check(pthread_mutex_unlock(handle_.as<pthread_mutex_t>()), "mutex unlock failed");
}

ConditionVariable makeConditionVariable()
{
    ConditionVariable condition;
    AlignedBlock block = alignedMalloc(sizeof(pthread_cond_t), kPlatformAlignment);
    // Default attributes are used, and the block is stored into the object only after init has
    // passed check.
    check(pthread_cond_init(block.as<pthread_cond_t>(), nullptr), "condition variable creation failed");
    condition.handle_ = block;
    return condition;
}

ConditionVariable::ConditionVariable(ConditionVariable&& other) noexcept
    : handle_(std::exchange(other.handle_, AlignedBlock(kPlatformAlignment)))
{
}

ConditionVariable& ConditionVariable::operator=(ConditionVariable&& other) noexcept
{
    if (this != &other) {
        destroy();
        handle_ = std::exchange(other.handle_, AlignedBlock(kPlatformAlignment));
    }
    return *this;
}

void ConditionVariable::destroy()
{
    if (handle_.empty())
        return;
    pthread_cond_destroy(handle_.as<pthread_cond_t>());
    alignedFree(handle_);
}

void ConditionVariable::wait(UncheckedMutex& mutex)
{
    if (handle_.empty() || !mutex.created_)
        fatalError("wait on a condition variable or mutex that was never made");
    check(pthread_cond_wait(handle_.as<pthread_cond_t>(), mutex.handle_.as<pthread_mutex_t>()),
        "condition variable wait failed");
}

void ConditionVariable::notifyOne()
{
    if (handle_.empty())
        fatalError("notify of a condition variable that was never made");
    check(pthread_cond_signal(handle_.as<pthread_cond_t>()), "condition variable signal failed");
}

void ConditionVariable::notifyAll()
{
    if (handle_.empty())
        fatalError("notify of a condition variable that was never made");
    check(pthread_cond_broadcast(handle_.as<pthread_cond_t>()), "condition variable broadcast failed");
}

} // namespace plugkit
