// The lighting compositor on the editor's default window (1000 x 400, 128 x 128 tiles) for a
// flat, a noisy and a mixed depth map, on one and on two workers, next to the plain scalar
// model of the same formulas (one pixel at a time, double precision) that the tests check
// it against.
#include "../tests/plugkit/lighting/pbr_model.h"
#include "../tests/plugkit/lighting/pbr_scene.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace plugkit;

namespace {

constexpr int kWidth = 1000, kHeight = 400;

enum DepthKind : int64_t { flat = 0, noisy = 1, mixed = 2 };

const char* kindName(int64_t kind)
{
    return kind == flat ? "flat" : kind == noisy ? "noisy" : "mixed";
}

std::unique_ptr<PbrScene> makeScene(int64_t kind)
{
    auto scene = std::make_unique<PbrScene>(kWidth, kHeight);
    TestRandom random{99};
    scene->fillDepth([&](int x, int y) {
        switch (kind) {
        case flat:
            return 30000;
        case noisy:
            return random.below(65536);
        default: // plateaus and embossed blocks with noisy patches, as widgets draw them
            if ((x / 40 + y / 40) % 4 == 0)
                return random.below(65536);
            return (x / 60) % 2 ? 40000 + 200 * (y % 30) : 10000;
        }
    });
    scene->fillDiffuse([&](int x, int y) {
        const bool emissive = (x % 97) < 6 && (y % 53) < 6;
        return RGBA{uint8_t(random.below(256)), uint8_t(random.below(256)), uint8_t(random.below(256)),
            uint8_t(emissive ? 255 : 0)};
    });
    scene->fillMaterial([&](int, int) {
        return RGBA{uint8_t(random.below(256)), uint8_t(random.below(256)), uint8_t(random.below(256)), 0};
    });
    scene->finish();
    return scene;
}

const PbrScene& scene(int64_t kind)
{
    static std::unique_ptr<PbrScene> scenes[3];
    if (!scenes[kind])
        scenes[kind] = makeScene(kind);
    return *scenes[kind];
}

// Arguments: depth kind, workers.
void Composite(benchmark::State& state)
{
    const PbrScene& s = scene(state.range(0));
    PbrHarness h(s, int32_t(state.range(1)));
    for (auto _ : state)
        h.compositeTiles(128, 128);
    state.SetLabel(std::string(kindName(state.range(0))) + ", " + std::to_string(state.range(1)) + " worker(s)");
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// One pass alone (argument: its position) on the noisy map, one worker: where the time goes.
void SinglePass(benchmark::State& state)
{
    const PbrScene& s = scene(noisy);
    PbrHarness h(s, 1);
    h.onlyPasses({int32_t(state.range(0))});
    for (auto _ : state)
        h.compositeTiles(128, 128);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// The reference: the scalar model over the same window on one thread.
void ScalarModel(benchmark::State& state)
{
    const PbrScene& s = scene(state.range(0));
    const pbrmodel::Maps maps{s.diffuse, s.material, s.depth};
    for (auto _ : state)
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                benchmark::DoNotOptimize(pbrmodel::pixelAt(maps, x, y));
    state.SetLabel(std::string(kindName(state.range(0))) + ", scalar model, 1 thread");
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

} // namespace

BENCHMARK(Composite)
    ->ArgsProduct({{flat, noisy, mixed}, {1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(SinglePass)->DenseRange(0, 7)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(ScalarModel)->DenseRange(flat, mixed)->Unit(benchmark::kMillisecond)->UseRealTime();
