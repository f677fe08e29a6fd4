#include "plugkit/math/fastmath.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

using namespace plugkit;

// This file is also built for x86-64-v3 (see fastmath_v3.cmake): both builds must agree with
// the plain step-by-step reference below and produce the same golden hashes.

namespace {

// Plain scalar reference, one IEEE operation per step. min/max take the second operand
// when either is NaN, as the processor's instructions do.
float vmin(float a, float b)
{
    return a < b ? a : b;
}
float vmax(float a, float b)
{
    return a > b ? a : b;
}

float refLog(float x)
{
    const bool invalid = x <= 0.0f;
    x = vmax(x, std::bit_cast<float>(0x00800000u));
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    const int32_t e = int32_t(bits >> 23) - 127;
    x = std::bit_cast<float>((bits & 0x807FFFFFu) | std::bit_cast<uint32_t>(0.5f));
    float fe = float(e) + 1.0f;
    float tmp = 0.0f;
    float sub = 0.0f;
    if (x < 0.707106781186547524f) {
        tmp = x;
        sub = 1.0f;
    }
    x = x - 1.0f;
    fe = fe - sub;
    x = x + tmp;
    const float z = x * x;
    const float p[] = {-1.1514610310E-1f, 1.1676998740E-1f, -1.2420140846E-1f, 1.4249322787E-1f, -1.6668057665E-1f,
        2.0000714765E-1f, -2.4999993993E-1f, 3.3333331174E-1f};
    float y = 7.0376836292E-2f;
    for (float c : p)
        y = y * x + c;
    y = y * x;
    y = y * z;
    y = y + fe * -2.12194440e-4f;
    y = y - z * 0.5f;
    x = x + y;
    x = x + fe * 0.693359375f;
    return invalid ? std::bit_cast<float>(0xFFFFFFFFu) : x;
}

float refExp(float x)
{
    x = vmin(x, 88.3762626647949f);
    x = vmax(x, -88.3762626647949f);
    float fx = x * 1.44269504088896341f + 0.5f;
    float t = float(int32_t(fx));
    if (t > fx)
        t = t - 1.0f;
    fx = t;
    x = x - fx * 0.693359375f;
    x = x - fx * -2.12194440e-4f;
    const float z = x * x;
    const float p[] = {1.3981999507E-3f, 8.3334519073E-3f, 4.1665795894E-2f, 1.6666665459E-1f, 5.0000001201E-1f};
    float y = 1.9875691500E-4f;
    for (float c : p)
        y = y * x + c;
    y = y * z + x;
    y = y + 1.0f;
    const int32_t n = int32_t(fx) + 127;
    return y * std::bit_cast<float>(uint32_t(n) << 23);
}

float refPow(float base, float exponent)
{
    return refExp(exponent * refLog(base));
}

uint32_t bits(float v)
{
    return std::bit_cast<uint32_t>(v);
}

float lane(__m128 v, int i)
{
    alignas(16) float out[4];
    _mm_store_ps(out, v);
    return out[i];
}

// FNV-1a over result bits: a fingerprint that must not change with the target.
struct Fingerprint {
    uint64_t h = 0xcbf29ce484222325ull;
    void add(float v)
    {
        uint32_t b = bits(v);
        for (int i = 0; i < 4; ++i) {
            h ^= (b >> (8 * i)) & 0xFF;
            h *= 0x100000001b3ull;
        }
    }
};

// Runs f over inputs four at a time, checks every lane against ref, fingerprints results.
template <typename Vec, typename Ref>
uint64_t sweep(const std::vector<float>& a, const std::vector<float>& b, Vec f, Ref ref)
{
    Fingerprint fp;
    int mismatches = 0;
    for (size_t i = 0; i + 4 <= a.size(); i += 4) {
        __m128 r = f(_mm_loadu_ps(&a[i]), _mm_loadu_ps(&b[i]));
        for (int k = 0; k < 4; ++k) {
            const size_t at = i + static_cast<size_t>(k);
            float want = ref(a[at], b[at]);
            float got = lane(r, k);
            fp.add(got);
            if (bits(got) != bits(want) && ++mismatches <= 5)
                ADD_FAILURE() << "input " << a[at] << ", " << b[at] << " (0x" << std::hex << bits(a[at]) << "): got 0x"
                              << bits(got) << " want 0x" << bits(want);
        }
    }
    EXPECT_EQ(mismatches, 0);
    return fp.h;
}

// Bit patterns over the whole float range (every sign, exponent, NaN and infinity).
std::vector<float> strided(uint32_t stride)
{
    std::vector<float> v;
    for (uint64_t b = 0; b <= 0xFFFFFFFFull; b += stride)
        v.push_back(std::bit_cast<float>(uint32_t(b)));
    v.resize(v.size() / 4 * 4);
    return v;
}

std::vector<float> linear(double lo, double hi, int count)
{
    std::vector<float> v;
    for (int i = 0; i < count; ++i)
        v.push_back(float(lo + (hi - lo) * i / (count - 1)));
    return v;
}

} // namespace

