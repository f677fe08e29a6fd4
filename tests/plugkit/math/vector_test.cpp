/*
 * Checks plugkit's integer and float vector types: element-wise arithmetic, per-element min and
 * max, truncating division, indexing, distance and dot products, and that a Vector4f's storage
 * takes a raw SSE store. The two static_asserts require the integer operators to work at compile
 * time; everything else runs in one table-driven gtest case.
 */
#include "plugkit/math/vector.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <xmmintrin.h>

using namespace plugkit;

// Integer division truncates toward zero in each element: -1 / 2 is 0 and 3 / 2 is 1.
static_assert(Vector2i(-1, 3) / 2 == Vector2i(0, 1));
static_assert(-Vector2i(4, -5) == Vector2i(-4, 5));

TEST(Vector, Table)
{
    // 2 x int
    struct IntCase {
        Vector2i a, b, sum, diff, min, max, half;
    };
    const IntCase ints[] = {
        {{1, 2}, {3, 4}, {4, 6}, {-2, -2}, {1, 2}, {3, 4}, {0, 1}},
        {{-1, 3}, {5, -7}, {4, -4}, {-6, 10}, {-1, -7}, {5, 3}, {0, 1}},
        {{-3, -4}, {-3, 9}, {-6, 5}, {0, -13}, {-3, -4}, {-3, 9}, {-1, -2}},
    };
    for (const IntCase& c : ints) {
        // Prints the row's first vector, so a failure shows which table row broke.
        SCOPED_TRACE(testing::Message() << "(" << c.a.x << ", " << c.a.y << ")");
        EXPECT_EQ(c.a + c.b, c.sum);
        EXPECT_EQ(c.a - c.b, c.diff);
        EXPECT_EQ(minByElem(c.a, c.b), c.min);
        EXPECT_EQ(maxByElem(c.a, c.b), c.max);
        // In the third row, (-3, -4) / 2 gives (-1, -2), not (-2, -2), because division truncates.
        EXPECT_EQ(c.a / 2, c.half);
        EXPECT_EQ(-c.a + c.a, Vector2i(0, 0));
    }
    Vector2i p(7, 8);
    // Index 1 writes through to y.
    p[1] = 9;
    EXPECT_EQ(p[0], 7);
    EXPECT_EQ(p.y, 9);

    // 2 x float
    EXPECT_EQ(Vector2f(3, 4), Vector2f(3.0f, 4.0f));
    EXPECT_EQ(Vector2f(2.5f, 1.0f) - Vector2i(1, 3), Vector2f(1.5f, -2.0f));
    EXPECT_EQ(Vector2f(0, 0).distanceTo(Vector2f(3, 4)), 5.0f);
    EXPECT_EQ(Vector2f(1.5f, -2.0f).distanceTo(Vector2f(1.5f, -2.0f)), 0.0f);
    // EXPECT_EQ compares floats exactly, so the expected value is summed from zero in a fixed
    // order: dx squared, then dy squared.
    EXPECT_EQ(Vector2f(0.1f, 0.2f).distanceTo(Vector2f(0.7f, -0.3f)),
        std::sqrt((0.0f + (0.7f - 0.1f) * (0.7f - 0.1f)) + (-0.3f - 0.2f) * (-0.3f - 0.2f)));

    // 3 x float
    const uint8_t r = 255, g = 128, b = 0;
    EXPECT_EQ(Vector3f(r, g, b), Vector3f(255.0f, 128.0f, 0.0f)); // not scaled
    EXPECT_EQ(Vector3f(1, 2, 3) * 2.0f, Vector3f(2, 4, 6));
    EXPECT_EQ(Vector3f(1, 2, 3) * Vector3f(4, -5, 0.5f), Vector3f(4, -10, 1.5f));
    EXPECT_EQ(dot(Vector3f(1, 2, 3), Vector3f(4, -5, 6)), 12.0f);
    // Summed left to right: 1e8 + 1 - 1e8 is 0 in single precision, not 1.
    EXPECT_EQ(dot(Vector3f(1e8f, 1, -1e8f), Vector3f(1, 1, 1)), 0.0f);
    Vector3f copy;
    copy = Vector3f(9, 8, 7);
    EXPECT_EQ(copy.z, 7.0f);

    // 4 x float
    Vector4f sum(1, 2, 3, 4);
    sum += Vector4f(0.5f, 0.5f, 0.5f, 0.5f);
    EXPECT_EQ(sum, Vector4f(1.5f, 2.5f, 3.5f, 4.5f));
    EXPECT_EQ(sum + sum, sum * 2.0f);
    Vector4f lanes;
    // _mm_setr_ps puts 1 in the lowest lane, so this passes only if data() addresses four
    // contiguous floats in x, y, z, w order.
    _mm_storeu_ps(lanes.data(), _mm_setr_ps(1, 2, 3, 4));
    EXPECT_EQ(lanes, Vector4f(1, 2, 3, 4));
}
