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
// failure signal: the three sizes a call reports may be set even when it fails.
struct JpegPixels {
    uint8_t* data = nullptr;
    size_t length = 0;
};

// Why a decode failed. The values are the decoder's long-standing numeric codes.
enum class JpegError : int {
    kNone = 0,
    kBadDhtCounts = -256, // DHT counts above 255, or codes that over-subscribe the code space
    kBadDhtIndex = -255, // a DHT table number that names no slot
    kBadDhtMarker = -254, // a DHT segment length below 2, or too short for its tables
    kBadDqtMarker = -253, // a DQT segment length below 2
    kBadDqtTable = -252, // a DQT table number above 3
    kBadPrecision = -251, // a sample precision other than 8 bits
    kBadHeight = -250, // an image height of 0 or above 16384
    kBadWidth = -249, // an image width of 0 or above 16384
    kTooManyComponents = -248, // more than 4 components
    kBadSofLength = -247, // a frame header length that does not match its components
    kBadVariableMarker = -246, // a skipped segment with a length below 2
    kBadDriLength = -245, // a DRI segment length other than 4
    kBadSosLength = -244, // a scan header count or length out of range, or a component named twice
    kUnknownSosComponent = -243, // a scan names a component the frame does not have
    kArithmeticCoding = -241, // an SOF9 frame or a DAC segment
    kUnexpectedMarker = -240, // TEM, JPG or RSTn among the headers, no scan where one is due
    kNotJpeg = -239, // no start-of-image marker in the first 4096 bytes
    kUnsupportedFrameType = -238, // a frame other than SOF0, SOF1, SOF2 or SOF9
    kBadDqtLength = -237, // a DQT segment too short for its table
    kUndefinedQuantTable = -235, // a scan component's quantisation table is not defined
    kUndefinedHuffTable = -234, // a Huffman table the scan needs is not defined
    kUnsupportedComponentCount = -232, // a component count other than 1 or 3
    kUnsupportedSampling = -231, // sampling factors other than the common chroma samplings
    kCorruptEntropyData = -230, // a run past the block end, a refinement size other than 1
    kBadRestartMarker = -229, // a restart marker missing or out of sequence
    kBadSpectral = -227, // an invalid progressive spectral selection
    kBadSuccessiveApproximation = -226, // an invalid progressive successive approximation
    kReadFailed = -225, // the read callback reported an error
    kOutOfMemory = -224, // an allocation failed
    kBadRequest = -1, // a null read callback, or a component count other than -1, 1, 3 or 4
};

// A short text for the reason, e.g. "corrupt entropy-coded data".
const char* describe(JpegError error);

// Stream source: writes up to maxBytes bytes to destination and returns how many, or -1 on a
// read error; must deliver at least one byte or set *endOfStream.
using JpegReadCallback = int (*)(uint8_t* destination, int maxBytes, bool* endOfStream, void* userData);

// reqComps: 1, 3 or 4, or -1 for the image's own count (1 grey, 3 colour). width, height
// and actualComps are what the frame header says once it is read, 0 before.
JpegPixels decompressJPEGFromMemory(
    std::span<const uint8_t> data, int& width, int& height, int& actualComps, int reqComps = -1);
JpegPixels decompressJpegImageFromStream(
    JpegReadCallback readCallback, void* userData, int& width, int& height, int& actualComps, int reqComps = -1);
// The same, also giving the reason for a failure (kNone on success).
JpegPixels decompressJPEGFromMemory(
    std::span<const uint8_t> data, int& width, int& height, int& actualComps, int reqComps, JpegError& error);
JpegPixels decompressJpegImageFromStream(JpegReadCallback readCallback, void* userData, int& width, int& height,
    int& actualComps, int reqComps, JpegError& error);

} // namespace plugkit
