#pragma once
// Integer inverse DCT of the JPEG decoder and the zigzag tables it shares with the entropy
// decoder. Pure functions over constant tables: any thread may call them.
#include <cstdint>

namespace plugkit {

// Entry k is the natural (row-major) position of the k-th coefficient in zigzag order.
inline constexpr uint8_t gZag[64] = {
    0,
    1,
    8,
    16,
    9,
    2,
    3,
    10,
    17,
    24,
    32,
    25,
    18,
    11,
    4,
    5,
    12,
    19,
    26,
    33,
    40,
    48,
    41,
    34,
    27,
    20,
    13,
    6,
    7,
    14,
    21,
    28,
    35,
    42,
    49,
    56,
    57,
    50,
    43,
    36,
    29,
    22,
    15,
    23,
    30,
    37,
    44,
    51,
    58,
    59,
    52,
    45,
    38,
    31,
    39,
    46,
    53,
    60,
    61,
    54,
    47,
    55,
    62,
    63,
};

// One 8x8 block: 64 dequantised coefficients in natural order in, 64 samples out (8 rows of
// 8 bytes, level-shifted by 128 and saturated to 0..255).
// extent (1..64): only the first `extent` zigzag positions may be non-zero. Smaller extents
// take shortcuts that give the same bytes as the full transform; extent 1 is a flat fill.
void idct(const int16_t* coefficients, uint8_t* destination, int extent);

} // namespace plugkit
