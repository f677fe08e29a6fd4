// The fixed cost of one parallel-for over empty tasks on a two-worker pool (the editor's
// configuration), next to what it replaces: starting and joining the threads for each
// operation, and running the same tasks in a plain loop on the calling thread.
#include "plugkit/core/thread.h"

#include <benchmark/benchmark.h>
#include <thread>

using namespace plugkit;

namespace {

void emptyTask(void*, int32_t taskIndex, int32_t threadIndex)
{
    benchmark::DoNotOptimize(taskIndex);
    benchmark::DoNotOptimize(threadIndex);
}

const ThreadPool::Task kEmpty(nullptr, emptyTask);

void PoolParallelFor(benchmark::State& state)
{
    ThreadPool pool(2);
    const auto count = int32_t(state.range(0));
    for (auto _ : state)
        pool.parallelFor(count, kEmpty);
    state.SetItemsProcessed(state.iterations() * count);
}

// Two fresh threads share the indices, as a pool-less parallel-for would.
void SpawnAndJoinTwoThreads(benchmark::State& state)
{
    const auto count = int32_t(state.range(0));
    for (auto _ : state) {
        std::thread first([count] {
            for (int32_t i = 0; i < count; i += 2)
                kEmpty(i, 0);
        });
        std::thread second([count] {
            for (int32_t i = 1; i < count; i += 2)
                kEmpty(i, 1);
        });
        first.join();
        second.join();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void PlainLoop(benchmark::State& state)
{
    const auto count = int32_t(state.range(0));
    for (auto _ : state)
        for (int32_t i = 0; i < count; ++i)
            kEmpty(i, 0);
    state.SetItemsProcessed(state.iterations() * count);
}

} // namespace

BENCHMARK(PoolParallelFor)->Arg(1)->Arg(2)->Arg(16)->Arg(128)->UseRealTime();
BENCHMARK(SpawnAndJoinTwoThreads)->Arg(2)->Arg(16)->Arg(128)->UseRealTime();
BENCHMARK(PlainLoop)->Arg(2)->Arg(16)->Arg(128)->UseRealTime();
