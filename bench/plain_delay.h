#pragma once
// The plain hand-written stereo modulated delay the product's figures are measured against:
// the same maths as the product at its defaults, with no framework. Shared by the benchmarks.
#include <cmath>
#include <cstdint>
#include <vector>

namespace plainref {

inline std::vector<float> noise(int frames, unsigned seed)
{
    std::vector<float> signal(static_cast<size_t>(frames));
    for (float& sample : signal) {
        seed = seed * 1664525u + 1013904223u;
        sample = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    }
    return signal;
}

// One channel of the plain loop: the same LFO table, phase, delay mapping, interpolation,
// feedback and mix as the product at its defaults.
struct PlainChannel {
    float table[1024];
    double phase = 0;
    double increment = 0;
    std::vector<float> buffer;
    uint64_t writeIndex = 0;

    void prepare(float sampleRate, float rate)
    {
        for (int i = 0; i < 1024; ++i)
            table[i] = static_cast<float>(std::sin(i * 6.2831853 / 1024));
        increment = static_cast<double>(rate) * 1024 / sampleRate;
        buffer.assign(static_cast<size_t>(sampleRate) + 1, 0.0f);
    }

    // Out of line, as a plug-in's own processing function would be.
    [[gnu::noinline]] void process(const float* in, float* out, int frames, float samplesPerMs, float depth,
        float offset, float mix, float feedback, float gain)
    {
        const uint64_t size = buffer.size();
        float* line = buffer.data();
        for (int k = 0; k < frames; ++k) {
            const float x = in[k];
            const int i0 = static_cast<int>(phase);
            const int i1 = i0 + 1 > 1023 ? 0 : i0 + 1;
            const float phaseFrac = static_cast<float>(phase - i0);
            phase += increment;
            if (phase >= 1024)
                phase -= 1024;
            const float lfo = table[i0] + (table[i1] - table[i0]) * phaseFrac;
            float delayMs = 20.0f * ((lfo + 1) * 0.5f) * depth + 0.0f + offset;
            delayMs = delayMs >= 0 ? delayMs : 0;
            const float delay = samplesPerMs * delayMs;
            const uint64_t whole = static_cast<uint64_t>(delay);
            const uint64_t readIndex = writeIndex >= whole ? writeIndex - whole : writeIndex + size - whole;
            float yn = line[readIndex];
            if (readIndex == writeIndex && delay < 1)
                yn = x;
            const float yn1 = readIndex == 0 ? line[size - 1] : line[readIndex - 1];
            const float frac = delay - static_cast<float>(static_cast<int32_t>(delay));
            const float y = delay == 0 ? x : (yn1 - yn) * frac + yn;
            line[writeIndex] = y * feedback + x;
            const float wet = y * mix;
            out[k] = static_cast<float>(static_cast<double>(x) * (1.0 - mix) + static_cast<double>(wet)) * gain;
            if (++writeIndex >= size)
                writeIndex = 0;
        }
    }
};

} // namespace plainref
