/*
 * Turns the counts and symbols of a JPEG Huffman table into look-up tables for a decoder that
 * peeks at 8 stream bits at a time. jpegHuffCountsFit screens the counts first. makeJpegHuffTables
 * then assigns canonical codes, spreads each code of at most 8 bits over every byte index it
 * prefixes, and hangs longer codes on a binary tree rooted at their first 8 bits.
 */
#include "plugkit/graphics/jpeg_huffman.h"

#include <cstring>

namespace plugkit {

bool jpegHuffCountsFit(const uint8_t* counts)
{
    uint32_t code = 0;
    for (int length = 1; length <= 16; ++length) {
        // code counts the codes up to this length in units of this length: with counts[1]=2 and
        // counts[2]=1 it reaches 2, then 4+1=5 > 4, and the counts are refused.
        code += counts[length];
        if (code > (1u << length))
            return false;
        code <<= 1;
    }
    return true;
}

bool makeJpegHuffTables(JpegHuffTables& t, const uint8_t* counts, const uint8_t* symbols)
{
    uint8_t lengths[256];
    uint32_t codes[256];
    int total = 0;
    for (int length = 1; length <= 16; ++length)
        for (int i = 0; i < counts[length] && total < 255; ++i)
            lengths[total++] = uint8_t(length);

    // Canonical codes: consecutive within a length, doubled per extra bit of length.
    uint32_t code = 0;
    int length = total > 0 ? lengths[0] : 0;
    for (int p = 0; p < total;) {
        while (p < total && lengths[p] == length)
            codes[p++] = code++;
        code <<= 1;
        ++length;
    }

    std::memset(t.fastSymbol, 0, sizeof t.fastSymbol);
    std::memset(t.fastEntry, 0, sizeof t.fastEntry);
    std::memset(t.symbolLength, 0, sizeof t.symbolLength);
    std::memset(t.tree, 0, sizeof t.tree);
    int nextFree = -1;
    auto newNode = [&nextFree](int32_t& slot) {
        // Nodes -1 to -511 give 256 nodes of two entries each, filling tree[0..511]; one more node
        // would fall outside the array.
        if (nextFree < -511)
            return false;
        slot = nextFree;
        nextFree -= 2;
        return true;
    };

    for (int p = 0; p < total; ++p) {
        const int s = symbols[p];
        const int len = lengths[p];
        const uint32_t c = codes[p];
        t.symbolLength[s] = uint8_t(len);
        if (len <= 8) {
            // A code of len bits covers 2^(8-len) indices: code 101 of length 3 fills indices 160
            // to 191.
            const uint32_t first = c << (8 - len), last = (c + 1) << (8 - len);
            const int extraBits = s & 15;
            for (uint32_t i = first; i < last; ++i) {
                t.fastSymbol[i] = s;
                if (extraBits > 0 && len + extraBits <= 8) {
                    // The extra bits follow the code inside the same byte: one look-up
                    // yields both.
                    const uint32_t extra = (i >> (8 - len - extraBits)) & ((1u << extraBits) - 1);
                    // With s=0x03 and len 3, the three bits after the code are taken from the
                    // index itself, and 6 bits are consumed.
                    t.fastEntry[i] = int32_t(uint32_t(s) + (uint32_t(len + extraBits) << 8) + 0x8000u + (extra << 16));
                } else {
                    t.fastEntry[i] = s + (len << 8);
                }
            }
            continue;
        }
        const uint32_t index = c >> (len - 8);
        if (t.fastSymbol[index] == 0) {
            if (!newNode(t.fastSymbol[index]))
                return false;
            t.fastEntry[index] = t.fastSymbol[index];
        }
        int32_t node = t.fastSymbol[index];
        if (node >= 0)
            return false; // a shorter code owns this prefix; only non-canonical input gets here
        // The bits below the first 8, except the last one, choose interior nodes; the last bit
        // picks the entry that receives the symbol.
        for (int bit = len - 9; bit > 0; --bit) {
            int32_t& branch = t.tree[-node - int32_t((c >> bit) & 1)];
            if (branch == 0 && !newNode(branch))
                return false;
            if (branch >= 0)
                return false;
            node = branch;
        }
        t.tree[-node - int32_t(c & 1)] = s;
    }
    return true;
}

} // namespace plugkit
