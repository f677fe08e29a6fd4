// The relay that carries the editor's calls into the host over to the host's editor thread:
// straight through until queueing is on, then queued off that thread and sent from it in order,
// value runs merged, begin and end kept; every close sends the rest on the closing thread.
#include "plugkit/client/host_call_relay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace plugkit;

namespace {

struct Sent {
    std::string what; // "b3", "p3=0.5", "e3", "r100x50"
    std::thread::id thread;
};

// "b3", "p3=0.50", "e3", "r100x50": one call as the host got it.
std::string callText(char kind, int a, double value = 0, int b = 0)
{
    char text[48];
    if (kind == 'p')
        std::snprintf(text, sizeof text, "p%d=%.2f", a, value);
    else if (kind == 'r')
        std::snprintf(text, sizeof text, "r%dx%d", a, b);
    else
        std::snprintf(text, sizeof text, "%c%d", kind, a);
    return text;
}

// The adapter's own command: records what reaches the host, and on which thread.
class RecordingHost final : public IHostCommand {
public:
    void beginParamEdit(int index) override { add(callText('b', index)); }
    void paramAutomate(int index, float value) override { add(callText('p', index, double(value))); }
    void endParamEdit(int index) override { add(callText('e', index)); }
    bool requestResize(int width, int height) override
    {
        add(callText('r', width, 0, height));
        return true;
    }
    DAW getDAW() override
    {
        ++dawQueries;
        return DAW::ardour;
    }

    std::vector<Sent> take()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Sent> all;
        all.swap(sent_);
        return all;
    }
    std::atomic<int> dawQueries{0};

private:
    void add(std::string what)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sent_.push_back({std::move(what), std::this_thread::get_id()});
    }
    std::mutex mutex_;
    std::vector<Sent> sent_;
};

std::vector<std::string> texts(const std::vector<Sent>& sent)
{
    std::vector<std::string> all;
    for (const Sent& s : sent)
        all.push_back(s.what);
    return all;
}

// Runs f on a thread of its own, as the editor's event thread would, and waits for it.
template <class F>
void onEditorThread(F f)
{
    std::thread(f).join();
}

// A gesture as a drag makes it, with a second parameter's edit after it.
void gesture(IHostCommand& relay)
{
    relay.beginParamEdit(3);
    relay.paramAutomate(3, 0.25f);
    relay.paramAutomate(3, 0.5f);
    relay.paramAutomate(3, 0.75f);
    relay.endParamEdit(3);
    relay.beginParamEdit(4);
    relay.paramAutomate(4, 0.125f);
    relay.paramAutomate(3, 0.5f);
    relay.paramAutomate(4, 1.0f);
    relay.endParamEdit(4);
}

class Relay : public ::testing::Test {
protected:
    RecordingHost host;
    HostCallRelay relay{host};
};

TEST_F(Relay, StraightThroughUntilQueueingIsOn)
{
    // Before any editor, and with the editor open but no queueing yet (a VST2 host that never
    // idles, a VST3 host without a run loop): every call goes out at once, where it was made.
    std::thread::id editorThread;
    onEditorThread([&] {
        editorThread = std::this_thread::get_id();
        relay.beginParamEdit(1);
    });
    const EditorSession session = relay.editorOpened();
    onEditorThread([&] { gesture(relay); });
    const std::vector<Sent> sent = host.take();
    ASSERT_EQ(sent.size(), 11u);
    EXPECT_EQ(sent[0].thread, editorThread);
    for (const Sent& s : sent)
        EXPECT_NE(s.thread, std::this_thread::get_id()) << s.what;

    relay.editorClosed(session);
    relay.enableQueueing(session); // closed: no effect
    onEditorThread([&] { relay.endParamEdit(2); });
    EXPECT_EQ(texts(host.take()), std::vector<std::string>{"e2"});
}

TEST_F(Relay, QueuedOffTheHostThreadAndSentFromItInOrderWithValueRunsMerged)
{
    relay.enableQueueing(relay.editorOpened());
    onEditorThread([&] { gesture(relay); });
    EXPECT_TRUE(host.take().empty()) << "nothing may reach the host from the editor's thread";

    relay.sendQueued();
    const std::vector<Sent> sent = host.take();
    const std::vector<std::string> expected = {"b3", "p3=0.75", "e3", "b4", "p4=0.12", "p3=0.50", "p4=1.00", "e4"};
    EXPECT_EQ(texts(sent), expected);
    for (const Sent& s : sent)
        EXPECT_EQ(s.thread, std::this_thread::get_id()) << s.what;

    // A call on the host's own thread goes out at once, after what waited before it.
    onEditorThread([&] {
        relay.beginParamEdit(5);
        relay.paramAutomate(5, 0.5f);
    });
    relay.endParamEdit(5);
    EXPECT_EQ(texts(host.take()), (std::vector<std::string>{"b5", "p5=0.50", "e5"}));
}

