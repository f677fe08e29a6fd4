#pragma once
// HostCallRelay: carries the editor's calls into the host over to the host's own thread.
//
// Hosts take edit reports (begin, perform, end) only on their editor thread: the thread that
// opens the editor, which runs the host's event loop. Our editor takes input on a thread of its
// own, so each format adapter puts a relay between its client and its own host command. A call
// made on the host's editor thread goes through at once, after anything queued before it; a
// call made on another thread while queueing is on waits in the queue, in order, until the
// adapter sends the queue from the host's thread (the VST3 run loop's callbacks, the VST2
// editor idle, and every close of the editor).
//
// Queued value changes of one parameter that follow each other merge into the last value, so a
// fast drag against a slow host stays a few entries long; begin and end never merge or move,
// and nothing is dropped. The queue's lock is held only to add or take one entry: never while
// the host is called, and never on the audio thread (the audio path reports nothing to the
// host).
#include "plugkit/client/host_command.h"
#include "plugkit/core/sync.h"
#include "plugkit/core/vec.h"

#include <atomic>
#include <cstdint>
#include <pthread.h>

namespace plugkit {

// One open of the editor, as the relay knows it. A close acts on the open it belongs to and on no
// later one: a host may open the editor again from inside a close (from the end-edit that the
// close sends), and that open must come out of the outer close as it was made.
enum class EditorSession : uint64_t { none = 0 };

class HostCallRelay final : public IHostCommand {
public:
    // host: the adapter's command that calls the host at once, on the calling thread; it must
    // outlive the relay.
    explicit HostCallRelay(IHostCommand& host);
    HostCallRelay(const HostCallRelay&) = delete;
    HostCallRelay& operator=(const HostCallRelay&) = delete;

    // [host UI thread] The editor opens on this thread, which becomes the host's editor thread.
    // Calls go straight through until enableQueueing. Returns the new session, which ends any
    // earlier one.
    EditorSession editorOpened();
    // [host UI thread] From now on, while the session stays the open one, calls made on any
    // other thread wait in the queue. wakeFd, unless -1, is an eventfd signalled when the queue
    // gets its first entry; the relay writes to it only under its lock, so the caller may close
    // it once editorClosed (session) or a later editorOpened has returned. Does nothing for a
    // session that is not the open one.
    void enableQueueing(EditorSession session, int wakeFd = -1);
    // [host UI thread] The session's editor is closed and its threads are gone. When it is still
    // the open one, every later call goes straight through and its wake-up is forgotten; a newer
    // session keeps its queueing. Either way, sends what is queued, on this thread.
    void editorClosed(EditorSession session);
    // [host UI thread] Sends what is queued, in order, on this thread.
    void sendQueued();

    // [any thread] IHostCommand, except on the audio thread.
    void beginParamEdit(int paramIndex) override;
    void paramAutomate(int paramIndex, float normalizedValue) override;
    void endParamEdit(int paramIndex) override;
    // Queued, it answers false: the host has agreed to nothing yet.
    bool requestResize(int width, int height) override;
    // Off the host's thread while queueing, the answer the host gave last.
    DAW getDAW() override;

    // [any thread] For tests and diagnostics: how many wake-ups failed because the descriptor
    // would not take the signal (closed, or no eventfd); a full counter is no failure. Stays zero
    // while every adapter keeps its descriptor open until editorClosed, as enableQueueing asks.
    uint32_t failedWakeUps() const { return failedWakeUps_.load(std::memory_order_relaxed); }

    // Room for this many waiting calls without allocating; the queue grows past it if it must.
    static constexpr size_t kReservedCalls = 256;

private:
    struct Call {
        enum class Kind : int32_t { begin, perform, end, resize } kind;
        int32_t a; // parameter index, or width
        int32_t b; // height
        float value;
    };

    // Queues the call when it must wait for the host's thread; otherwise sends the queue and
    // then the call, on this thread.
    bool route(const Call& call);
    bool onHostThread() const;
    // [queue's lock] Signals the wake-up descriptor, if there is one.
    void wake();
    // Takes the oldest entry; false when there is none.
    bool takeNext(Call& call);
    bool send(const Call& call);

    IHostCommand& host_;
    UncheckedMutex mutex_ = makeMutex();
    // Guarded by mutex_.
    Vec<Call> queue_;
    size_t head_ = 0;
    // The open session, none while the editor is closed.
    EditorSession open_ = EditorSession::none;
    uint64_t sessionsOpened_ = 0;
    // Both belong to open_.
    bool queueing_ = false;
    int wakeFd_ = -1;
    // Written by the host's thread, read by any.
    std::atomic<pthread_t> hostThread_{};
    std::atomic<int32_t> lastDAW_{0};
    // Counted under mutex_ (by wake), read by any thread.
    std::atomic<uint32_t> failedWakeUps_{0};
};

} // namespace plugkit
