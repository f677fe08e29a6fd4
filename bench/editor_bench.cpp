// The product editor's costs, each next to its target in the same run:
// - open: everything from creating the editor to its first full frame (decoding the embedded
//   pictures, building the font, the full-window composite and the first redraw with every
//   label), on the editor's two workers; target 30 ms.
// - knob drag frame: one pointer motion on a knob, the dirty areas it posts and the redraw of
//   the knob and its label, with the heap calls made during it counted; target 100 us and no
//   allocation.
// - close: closing an open X11 window (joining its threads); target 150 ms. Needs an X server
//   at DISPLAY (for instance Xvfb); skipped without one.
#include "plugkit/core/alloc.h"
#include "quenlith/gui.h"
#include "quenlith/quenlith_client.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

// Every heap call of the process is counted, so a frame that allocates shows. Sanitizers own
// the heap: their builds count nothing.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define EDITOR_BENCH_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define EDITOR_BENCH_SANITIZED 1
#endif
#endif

namespace {
std::atomic<long> heapCalls{0};
}

#ifndef EDITOR_BENCH_SANITIZED
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

extern "C" {
void* malloc(size_t size)
{
    heapCalls.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size)
{
    heapCalls.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size)
{
    heapCalls.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(block, size);
}
void* memalign(size_t alignment, size_t size)
{
    heapCalls.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size)
{
    heapCalls.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size)
{
    heapCalls.fetch_add(1, std::memory_order_relaxed);
    *out = __libc_memalign(alignment, size);
    return *out ? 0 : 12; // ENOMEM
}
}

#endif

namespace {

using quenlith::QuenlithGUI;

struct Product {
    plugkit::Owned<plugkit::Client> client = quenlith::createQuenlithClient();
};

void BM_EditorOpenToFirstFrame(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    Product product;
    double create = 0, resize = 0, draw = 0;
    const long callsBefore = heapCalls.load();
    for (auto _ : state) {
        const auto t0 = Clock::now();
        plugkit::Owned<QuenlithGUI> editor = plugkit::createGUI<QuenlithGUI>(*product.client);
        plugkit::IWindowListener& window = editor->windowListener();
        const auto t1 = Clock::now();
        window.onResized(1000, 400);
        const auto t2 = Clock::now();
        window.recomputeDirtyAreas();
        window.onDraw(plugkit::WindowPixelFormat::BGRA8);
        benchmark::DoNotOptimize(editor->renderedView().pixels);
        const auto t3 = Clock::now();
        create += ms(t1 - t0);
        resize += ms(t2 - t1);
        draw += ms(t3 - t2);
        state.PauseTiming();
        editor.reset();
        state.ResumeTiming();
    }
    // Where the time goes: pictures and font, the window-sized layers and buffers, the frame.
    const double n = double(std::max<int64_t>(state.iterations(), 1));
    state.counters["create_ms"] = create / n;
    state.counters["resize_ms"] = resize / n;
    state.counters["draw_ms"] = draw / n;
    // Shows the counter works (it stays 0 in sanitizer builds).
    state.counters["heap_calls"] = double(heapCalls.load() - callsBefore) / n;
    state.counters["target_ms"] = 30;
}
BENCHMARK(BM_EditorOpenToFirstFrame)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_KnobDragFrame(benchmark::State& state)
{
    Product product;
    plugkit::Owned<QuenlithGUI> editor = plugkit::createGUI<QuenlithGUI>(*product.client);
    plugkit::IWindowListener& window = editor->windowListener();
    window.onResized(1000, 400);
    window.recomputeDirtyAreas();
    window.onDraw(plugkit::WindowPixelFormat::BGRA8);
    const int cx = 174, cy = 167; // the Rate Left knob
    window.onMouseClick(cx, cy, plugkit::MouseButton::left, false, {});
    int dy = 1;
    auto frame = [&] {
        dy = -dy;
        window.onMouseMove(cx, cy + (dy > 0 ? 1 : 0), 0, dy, {});
        window.recomputeDirtyAreas();
        window.onDraw(plugkit::WindowPixelFormat::BGRA8);
    };
    for (int i = 0; i < 16; ++i) // every text and glyph of the two values is cached
        frame();
    const long callsBefore = heapCalls.load();
    for (auto _ : state)
        frame();
#ifndef EDITOR_BENCH_SANITIZED
    state.counters["heap_calls_per_frame"] =
        double(heapCalls.load() - callsBefore) / double(std::max<int64_t>(state.iterations(), 1));
#else
    (void)callsBefore;
#endif
    state.counters["target_us"] = 100;
    window.onMouseRelease(cx, cy, plugkit::MouseButton::left, {});
}
BENCHMARK(BM_KnobDragFrame)->Unit(benchmark::kMicrosecond);

void BM_EditorClose(benchmark::State& state)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        state.SkipWithError("no X server at DISPLAY: run under Xvfb to measure closing");
        return;
    }
    Product product;
    for (auto _ : state) {
        if (!product.client->openGUI(nullptr, nullptr, plugkit::GraphicsBackend::automatic)) {
            state.SkipWithError("the X server refused the window");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30)); // drawn and ticking
        const auto start = std::chrono::steady_clock::now();
        product.client->closeGUI();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["target_ms"] = 150;
}
BENCHMARK(BM_EditorClose)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

} // namespace
