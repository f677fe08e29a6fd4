#pragma once
// Lane sets for the per-sample rules of the signal processors. A rule is written once, as a
// template over a lane set, and runs either on one channel in plain scalars (Lanes<Sample, 1>)
// or on two channels side by side in the lanes of one SSE2 register (Lanes<float, 2>). Each
// lane performs exactly the scalar operations in the same order, so both give the same bits.
//
// A lane set names its Float (samples), Double (phases) and Index (buffer positions) types and
// builds values, and arrays (one per lane), from a function of the lane number. The operations
// below are overloaded for all of them: arithmetic, comparisons giving a mask, select,
// conversions, and loads and stores through per-lane indices.
#include <cstdint>
#include <emmintrin.h>

namespace sigkit {

template <typename Sample, int N>
struct Lanes;

// ---------------------------------------------------------------------------------------------
// One lane: plain scalars. Indices are signed 64-bit: buffer sizes stay far below 2^63.

template <typename T>
inline T select(bool mask, T ifTrue, T ifFalse)
{
    return mask ? ifTrue : ifFalse;
}
inline bool both(bool a, bool b)
{
    return a && b;
}
inline bool anyLane(bool mask)
{
    return mask;
}
inline int64_t truncToIndex(double value)
{
    return static_cast<int64_t>(value);
}
inline int64_t truncToIndex(float value)
{
    return static_cast<int64_t>(value);
}
inline float toFloat(double value)
{
    return static_cast<float>(value);
}
inline float toFloat(int64_t value)
{
    return static_cast<float>(value);
}
inline double toDouble(float value)
{
    return static_cast<double>(value);
}
inline double toDouble(int64_t value)
{
    return static_cast<double>(value);
}
template <typename Sample>
inline Sample loadAt(const Sample* samples, int64_t index)
{
    return samples[index];
}
template <typename Sample>
inline void storeAt(Sample* samples, int64_t index, Sample value)
{
    samples[index] = value;
}
// The entries at index and index + 1.
template <typename Sample>
inline void loadPairAt(const Sample* samples, int64_t index, Sample& first, Sample& second)
{
    first = samples[index];
    second = samples[index + 1];
}

template <typename Sample>
struct Lanes<Sample, 1> {
    using Float = Sample;
    using Double = double;
    using Index = int64_t;

    // Lane values from a function of the lane number.
    template <typename PerLane>
    static Float floats(PerLane perLane)
    {
        return static_cast<Float>(perLane(0));
    }
    template <typename PerLane>
    static Double doubles(PerLane perLane)
    {
        return static_cast<Double>(perLane(0));
    }
    template <typename PerLane>
    static Index indices(PerLane perLane)
    {
        return static_cast<Index>(perLane(0));
    }
    template <typename PerLane>
    static auto pointers(PerLane perLane)
    {
        return perLane(0);
    }
    template <typename Value>
    static Value lane(Value value, int)
    {
        return value;
    }
};

// ---------------------------------------------------------------------------------------------
// Two lanes in SSE2 registers. Only lanes 0 and 1 carry values; what the upper float and index
// lanes hold is never looked at. Indices are 32-bit: the caller keeps buffers far below 2^31.

// Lane masks of 32-bit lanes (floats and indices alike).
struct Mask2 {
    __m128 bits;
};
// Lane masks of 64-bit lanes.
struct DoubleMask2 {
    __m128d bits;
};

struct Floats2 {
    __m128 v;
    Floats2() = default;
    explicit Floats2(__m128 bits) : v(bits) { }
    Floats2(float value) : v(_mm_set1_ps(value)) { }
    static Floats2 of(float lane0, float lane1)
    {
        return Floats2(_mm_unpacklo_ps(_mm_set_ss(lane0), _mm_set_ss(lane1)));
    }
    float lane(int i) const { return i == 0 ? _mm_cvtss_f32(v) : _mm_cvtss_f32(_mm_shuffle_ps(v, v, 1)); }

    friend Floats2 operator+(Floats2 a, Floats2 b) { return Floats2(_mm_add_ps(a.v, b.v)); }
    friend Floats2 operator-(Floats2 a, Floats2 b) { return Floats2(_mm_sub_ps(a.v, b.v)); }
    friend Floats2 operator*(Floats2 a, Floats2 b) { return Floats2(_mm_mul_ps(a.v, b.v)); }
    friend Mask2 operator<(Floats2 a, Floats2 b) { return {_mm_cmplt_ps(a.v, b.v)}; }
    friend Mask2 operator>(Floats2 a, Floats2 b) { return {_mm_cmpgt_ps(a.v, b.v)}; }
    friend Mask2 operator>=(Floats2 a, Floats2 b) { return {_mm_cmpge_ps(a.v, b.v)}; }
    friend Mask2 operator==(Floats2 a, Floats2 b) { return {_mm_cmpeq_ps(a.v, b.v)}; }
};

struct Doubles2 {
    __m128d v;
    Doubles2() = default;
    explicit Doubles2(__m128d bits) : v(bits) { }
    Doubles2(double value) : v(_mm_set1_pd(value)) { }
    static Doubles2 of(double lane0, double lane1) { return Doubles2(_mm_setr_pd(lane0, lane1)); }
    double lane(int i) const { return i == 0 ? _mm_cvtsd_f64(v) : _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }

