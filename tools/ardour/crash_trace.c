/* Preloaded into ardour7-export by ardour-check.sh. On a fatal signal it prints the stack of the
 * thread that got it, one frame a line naming the file that holds the frame, then dies of that
 * signal as it would have. glibc's own abort message ("double free or corruption") names no
 * library, so this is what lets the check tell a crash through our plug-in from one of Ardour's.
 * It only says where the crash was noticed: a heap corruption is noticed by whoever frees next,
 * which need not be whoever corrupted it. */
#define _GNU_SOURCE
#include <execinfo.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

static void report(int signal_number)
{
    static const char head[] = "crash trace (stack of the thread that got the fatal signal):\n";
    void* frames[64];
    int count = backtrace(frames, 64);
    /* backtrace_symbols_fd does not allocate: the heap may be what broke. */
    ssize_t written = write(STDERR_FILENO, head, sizeof head - 1);
    (void)written;
    backtrace_symbols_fd(frames, count, STDERR_FILENO);
    /* The handler was reset to the default one on entry and the signal is not blocked. */
    raise(signal_number);
}

__attribute__((constructor)) static void install(void)
{
    /* The first backtrace loads the unwinder, which allocates: do that now, while the heap is sound. */
    void* frame;
    backtrace(&frame, 1);
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = report;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    const int fatal[] = {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE};
    for (size_t k = 0; k < sizeof fatal / sizeof fatal[0]; ++k)
        sigaction(fatal[k], &action, NULL);
}
