// The product's block entry against a plain hand-written stereo modulated delay with the same
// maths and no framework, at 48 kHz, for several host block sizes. Reported per stereo frame.
#include "plain_delay.h"
#include "quenlith/quenlith_client.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr double kSampleRate = 48000;
constexpr int kFramesPerIteration = 4800;

using plainref::noise;
using plainref::PlainChannel;

struct Signals {
    std::vector<float> left = noise(kFramesPerIteration, 1), right = noise(kFramesPerIteration, 2);
    std::vector<float> outLeft = std::vector<float>(kFramesPerIteration);
    std::vector<float> outRight = std::vector<float>(kFramesPerIteration);
};

// The product's block entry, as a format adapter calls it.
struct ProductRun {
    plugkit::Owned<plugkit::Client> client = quenlith::createQuenlithClient();
    Signals s;

    explicit ProductRun(int blockSize) { client->resetFromHost(kSampleRate, blockSize, 2, 2); }

    void run(int blockSize)
    {
        for (int start = 0; start < kFramesPerIteration; start += blockSize) {
            const int frames = std::min(blockSize, kFramesPerIteration - start);
            float* in[2] = {s.left.data() + start, s.right.data() + start};
            float* out[2] = {s.outLeft.data() + start, s.outRight.data() + start};
            client->processAudioFromHost(in, out, frames, plugkit::TimeInfo{});
        }
        benchmark::DoNotOptimize(s.outLeft.data());
        benchmark::ClobberMemory();
    }
};

// The plain loop over the same signal, in the same host blocks.
struct PlainRun {
    PlainChannel left, right;
    Signals s;
    // Settings as a plug-in reads them, at run time: volatile, so the compiler cannot fold them.
    volatile float settings[6] = {static_cast<float>(kSampleRate) / 1000, 0.5f, 0, 0.5f, 0.5f, 1};

    PlainRun()
    {
        left.prepare(static_cast<float>(kSampleRate), 0.18f); // the product's defaults
        right.prepare(static_cast<float>(kSampleRate), 0.18f);
    }

    void run(int blockSize)
    {
        for (int start = 0; start < kFramesPerIteration; start += blockSize) {
            const float samplesPerMs = settings[0], depth = settings[1], offset = settings[2], mix = settings[3],
                        feedback = settings[4], gain = settings[5];
            const int frames = std::min(blockSize, kFramesPerIteration - start);
            left.process(s.left.data() + start, s.outLeft.data() + start, frames, samplesPerMs, depth, offset, mix,
                feedback, gain);
            right.process(s.right.data() + start, s.outRight.data() + start, frames, samplesPerMs, depth, offset, mix,
                feedback, gain);
        }
        benchmark::DoNotOptimize(s.outLeft.data());
        benchmark::ClobberMemory();
    }
};

// Both run back to back in every iteration, so that whatever else the machine is doing hits
// both alike; each figure is the fastest iteration's time per stereo frame.
void QuenlithVersusPlainLoop(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const int blockSize = static_cast<int>(state.range(0));
    ProductRun product(blockSize);
    PlainRun plain;
    double bestProduct = 1e30, bestPlain = 1e30;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        product.run(blockSize);
        const auto t1 = Clock::now();
        plain.run(blockSize);
        const auto t2 = Clock::now();
        bestProduct = std::min(bestProduct, std::chrono::duration<double, std::nano>(t1 - t0).count());
        bestPlain = std::min(bestPlain, std::chrono::duration<double, std::nano>(t2 - t1).count());
    }
    // Same signal, same number of runs: the reference must have computed exactly the product's output.
    if (std::memcmp(product.s.outLeft.data(), plain.s.outLeft.data(), kFramesPerIteration * sizeof(float)) != 0 ||
        std::memcmp(product.s.outRight.data(), plain.s.outRight.data(), kFramesPerIteration * sizeof(float)) != 0)
        state.SkipWithError("the plain loop's output differs from the product's");
    state.counters["quenlith_ns_per_frame"] = bestProduct / kFramesPerIteration;
    state.counters["plain_ns_per_frame"] = bestPlain / kFramesPerIteration;
    state.counters["ratio"] = bestProduct / bestPlain;
}

// The plain loop is only a fair reference if it computes the product's output exactly.
void checkPlainLoopMatchesTheProduct()
{
    plugkit::Owned<plugkit::Client> client = quenlith::createQuenlithClient();
    client->resetFromHost(kSampleRate, 512, 2, 2);
    Signals product, plain;
    float* in[2] = {product.left.data(), product.right.data()};
    float* out[2] = {product.outLeft.data(), product.outRight.data()};
    client->processAudioFromHost(in, out, kFramesPerIteration, plugkit::TimeInfo{});
    client.reset();

    PlainChannel left, right;
    left.prepare(48000, 0.18f);
    right.prepare(48000, 0.18f);
    left.process(plain.left.data(), plain.outLeft.data(), kFramesPerIteration, 48, 0.5f, 0, 0.5f, 0.5f, 1);
    right.process(plain.right.data(), plain.outRight.data(), kFramesPerIteration, 48, 0.5f, 0, 0.5f, 0.5f, 1);
    if (std::memcmp(product.outLeft.data(), plain.outLeft.data(), kFramesPerIteration * sizeof(float)) != 0 ||
        std::memcmp(product.outRight.data(), plain.outRight.data(), kFramesPerIteration * sizeof(float)) != 0) {
        std::fprintf(stderr, "plain loop output differs from the product's\n");
        std::abort();
    }
}

int registerPairs()
{
    checkPlainLoopMatchesTheProduct();
    for (int blockSize : {1, 16, 64, 512})
        benchmark::RegisterBenchmark("QuenlithVersusPlainLoop/block", QuenlithVersusPlainLoop)->Arg(blockSize);
    return 0;
}

[[maybe_unused]] const int gRegistered = registerPairs();

} // namespace
