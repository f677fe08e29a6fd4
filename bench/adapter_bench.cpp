// What each format adapter's audio entry costs on top of the client it drives, at 48 kHz and
// several host block sizes. Four runs over the same signal, back to back in every iteration:
// the plain hand-written loop, the product's client called directly, the VST2 entry
// (processReplacing through the effect record) and the VST3 entry (IAudioProcessor::process
// with a minimal ProcessData). Reported per stereo frame, and the adapters' cost over the
// direct call per host call.
#include "plain_delay.h"
#include "plugkit/core/alloc.h"
#include "plugkit/vst2/vst_client.h"
#include "plugkit/vst3/client.h"
#include "quenlith/quenlith_client.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr double kSampleRate = 48000;
constexpr int kFramesPerIteration = 4800;

struct Signals {
    std::vector<float> left = plainref::noise(kFramesPerIteration, 1), right = plainref::noise(kFramesPerIteration, 2);
    std::vector<float> outLeft = std::vector<float>(kFramesPerIteration);
    std::vector<float> outRight = std::vector<float>(kFramesPerIteration);

    bool sameOutput(const Signals& other) const { return outLeft == other.outLeft && outRight == other.outRight; }
};

// Calls run(in, out, frames) for every host block of one iteration.
template <class Run>
void eachBlock(Signals& s, int blockSize, Run run)
{
    for (int start = 0; start < kFramesPerIteration; start += blockSize) {
        const size_t at = static_cast<size_t>(start);
        float* in[2] = {s.left.data() + at, s.right.data() + at};
        float* out[2] = {s.outLeft.data() + at, s.outRight.data() + at};
        run(in, out, std::min(blockSize, kFramesPerIteration - start));
    }
    benchmark::DoNotOptimize(s.outLeft.data());
    benchmark::ClobberMemory();
}

struct PlainRun {
    plainref::PlainChannel left, right;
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
        eachBlock(s, blockSize, [this](float** in, float** out, int frames) {
            const float samplesPerMs = settings[0], depth = settings[1], offset = settings[2], mix = settings[3],
                        feedback = settings[4], gain = settings[5];
            left.process(in[0], out[0], frames, samplesPerMs, depth, offset, mix, feedback, gain);
            right.process(in[1], out[1], frames, samplesPerMs, depth, offset, mix, feedback, gain);
        });
    }
};

struct DirectRun {
    plugkit::Owned<plugkit::Client> client = quenlith::createQuenlithClient();
    Signals s;

    explicit DirectRun(int blockSize) { client->resetFromHost(kSampleRate, blockSize, 2, 2); }
    DirectRun(const DirectRun&) = delete;
    DirectRun& operator=(const DirectRun&) = delete;

    void run(int blockSize)
    {
        eachBlock(s, blockSize, [this](float** in, float** out, int frames) {
            client->processAudioFromHost(
                std::span<float*>(in, 2), std::span<float*>(out, 2), frames, plugkit::TimeInfo{});
        });
    }
};

// A host that, like most, answers the time request with a record every block.
plugkit::vst2::VstTimeInfo gVst2Time = [] {
    plugkit::vst2::VstTimeInfo time{};
    time.sampleRate = kSampleRate;
    time.tempo = 120;
    time.flags = plugkit::vst2::kTimeTempoValid;
    return time;
}();

intptr_t vst2Host(plugkit::vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    return opcode == plugkit::vst2::kHostGetTime ? reinterpret_cast<intptr_t>(&gVst2Time) : 0;
}

struct Vst2Run {
    plugkit::vst2::AEffect* effect = plugkit::vst2::myVSTEntryPoint(vst2Host, quenlith::createQuenlithClient);
    Signals s;

    explicit Vst2Run(int blockSize)
    {
        dispatch(plugkit::vst2::kEffectSetSampleRate, 0, static_cast<float>(kSampleRate));
        dispatch(plugkit::vst2::kEffectSetBlockSize, blockSize, 0);
        dispatch(plugkit::vst2::kEffectMainsChanged, 1, 0);
    }
    ~Vst2Run() { dispatch(plugkit::vst2::kEffectClose, 0, 0); }
    Vst2Run(const Vst2Run&) = delete;
    Vst2Run& operator=(const Vst2Run&) = delete;

