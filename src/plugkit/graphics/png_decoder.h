#pragma once
// The PNG decoder's context and its chunk handlers. pngload.h holds the entry point that
// drives them; this header is for it and for tests.
//
// A decode reads the chunks in order and hands each one's data to the handler of its type,
// which checks it against what the chunks before it said and records what it says. Every
// handler gives kNone or the reason the file is refused; the first refusal ends the decode.
#include "plugkit/graphics/pngload.h"

#include <cstdint>
#include <span>

namespace plugkit {

// Everything one decode knows and owns. The buffers are on the C heap and freed with the
// context, unless the entry point has taken the output pixels out of it.
struct Png {
    Png() = default;
    Png(const Png&) = delete;
    Png& operator=(const Png&) = delete;
    ~Png();

    // From IHDR; imgN and imgOutN are settled at IEND.
    uint32_t imgX = 0, imgY = 0;
    int imgN = 0; // the file's channel count (1 for a palette image until expanded)
    int imgOutN = 0; // channel count of the decoded block
    int interlace = 0; // 0 or 1 (Adam7)
    bool headerRead = false;

    // From the chunks between IHDR and IEND.
    uint8_t palette[1024] = {}; // red, green, blue, alpha per entry; entries no PLTE set stay 0
    uint32_t paletteLength = 0; // entries of the last PLTE
    int paletteChannels = 0; // 0 without a palette, 3 for a palette image, 4 once tRNS gave alpha
    bool hasKey = false; // a colour key (tRNS of a grey or colour image)
    uint8_t key[3] = {};

    uint8_t* idata = nullptr; // concatenated IDAT contents
    uint32_t idataLength = 0, idataCapacity = 0;
    uint8_t* expanded = nullptr; // inflated data
    uint8_t* out = nullptr; // output pixels
    PngError error = PngError::kNone; // why the decode failed
};

constexpr uint32_t pngChunkType(char a, char b, char c, char d)
{
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) | uint8_t(d);
}

// IHDR: size, bit depth, colour type, methods and the size rule.
PngError readPngHeader(Png& p, std::span<const uint8_t> data);
// PLTE: up to 256 entries, each opaque until tRNS says otherwise.
PngError readPngPalette(Png& p, std::span<const uint8_t> data);
// tRNS: the palette's alpha values, or the colour key of a grey or colour image.
PngError readPngTransparency(Png& p, std::span<const uint8_t> data);
// IDAT: appended to the compressed data.
PngError appendPngData(Png& p, std::span<const uint8_t> data);
// Any other type but IEND: an ancillary chunk is skipped, a critical one refused.
PngError readOtherPngChunk(uint32_t type);
// IEND: inflates the compressed data and builds the output pixels in p.out, with
// requestedChannels (0 to 4) deciding whether a colour or palette image gains alpha.
PngError decodePngImage(Png& p, int requestedChannels);

} // namespace plugkit