    friend Doubles2 operator+(Doubles2 a, Doubles2 b) { return Doubles2(_mm_add_pd(a.v, b.v)); }
    friend Doubles2 operator-(Doubles2 a, Doubles2 b) { return Doubles2(_mm_sub_pd(a.v, b.v)); }
    friend Doubles2 operator*(Doubles2 a, Doubles2 b) { return Doubles2(_mm_mul_pd(a.v, b.v)); }
    friend DoubleMask2 operator>=(Doubles2 a, Doubles2 b) { return {_mm_cmpge_pd(a.v, b.v)}; }
};

struct Indices2 {
    __m128i v;
    Indices2() = default;
    explicit Indices2(__m128i bits) : v(bits) { }
    Indices2(int32_t value) : v(_mm_set1_epi32(value)) { }
    static Indices2 of(int32_t lane0, int32_t lane1) { return Indices2(_mm_setr_epi32(lane0, lane1, 0, 0)); }
    int32_t lane(int i) const { return _mm_cvtsi128_si32(i == 0 ? v : _mm_shuffle_epi32(v, 1)); }
    // A lane that holds a position in an array (never negative): widening it costs nothing.
    uint32_t offset(int i) const { return static_cast<uint32_t>(lane(i)); }

    friend Indices2 operator+(Indices2 a, Indices2 b) { return Indices2(_mm_add_epi32(a.v, b.v)); }
    friend Indices2 operator-(Indices2 a, Indices2 b) { return Indices2(_mm_sub_epi32(a.v, b.v)); }
    friend Mask2 operator<(Indices2 a, Indices2 b) { return {_mm_castsi128_ps(_mm_cmplt_epi32(a.v, b.v))}; }
    friend Mask2 operator==(Indices2 a, Indices2 b) { return {_mm_castsi128_ps(_mm_cmpeq_epi32(a.v, b.v))}; }
};

inline Floats2 select(Mask2 mask, Floats2 ifTrue, Floats2 ifFalse)
{
    return Floats2(_mm_or_ps(_mm_and_ps(mask.bits, ifTrue.v), _mm_andnot_ps(mask.bits, ifFalse.v)));
}
inline Indices2 select(Mask2 mask, Indices2 ifTrue, Indices2 ifFalse)
{
    const __m128i m = _mm_castps_si128(mask.bits);
    return Indices2(_mm_or_si128(_mm_and_si128(m, ifTrue.v), _mm_andnot_si128(m, ifFalse.v)));
}
inline Doubles2 select(DoubleMask2 mask, Doubles2 ifTrue, Doubles2 ifFalse)
{
    return Doubles2(_mm_or_pd(_mm_and_pd(mask.bits, ifTrue.v), _mm_andnot_pd(mask.bits, ifFalse.v)));
}
inline Mask2 both(Mask2 a, Mask2 b)
{
    return {_mm_and_ps(a.bits, b.bits)};
}
inline bool anyLane(Mask2 mask)
{
    return (_mm_movemask_ps(mask.bits) & 3) != 0;
}
inline Indices2 truncToIndex(Doubles2 value)
{
    return Indices2(_mm_cvttpd_epi32(value.v));
}
inline Indices2 truncToIndex(Floats2 value)
{
    return Indices2(_mm_cvttps_epi32(value.v));
}
inline Floats2 toFloat(Doubles2 value)
{
    return Floats2(_mm_cvtpd_ps(value.v));
}
inline Floats2 toFloat(Indices2 value)
{
    return Floats2(_mm_cvtepi32_ps(value.v));
}
inline Doubles2 toDouble(Floats2 value)
{
    return Doubles2(_mm_cvtps_pd(value.v));
}
inline Doubles2 toDouble(Indices2 value)
{
    return Doubles2(_mm_cvtepi32_pd(value.v));
}

// One sample array per lane.
template <typename Pointer>
struct Pointers2 {
    Pointer lane[2];
};

template <typename Pointer>
inline Floats2 loadAt(Pointers2<Pointer> samples, Indices2 index)
{
    const __m128 a = _mm_load_ss(samples.lane[0] + index.offset(0));
    const __m128 b = _mm_load_ss(samples.lane[1] + index.offset(1));
    return Floats2(_mm_unpacklo_ps(a, b));
}
inline void storeAt(Pointers2<float*> samples, Indices2 index, Floats2 value)
{
    _mm_store_ss(samples.lane[0] + index.offset(0), value.v);
    _mm_store_ss(samples.lane[1] + index.offset(1), _mm_shuffle_ps(value.v, value.v, 1));
}
inline void loadPairAt(Pointers2<const float*> samples, Indices2 index, Floats2& first, Floats2& second)
{
    // Both entries of a lane in one 8-byte load; the integer load may alias floats.
    const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples.lane[0] + index.offset(0)));
    const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples.lane[1] + index.offset(1)));
    const __m128 firstThenSecond = _mm_unpacklo_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b));
    first = Floats2(firstThenSecond);
    second = Floats2(_mm_movehl_ps(firstThenSecond, firstThenSecond));
}

template <>
struct Lanes<float, 2> {
    using Float = Floats2;
    using Double = Doubles2;
    using Index = Indices2;

    template <typename PerLane>
    static Float floats(PerLane perLane)
    {
        return Floats2::of(perLane(0), perLane(1));
    }
    template <typename PerLane>
    static Double doubles(PerLane perLane)
    {
        return Doubles2::of(perLane(0), perLane(1));
    }
    template <typename PerLane>
    static Index indices(PerLane perLane)
    {
        return Indices2::of(static_cast<int32_t>(perLane(0)), static_cast<int32_t>(perLane(1)));
    }
    template <typename PerLane>
    static auto pointers(PerLane perLane)
    {
        return Pointers2<decltype(perLane(0))>{{perLane(0), perLane(1)}};
    }
    template <typename Value>
    static auto lane(Value value, int i)
    {
        return value.lane(i);
    }
};

} // namespace sigkit
