// grailSort against std::stable_sort (which may allocate a buffer) on random 32-bit ints.
#include "plugkit/core/sort.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <random>
#include <vector>

namespace {

std::vector<int32_t> randomInts(int64_t n)
{
    // The fixed seed gives both sorts the same input at each size.
    std::mt19937 rng(12345);
    std::vector<int32_t> v(static_cast<size_t>(n));
    for (int32_t& x : v)
        x = static_cast<int32_t>(rng());
    return v;
}

void grailSortRandom(benchmark::State& state)
{
    const std::vector<int32_t> input = randomInts(state.range(0));
    std::vector<int32_t> v;
    for (auto _ : state) {
        // Copying the unsorted input back is paused, so the timed part is only the sort.
        state.PauseTiming();
        v = input;
        state.ResumeTiming();
        // A three-way comparator returns -1, 0 or 1 without subtracting, so it cannot overflow.
        // For a=3 and b=7 it gives 0-1=-1.
        plugkit::grailSort(std::span<int32_t>(v), [](int32_t a, int32_t b) { return (a > b) - (a < b); });
        benchmark::DoNotOptimize(v.data());
    }
    // Items are elements sorted, so the report shows elements per second.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void stdStableSortRandom(benchmark::State& state)
{
    const std::vector<int32_t> input = randomInts(state.range(0));
    std::vector<int32_t> v;
    for (auto _ : state) {
        state.PauseTiming();
        v = input;
        state.ResumeTiming();
        std::stable_sort(v.begin(), v.end());
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

// With a multiplier of 10 the sizes run 1000, 10000, 100000 and 1000000.
BENCHMARK(grailSortRandom)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(stdStableSortRandom)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMicrosecond);
