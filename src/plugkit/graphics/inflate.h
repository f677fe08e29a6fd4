#pragma once
// Whole-buffer zlib (RFC 1950) / DEFLATE (RFC 1951) decompressor used by the PNG decoder.
// One input held whole in memory, one output buffer on the C heap that grows by doubling
// and doubles as the history for back-references. The Adler-32 trailer is never read.
// No shared mutable state: decodes on different threads are independent.
#include <cstddef>
#include <cstdint>
#include <span>

namespace plugkit {

// Why a decode failed.
enum class InflateError : uint8_t {
    kNone,
    kBadHeaderCheck, // CMF x 256 + FLG is not a multiple of 31
    kPresetDictionary, // FLG asks for a preset dictionary
    kNotDeflate, // compression method other than 8
    kBadBlockType, // block type 3
    kBadStoredLength, // NLEN is not the complement of LEN
    kStoredPastEnd, // a stored block's data runs past the input
    kBadCodeLengths, // code lengths over-subscribe a length
    kBadLengthRepeat, // a code-length repeat without a previous length or past the list
    kInvalidCode, // input bits that match no code
    kBadLengthSymbol, // literal/length symbol 286 or 287
    kBadDistanceSymbol, // distance symbol 30 or 31
    kDistanceTooFar, // a distance reaching before the start of the output
    kInputExhausted, // the stream went on more than 32 bits past the end of its input
    kOutputTooLarge, // more output than the limit (or than a size can hold)
    kOutOfMemory, // the output buffer could not grow
};

// A short text for the reason, e.g. "distance reaches before the start of the output".
const char* describe(InflateError error);

// Canonical Huffman decoding table built from a list of code lengths. Slots are numbered
// in canonical order (all codes of length 1, then 2, ...; within a length by symbol).
struct ZHuffman {
    // Indexed by the next 9 input bits as they arrive. Each entry holds the code length
    // (bits 9..12) and the symbol (bits 0..8) of the code of at most 9 bits that starts
    // with these bits, or kNoFastCode. One load resolves every short code.
    static constexpr uint16_t kNoFastCode = 0xFFFF;
    uint16_t fast[512];
    uint16_t firstCode[16];
    uint32_t maxCode[17]; // one past the last code of each length, as code << (16 - length)
    uint16_t firstSymbol[16];
    uint8_t size[288];
    uint16_t value[288];
};

// The inflate state of one decode. The caller sets the input range, allocates the output
// buffer with malloc and owns it before and after the call, whatever the result.
struct ZBuf {
    const uint8_t* zbuffer = nullptr; // next input byte
    const uint8_t* zbufferEnd = nullptr; // one past the last input byte
    int numBits = 0; // valid bits in codeBuffer
    uint64_t codeBuffer = 0; // pending bits; the next one is bit 0
    uint8_t* zout = nullptr; // where the next output byte goes
    uint8_t* zoutStart = nullptr; // start of the output block (C heap)
    uint8_t* zoutEnd = nullptr; // one past the allocated output block
    // The decode fails rather than produce more than this many bytes. The PNG decoder
    // passes the exact size it expects, so a hostile stream cannot make it grow further.
    size_t outputLimit = SIZE_MAX;
    // Zero bytes that stood in for input past its end. Missing input reads as zeros, but
    // a stream that consumes more than 32 such bits is broken and fails, so a code whose
    // all-zero pattern is a literal cannot keep producing output.
    size_t zerosSupplied = 0;
    ZHuffman zlength;
    ZHuffman zdistance;
    // The reason for the first failure; kNone while none happened.
    InflateError error = InflateError::kNone;
};

// Each returns 1 on success and 0 on failure, with the reason in z.error.
int parseZlib(ZBuf& z, bool parseHeader);
int parseUncompressedBlock(ZBuf& z);
int computeHuffmanCodes(ZBuf& z);
int parseHuffmanBlock(ZBuf& z);
// 0 when the lengths over-subscribe a length (InflateError::kBadCodeLengths for the caller).
int buildHuffman(ZHuffman& table, const uint8_t* sizeList, int num);
// Decodes one symbol; -1 when the input bits match no code.
int huffmanDecode(ZBuf& z, const ZHuffman& table);

// Convenience wrapper: inflates a zlib stream (with header) into a new malloc'd block,
// starting at initialSize bytes. Returns null on failure (nothing left allocated), with the
// reason in *error when error is not null; otherwise *outLength receives the decompressed
// length and the caller frees the block.
uint8_t* inflateZlib(std::span<const uint8_t> input, size_t* outLength, size_t initialSize = 16384,
    size_t outputLimit = SIZE_MAX, InflateError* error = nullptr);

} // namespace plugkit
