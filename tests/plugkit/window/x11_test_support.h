/*
 * Supports X11 window tests by standing in for the editor on one side and the X server on the
 * other. RecordingListener answers the window's callbacks and logs input and resize calls under
 * one mutex. Two scope guards count the calls in flight and set `overlap` when two calls of one
 * group run at once, or when a draw meets a dirty recomputation. The test thread queues boxes with
 * `markDirty`; the window's timer moves them along with `recomputeDirtyAreas` and
 * `getDirtyRectangle`, and draws show the buffer that `onResized` handed out. X11Fixture gives
 * each test its own connection and parent, PrivateXServer spawns an Xvfb and learns its display
 * through a pipe, and ScopedEnvironment swaps one variable for a scope.
 */
#pragma once
// What the X11 window tests share: a listener that records every call (with the thread it came
// from and whether callbacks that must not overlap did), a fixture with its own connection and
// a parent window, polling with generous timeouts, and a private Xvfb for odd screens.
//
// GoogleTest comes before Xlib: Xlib defines macros (None, Bool) that clash with its names.
#include <gtest/gtest.h>

#include "plugkit/window/window.h"
#include "plugkit/window/x11window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Handed to posix_spawnp so that Xvfb inherits the test process's environment.
extern char** environ;

namespace plugkit::testing {

// Polls until the condition holds; generous, so a loaded machine only makes the test slower.
template <class F>
bool waitFor(F condition, std::chrono::milliseconds timeout = std::chrono::milliseconds(10'000))
{
    // The deadline is fixed once, and the condition is polled every 2 ms; with the default 10 s
    // that is roughly 5000 checks.
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

inline void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

struct InputCall {
    // The enumerator order matters: the tests use a kind as an index into a table of names, so the
    // order must match that table.
    enum Kind { click, release, wheel, move, keyDown, keyUp, cancel } kind;
    int x = 0, y = 0, dx = 0, dy = 0;
    MouseButton button = MouseButton::left;
    bool isDoubleClick = false;
    MouseState state{};
    Key key = Key::unsupported;
};

// Records every listener call. Callbacks that share a window lock must never overlap: each
// counts itself in flight and flags an overlap it finds.
class RecordingListener final : public IWindowListener {
public:
    // `buffer_` stays null until the first resize, and free of null does nothing, so a listener
    // that was never resized is destroyed without harm.
    ~RecordingListener() { std::free(buffer_); }

    bool onMouseClick(int x, int y, MouseButton mb, bool isDoubleClick, MouseState mstate) override
    {
        EditorCall call(*this);
        record({InputCall::click, x, y, 0, 0, mb, isDoubleClick, mstate, Key::unsupported});
        return true;
    }
    bool onMouseRelease(int x, int y, MouseButton mb, MouseState mstate) override
    {
        EditorCall call(*this);
        record({InputCall::release, x, y, 0, 0, mb, false, mstate, Key::unsupported});
        return true;
    }
    bool onMouseWheel(int x, int y, int wheelDeltaX, int wheelDeltaY, MouseState mstate) override
    {
        EditorCall call(*this);
        record({InputCall::wheel, x, y, wheelDeltaX, wheelDeltaY, MouseButton::left, false, mstate, Key::unsupported});
        return true;
    }
    void onMouseMove(int x, int y, int dx, int dy, MouseState mstate) override
    {
        EditorCall call(*this);
        record({InputCall::move, x, y, dx, dy, MouseButton::left, false, mstate, Key::unsupported});
    }
    bool onKeyDown(Key key) override
    {
        EditorCall call(*this);
        record({InputCall::keyDown, 0, 0, 0, 0, MouseButton::left, false, {}, key});
        return true;
    }
    bool onKeyUp(Key key) override
    {
        EditorCall call(*this);
        record({InputCall::keyUp, 0, 0, 0, 0, MouseButton::left, false, {}, key});
        return true;
    }
    // Besides a concurrent dirty recomputation, a pixel format other than BGRA8 also raises
    // `overlap`, so one flag reports both faults.
    void onDraw(WindowPixelFormat pf) override
    {
        EditorCall call(*this);
        DirtyCall dirty(*this);
        drawInFlight.fetch_add(1);
        if (dirtyComputationInFlight.load() != 0)
            overlap = true;
        if (pf != WindowPixelFormat::BGRA8)
            overlap = true;
        noteThread(drawThread);
        // A slow draw stretches into the next timer tick, where a missing lock would show.
        std::this_thread::sleep_for(std::chrono::microseconds(drawHoldUs.load()));
        ++draws;
        drawInFlight.fetch_sub(1);
    }
    // Each resize frees the old buffer before allocating the new one, so a pointer taken earlier
    // from `pixels()` no longer points at live memory.
    ImageRef<RGBA> onResized(int width, int height) override
    {
        EditorCall call(*this);
        DirtyCall dirty(*this);
        std::free(buffer_);
        // The product is taken in size_t so that large sizes cannot overflow int.
        const size_t bytes = size_t(width) * size_t(height) * 4;
        // aligned_alloc needs a size that is a multiple of the alignment, so the size is rounded
        // up: 301 x 1 pixels is 1204 bytes, allocated as 1216.
        buffer_ = static_cast<RGBA*>(std::aligned_alloc(16, (bytes + 15) / 16 * 16));
        std::memset(buffer_, 0, bytes);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            resizes.push_back({width, height, std::this_thread::get_id()});
        }
        width_ = width;
        height_ = height;
        // Rows are packed with no padding: the stride is width times 4 bytes.
        return ImageRef<RGBA>{width, height, int64_t(width) * 4, buffer_};
    }
    // Publishes the pending box as the current one and, unless keepDirty is set, clears it, so a
    // box from markDirty is drawn on one tick only.
    void recomputeDirtyAreas() override
    {
        DirtyCall dirty(*this);
        dirtyComputationInFlight.fetch_add(1);
        if (drawInFlight.load() != 0)
            overlap = true;
        // Yielding while counted in flight widens the window in which a draw that was not locked
        // out would be seen.
        std::this_thread::yield();
        std::lock_guard<std::mutex> lock(mutex_);
        current_ = pending_;
        if (!keepDirty)
            pending_ = Box();
        dirtyComputationInFlight.fetch_sub(1);
    }
    // Returns the box published by the last recomputation, not the pending one, and records the
    // calling thread as the timer thread.
    Box getDirtyRectangle() override
    {
        DirtyCall dirty(*this);
        noteThread(timerThread);
        std::lock_guard<std::mutex> lock(mutex_);
        return current_;
    }
    void onMouseCaptureCancelled() override
    {
        EditorCall call(*this);
        record({InputCall::cancel, 0, 0, 0, 0, MouseButton::left, false, {}, Key::unsupported});
    }
    void onAnimate(double dt, double time) override
    {
        EditorCall call(*this);
        noteThread(timerThread);
        // `lastTime_` starts at 0, so a negative time on the first tick also sets `badTime`.
        if (dt < 0 || time < lastTime_)
            badTime = true;
        lastTime_ = time;
        ++animations;
    }
    MouseCursor getMouseCursor() override
    {
        EditorCall call(*this);
        // The int stored by the test is converted on every call, so a change shows up at the next
        // query.
        return MouseCursor(cursor.load());
    }

    // [test thread] The next timer tick finds this box dirty (once, or every tick with keepDirty).
    void markDirty(Box box)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_ = box;
    }
    std::vector<InputCall> inputs()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return inputs_;
    }
    void clearInputs()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        inputs_.clear();
    }
    size_t inputCount()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return inputs_.size();
    }
    struct Resize {
        int width, height;
        std::thread::id thread;
    };
    std::vector<Resize> resizeLog()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return resizes;
    }
    // [test thread, while no draw runs] The buffer the window shows, as 32-bit pixel values.
    uint32_t* pixels() { return reinterpret_cast<uint32_t*>(buffer_); }
    int width() const { return width_; }

    std::atomic<int> cursor{0};
    // Microseconds each draw sleeps while it is counted in flight.
    std::atomic<int> drawHoldUs{0};
    std::atomic<bool> keepDirty{false};
    std::atomic<bool> closed{false}; // set by the test once the window is destroyed
    // Counts guard constructions that happen after `closed` was set, that is, calls that arrived
    // after destruction.
    std::atomic<int> lateCalls{0};
    std::atomic<bool> overlap{false};
    std::atomic<bool> badTime{false};
    std::atomic<int> draws{0};
    std::atomic<int> animations{0};
    std::atomic<int> editorCalls{0};
    std::atomic<int> dirtyCalls{0};
    std::atomic<std::thread::id> drawThread{};
    std::atomic<std::thread::id> timerThread{};

