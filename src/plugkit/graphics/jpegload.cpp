/*
 * Decodes a JPEG from a read callback or a memory span into one malloc'd block of 8-bit pixels
 * with the requested component count. The full stream entry checks the request, lets a JpegDecoder
 * read the headers, reports the frame's sizes, prepares the frame for progressive or sequential
 * scans and marks it ready; packImage then pulls one decoded line per row and packLine converts
 * each into the output layout. The memory variant wraps the span in a MemorySource served by a
 * callback. Failures travel as a JpegError set through failed(), which pairs the reason with the
 * empty result.
 */
#include "plugkit/graphics/jpegload.h"

#include "plugkit/graphics/jpeg_decoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace plugkit {

namespace {

// Read cursor over a caller's byte span; position only grows, from 0 up to length.
struct MemorySource {
    size_t length;
    const uint8_t* data;
    size_t position;
};

// Serves the decoder from a MemorySource and never reports a read error, only end of stream.
// Example: length 10, position 8, maxBytes 4096 copies 2 bytes and returns 2; the next call sets
// *endOfStream and returns 0.
int readFromMemoryCallback(uint8_t* destination, int maxBytes, bool* endOfStream, void* userData)
{
    auto* source = static_cast<MemorySource*>(userData);
    if (source->position >= source->length) {
        *endOfStream = true;
        return 0;
    }
    // Bounded by both the request and what remains, so the copy never passes data + length.
    const size_t n = std::min(size_t(maxBytes), source->length - source->position);
    std::memcpy(destination, source->data + source->position, n);
    source->position += n;
    return int(n);
}

// One line of the decoder (grey, or R, G, B, 255) into one row of reqComps components.
void packLine(const uint8_t* line, uint8_t* d, int width, bool grey, int reqComps)
{
    // Grey lines hold one byte per pixel, colour lines four, so every branch steps the source by
    // that width.
    if (grey && reqComps == 1) {
        std::memcpy(d, line, size_t(width));
    } else if (grey) {
        // Grey to 3 or 4 components repeats the sample in R, G and B; 4 adds opaque alpha.
        for (int x = 0; x < width; ++x, d += reqComps) {
            d[0] = d[1] = d[2] = line[x];
            if (reqComps == 4)
                d[3] = 255;
        }
    } else if (reqComps == 4) {
        // The decoder's fourth byte is already 255, so the line is the RGBA row as it stands.
        std::memcpy(d, line, size_t(width) * 4);
    } else if (reqComps == 3) {
        // Colour to 3 components drops the fourth byte of each pixel.
        for (int x = 0; x < width; ++x, d += 3, line += 4) {
            d[0] = line[0];
            d[1] = line[1];
            d[2] = line[2];
        }
    } else {
        // Colour to grey: fixed-point luma whose weights sum to 65536, with 32768 to round the >>
        // 16. White gives (65536 x 255 + 32768) >> 16 = 255.
        for (int x = 0; x < width; ++x, line += 4)
            d[x] = uint8_t((19595u * line[0] + 38470u * line[1] + 7471u * line[2] + 32768u) >> 16);
    }
}

// Stores the reason and returns the empty (null, 0) result, so each failure path sets both in one
// statement.
JpegPixels failed(JpegError& error, JpegError reason)
{
    error = reason;
    return {};
}

// Every line of a ready decoder into one new block; the empty result when a line fails or the
// block cannot be had.
JpegPixels packImage(JpegDecoder& decoder, int reqComps, JpegError& error)
{
    const int width = decoder.imageWidth(), height = decoder.imageHeight();
    // Rows are packed with no padding: 4 components at width 100 give 400 bytes per row.
    const size_t rowBytes = size_t(reqComps) * size_t(width);
    const size_t length = rowBytes * size_t(height);
    // On success the caller owns the block and releases it with free.
    auto* result = static_cast<uint8_t*>(std::malloc(length));
    if (!result)
        return failed(error, JpegError::kOutOfMemory);
    for (int y = 0; y < height; ++y) {
        const uint8_t* line = nullptr;
        int lineBytes = 0;
        // One call per output row, top to bottom; a non-zero return ends the decode, frees the
        // partial block and reports the decoder's own reason.
        if (decoder.decode(line, lineBytes) != 0) {
            std::free(result);
            return failed(error, decoder.error());
        }
        // A component count of 1 selects the one-byte grey line layout; any other count is read as
        // four bytes per pixel.
        packLine(line, result + size_t(y) * rowBytes, width, decoder.componentCount() == 1, reqComps);
    }
    return {result, length};
}

} // namespace

