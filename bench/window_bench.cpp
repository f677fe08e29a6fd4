// The X11 editor window on a real X server (DISPLAY): the cost of uploading a full 1000 x 400
// frame next to copying it in memory; the delay from a pointer motion to the listener's
// onMouseMove after the window sat idle (reference: the event poll's longest sleep, 100 ms);
// and the CPU the idle window's two threads use (target: below 0.5 % of one core; reference: a
// bare thread waking 60 times a second).
//
// QUENLITH_WINDOW_BENCH_IDLE_S sets the idle time before the latency sample (default 5 s; the
// figure that matters is after a real minute: 60) and QUENLITH_WINDOW_BENCH_CPU_S the span the
// idle CPU use is measured over (default 10 s).
#include <benchmark/benchmark.h>

#include "plugkit/window/window.h"
#include "plugkit/window/x11_rules.h"
#include "plugkit/window/x11window.h"

#include <X11/Xlib.h>
#ifdef HAVE_XTEST
#include <X11/extensions/XTest.h>
#endif
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

using namespace plugkit;

namespace {

using Clock = std::chrono::steady_clock;

// An editor that draws nothing: it only hands out its buffer and notes pointer motions.
class QuietListener final : public IWindowListener {
public:
    ~QuietListener() { std::free(buffer_); }
    bool onMouseClick(int, int, MouseButton, bool, MouseState) override { return false; }
    bool onMouseRelease(int, int, MouseButton, MouseState) override { return true; }
    bool onMouseWheel(int, int, int, int, MouseState) override { return false; }
    void onMouseMove(int, int, int, int, MouseState) override
    {
        lastMoveNs.store(Clock::now().time_since_epoch().count());
        ++moves;
    }
    bool onKeyDown(Key) override { return false; }
    bool onKeyUp(Key) override { return false; }
    void onDraw(WindowPixelFormat) override { }
    ImageRef<RGBA> onResized(int width, int height) override
    {
        std::free(buffer_);
        const size_t bytes = size_t(width) * size_t(height) * 4;
        buffer_ = static_cast<RGBA*>(std::aligned_alloc(16, (bytes + 15) / 16 * 16));
        std::memset(buffer_, 0x40, bytes);
        return ImageRef<RGBA>{width, height, int64_t(width) * 4, buffer_};
    }
    void recomputeDirtyAreas() override { }
    Box getDirtyRectangle() override { return Box(); }
    void onMouseCaptureCancelled() override { }
    void onAnimate(double, double) override { }
    MouseCursor getMouseCursor() override { return MouseCursor::arrow; }

