// Stream JPEG decoding with the input delivered in chunks of random sizes: the first four
// bytes seed the chunk sizes, the rest is the stream. The pixels and the reason for a failure
// must not depend on the chunking, so each input is also decoded whole and the two results
// compared.
#include "plugkit/graphics/jpegload.h"

#include "jpeg_fuzz_limits.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

struct ChunkedSource {
    const uint8_t* data;
    size_t size;
    size_t position;
    uint32_t state;
};

int readChunk(uint8_t* destination, int maxBytes, bool* endOfStream, void* user)
{
    auto* s = static_cast<ChunkedSource*>(user);
    if (s->position >= s->size) {
        *endOfStream = true;
        return 0;
    }
    s->state = s->state * 1664525u + 1013904223u;
    const size_t chunk = 1 + (s->state >> 16) % ((s->state & 0x100) ? 7 : 3000);
    const size_t n = std::min({size_t(maxBytes), s->size - s->position, chunk});
    std::memcpy(destination, s->data + s->position, n);
    s->position += n;
    return int(n);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    uint32_t seed;
    std::memcpy(&seed, data, 4);
    data += 4;
    size -= 4;
    if (!jpegFuzzSizeAcceptable(data, size))
        return 0;

    ChunkedSource source{data, size, 0, seed};
    int width = 0, height = 0, comps = 0;
    plugkit::JpegError chunkedError, wholeError;
    const plugkit::JpegPixels chunked =
        plugkit::decompressJpegImageFromStream(readChunk, &source, width, height, comps, 4, chunkedError);
    int w2 = 0, h2 = 0, c2 = 0;
    const plugkit::JpegPixels whole = plugkit::decompressJPEGFromMemory({data, size}, w2, h2, c2, 4, wholeError);
    if ((chunked.data == nullptr) != (whole.data == nullptr) || chunked.length != whole.length ||
        (chunked.data && std::memcmp(chunked.data, whole.data, whole.length) != 0) || chunkedError != wholeError)
        std::abort();
    std::free(chunked.data);
    std::free(whole.data);
    return 0;
}
