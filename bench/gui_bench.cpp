// The editor's two hot paths, each next to its target in the same run:
// - a dirty 64 x 64 knob redrawn: dirty areas recomputed, PBR and raw drawing, mipmaps,
//   composite (a compositor without passes, so lighting is not counted), copy and
//   conversion to the window's byte order; target at most 100 us and no allocation;
// - a parameter change on the audio thread reaching the dirty list through its listeners;
//   target at most 2 us and no allocation.
#include "../tests/support/heap_counter.h"

#include "../tests/plugkit/gui/gui_fixtures.h"
#include "plugkit/client/params.h"
#include "plugkit/gui/guigraphics.h"

#include <benchmark/benchmark.h>

using namespace plugkit;

namespace {

// A knob drawing both layers: the base's checkerboard on the PBR layers, a pointer line on
// the raw layer.
class Knob final : public UIElement, public IParameterListener {
public:
    Knob(UIContext& context, Parameter* parameter) : UIElement(context, flagPBR | flagRaw), parameter_(parameter)
    {
        if (parameter_)
            parameter_->addListener(this);
    }
    ~Knob() override
    {
        if (parameter_)
            parameter_->removeListener(this);
    }
    void onDrawRaw(ImageRef<RGBA> rawMap, std::span<const Box> dirtyRects) override
    {
        for (const Box& r : dirtyRects)
            for (int y = r.min.y; y < r.max.y; ++y)
                for (int x = r.min.x; x < r.max.x; ++x)
                    if (x == y)
                        rawMap.scanlinePtr(y)[x] = RGBA{255, 255, 255, 255};
    }
    void onParameterChanged(Parameter*) override { setDirtyWhole(); }
    void onBeginParameterEdit(Parameter*) override { }
    void onEndParameterEdit(Parameter*) override { }

private:
    Parameter* parameter_;
};

void reportAllocations(benchmark::State& state, const heapcount::HeapCount& heap, double targetUs)
{
    state.counters["allocs_per_iter"] = double(heap.count()) / double(state.iterations());
    state.counters["target_us"] = targetUs;
    state.counters["target_allocs"] = 0;
}

void KnobRedraw64(benchmark::State& state)
{
    Owned<GUIGraphics> editor = createGUI<GUIGraphics>(makeSizeConstraintsFixed(640, 320), 0u);
    Knob* knob = editor->addChild(makeOwned<Knob>(editor->uiContext(), nullptr));
    IWindowListener& listener = editor->windowListener();
    listener.onResized(640, 320);
    knob->position(Box::rectangle(200, 100, 64, 64));
    listener.recomputeDirtyAreas();
    listener.onDraw(WindowPixelFormat::BGRA8);
    auto redraw = [&] {
        knob->setDirtyWhole();
        listener.recomputeDirtyAreas();
        listener.onDraw(WindowPixelFormat::BGRA8);
    };
    redraw();
    heapcount::HeapCount heap;
    for (auto _ : state)
        redraw();
    reportAllocations(state, heap, 100.0);
}

void ParameterChangeToDirtyList(benchmark::State& state)
{
    LinearFloatParameter parameter(0, "Time", "ms", 1.0f, 1000.0f, 100.0f);
    Owned<GUIGraphics> editor = createGUI<GUIGraphics>(makeSizeConstraintsFixed(640, 320), 0u);
    for (int i = 0; i < int(state.range(0)); ++i) {
        Knob* knob = editor->addChild(makeOwned<Knob>(editor->uiContext(), &parameter));
        knob->position(Box::rectangle(70 * i, 100, 64, 64));
    }
    int step = 0;
    parameter.setFromHost(0.5);
    heapcount::HeapCount heap;
    for (auto _ : state)
        parameter.setFromHost(double(++step & 255) / 255.0);
    reportAllocations(state, heap, 2.0);
}

} // namespace

BENCHMARK(KnobRedraw64)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(ParameterChangeToDirtyList)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);
