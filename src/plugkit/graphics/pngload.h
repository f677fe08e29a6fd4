#pragma once
// PNG decoder for images held in memory: 8-bit samples of every colour type, Adam7
// interlacing, palettes with transparency and colour keys, conversion to a requested
// channel count. Chunk CRCs and the zlib Adler-32 value are not verified. No gamma or
// colour-profile correction. Keeps no state: decodes on different threads are independent.
#include <cstdint>
#include <span>

namespace plugkit {

// Decodes a PNG file. requestedChannels is 0 (keep the image's own layout) or 1 to 4.
// Returns width x height x channels bytes of 8-bit samples, rows top to bottom without
// padding, on the C heap (the caller frees it with free), or null on any failure, in
// which case nothing stays allocated and the three outputs are 0. fileChannels is the
// file's channel count: 1 grey, 2 grey+alpha, 3 colour, 4 colour+alpha; a palette image
// reports 3, or 4 when its palette has transparency.
uint8_t* loadPNGFromMemory(std::span<const uint8_t> data, int& width, int& height, int& fileChannels,
                           int requestedChannels);

} // namespace plugkit
