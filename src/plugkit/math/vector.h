#pragma once
// Small fixed-size vectors: 2 ints for pixel offsets and box corners, 2, 3 or 4 floats for
// sub-pixel positions, light directions, normals and colour sums. Plain values with their
// components stored contiguously as x, y, z, w; every operation is component-wise and pure.
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace plugkit {

template <typename T, int N>
struct Vector;

template <typename T>
struct Vector<T, 2> {
    T x{}, y{};

    constexpr Vector() = default;
    constexpr Vector(T x_, T y_) : x(x_), y(y_) { }
    // From another arithmetic type, each component converted (2 ints to 2 floats).
    template <typename U>
    requires(std::is_arithmetic_v<U> && !std::is_same_v<U, T>) explicit constexpr Vector(U x_, U y_)
        : x(static_cast<T>(x_)),
          y(static_cast<T>(y_))
    {
    }

    constexpr T& operator[](int i) { return i == 0 ? x : y; }
    constexpr const T& operator[](int i) const { return i == 0 ? x : y; }

    // sqrt((0 + dx^2) + dy^2), summed in that order in T's precision.
    T distanceTo(const Vector& other) const
    {
        T dx = other.x - x, dy = other.y - y;
        return std::sqrt((T(0) + dx * dx) + dy * dy);
    }
};

template <typename T>
struct Vector<T, 3> {
    T x{}, y{}, z{};

    constexpr Vector() = default;
    constexpr Vector(T x_, T y_, T z_) : x(x_), y(y_), z(z_) { }
    // From another arithmetic type, unscaled: three bytes give floats in 0 to 255.
    template <typename U>
    requires(std::is_arithmetic_v<U> && !std::is_same_v<U, T>) explicit constexpr Vector(U x_, U y_, U z_)
        : x(static_cast<T>(x_)),
          y(static_cast<T>(y_)),
          z(static_cast<T>(z_))
    {
    }

    constexpr T& operator[](int i) { return i == 0 ? x : i == 1 ? y : z; }
    constexpr const T& operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
};

template <typename T>
struct Vector<T, 4> {
    T x{}, y{}, z{}, w{};

    constexpr Vector() = default;
    constexpr Vector(T x_, T y_, T z_, T w_) : x(x_), y(y_), z(z_), w(w_) { }

    constexpr T& operator[](int i) { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
    constexpr const T& operator[](int i) const { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }

    // The four components in order, so a four-lane register store can fill the vector.
    T* data() { return &x; }
    const T* data() const { return &x; }
};

using Vector2i = Vector<int, 2>;
using Vector2f = Vector<float, 2>;
using Vector3f = Vector<float, 3>;
using Vector4f = Vector<float, 4>;

static_assert(std::is_trivially_copyable_v<Vector2i> && sizeof(Vector2i) == 8);
static_assert(std::is_trivially_copyable_v<Vector3f> && sizeof(Vector3f) == 12);
static_assert(std::is_trivially_copyable_v<Vector4f> && sizeof(Vector4f) == 16);
static_assert(std::is_standard_layout_v<Vector4f>);

template <typename T, int N>
constexpr bool operator==(const Vector<T, N>& a, const Vector<T, N>& b)
{
    for (int i = 0; i < N; ++i)
        if (!(a[i] == b[i]))
            return false;
    return true;
}

template <typename T, int N>
constexpr Vector<T, N> operator+(Vector<T, N> a, const Vector<T, N>& b)
{
    for (int i = 0; i < N; ++i)
        a[i] += b[i];
    return a;
}

template <typename T, int N>
constexpr Vector<T, N>& operator+=(Vector<T, N>& a, const Vector<T, N>& b)
{
    a = a + b;
    return a;
}

template <typename T, int N>
constexpr Vector<T, N> operator-(Vector<T, N> a, const Vector<T, N>& b)
{
    for (int i = 0; i < N; ++i)
        a[i] -= b[i];
    return a;
}

template <typename T, int N>
constexpr Vector<T, N> operator-(Vector<T, N> a)
{
    for (int i = 0; i < N; ++i)
        a[i] = -a[i];
    return a;
}

// Component-wise product.
template <typename T, int N>
constexpr Vector<T, N> operator*(Vector<T, N> a, const Vector<T, N>& b)
{
    for (int i = 0; i < N; ++i)
        a[i] *= b[i];
    return a;
}

template <typename T, int N>
constexpr Vector<T, N> operator*(Vector<T, N> a, std::type_identity_t<T> s)
{
    for (int i = 0; i < N; ++i)
        a[i] *= s;
    return a;
}

// For ints: signed division rounding toward zero, so (-1, 3) / 2 is (0, 1).
template <typename T, int N>
constexpr Vector<T, N> operator/(Vector<T, N> a, std::type_identity_t<T> s)
{
    for (int i = 0; i < N; ++i)
        a[i] /= s;
    return a;
}

// A float position minus a pixel offset (converted to float first).
constexpr Vector2f operator-(const Vector2f& a, const Vector2i& b)
{
    return a - Vector2f(b.x, b.y);
}

template <typename T, int N>
constexpr Vector<T, N> minByElem(Vector<T, N> a, const Vector<T, N>& b)
{
    for (int i = 0; i < N; ++i)
        a[i] = b[i] < a[i] ? b[i] : a[i];
    return a;
}

template <typename T, int N>
constexpr Vector<T, N> maxByElem(Vector<T, N> a, const Vector<T, N>& b)
{
    for (int i = 0; i < N; ++i)
        a[i] = a[i] < b[i] ? b[i] : a[i];
    return a;
}

// ((0 + a.x*b.x) + a.y*b.y) + a.z*b.z, summed in that order in single precision.
constexpr float dot(const Vector3f& a, const Vector3f& b)
{
    return ((0.0f + a.x * b.x) + a.y * b.y) + a.z * b.z;
}

} // namespace plugkit