TEST(FastMath, EdgeCases)
{
    const float e = 2.71828182845904523f;
    __m128 l = log4f(_mm_setr_ps(1.0f, e, 0.5f, 2.0f));
    EXPECT_EQ(bits(lane(l, 0)), 0u); // exactly +0
    EXPECT_NEAR(lane(l, 1), 1.0f, 1e-6f);
    EXPECT_NEAR(lane(l, 2), -0.6931472f, 1e-6f);
    EXPECT_NEAR(lane(l, 3), 0.6931472f, 1e-6f);

    // Invalid lanes are NaN on their own; NaN reads as the smallest normal.
    __m128 bad = log4f(_mm_setr_ps(0.0f, -1.0f, NAN, 4.0f));
    EXPECT_EQ(bits(lane(bad, 0)), 0xFFFFFFFFu);
    EXPECT_EQ(bits(lane(bad, 1)), 0xFFFFFFFFu);
    EXPECT_NEAR(lane(bad, 2), -87.3365f, 1e-3f);
    EXPECT_NEAR(lane(bad, 3), std::log(4.0f), 1e-6f);

    __m128 x = exp4f(_mm_setr_ps(0.0f, 100.0f, NAN, 88.3762626647949f));
    EXPECT_EQ(lane(x, 0), 1.0f);
    EXPECT_EQ(bits(lane(x, 1)), bits(lane(x, 3)));
    EXPECT_EQ(bits(lane(x, 2)), bits(lane(x, 3)));
    EXPECT_EQ(lane(exp4f(_mm_set1_ps(-88.3762626647949f)), 0), 0.0f);
    EXPECT_EQ(lane(exp4f(_mm_set1_ps(-1000.0f)), 0), 0.0f);

    EXPECT_EQ(pow1f(0.001f, 547.0f), 0.0f);
    for (float ex : {0.0f, 1.0f, -3.5f, 547.0f, 1e30f})
        EXPECT_EQ(pow1f(1.0f, ex), 1.0f) << ex;
    EXPECT_NEAR(pow1f(0.5f, 2.0f), 0.25f, 1e-7f);
    EXPECT_NEAR(pow1f(0.9f, 30.0f), std::pow(0.9f, 30.0f), 1e-6f);
    EXPECT_GT(pow1f(0.0f, 2.0f), 2e38f); // NaN logarithm clamped by the exponential

    // A NaN-producing lane leaves its neighbours alone.
    __m128 mixed = pow4f(_mm_setr_ps(0.25f, -1.0f, 0.5f, 0.0f), _mm_setr_ps(0.5f, 2.0f, 3.0f, 2.0f));
    EXPECT_EQ(lane(mixed, 0), pow1f(0.25f, 0.5f));
    EXPECT_EQ(lane(mixed, 2), pow1f(0.5f, 3.0f));
    EXPECT_EQ(bits(lane(mixed, 1)), bits(lane(mixed, 3)));
    EXPECT_NEAR(lane(mixed, 0), 0.5f, 1e-7f);
}

// Every lane equals the step-by-step reference bit for bit, over the whole float range and
// dense sweeps of the useful ranges; the fingerprints pin the bits across build targets.
TEST(FastMath, MatchesReferenceBitForBit)
{
    const std::vector<float> wide = strided(1021);
    std::vector<float> logIn = wide;
    for (float v : linear(0.0005, 4.0, 400000))
        logIn.push_back(v);
    std::vector<float> expIn = wide;
    for (float v : linear(-90.0, 90.0, 400000))
        expIn.push_back(v);

    std::vector<float> base, exponent;
    for (float b : linear(0.001, 1.5, 700))
        for (float x : linear(0.0, 600.0, 700)) {
            base.push_back(b);
            exponent.push_back(x);
        }
    // Pairs from the wide sweep too: every NaN, infinity and sign combination appears.
    for (size_t i = 0; i + 1 < wide.size(); i += 7) {
        base.push_back(wide[i]);
        exponent.push_back(wide[wide.size() - 1 - i]);
    }
    base.resize(base.size() / 4 * 4);
    exponent.resize(base.size());

    const uint64_t logHash = sweep(
        logIn, logIn, [](__m128 a, __m128) { return log4f(a); }, [](float a, float) { return refLog(a); });
    const uint64_t expHash = sweep(
        expIn, expIn, [](__m128 a, __m128) { return exp4f(a); }, [](float a, float) { return refExp(a); });
    const uint64_t powHash = sweep(
        base, exponent, [](__m128 a, __m128 b) { return pow4f(a, b); }, refPow);

    EXPECT_EQ(logHash, 0x130342972a6fa5dfull);
    EXPECT_EQ(expHash, 0xa5b50271d72a888cull);
    EXPECT_EQ(powHash, 0xbf7098bbafb6f0f1ull);

    for (size_t i = 0; i < base.size(); i += 97)
        EXPECT_EQ(bits(pow1f(base[i], exponent[i])), bits(refPow(base[i], exponent[i])));
}