private:
    // fetch_add returns the previous count, so any value other than zero means another editor call
    // was already running.
    struct EditorCall {
        explicit EditorCall(RecordingListener& l) : owner(l)
        {
            if (owner.closed.load())
                ++owner.lateCalls;
            if (owner.editorInFlight.fetch_add(1) != 0)
                owner.overlap = true;
            ++owner.editorCalls;
        }
        ~EditorCall() { owner.editorInFlight.fetch_sub(1); }
        RecordingListener& owner;
    };
    struct DirtyCall {
        explicit DirtyCall(RecordingListener& l) : owner(l)
        {
            if (owner.closed.load())
                ++owner.lateCalls;
            // Recursive: onDraw and onResized hold the dirty-area lock around nothing else of ours.
            if (owner.dirtyInFlight.fetch_add(1) != 0)
                owner.overlap = true;
            ++owner.dirtyCalls;
        }
        ~DirtyCall() { owner.dirtyInFlight.fetch_sub(1); }
        RecordingListener& owner;
    };
    void record(const InputCall& call)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        inputs_.push_back(call);
    }
    // The last caller wins; this records only the most recent thread, not all of them.
    static void noteThread(std::atomic<std::thread::id>& where) { where.store(std::this_thread::get_id()); }

    std::mutex mutex_;
    std::vector<InputCall> inputs_;
    std::vector<Resize> resizes;
    // The test thread writes `pending_` and the timer reads `current_`; both are guarded by
    // `mutex_`.
    Box pending_;
    Box current_;
    RGBA* buffer_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    double lastTime_ = 0;
    std::atomic<int> editorInFlight{0};
    std::atomic<int> dirtyInFlight{0};
    std::atomic<int> drawInFlight{0};
    std::atomic<int> dirtyComputationInFlight{0};
};

