#pragma once
// Decoding tables of one JPEG Huffman table, built from the counts and symbols of a DHT
// segment. Pure functions: any thread may call them.
#include <cstdint>

namespace plugkit {

struct JpegHuffTables {
    // Indexed by the next 8 stream bits: the symbol of a code of at most 8 bits, a negative
    // tree node for longer codes, 0 where no code starts with those bits.
    int32_t fastSymbol[256];
    // Same index: bits 0-7 symbol, bits 8-12 stream bits to consume, bit 15 set when the entry
    // already holds the symbol's extra bits (raw) in bits 16-31. Negative: a tree node.
    int32_t fastEntry[256];
    // Code length of each symbol.
    uint8_t symbolLength[256];
    // Codes longer than 8 bits. Nodes are -1, -3, -5, ... in order of creation; node n keeps
    // its 1-branch in entry -n-1 and its 0-branch in entry -n. An entry is a further node, a
    // symbol, or 0 where no code continues.
    int32_t tree[512];
};

// counts[0] is unused, counts[1..16] the numbers of codes of each length. False when the
// codes over-subscribe the code space (a code of length L would reach 2^L), which no encoder
// produces and which would make codes share prefixes.
bool jpegHuffCountsFit(const uint8_t* counts);

// Builds the tables from counts (17 bytes) and symbols (their sum, at most 255, of them).
// Counts must have passed jpegHuffCountsFit. False when the long codes need more tree nodes
// than the tree holds; the tables are then unusable.
bool makeJpegHuffTables(JpegHuffTables& tables, const uint8_t* counts, const uint8_t* symbols);

} // namespace plugkit
