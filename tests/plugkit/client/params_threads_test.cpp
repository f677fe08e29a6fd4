/*
 * Stress tests for three concurrent situations: listeners added and removed while two threads keep
 * changing a parameter, audio processing while host threads automate and load presets and state,
 * and destroying a client while another thread borrows its editor. Results are read from atomic
 * counters and flags only after the worker threads join. The listener test counts calls made after
 * a listener's removal returned. The editor test records whether the editor was destroyed while
 * still borrowed.
 */
#include "plugkit/client/client.h"
#include "plugkit/probe_client.h"
#include "plugkit/stub_client.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace plugkit;

namespace {

// Counts calls, and calls that arrive after its removal returned (which must never happen).
struct CountingListener final : IParameterListener {
    void onParameterChanged(Parameter*) override { note(); }
    void onBeginParameterEdit(Parameter*) override { note(); }
    void onEndParameterEdit(Parameter*) override { note(); }
    void note()
    {
        // Relaxed order is enough for the counts, which are summed only after the joins; the
        // acquire load pairs with the release store made after removeListener returns, so any call
        // that sees it counts as late.
        calls.fetch_add(1, std::memory_order_relaxed);
        if (removed.load(std::memory_order_acquire))
            lateCalls.fetch_add(1, std::memory_order_relaxed);
    }
    std::atomic<int> calls{0};
    std::atomic<int> lateCalls{0};
    std::atomic<bool> removed{false};
};

} // namespace

// Listeners come and go on one thread while others set the parameter from the host and from
// the editor: the list is never read while it grows, and a removed listener is never called.
TEST(ParameterThreads, ListenersChangeWhileOthersNotify)
{
    // The host thread sets normalized 0..0.99 and the editor thread plain values 0..99, so both
    // cover the 0..100 range.
    LinearFloatParameter mix(8, "Mix", "%", 0, 100, 50);
    std::atomic<bool> stop{false};
    std::thread host([&] {
        for (int i = 0; !stop.load(); ++i)
            mix.setFromHost((i % 100) / 100.0);
    });
    std::thread editor([&] {
        for (int i = 0; !stop.load(); ++i) {
            mix.beginParamEdit();
            mix.setFromGUI(i % 100);
            mix.endParamEdit();
        }
    });

    // The vector is never resized, so each listener's address stays valid across all rounds.
    std::vector<CountingListener> listeners(64);
    for (int round = 0; round < 20; ++round) {
        for (CountingListener& listener : listeners) {
            // The flag is cleared before adding, so calls from this round are not counted as late.
            listener.removed = false;
            mix.addListener(&listener); // grows the list under the notifiers' feet
        }
        // Let the notifiers reach the new listeners at least once before they go again.
        const int seen = listeners.back().calls.load();
        // Spins until the last listener added receives a call, showing the notifiers now reach the
        // grown list.
        while (listeners.back().calls.load() == seen)
            std::this_thread::yield();
        for (CountingListener& listener : listeners) {
            mix.removeListener(&listener);
            // The flag is set only after removeListener returns, so from then on any call to this
            // listener is late.
            listener.removed.store(true, std::memory_order_release);
        }
    }
    stop = true;
    host.join();
    editor.join();
    int calls = 0;
    for (CountingListener& listener : listeners) {
        EXPECT_EQ(listener.lateCalls.load(), 0);
        calls += listener.calls.load();
    }
    // A nonzero total shows the notifiers actually reached listeners during the rounds.
    EXPECT_GT(calls, 0);
}

