#pragma once
// Four-lane natural logarithm, exponential and power in single precision, for the
// specular pass, which raises a row of terms to per-pixel exponents four pixels at a time.
// The Cephes logf/expf polynomials in the classic 4-lane SSE arrangement; each lane is
// independent and every step is one IEEE single-precision operation in a fixed order, so
// the bits do not depend on the target (the build disables contraction into FMA).
// [pure] [no alloc, no lock] Branch-free.
#include <emmintrin.h>

namespace plugkit {

namespace fastmath_detail {

inline __m128 splat(float v)
{
    return _mm_set1_ps(v);
}
inline __m128i splat(int v)
{
    return _mm_set1_epi32(v);
}

} // namespace fastmath_detail

// ln(x) per lane. Zero or negative lanes give NaN (all bits set); a NaN lane gives the
// logarithm of the smallest normal number (about -87.3365); denormals are read as that too.
inline __m128 log4f(__m128 x)
{
    using namespace fastmath_detail;
    const __m128 one = splat(1.0f);
    const __m128 invalid = _mm_cmple_ps(x, _mm_setzero_ps());

    x = _mm_max_ps(x, _mm_castsi128_ps(splat(0x00800000))); // smallest normal; NaN -> it
    __m128i e = _mm_srli_epi32(_mm_castps_si128(x), 23);
    // Keep the mantissa with an exponent of 0.5, so x lies in [0.5, 1).
    x = _mm_and_ps(x, _mm_castsi128_ps(splat(~0x7f800000)));
    x = _mm_or_ps(x, splat(0.5f));
    e = _mm_sub_epi32(e, splat(0x7f));
    __m128 fe = _mm_add_ps(_mm_cvtepi32_ps(e), one);

    // Below sqrt(1/2) use 2x - 1 and one less in the exponent: keeps x - 1 near zero.
    const __m128 mask = _mm_cmplt_ps(x, splat(0.707106781186547524f));
    __m128 tmp = _mm_and_ps(x, mask);
    x = _mm_sub_ps(x, one);
    fe = _mm_sub_ps(fe, _mm_and_ps(one, mask));
    x = _mm_add_ps(x, tmp);

    const __m128 z = _mm_mul_ps(x, x);
    __m128 y = splat(7.0376836292E-2f);
    y = _mm_add_ps(_mm_mul_ps(y, x), splat(-1.1514610310E-1f));
    y = _mm_add_ps(_mm_mul_ps(y, x), splat(1.1676998740E-1f));
    y = _mm_add_ps(_mm_mul_ps(y, x), splat(-1.2420140846E-1f));
    y = _mm_add_ps(_mm_mul_ps(y, x), splat(1.4249322787E-1f));
    y = _mm_add_ps(_mm_mul_ps(y, x), splat(-1.6668057665E-1f));
    y = _mm_add_ps(_mm_mul_ps(y, x), splat(2.0000714765E-1f));
    y = _mm_add_ps(_mm_mul_ps(y, x), splat(-2.4999993993E-1f));
    y = _mm_add_ps(_mm_mul_ps(y, x), splat(3.3333331174E-1f));
    y = _mm_mul_ps(y, x);
    y = _mm_mul_ps(y, z);

    y = _mm_add_ps(y, _mm_mul_ps(fe, splat(-2.12194440e-4f)));
    y = _mm_sub_ps(y, _mm_mul_ps(z, splat(0.5f)));
    x = _mm_add_ps(x, y);
    x = _mm_add_ps(x, _mm_mul_ps(fe, splat(0.693359375f)));
    return _mm_or_ps(x, invalid);
}

// e^x per lane, x clamped to +-88.3762626647949 first (a NaN lane becomes the upper
// bound). Results that would be denormal or below come out as 0 near the lower bound.
inline __m128 exp4f(__m128 x)
{
    using namespace fastmath_detail;
    const __m128 one = splat(1.0f);
    x = _mm_min_ps(x, splat(88.3762626647949f));
    x = _mm_max_ps(x, splat(-88.3762626647949f));

    // n = floor(x * log2(e) + 0.5); truncation corrected downwards for negative values.
    __m128 fx = _mm_add_ps(_mm_mul_ps(x, splat(1.44269504088896341f)), splat(0.5f));
    const __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(fx));
    fx = _mm_sub_ps(t, _mm_and_ps(_mm_cmpgt_ps(t, fx), one));

    // x - n*ln2, with ln2 split in two so the first product is exact.
    x = _mm_sub_ps(x, _mm_mul_ps(fx, splat(0.693359375f)));
    x = _mm_sub_ps(x, _mm_mul_ps(fx, splat(-2.12194440e-4f)));

    const __m128 z = _mm_mul_ps(x, x);
    __m128 y = splat(1.9875691500E-4f);
    y = _mm_add_ps(_mm_mul_ps(y, x), splat(1.3981999507E-3f));
    y = _mm_add_ps(_mm_mul_ps(y, x), splat(8.3334519073E-3f));
    y = _mm_add_ps(_mm_mul_ps(y, x), splat(4.1665795894E-2f));
    y = _mm_add_ps(_mm_mul_ps(y, x), splat(1.6666665459E-1f));
    y = _mm_add_ps(_mm_mul_ps(y, x), splat(5.0000001201E-1f));
    y = _mm_add_ps(_mm_mul_ps(y, z), x);
    y = _mm_add_ps(y, one);

    // 2^n built directly in the exponent field.
    __m128i n = _mm_add_epi32(_mm_cvttps_epi32(fx), splat(0x7f));
    const __m128 pow2n = _mm_castsi128_ps(_mm_slli_epi32(n, 23));
    return _mm_mul_ps(y, pow2n);
}

// base^exponent per lane as exp(exponent * ln(base)). A base of 0 or below gives the
// clamped exponential of NaN, about 2.4e38; callers pass bases of at least 0.001.
inline __m128 pow4f(__m128 base, __m128 exponent)
{
    return exp4f(_mm_mul_ps(exponent, log4f(base)));
}

// One lane of pow4f, for the tail of a row: the same bits as pow4f gives for that lane.
inline float pow1f(float base, float exponent)
{
    return _mm_cvtss_f32(pow4f(_mm_set1_ps(base), _mm_set1_ps(exponent)));
}

} // namespace plugkit
