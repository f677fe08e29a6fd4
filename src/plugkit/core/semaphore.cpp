/*
 * Wraps POSIX unnamed semaphores so that any failing call prints errno and aborts, while
 * interrupted waits are retried.
 */
#include "plugkit/core/semaphore.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace plugkit {

namespace {
[[noreturn]] void semaphoreFailed(const char* what)
{
    std::fprintf(stderr, "plugkit: semaphore %s failed (errno %d)\n", what, errno);
    std::abort();
}
} // namespace

UncheckedSemaphore::~UncheckedSemaphore()
{
    // Skips destroying a semaphore that init never set up.
    if (initialized) {
        sem_destroy(&semaphore);
        initialized = false;
    }
}

void UncheckedSemaphore::init(unsigned count)
{
    if (sem_init(&semaphore, 0, count) != 0)
        semaphoreFailed("init");
    initialized = true;
}

void UncheckedSemaphore::wait()
{
    while (sem_wait(&semaphore) != 0) {
        // EINTR means a signal interrupted the wait, not a failure, so the loop tries again.
        if (errno != EINTR)
            semaphoreFailed("wait");
    }
}

bool UncheckedSemaphore::tryWait()
{
    while (sem_trywait(&semaphore) != 0) {
        // EAGAIN means the count was zero; it is the only failure reported to the caller, as
        // false.
        if (errno == EAGAIN)
            return false;
        if (errno != EINTR)
            semaphoreFailed("try-wait");
    }
    return true;
}

void UncheckedSemaphore::notify()
{
    if (sem_post(&semaphore) != 0)
        semaphoreFailed("post");
}

} // namespace plugkit
