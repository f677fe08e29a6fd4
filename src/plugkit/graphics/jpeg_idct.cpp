#include "plugkit/graphics/jpeg_idct.h"

// Without SSE4.1 there is no 32-bit vector multiply, and g++'s vectorised form of these
// passes (multiplies emulated lane by lane) runs at less than half the scalar speed.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-tree-vectorize")
#endif

#include <array>
#include <cstddef>

namespace plugkit {

namespace {

// For extent z and row r, entry 8 * (z - 1) + r: how many leading coefficients of row r may
// be non-zero when only the first z zigzag positions can be.
constexpr std::array<uint8_t, 512> makeRowTable()
{
    std::array<uint8_t, 512> table{};
    uint8_t widest[8] = {};
    for (int z = 1; z <= 64; ++z) {
        const int position = gZag[z - 1];
        const int row = position / 8, column = position % 8;
        if (column + 1 > widest[row])
            widest[row] = uint8_t(column + 1);
        for (int r = 0; r < 8; ++r)
            table[size_t(8 * (z - 1) + r)] = widest[r];
    }
    return table;
}

// Entry z - 1: how many leading rows may hold non-zero coefficients for extent z.
constexpr std::array<uint8_t, 64> makeColumnTable()
{
    std::array<uint8_t, 64> table{};
    const auto rows = makeRowTable();
    for (int z = 1; z <= 64; ++z) {
        int used = 0;
        for (int r = 0; r < 8; ++r)
            if (rows[size_t(8 * (z - 1) + r)] != 0)
                used = r + 1;
        table[size_t(z - 1)] = uint8_t(used);
    }
    return table;
}

constexpr auto sIdctRowTable = makeRowTable();
constexpr auto sIdctColTable = makeColumnTable();

// The transform runs in wrapping 32-bit arithmetic: valid data never comes near the limits,
// so the results are those of plain signed arithmetic, while crafted coefficients only give
// wrong pixels instead of undefined behaviour. Descaling shifts are arithmetic.
using U = uint32_t;

inline int32_t descale(U value, int bits)
{
    return int32_t(value) >> bits;
}

inline uint8_t saturate(int32_t v)
{
    return v < 0 ? 0 : v > 255 ? 255 : uint8_t(v);
}

// Loeffler-Ligtenberg-Moschytz 1-D transform on eight inputs, 13-bit fixed-point factors.
// o[0..7] are the undescaled outputs.
struct Butterfly {
    U o[8];

