// Whole-buffer JPEG decoding of arbitrary bytes: any result is fine, a crash, a sanitizer
// report or a failure without its reason is not.
#include "plugkit/graphics/jpegload.h"

#include "jpeg_fuzz_limits.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!jpegFuzzSizeAcceptable(data, size))
        return 0;
    // The last byte picks the requested component count, so every conversion is reached.
    static const int kRequests[] = {-1, 1, 3, 4};
    const int reqComps = size > 0 ? kRequests[data[size - 1] & 3] : 4;
    int width = 0, height = 0, comps = 0;
    plugkit::JpegError error;
    const plugkit::JpegPixels pixels =
        plugkit::decompressJPEGFromMemory({data, size}, width, height, comps, reqComps, error);
    if (pixels.data && pixels.length != size_t(width) * size_t(height) * size_t(reqComps < 0 ? comps : reqComps))
        std::abort();
    // A failure always has its reason, a success none.
    if ((pixels.data == nullptr) != (error != plugkit::JpegError::kNone))
        std::abort();
    std::free(pixels.data);
    return 0;
}
