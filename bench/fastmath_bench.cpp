// Four-lane log/exp/pow against the C library's scalar logf/expf/powf, per element, over
// the inputs the specular pass sees (bases in [0.001, 1], exponents up to about 550).
#include "plugkit/math/fastmath.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>

using namespace plugkit;

namespace {

// A multiple of four, so the four-lane loops, which step by 4 with unaligned loads and stores,
// reach every element without a scalar tail.
constexpr int kCount = 4096;
constexpr auto kLength = static_cast<size_t>(kCount);

struct Inputs {
    std::vector<float> base, exponent, small, out;
    // Every vector gets kLength elements before the loop fills them, so the unaligned four-lane
    // loads never read past the end.
    Inputs() : base(kLength), exponent(kLength), small(kLength), out(kLength)
    {
        uint32_t seed = 12345;
        // A linear congruential step modulo 2^32; the top 24 bits over 2^24 give a float in [0, 1
        // - 2^-24] that the float holds exactly.
        auto next = [&] {
            seed = seed * 1664525u + 1013904223u;
            return float(seed >> 8) / float(1 << 24);
        };
        for (size_t i = 0; i < kLength; ++i) {
            // The ranges are base in [0.001, 1), exponent in [1, 547) and small in [-80, 80), so
            // expf stays between about 1.8e-35 and 5.5e34, inside the normal float range.
            base[i] = 0.001f + 0.999f * next();
            exponent[i] = 1.0f + 546.0f * next();
            small[i] = -80.0f + 160.0f * next();
        }
    }
};

Inputs& inputs()
{
    // This is built once on first use and shared by every benchmark, so filling the inputs is
    // never inside a timed loop.
    static Inputs in;
    return in;
}

template <typename Body>
void run(benchmark::State& state, Body body)
{
    Inputs& in = inputs();
    for (auto _ : state) {
        body(in);
        // These keep the stores into out from being dropped as unused, since nothing else reads
        // the results.
        benchmark::DoNotOptimize(in.out.data());
        benchmark::ClobberMemory();
    }
    // Items count elements rather than calls, so the four-lane and scalar rates compare per value.
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_pow4f(benchmark::State& state)
{
    run(state, [](Inputs& in) {
        for (size_t i = 0; i < kLength; i += 4)
            _mm_storeu_ps(&in.out[i], pow4f(_mm_loadu_ps(&in.base[i]), _mm_loadu_ps(&in.exponent[i])));
    });
}

void BM_powf(benchmark::State& state)
{
    run(state, [](Inputs& in) {
        // This is the scalar reference, one libm call per element over the same bases and
        // exponents.
        for (size_t i = 0; i < kLength; ++i)
            in.out[i] = powf(in.base[i], in.exponent[i]);
    });
}

void BM_pow1f(benchmark::State& state)
{
    run(state, [](Inputs& in) {
        for (size_t i = 0; i < kLength; ++i)
            in.out[i] = pow1f(in.base[i], in.exponent[i]);
    });
}

void BM_exp4f(benchmark::State& state)
{
    run(state, [](Inputs& in) {
        for (size_t i = 0; i < kLength; i += 4)
            _mm_storeu_ps(&in.out[i], exp4f(_mm_loadu_ps(&in.small[i])));
    });
}

void BM_expf(benchmark::State& state)
{
    run(state, [](Inputs& in) {
        for (size_t i = 0; i < kLength; ++i)
            in.out[i] = expf(in.small[i]);
    });
}

void BM_log4f(benchmark::State& state)
{
    run(state, [](Inputs& in) {
        for (size_t i = 0; i < kLength; i += 4)
            _mm_storeu_ps(&in.out[i], log4f(_mm_loadu_ps(&in.base[i])));
    });
}

void BM_logf(benchmark::State& state)
{
    run(state, [](Inputs& in) {
        for (size_t i = 0; i < kLength; ++i)
            in.out[i] = logf(in.base[i]);
    });
}

} // namespace

// Each of ours directly before its C library reference.
BENCHMARK(BM_pow4f);
BENCHMARK(BM_powf);
BENCHMARK(BM_pow1f);
BENCHMARK(BM_exp4f);
BENCHMARK(BM_expf);
BENCHMARK(BM_log4f);
BENCHMARK(BM_logf);