// A connection of the test's own and a mapped 1000 x 400 parent at the root's top-left. Skips
// when no X server can be reached.
class X11Fixture : public ::testing::Test {
protected:
    // GTEST_SKIP returns from SetUp, so no parent is created and `connection` stays null for
    // TearDown.
    void SetUp() override
    {
        connection = XOpenDisplay(nullptr);
        if (!connection)
            GTEST_SKIP() << "no X server reachable (DISPLAY is \"" << (getenv("DISPLAY") ? getenv("DISPLAY") : "")
                         << "\"); tools/test.sh starts one";
        parent = makeParent(1000, 400);
    }
    void TearDown() override
    {
        if (!connection)
            return;
        // A test that destroys the parent itself sets it to 0, so it is not destroyed twice.
        if (parent)
            XDestroyWindow(connection, parent);
        XCloseDisplay(connection);
    }

    // XSync makes sure the window exists on the server before its id goes to another connection.
    Window makeParent(int width, int height)
    {
        Window window = XCreateSimpleWindow(
            connection, DefaultRootWindow(connection), 0, 0, unsigned(width), unsigned(height), 0, 0, 0x202020);
        XMapRaised(connection, window);
        XSync(connection, False);
        return window;
    }

    // The parent's XID is passed as the opaque parent handle.
    Owned<IWindow> open(
        RecordingListener& listener, WindowBackend backend = WindowBackend::x11, int width = 1000, int height = 400)
    {
        return createWindow(WindowUsage::pluginEditor, reinterpret_cast<void*>(uintptr_t(parent)), nullptr, listener,
            backend, width, height);
    }

    // XGetWindowAttributes returns 0 on failure, and IsViewable needs every ancestor to be mapped,
    // so unmapping the parent makes this false.
    bool viewable(Window window)
    {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(connection, window, &attributes) && attributes.map_state == IsViewable;
    }

    Display* connection = nullptr;
    Window parent = 0;
};

// A private X server (Xvfb) with the given screen, on a display it picks itself.
class PrivateXServer {
public:
    // With -displayfd, Xvfb writes the display number and a newline to the write end of the pipe.
    // If the pipe or the spawn fails, `name_` stays empty and `running()` reports false.
    explicit PrivateXServer(const char* screen)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        const std::string fd = std::to_string(fds[1]);
        const char* argv[] = {
            "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-nolisten", "tcp", "-screen", "0", screen, nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child does not need the read end, so it closes its copy.
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent closes its write end, so a read returns end of file if Xvfb exits without
        // writing.
        close(fds[1]);
        if (spawned != 0) {
            pid_ = 0;
            close(fds[0]);
            return;
        }
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        // The number is read one byte at a time, each read waiting up to 10 s; for example "99\n"
        // becomes ":99".
        while (poll(&p, 1, 10'000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (!number.empty())
            name_ = ":" + number;
    }
    ~PrivateXServer() { stop(); }
    // SIGTERM is followed by waitpid to reap the child, and `pid_` is zeroed, so the destructor
    // after an explicit stop does nothing.
    void stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = 0;
        }
    }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    bool running() const { return !name_.empty(); }
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = 0;
    std::string name_;
};

// Sets an environment variable for the scope (null: unsets it), then restores it.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name_(name)
    {
        // The old value is copied into a string because the pointer from getenv may be overwritten
        // by the setenv that follows.
        if (const char* old = getenv(name)) {
            had_ = true;
            old_ = old;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnvironment()
    {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    // The name is kept as the caller's pointer, so that string must outlive this object.
    const char* name_;
    bool had_ = false;
    std::string old_;
};

} // namespace plugkit::testing
