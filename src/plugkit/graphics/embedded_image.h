#pragma once
// Turns image bytes compiled into the library into pixels: recognises PNG or JPEG by the
// first bytes and decodes. Only embedded resources, fixed at build time, reach these
// functions, so an image that does not decode means a broken build: the program stops.
// No state; called on the thread that builds the editor.
#include "plugkit/core/alloc.h"
#include "plugkit/graphics/color.h"
#include "plugkit/graphics/image.h"

#include <cstdint>
#include <span>

namespace plugkit {

struct DecodedImage {
    int32_t w = 0;
    int32_t h = 0;
    std::span<uint8_t> pixels; // w * h * channels bytes on the C heap; the holder frees it with free
    int32_t channels = 0; // the requested count
};

// channels: 1 to 4. A PNG signature (8 bytes) selects the PNG decoder; otherwise 0xFF 0xD8
// selects the JPEG decoder; anything else, or a failed decode, stops the program.
DecodedImage readImageFromMem(std::span<const uint8_t> data, int channels);

// A new RGBA image (packed rows, no border) with the samples unchanged: straight alpha, no
// colour conversion.
Owned<OwnedImage<RGBA>> loadOwnedImage(std::span<const uint8_t> data);

} // namespace plugkit