    std::atomic<int64_t> lastMoveNs{0};
    std::atomic<int> moves{0};

private:
    RGBA* buffer_ = nullptr;
};

double envSeconds(const char* name, double fallback)
{
    const char* value = std::getenv(name);
    return value ? std::atof(value) : fallback;
}

Owned<IWindow> openAtRootCorner(QuietListener& listener, int width, int height)
{
    return createWindow(WindowUsage::pluginEditor, nullptr, nullptr, listener, WindowBackend::automatic, width, height);
}

void UploadFullFrame(benchmark::State& state)
{
    QuietListener listener;
    Owned<IWindow> window = openAtRootCorner(listener, 1000, 400);
    if (!window) {
        state.SkipWithError("no X server (set DISPLAY)");
        return;
    }
    auto* native = dynamic_cast<X11Window*>(window.get());
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the first exposure is drawn
    for (auto _ : state) {
        native->uploadRectangle(Box(0, 0, 1000, 400));
        x11::syncSharedDisplay(); // until the server has taken the whole frame
    }
    state.SetBytesProcessed(state.iterations() * 1000 * 400 * 4);
}

// Reference: the same frame copied in memory.
void CopyFullFrameInMemory(benchmark::State& state)
{
    const size_t bytes = 1000 * 400 * 4;
    void* from = std::aligned_alloc(16, bytes);
    void* to = std::aligned_alloc(16, bytes);
    std::memset(from, 0x40, bytes);
    for (auto _ : state) {
        std::memcpy(to, from, bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    std::free(from);
    std::free(to);
}

#ifdef HAVE_XTEST
// Moves the pointer through the server and waits for the window's onMouseMove.
double motionLatencyMs(Display* connection, QuietListener& listener, int x)
{
    const int before = listener.moves.load();
    const auto start = Clock::now();
    XTestFakeMotionEvent(connection, -1, x, 100, CurrentTime);
    XFlush(connection);
    while (listener.moves.load() == before) {
        if (Clock::now() - start > std::chrono::seconds(5))
            return -1;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return double(listener.lastMoveNs.load() - start.time_since_epoch().count()) * 1e-6;
}

void InputLatencyAfterIdle(benchmark::State& state)
{
    Display* connection = XOpenDisplay(nullptr);
    QuietListener listener;
    Owned<IWindow> window = connection ? openAtRootCorner(listener, 1000, 400) : nullptr;
    if (!window) {
        state.SkipWithError("no X server (set DISPLAY)");
        if (connection)
            XCloseDisplay(connection);
        return;
    }
    const double idleSeconds = envSeconds("QUENLITH_WINDOW_BENCH_IDLE_S", 5);
    motionLatencyMs(connection, listener, 100);
    double afterIdle = 0, sum = 0, worst = 0;
    constexpr int kSamples = 10;
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::duration<double>(idleSeconds));
        afterIdle = motionLatencyMs(connection, listener, 200);
        // Then samples after one second of quiet each, for the spread the poll's phase gives.
        for (int i = 0; i < kSamples; ++i) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const double ms = motionLatencyMs(connection, listener, 300 + i);
            sum += ms;
            worst = std::max(worst, ms);
        }
        state.SetIterationTime(afterIdle * 1e-3);
    }
    state.counters["idle_s"] = idleSeconds;
    state.counters["after_idle_ms"] = afterIdle;
    state.counters["mean_after_1s_ms"] = sum / kSamples;
    state.counters["worst_after_1s_ms"] = worst;
    state.counters["reference_longest_poll_sleep_ms"] = x11::kMaxPollWaitUs * 1e-3;
    window.reset();
    XCloseDisplay(connection);
}
#endif

struct ThreadCpu {
    long ticks = 0; // user + system, in clock ticks (/proc/self/task/*/stat)
    int64_t onCpuNs = 0; // time on a processor, in nanoseconds (/proc/self/task/*/schedstat)
};

// CPU use of every thread of this process, by thread ID.
std::map<int, ThreadCpu> threadCpu()
{
    std::map<int, ThreadCpu> use;
    DIR* dir = opendir("/proc/self/task");
    if (!dir)
        return use;
    while (dirent* entry = readdir(dir)) {
        const int tid = std::atoi(entry->d_name);
        if (tid <= 0)
            continue;
        const std::string folder = "/proc/self/task/" + std::string(entry->d_name);
        std::ifstream stat(folder + "/stat");
        std::string line;
        std::getline(stat, line);
        const size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        // After the command name come the fields from 3 (state) on; utime is 14, stime 15.
        std::istringstream fields(line.substr(close + 2));
        std::string field;
        ThreadCpu& cpu = use[tid];
        for (int i = 3; i <= 15 && fields >> field; ++i)
            if (i == 14 || i == 15)
                cpu.ticks += std::atol(field.c_str());
        std::ifstream schedstat(folder + "/schedstat");
        schedstat >> cpu.onCpuNs;
    }
    closedir(dir);
    return use;
}

// Percent of one core used by the threads that did not exist in `before`, over `seconds`.
void measureNewThreads(benchmark::State& state, const std::map<int, ThreadCpu>& before)
{
    const double seconds = envSeconds("QUENLITH_WINDOW_BENCH_CPU_S", 10);
    std::this_thread::sleep_for(std::chrono::seconds(1)); // past start-up and the first exposure
    auto sum = [&] {
        ThreadCpu total;
        for (const auto& [tid, cpu] : threadCpu())
            if (!before.count(tid)) {
                total.ticks += cpu.ticks;
                total.onCpuNs += cpu.onCpuNs;
            }
        return total;
    };
    double statPercent = 0, schedPercent = 0;
    for (auto _ : state) {
        const ThreadCpu start = sum();
        const auto t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
        const ThreadCpu end = sum();
        statPercent = 100.0 * double(end.ticks - start.ticks) / double(sysconf(_SC_CLK_TCK)) / elapsed;
        schedPercent = 100.0 * double(end.onCpuNs - start.onCpuNs) * 1e-9 / elapsed;
        state.SetIterationTime(elapsed);
    }
    state.counters["cpu_percent_stat"] = statPercent;
    state.counters["cpu_percent_schedstat"] = schedPercent;
    state.counters["target_percent"] = 0.5;
    state.counters["measured_s"] = seconds;
}

void IdleWindowCpu(benchmark::State& state)
{
    const std::map<int, ThreadCpu> before = threadCpu();
    QuietListener listener;
    Owned<IWindow> window = openAtRootCorner(listener, 1000, 400);
    if (!window) {
        state.SkipWithError("no X server (set DISPLAY)");
        return;
    }
    measureNewThreads(state, before);
}

// Reference: a thread that does nothing but wake 60 times a second, as the window's timer must
// for animation. On a busy virtual machine a wake-up alone can cost tens of microseconds.
void BareSixtyHertzThreadCpu(benchmark::State& state)
{
    const std::map<int, ThreadCpu> before = threadCpu();
    std::atomic<bool> stop{false};
    std::thread sleeper([&] {
        while (!stop.load()) {
            timespec period{0, 16'666'666};
            nanosleep(&period, nullptr);
        }
    });
    measureNewThreads(state, before);
    stop = true;
    sleeper.join();
}

} // namespace

BENCHMARK(UploadFullFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(CopyFullFrameInMemory)->Unit(benchmark::kMicrosecond);
#ifdef HAVE_XTEST
BENCHMARK(InputLatencyAfterIdle)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(IdleWindowCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BareSixtyHertzThreadCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