// The return after the switch covers values outside the enumerators, such as an integer cast to
// JpegError.
const char* describe(JpegError error)
{
    switch (error) {
    case JpegError::kNone:
        return "no error";
    case JpegError::kBadDhtCounts:
        return "DHT code counts above 255 or over-subscribed";
    case JpegError::kBadDhtIndex:
        return "DHT table number out of range";
    case JpegError::kBadDhtMarker:
        return "DHT segment too short";
    case JpegError::kBadDqtMarker:
        return "DQT segment length below 2";
    case JpegError::kBadDqtTable:
        return "DQT table number above 3";
    case JpegError::kBadPrecision:
        return "sample precision other than 8 bits";
    case JpegError::kBadHeight:
        return "image height 0 or above 16384";
    case JpegError::kBadWidth:
        return "image width 0 or above 16384";
    case JpegError::kTooManyComponents:
        return "more than 4 components";
    case JpegError::kBadSofLength:
        return "frame header length does not match its components";
    case JpegError::kBadVariableMarker:
        return "segment length below 2";
    case JpegError::kBadDriLength:
        return "DRI segment length not 4";
    case JpegError::kBadSosLength:
        return "scan header component count or length invalid";
    case JpegError::kUnknownSosComponent:
        return "scan names a component not in the frame";
    case JpegError::kArithmeticCoding:
        return "arithmetic coding not supported";
    case JpegError::kUnexpectedMarker:
        return "unexpected marker";
    case JpegError::kNotJpeg:
        return "no start of image found";
    case JpegError::kUnsupportedFrameType:
        return "unsupported frame type";
    case JpegError::kBadDqtLength:
        return "DQT segment too short for its table";
    case JpegError::kUndefinedQuantTable:
        return "quantisation table not defined";
    case JpegError::kUndefinedHuffTable:
        return "Huffman table not defined";
    case JpegError::kUnsupportedComponentCount:
        return "component count other than 1 or 3";
    case JpegError::kUnsupportedSampling:
        return "unsupported sampling factors";
    case JpegError::kCorruptEntropyData:
        return "corrupt entropy-coded data";
    case JpegError::kBadRestartMarker:
        return "restart marker missing or out of sequence";
    case JpegError::kBadSpectral:
        return "invalid progressive spectral selection";
    case JpegError::kBadSuccessiveApproximation:
        return "invalid progressive successive approximation";
    case JpegError::kReadFailed:
        return "the stream could not be read";
    case JpegError::kOutOfMemory:
        return "out of memory";
    case JpegError::kBadRequest:
        return "no read callback, or requested component count not -1, 1, 3 or 4";
    }
    return "unknown JPEG error";
}

JpegPixels decompressJpegImageFromStream(JpegReadCallback readCallback, void* userData, int& width, int& height,
    int& actualComps, int reqComps, JpegError& error)
{
    // Outputs are cleared first, so a request rejected before the headers are read reports 0 x 0
    // with 0 components.
    width = height = actualComps = 0;
    error = JpegError::kNone;
    // -1 stands for the image's own component count; any value but -1, 1, 3 or 4 is rejected
    // before a byte is read.
    if (!readCallback || (reqComps != -1 && reqComps != 1 && reqComps != 3 && reqComps != 4))
        return failed(error, JpegError::kBadRequest);

    JpegDecoder decoder;
    // decodeInit reads the stream up to the frame header; only after it succeeds do the sizes mean
    // anything.
    if (!decoder.decodeInit(readCallback, userData))
        return failed(error, decoder.error());
    // From here on the sizes stay reported, even when decoding fails later.
    width = decoder.imageWidth();
    height = decoder.imageHeight();
    actualComps = decoder.componentCount();
    // Frame setup first, then the scan setup matching the frame's process; setReady follows only
    // when both succeed, and line decoding only after it.
    if (!decoder.initFrame() || !(decoder.progressive() ? decoder.initProgressive() : decoder.initSequential()))
        return failed(error, decoder.error());
    decoder.setReady();
    // With reqComps -1 the output keeps the image's own count, e.g. 3 for a colour image.
    return packImage(decoder, reqComps < 0 ? actualComps : reqComps, error);
}

JpegPixels decompressJpegImageFromStream(
    JpegReadCallback readCallback, void* userData, int& width, int& height, int& actualComps, int reqComps)
{
    // The full overload sets the reason on every path; this overload drops it.
    JpegError error;
    return decompressJpegImageFromStream(readCallback, userData, width, height, actualComps, reqComps, error);
}

JpegPixels decompressJPEGFromMemory(
    std::span<const uint8_t> data, int& width, int& height, int& actualComps, int reqComps, JpegError& error)
{
    // The source lives on this stack frame, which suffices because the whole decode finishes
    // before the call returns.
    MemorySource source{data.size(), data.data(), 0};
    return decompressJpegImageFromStream(readFromMemoryCallback, &source, width, height, actualComps, reqComps, error);
}

JpegPixels decompressJPEGFromMemory(
    std::span<const uint8_t> data, int& width, int& height, int& actualComps, int reqComps)
{
    JpegError error;
    return decompressJPEGFromMemory(data, width, height, actualComps, reqComps, error);
}

} // namespace plugkit