    void dispatch(int32_t opcode, intptr_t value, float opt)
    {
        effect->dispatcher(effect, opcode, 0, value, nullptr, opt);
    }

    void run(int blockSize)
    {
        eachBlock(s, blockSize, [this](float** in, float** out, int frames) {
            effect->processReplacing(effect, in, out, static_cast<int32_t>(frames));
        });
    }
};

struct Vst3Run {
    plugkit::vst3::IAudioProcessor* processor =
        plugkit::mallocNew<plugkit::vst3::VST3Client>(quenlith::createQuenlithClient());
    Signals s;

    explicit Vst3Run(int blockSize)
    {
        plugkit::vst3::ProcessSetup setup{0, plugkit::vst3::kSample32, blockSize, kSampleRate};
        processor->setupProcessing(setup);
        processor->setProcessing(1);
    }
    ~Vst3Run() { processor->release(); }
    Vst3Run(const Vst3Run&) = delete;
    Vst3Run& operator=(const Vst3Run&) = delete;

    void run(int blockSize)
    {
        eachBlock(s, blockSize, [this](float** in, float** out, int frames) {
            plugkit::vst3::AudioBusBuffers inBus{2, 0, in}, outBus{2, 0, out};
            plugkit::vst3::ProcessData data{};
            data.symbolicSampleSize = plugkit::vst3::kSample32;
            data.numSamples = frames;
            data.numInputs = 1;
            data.numOutputs = 1;
            data.inputs = &inBus;
            data.outputs = &outBus;
            processor->process(data);
        });
    }
};

using Clock = std::chrono::steady_clock;

template <class Run>
void timeOnce(Run& run, int blockSize, double& best)
{
    const auto t0 = Clock::now();
    run.run(blockSize);
    const auto t1 = Clock::now();
    best = std::min(best, std::chrono::duration<double, std::nano>(t1 - t0).count());
}

// Each figure is the fastest iteration's time; all four see the same load from the machine.
void AdapterEntries(benchmark::State& state)
{
    const int blockSize = static_cast<int>(state.range(0));
    PlainRun plain;
    DirectRun direct(blockSize);
    Vst2Run vst2(blockSize);
    Vst3Run vst3(blockSize);
    double bestPlain = 1e30, bestDirect = 1e30, bestVst2 = 1e30, bestVst3 = 1e30;
    for (auto _ : state) {
        timeOnce(plain, blockSize, bestPlain);
        timeOnce(direct, blockSize, bestDirect);
        timeOnce(vst2, blockSize, bestVst2);
        timeOnce(vst3, blockSize, bestVst3);
    }
    // Same signal, same number of runs: every path must have produced the same samples.
    if (!direct.s.sameOutput(plain.s) || !vst2.s.sameOutput(plain.s) || !vst3.s.sameOutput(plain.s))
        state.SkipWithError("an entry's output differs from the plain loop's");
    const double calls = (kFramesPerIteration + blockSize - 1) / blockSize;
    state.counters["plain_ns_per_frame"] = bestPlain / kFramesPerIteration;
    state.counters["direct_ns_per_frame"] = bestDirect / kFramesPerIteration;
    state.counters["vst2_ns_per_frame"] = bestVst2 / kFramesPerIteration;
    state.counters["vst3_ns_per_frame"] = bestVst3 / kFramesPerIteration;
    state.counters["vst2_over_direct_ns_per_call"] = (bestVst2 - bestDirect) / calls;
    state.counters["vst3_over_direct_ns_per_call"] = (bestVst3 - bestDirect) / calls;
}

int registerAll()
{
    for (int blockSize : {1, 16, 64, 512})
        benchmark::RegisterBenchmark("AdapterEntries/block", AdapterEntries)->Arg(blockSize);
    return 0;
}

[[maybe_unused]] const int gRegistered = registerAll();

} // namespace
