#pragma once
// PNG decoder for images held in memory: 8-bit samples of every colour type, Adam7
// interlacing, palettes with transparency and colour keys, conversion to a requested
// channel count. Chunk CRCs and the zlib Adler-32 value are not verified. No gamma or
// colour-profile correction. Keeps no state: decodes on different threads are independent.
#include <cstdint>
#include <span>

namespace plugkit {

// Why a decode failed.
enum class PngError : uint8_t {
    kNone,
    kBadSignature, // the file does not start with the PNG signature
    kTruncated, // a chunk runs past the end of the file, or the file ends before IEND
    kFirstChunkNotIhdr, // the first chunk is not IHDR
    kBadIhdr, // a second IHDR, or an IHDR that is not 13 bytes long
    kBadDimensions, // width or height 0 or above 2^24
    kUnsupportedBitDepth, // a bit depth other than 8
    kBadColourType, // colour type 1, 5 or above 6
    kBadMethod, // compression or filter method other than 0
    kBadInterlaceMethod, // interlace method above 1
    kImageTooLarge, // beyond the size rule, or sizes that do not fit in memory arithmetic
    kBadPalette, // a PLTE longer than 768 bytes or not a multiple of 3
    kTransparencyAfterData, // a tRNS after the first IDAT
    kBadTransparency, // a tRNS that does not fit the image (length, no PLTE, an alpha image)
    kMissingPalette, // palette image data before any PLTE entry
    kTooMuchCompressedData, // IDAT data beyond 4 GiB
    kNoImageData, // IEND before any IDAT
    kUnknownCriticalChunk, // a critical chunk this decoder does not know
    kCorruptImageData, // the compressed data does not inflate (describe(InflateError) has more)
    kImageDataTooShort, // less decompressed data than the image (or its passes) needs
    kImageDataTooLong, // more decompressed data than the image holds
    kBadFilterType, // a row filter type above 4
    kBadRequest, // a requested channel count outside 0 to 4
    kOutOfMemory, // an allocation failed
};

// A short text for the reason, e.g. "tRNS chunk after the image data".
const char* describe(PngError error);

// Decodes a PNG file. requestedChannels is 0 (keep the image's own layout) or 1 to 4.
// Returns width x height x channels bytes of 8-bit samples, rows top to bottom without
// padding, on the C heap (the caller frees it with free), or null on any failure, in
// which case nothing stays allocated and the three outputs are 0. fileChannels is the
// file's channel count: 1 grey, 2 grey+alpha, 3 colour, 4 colour+alpha; a palette image
// reports 3, or 4 when its palette has transparency.
uint8_t* loadPNGFromMemory(
    std::span<const uint8_t> data, int& width, int& height, int& fileChannels, int requestedChannels);
// The same, also giving the reason for a failure (kNone on success).
uint8_t* loadPNGFromMemory(
    std::span<const uint8_t> data, int& width, int& height, int& fileChannels, int requestedChannels, PngError& error);

} // namespace plugkit
