/*
 * Decides for each call whether it reaches the host command at once or waits in a queue that the
 * host's thread drains. editorOpened records the host thread and starts a numbered session,
 * enableQueueing turns queueing on for that session only, and editorClosed turns it off and
 * drains. The queue is read forward from head_ and reset once every entry is taken. Each entry is
 * taken under the lock and sent outside it.
 */
#include "plugkit/client/host_call_relay.h"

#include <cerrno>
#include <cstdint>
#include <unistd.h>

namespace plugkit {

HostCallRelay::HostCallRelay(IHostCommand& host) : host_(host), queue_(kReservedCalls)
{
    queue_.clearContents();
}

EditorSession HostCallRelay::editorOpened()
{
    // Stored before the lock: onHostThread reads it without one.
    hostThread_.store(pthread_self(), std::memory_order_release);
    ScopedLock lock(mutex_);
    // Numbers start at 1, so none never names an open session, and a close for an earlier session
    // leaves the state alone.
    open_ = EditorSession(++sessionsOpened_);
    queueing_ = false;
    wakeFd_ = -1;
    return open_;
}

void HostCallRelay::enableQueueing(EditorSession session, int wakeFd)
{
    ScopedLock lock(mutex_);
    if (session == EditorSession::none || session != open_)
        return;
    queueing_ = true;
    wakeFd_ = wakeFd;
}

void HostCallRelay::editorClosed(EditorSession session)
{
    {
        ScopedLock lock(mutex_);
        // Reset before the drain: a session the host opens from a call that sendQueued sends is
        // not cleared by this close.
        if (session == open_) {
            open_ = EditorSession::none;
            queueing_ = false;
            wakeFd_ = -1;
        }
    }
    sendQueued();
}

void HostCallRelay::sendQueued()
{
    Call call{};
    while (takeNext(call))
        send(call);
}

void HostCallRelay::beginParamEdit(int paramIndex)
{
    route({Call::Kind::begin, paramIndex, 0, 0});
}

void HostCallRelay::paramAutomate(int paramIndex, float normalizedValue)
{
    route({Call::Kind::perform, paramIndex, 0, normalizedValue});
}

void HostCallRelay::endParamEdit(int paramIndex)
{
    route({Call::Kind::end, paramIndex, 0, 0});
}

bool HostCallRelay::requestResize(int width, int height)
{
    return route({Call::Kind::resize, width, height, 0});
}

DAW HostCallRelay::getDAW()
{
    bool queueing = false;
    if (!onHostThread()) {
        ScopedLock lock(mutex_);
        queueing = queueing_;
    }
    // Off the host's thread while queueing, this is the cached answer, which is 0 (unknown) if the
    // host was never asked.
    if (queueing)
        return DAW(lastDAW_.load(std::memory_order_relaxed));
    const DAW daw = host_.getDAW();
    lastDAW_.store(int32_t(daw), std::memory_order_relaxed);
    return daw;
}

bool HostCallRelay::route(const Call& call)
{
    if (!onHostThread()) {
        ScopedLock lock(mutex_);
        if (queueing_) {
            const size_t waiting = queue_.length() - head_;
            Call* last = waiting > 0 ? &queue_[queue_.length() - 1] : nullptr;
            // Merges only into the newest waiting entry: perform(3, 0.2) then perform(3, 0.5)
            // leaves one entry of 0.5, but a begin, an end or another index in between keeps both.
            if (last && call.kind == Call::Kind::perform && last->kind == Call::Kind::perform && last->a == call.a) {
                last->value = call.value;
                return false;
            }
            queue_.pushBack(call);
            // Only the first entry signals, since the host's thread drains the whole queue when it
            // wakes.
            if (waiting == 0)
                wake();
            return false;
        }
    }
    // In order: what waits was asked for first.
    sendQueued();
    return send(call);
}

bool HostCallRelay::onHostThread() const
{
    return pthread_equal(hostThread_.load(std::memory_order_acquire), pthread_self()) != 0;
}

void HostCallRelay::wake()
{
    if (wakeFd_ < 0)
        return;
    // An eventfd adds the 8-byte count. A full counter (EAGAIN) needs no retry: the host's
    // thread has a signal still unread, and drains the whole queue whenever it wakes. Any other
    // failure means the adapter closed the descriptor while it was still ours to signal (see
    // enableQueueing): the wake-up is lost, so it is counted where tests and diagnostics see it.
    const uint64_t one = 1;
    if (::write(wakeFd_, &one, sizeof one) < 0 && errno != EAGAIN)
        failedWakeUps_.fetch_add(1, std::memory_order_relaxed);
}

bool HostCallRelay::takeNext(Call& call)
{
    ScopedLock lock(mutex_);
    if (head_ >= queue_.length())
        return false;
    call = queue_[head_++];
    // Once every entry is taken, the storage is reused from the start.
    if (head_ == queue_.length()) {
        queue_.clearContents();
        head_ = 0;
    }
    return true;
}

bool HostCallRelay::send(const Call& call)
{
    switch (call.kind) {
    case Call::Kind::begin:
        host_.beginParamEdit(call.a);
        return true;
    case Call::Kind::perform:
        host_.paramAutomate(call.a, call.value);
        return true;
    case Call::Kind::end:
        host_.endParamEdit(call.a);
        return true;
    case Call::Kind::resize:
        return host_.requestResize(call.a, call.b);
    }
    return false;
}

} // namespace plugkit
