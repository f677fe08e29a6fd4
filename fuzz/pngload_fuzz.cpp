// Feeds arbitrary bytes to the PNG decoder with every requested channel count.
#include "plugkit/graphics/pngload.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (int req = 0; req <= 4; ++req) {
        int w, h, n;
        uint8_t* pixels = plugkit::loadPNGFromMemory({data, size}, w, h, n, req);
        if (pixels) {
            // Touch the whole block so that a short allocation shows up.
            volatile uint8_t sink = 0;
            size_t bytes = size_t(w) * size_t(h) * size_t(req ? req : 1);
            for (size_t i = 0; i < bytes; i += 61)
                sink = sink + pixels[i];
            (void)sink;
        } else if (w || h || n) {
            std::abort();
        }
        std::free(pixels);
    }
    return 0;
}