// The audio thread processes while the host's threads automate, switch presets and load state.
TEST(ParameterThreads, ProcessingWhileTheHostChangesState)
{
    // The state chunk is captured once before the threads start, so the loop below can reload the
    // same state repeatedly.
    Owned<probe::ProbeClient> client = createClient<probe::ProbeClient>(3);
    client->recording = false;
    client->resetFromHost(48000, 512, 2, 2);
    Vec<uint8_t> chunk = client->presetBank()->getStateChunkFromCurrentState();
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        // Blocks of 256 frames stay within the 512 given to resetFromHost.
        std::vector<float> left(256, 0.1f), right(256, 0.2f), outLeft(256), outRight(256);
        while (!stop.load()) {
            float* in[2] = {left.data(), right.data()};
            float* out[2] = {outLeft.data(), outRight.data()};
            client->processAudioFromHost(in, out, 256, TimeInfo{});
            // Preset loads from the audio thread stand in for program changes inside a block,
            // racing with the loads and state changes below.
            client->presetBank()->loadPresetFromHost(1);
            client->presetBank()->loadPresetFromHost(0);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        // Cycles through every parameter with values k/7 for k in 0..6, reloading the captured
        // state every 50 iterations.
        client->setParameterFromHost(i % client->numParams(), static_cast<float>(i % 7) / 7);
        if (i % 50 == 0)
            client->presetBank()->loadStateChunk(std::span<const uint8_t>(chunk.data(), chunk.length()));
    }
    stop = true;
    audio.join();
}

namespace {

// The destructor records whether the shared borrowed flag was still set, which the destruction
// test checks.
struct Editor final : IGraphics {
    explicit Editor(std::atomic<bool>& borrowedFlag, std::atomic<bool>& destroyedWhileBorrowedFlag)
        : borrowed(borrowedFlag),
          destroyedWhileBorrowed(destroyedWhileBorrowedFlag)
    {
    }
    ~Editor() override
    {
        if (borrowed.load())
            destroyedWhileBorrowed = true;
    }
    void* openUI(void*, void*, DAW, GraphicsBackend) override { return this; }
    void closeUI() override { }
    // Reports 10 by 20, so the test can tell the reported size came from this editor.
    void getGUISize(int* width, int* height) override { *width = 10, *height = 20; }
    std::atomic<bool>& borrowed;
    std::atomic<bool>& destroyedWhileBorrowed;
};

// Reports a GUI, so the client builds its editor through createGraphics.
class EditorClient final : public probe::StubClient {
public:
    EditorClient(std::atomic<bool>& borrowed, std::atomic<bool>& destroyedWhileBorrowed)
        : borrowed_(borrowed),
          destroyedWhileBorrowed_(destroyedWhileBorrowed)
    {
    }
    Owned<IGraphics> createGraphics() override { return makeOwned<Editor>(borrowed_, destroyedWhileBorrowed_); }

protected:
    PluginInfo buildPluginInfo() override
    {
        PluginInfo info{};
        info.hasGUI = true;
        return info;
    }

private:
    std::atomic<bool>& borrowed_;
    std::atomic<bool>& destroyedWhileBorrowed_;
};

} // namespace

TEST(ClientThreads, DestructionWaitsForTheBorrowedEditor)
{
    std::atomic<bool> borrowed{false}, destroyedWhileBorrowed{false}, holding{false};
    Owned<Client> owned = createClient<EditorClient>(borrowed, destroyedWhileBorrowed);
    Client* client = owned.get(); // the audio thread still uses it while the owner destroys it
    int width = 0, height = 0;
    // The editor's size is reachable before the audio thread borrows it.
    ASSERT_TRUE(client->getGUISize(&width, &height));
    EXPECT_EQ(height, 20);

    std::thread audio([&] {
        IGraphics* editor = client->graphicsAcquire();
        ASSERT_NE(editor, nullptr);
        // A second acquire while the editor is held returns null rather than a second borrow.
        EXPECT_EQ(client->graphicsAcquire(), nullptr); // already borrowed
        // borrowed is set before holding, so the main thread starts destruction only after the
        // editor's destructor would see it.
        borrowed = true;
        holding = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // borrowed is cleared before the release, so it is still set if destruction runs before
        // graphicsRelease.
        borrowed = false;
        client->graphicsRelease();
    });
    while (!holding.load())
        std::this_thread::yield();
    // The owner destroys the client while the audio thread still holds the editor; the destructor
    // must wait for graphicsRelease.
    owned.reset();
    audio.join();
    EXPECT_FALSE(destroyedWhileBorrowed.load());
}
