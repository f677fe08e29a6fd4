#include "plugkit/graphics/jpegload.h"

#include "plugkit/graphics/jpeg_decoder.h"

#include <algorithm>
#include <cstring>

namespace plugkit {

namespace {

struct MemorySource {
    size_t length;
    const uint8_t* data;
    size_t position;
};

int readFromMemoryCallback(uint8_t* destination, int maxBytes, bool* endOfStream, void* userData)
{
    auto* source = static_cast<MemorySource*>(userData);
    if (source->position >= source->length) {
        *endOfStream = true;
        return 0;
    }
    const size_t n = std::min(size_t(maxBytes), source->length - source->position);
    std::memcpy(destination, source->data + source->position, n);
    source->position += n;
    return int(n);
}

} // namespace

JpegPixels decompressJPEGFromMemory(
    std::span<const uint8_t> data, int& width, int& height, int& actualComps, int reqComps)
{
    MemorySource source{data.size(), data.data(), 0};
    return decodeJpegStream(readFromMemoryCallback, &source, width, height, actualComps, reqComps, nullptr);
}

JpegPixels decompressJpegImageFromStream(
    JpegReadCallback readCallback, void* userData, int& width, int& height, int& actualComps, int reqComps)
{
    return decodeJpegStream(readCallback, userData, width, height, actualComps, reqComps, nullptr);
}

} // namespace plugkit
