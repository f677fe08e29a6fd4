// Feeds arbitrary bytes to the zlib decompressor, with and without an output limit taken
// from the first input byte.
#include "plugkit/graphics/inflate.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t length = 0;
    uint8_t* out = plugkit::inflateZlib({data, size}, &length);
    std::free(out);
    if (size > 1) {
        size_t limit = size_t(data[0]) * 97;
        out = plugkit::inflateZlib({data + 1, size - 1}, &length, data[0] & 1 ? 16384 : 1, limit);
        if (out && length > limit)
            std::abort();
        std::free(out);
    }
    return 0;
}
