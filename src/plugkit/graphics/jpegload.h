#pragma once
// JPEG decoding into 8-bit pixels: baseline, extended sequential and progressive Huffman
// processes; grey or YCbCr images with the common chroma samplings. Each call decodes one
// image on its own; calls may run at once on any threads.
#include <cstddef>
#include <cstdint>
#include <span>

namespace plugkit {

// Pixels on the C heap (release with free), rows top to bottom, back to back, each
// components x width bytes: grey / R, G, B / R, G, B, A. The empty result (null, 0) is the
// only failure signal: the three sizes a call reports may be set even when it fails.
struct JpegPixels {
    uint8_t* data = nullptr;
    size_t length = 0;
};

// Stream source: writes up to maxBytes bytes to destination and returns how many, or -1 on a
// read error; must deliver at least one byte or set *endOfStream.
using JpegReadCallback = int (*)(uint8_t* destination, int maxBytes, bool* endOfStream, void* userData);

// reqComps: 1, 3 or 4, or -1 for the image's own count (1 grey, 3 colour). width, height
// and actualComps are what the frame header says once it is read, 0 before.
JpegPixels decompressJPEGFromMemory(
    std::span<const uint8_t> data, int& width, int& height, int& actualComps, int reqComps = -1);
JpegPixels decompressJpegImageFromStream(
    JpegReadCallback readCallback, void* userData, int& width, int& height, int& actualComps, int reqComps = -1);

} // namespace plugkit