TEST_F(Relay, TheWakeUpIsSignalledWhenTheQueueGetsItsFirstEntry)
{
    const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    auto count = [fd] {
        uint64_t n = 0;
        return ::read(fd, &n, sizeof n) == ssize_t(sizeof n) ? n : 0;
    };
    const EditorSession session = relay.editorOpened();
    onEditorThread([&] { relay.beginParamEdit(1); }); // straight through: no wake-up needed
    relay.enableQueueing(session, fd);
    EXPECT_EQ(count(), 0u);
    onEditorThread([&] { gesture(relay); });
    EXPECT_EQ(count(), 1u) << "one wake-up for a queue that was empty";
    relay.sendQueued();
    onEditorThread([&] { relay.paramAutomate(1, 0.5f); });
    EXPECT_EQ(count(), 1u);
    relay.editorClosed(session);
    onEditorThread([&] { relay.paramAutomate(1, 0.25f); });
    EXPECT_EQ(count(), 0u) << "a closed relay no longer touches the descriptor";
    ::close(fd);
    EXPECT_EQ(texts(host.take()),
        (std::vector<std::string>{
            "b1", "b3", "p3=0.75", "e3", "b4", "p4=0.12", "p3=0.50", "p4=1.00", "e4", "p1=0.50", "p1=0.25"}));
}

// A wake-up the descriptor cannot take is a fault of the adapter's, counted where tests see it;
// a counter the host has not read yet is full, which is no fault: the host will wake anyway.
TEST_F(Relay, AWakeUpToAClosedDescriptorIsCountedAndAFullCounterIsNot)
{
    const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    const uint64_t full = UINT64_MAX - 1;
    ASSERT_EQ(::write(fd, &full, sizeof full), ssize_t(sizeof full));
    const EditorSession session = relay.editorOpened();
    relay.enableQueueing(session, fd);
    onEditorThread([&] { relay.beginParamEdit(1); });
    EXPECT_EQ(relay.failedWakeUps(), 0u) << "a full counter counted as a failure";
    relay.sendQueued();

    ::close(fd); // too early: the relay may still signal it
    onEditorThread([&] { relay.paramAutomate(1, 0.5f); });
    EXPECT_EQ(relay.failedWakeUps(), 1u);
    relay.editorClosed(session);
    onEditorThread([&] { relay.endParamEdit(1); });
    EXPECT_EQ(relay.failedWakeUps(), 1u) << "a closed relay no longer touches the descriptor";
    EXPECT_EQ(texts(host.take()), (std::vector<std::string>{"b1", "p1=0.50", "e1"})) << "the edits went astray";
}

TEST_F(Relay, TheClosingThreadSendsWhatWaitsThenItsOwnEndThenEverythingGoesThrough)
{
    const EditorSession session = relay.editorOpened();
    relay.enableQueueing(session);
    onEditorThread([&] {
        relay.beginParamEdit(8);
        relay.paramAutomate(8, 0.5f);
    });
    // Another thread than the one that opened closes: its end waits behind what was queued, and
    // the close sends them all, on the closing thread.
    std::thread::id closer;
    std::vector<Sent> atClose;
    onEditorThread([&] {
        closer = std::this_thread::get_id();
        relay.endParamEdit(8); // the drag's end, from inside the close
        relay.editorClosed(session);
        atClose = host.take();
    });
    EXPECT_EQ(texts(atClose), (std::vector<std::string>{"b8", "p8=0.50", "e8"}));
    for (const Sent& s : atClose)
        EXPECT_EQ(s.thread, closer) << s.what;

    onEditorThread([&] { relay.beginParamEdit(9); });
    EXPECT_EQ(texts(host.take()), std::vector<std::string>{"b9"});
}