    Butterfly(U x0, U x1, U x2, U x3, U x4, U x5, U x6, U x7)
    {
        const U z1 = (x2 + x6) * 4433u;
        const U t2 = z1 - x6 * 15137u;
        const U t3 = z1 + x2 * 6270u;
        const U t0 = (x0 + x4) << 13;
        const U t1 = (x0 - x4) << 13;
        const U t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;

        const U a0 = x7, a1 = x5, a2 = x3, a3 = x1;
        const U b5 = (a0 + a1 + a2 + a3) * 9633u;
        const U c1 = (a0 + a3) * U(-7373);
        const U c2 = (a1 + a2) * U(-20995);
        const U c3 = (a0 + a2) * U(-16069) + b5;
        const U c4 = (a1 + a3) * U(-3196) + b5;
        const U d0 = a0 * 2446u + c1 + c3;
        const U d1 = a1 * 16819u + c2 + c4;
        const U d2 = a2 * 25172u + c2 + c3;
        const U d3 = a3 * 12299u + c1 + c4;

        o[0] = t10 + d3;
        o[1] = t11 + d2;
        o[2] = t12 + d1;
        o[3] = t13 + d0;
        o[4] = t13 - d0;
        o[5] = t12 - d1;
        o[6] = t11 - d2;
        o[7] = t10 - d3;
    }
};

// Row pass over one row of which only the first N coefficients may be non-zero; the zero
// terms fold away at compile time, so each instance is the full row pass on such a row.
// Results go to out[0], out[8], ..., out[56]: the row results are stored transposed, so
// that the column pass reads each column contiguously.
template <int N>
void rowPass(const int16_t* in, int32_t* out)
{
    // A row whose only non-zero coefficient is x0 has eight equal results, the same as the
    // full pass gives; such rows are common enough to test for.
    int orAc = 0;
    for (int i = 1; i < N; ++i)
        orAc |= in[i];
    if (orAc == 0) {
        const int32_t v = int32_t(in[0]) * 4;
        for (int i = 0; i < 8; ++i)
            out[i * 8] = v;
        return;
    }
    auto x = [in](int i) -> U { return i < N ? U(int32_t(in[i])) : 0u; };
    const Butterfly b(x(0), x(1), x(2), x(3), x(4), x(5), x(6), x(7));
    for (int i = 0; i < 8; ++i)
        out[i * 8] = descale(b.o[i] + 1024u, 11);
}

constexpr U kColumnRounding = (1u << 17) + (128u << 18); // rounding plus the level shift

// Column pass using the first M rows of row results (the rest are zero); column c of the
// row results is columns[8 * c .. 8 * c + 7].
template <int M>
void columnPass(const int32_t* columns, uint8_t* dst)
{
    for (int c = 0; c < 8; ++c) {
        const int32_t* col = columns + c * 8;
        auto w = [col](int r) -> U { return r < M ? U(col[r]) : 0u; };
        const Butterfly b(w(0), w(1), w(2), w(3), w(4), w(5), w(6), w(7));
        for (int i = 0; i < 8; ++i)
            dst[i * 8 + c] = saturate(descale(b.o[i] + kColumnRounding, 18));
    }
}

// Only the first row has results: every output of a column is the same. Computed with the
// same wrapping products as the full pass so that even absurd inputs agree with it.
void columnPassFirstRowOnly(const int32_t* columns, uint8_t* dst)
{
    uint8_t sample[8];
    for (int c = 0; c < 8; ++c)
        sample[c] = saturate(descale((U(columns[c * 8]) << 13) + kColumnRounding, 18));
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            dst[r * 8 + c] = sample[c];
}

} // namespace

void idct(const int16_t* coefficients, uint8_t* destination, int extent)
{
    if (extent <= 1) {
        const uint8_t v = saturate(((int32_t(coefficients[0]) + 4) >> 3) + 128);
        for (int i = 0; i < 64; ++i)
            destination[i] = v;
        return;
    }
    if (extent > 64)
        extent = 64;

    int32_t rows[64]; // transposed: entry 8 * column + row
    const uint8_t* rowCounts = &sIdctRowTable[size_t(8 * (extent - 1))];
    const int usedRows = sIdctColTable[size_t(extent - 1)];
    for (int r = 0; r < usedRows; ++r) {
        const int16_t* in = coefficients + r * 8;
        int32_t* out = rows + r;
        switch (rowCounts[r]) {
        case 0:
            for (int i = 0; i < 8; ++i)
                out[i * 8] = 0;
            break;
        case 1: {
            // (x0 * 8192 + 1024) >> 11, which cannot overflow for a 16-bit x0.
            const int32_t v = int32_t(in[0]) * 4;
            for (int i = 0; i < 8; ++i)
                out[i * 8] = v;
            break;
        }
        case 2:
            rowPass<2>(in, out);
            break;
        case 3:
            rowPass<3>(in, out);
            break;
        case 4:
            rowPass<4>(in, out);
            break;
        case 5:
            rowPass<5>(in, out);
            break;
        case 6:
            rowPass<6>(in, out);
            break;
        case 7:
            rowPass<7>(in, out);
            break;
        default:
            rowPass<8>(in, out);
            break;
        }
    }
    switch (usedRows) {
    case 1:
        columnPassFirstRowOnly(rows, destination);
        break;
    case 2:
        columnPass<2>(rows, destination);
        break;
    case 3:
        columnPass<3>(rows, destination);
        break;
    case 4:
        columnPass<4>(rows, destination);
        break;
    case 5:
        columnPass<5>(rows, destination);
        break;
    case 6:
        columnPass<6>(rows, destination);
        break;
    case 7:
        columnPass<7>(rows, destination);
        break;
    default:
        columnPass<8>(rows, destination);
        break;
    }
}

} // namespace plugkit
