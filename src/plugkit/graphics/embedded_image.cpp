/*
 * Decodes embedded image bytes. readImageFromMem picks the PNG or JPEG decoder from the leading
 * bytes and stops the program on an unknown format or a failed decode. loadOwnedImage asks for
 * four channels and copies the result into an RGBA image.
 */
#include "plugkit/graphics/embedded_image.h"

#include "plugkit/core/alloc.h"
#include "plugkit/graphics/jpegload.h"
#include "plugkit/graphics/pngload.h"

#include <cstdlib>
#include <cstring>

namespace plugkit {

namespace {

constexpr uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

DecodedImage decodePng(std::span<const uint8_t> data, int channels)
{
    DecodedImage image;
    int fileChannels = 0;
    uint8_t* pixels = loadPNGFromMemory(data, image.w, image.h, fileChannels, channels);
    if (!pixels)
        fatalError("embedded PNG image does not decode");
    // The decoder converts to the requested channel count, so the buffer holds w * h * channels
    // bytes, whatever the file's own count.
    image.pixels = {pixels, size_t(image.w) * size_t(image.h) * size_t(channels)};
    image.channels = channels;
    return image;
}

DecodedImage decodeJpeg(std::span<const uint8_t> data, int channels)
{
    DecodedImage image;
    int fileChannels = 0;
    JpegPixels pixels = decompressJPEGFromMemory(data, image.w, image.h, fileChannels, channels);
    if (!pixels.data)
        fatalError("embedded JPEG image does not decode");
    image.pixels = {pixels.data, pixels.length};
    image.channels = channels;
    return image;
}

} // namespace

DecodedImage readImageFromMem(std::span<const uint8_t> data, int channels)
{
    if (data.size() >= 8 && std::memcmp(data.data(), pngSignature, 8) == 0)
        return decodePng(data, channels);
    // 0xFF 0xD8 is the JPEG start-of-image marker; PNG is tested first, on its full eight-byte
    // signature.
    if (data.size() >= 2 && data[0] == 0xFF && data[1] == 0xD8)
        return decodeJpeg(data, channels);
    fatalError("embedded image is neither PNG nor JPEG");
}

Owned<OwnedImage<RGBA>> loadOwnedImage(std::span<const uint8_t> data)
{
    DecodedImage decoded = readImageFromMem(data, 4);
    Owned<OwnedImage<RGBA>> image = makeOwned<OwnedImage<RGBA>>();
    image->size(decoded.w, decoded.h, 0, 1, 1, 0);
    const size_t rowBytes = size_t(decoded.w) * 4;
    // Copied one row at a time through scanlinePtr, since only the decoded rows are known to be
    // packed at w * 4 bytes.
    for (int y = 0; y < decoded.h; ++y)
        std::memcpy(image->scanlinePtr(y), decoded.pixels.data() + size_t(y) * rowBytes, rowBytes);
    // The decoder's buffer is on the C heap, so it is released with free once copied.
    std::free(decoded.pixels.data());
    return image;
}

} // namespace plugkit