// A host that opens the editor again from inside a close, from the end-edit the close sends:
// the outer close, finishing after that open, still sends what waits on its thread, and ends
// only its own session. The newer one keeps its queueing and its wake-up, which a stale session
// can no longer replace.
TEST_F(Relay, AClosedSessionLeavesANewerOneAsItWas)
{
    const int oldFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC), newFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    ASSERT_GE(oldFd, 0);
    ASSERT_GE(newFd, 0);
    auto count = [](int fd) {
        uint64_t n = 0;
        return ::read(fd, &n, sizeof n) == ssize_t(sizeof n) ? n : 0;
    };
    const EditorSession closing = relay.editorOpened();
    relay.enableQueueing(closing, oldFd);
    onEditorThread([&] {
        relay.beginParamEdit(8);
        relay.paramAutomate(8, 0.5f);
    });
    EXPECT_EQ(count(oldFd), 1u);
    relay.endParamEdit(8); // the drag's end, which the close sends; the host reopens on it
    const EditorSession reopened = relay.editorOpened();
    EXPECT_NE(reopened, closing);
    relay.enableQueueing(reopened, newFd);
    relay.enableQueueing(closing, oldFd);
    relay.editorClosed(closing);
    EXPECT_EQ(texts(host.take()), (std::vector<std::string>{"b8", "p8=0.50", "e8"}));

    onEditorThread([&] { gesture(relay); });
    EXPECT_TRUE(host.take().empty()) << "the reopened editor's edits went out from its thread";
    EXPECT_EQ(count(newFd), 1u) << "the reopened editor's wake-up was not signalled";
    EXPECT_EQ(count(oldFd), 0u) << "the closed editor's wake-up was signalled";
    relay.sendQueued();
    const std::vector<Sent> sent = host.take();
    EXPECT_EQ(sent.size(), 8u);
    for (const Sent& s : sent)
        EXPECT_EQ(s.thread, std::this_thread::get_id()) << s.what;

    relay.editorClosed(reopened);
    onEditorThread([&] { relay.beginParamEdit(9); });
    EXPECT_EQ(texts(host.take()), std::vector<std::string>{"b9"});
    ::close(oldFd);
    ::close(newFd);
}

TEST_F(Relay, ResizeAndTheHostNameWhileQueueing)
{
    const EditorSession session = relay.editorOpened();
    EXPECT_EQ(relay.getDAW(), DAW::ardour);
    EXPECT_TRUE(relay.requestResize(100, 50));
    relay.enableQueueing(session);
    bool agreed = true;
    DAW daw = DAW::unknown;
    onEditorThread([&] {
        agreed = relay.requestResize(200, 80);
        daw = relay.getDAW();
    });
    EXPECT_FALSE(agreed) << "a queued resize is not agreed yet";
    EXPECT_EQ(daw, DAW::ardour) << "the answer the host gave last";
    EXPECT_EQ(host.dawQueries.load(), 1) << "nothing asked of the host off its thread";
    relay.sendQueued();
    EXPECT_EQ(texts(host.take()), (std::vector<std::string>{"r100x50", "r200x80"}));
}

// The editor's thread reports a long drag while the host's thread sends the queue whenever it
// likes: everything arrives on the host's thread, begins and ends each once and in place, and
// the last value is the last one reported.
TEST_F(Relay, ADragAgainstAHostThatSendsAtItsOwnPace)
{
    const EditorSession session = relay.editorOpened();
    relay.enableQueueing(session);
    std::atomic<bool> done{false};
    std::thread editor([&] {
        for (int g = 0; g < 50; ++g) {
            relay.beginParamEdit(g % 3);
            for (int i = 1; i <= 40; ++i)
                relay.paramAutomate(g % 3, float(i) / 40.0f);
            relay.endParamEdit(g % 3);
        }
        done = true;
    });
    std::vector<Sent> sent;
    while (!done) {
        relay.sendQueued();
        std::vector<Sent> more = host.take();
        sent.insert(sent.end(), more.begin(), more.end());
        std::this_thread::yield();
    }
    editor.join();
    relay.editorClosed(session);
    std::vector<Sent> rest = host.take();
    sent.insert(sent.end(), rest.begin(), rest.end());

    int gestures = 0;
    bool open = false;
    std::string lastValue;
    for (const Sent& s : sent) {
        EXPECT_EQ(s.thread, std::this_thread::get_id()) << s.what;
        const int index = gestures % 3;
        if (s.what[0] == 'b') {
            EXPECT_FALSE(open) << "a begin inside a gesture";
            EXPECT_EQ(s.what, callText('b', index));
            open = true;
        } else if (s.what[0] == 'e') {
            EXPECT_TRUE(open) << "an end outside a gesture";
            EXPECT_EQ(s.what, callText('e', index));
            EXPECT_EQ(lastValue, callText('p', index, 1.0)) << "gesture " << gestures;
            open = false;
            ++gestures;
        } else {
            EXPECT_TRUE(open) << "a value outside a gesture";
            lastValue = s.what;
        }
    }
    EXPECT_EQ(gestures, 50);
}

} // namespace
