#pragma once
// Keeps fuzzing fast: the decoder accepts frames up to 16384 x 16384, whose gigabyte of
// pixels decoded from a few bytes of filler would only make every run time out. Inputs in
// which any frame header candidate (FF C0..C2) declares more than 2^18 pixels are skipped.
#include <cstddef>
#include <cstdint>

inline bool jpegFuzzSizeAcceptable(const uint8_t* data, size_t size)
{
    for (size_t i = 0; i + 1 < size; ++i) {
        if (data[i] != 0xFF || data[i + 1] < 0xC0 || data[i + 1] > 0xC2)
            continue;
        // FF Cn, length (2), precision (1), height (2), width (2); missing bytes read as the
        // decoder's filler FF D9, which makes a refused size anyway.
        auto at = [&](size_t k) -> uint32_t { return i + k < size ? data[i + k] : ((i + k - size) & 1 ? 0xD9 : 0xFF); };
        const uint32_t height = (at(5) << 8) | at(6);
        const uint32_t width = (at(7) << 8) | at(8);
        if (height <= 16384 && width <= 16384 && uint64_t(height) * width > (1u << 18))
            return false;
    }
    return true;
}
