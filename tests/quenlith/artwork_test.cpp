// The editor's embedded artwork: each image decodes with our PNG decoder to exactly what
// libpng makes of it, at the size and layout the editor's widgets rely on.
#include "plugkit/graphics/pngload.h"
#include "quenlith/resources.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include <csetjmp>
#include <png.h>

namespace {

using Bytes = std::vector<uint8_t>;

// Each entry pairs one embedded PNG's bytes with the width, height and channel count the tests
// expect decoding to report.
struct Resource {
    const char* name;
    std::span<const uint8_t> data;
    int width, height, channels;
};

// Order matters: the tests below take the knob filmstrip as entry 1 and the switch images as
// entries 2 and 3.
std::vector<Resource> resources()
{
    namespace r = quenlith::resources;
    return {
        {"background", {r::backgroundPng, r::backgroundPng_size}, 1000, 400, 3},
        {"knob filmstrip", {r::knobFilmstripPng, r::knobFilmstripPng_size}, 64, 64 * 65, 4},
        {"switch on", {r::switchOnPng, r::switchOnPng_size}, 64, 26, 4},
        {"switch off", {r::switchOffPng, r::switchOffPng_size}, 64, 26, 4},
    };
}

// The defaults stand when the loader returns null: ok stays false and pixels stays empty.
struct Decoded {
    bool ok = false;
    int w = 0, h = 0, fileChannels = 0;
    Bytes pixels;
};

// The caller must pass as channelsOut the per-pixel channel count of the buffer the loader returns
// for this request, because it alone sets how many bytes are copied.
Decoded decode(std::span<const uint8_t> file, int requested, int channelsOut)
{
    Decoded d;
    uint8_t* p = plugkit::loadPNGFromMemory(file, d.w, d.h, d.fileChannels, requested);
    if (!p)
        return d;
    d.ok = true;
    // The copy is w * h * channelsOut bytes; for the background that is 1000 * 400 * 3 =
    // 1,200,000. The loader's buffer is then released with free.
    d.pixels.assign(p, p + size_t(d.w) * size_t(d.h) * size_t(channelsOut));
    std::free(p);
    return d;
}

TEST(Artwork, DecodesToTheSizesTheEditorPlacesThem)
{
    for (const Resource& r : resources()) {
        SCOPED_TRACE(r.name);
        Decoded d = decode(r.data, 0, r.channels);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.w, r.width);
        EXPECT_EQ(d.h, r.height);
        EXPECT_EQ(d.fileChannels, r.channels);
    }
}

// A filmstrip whose neighbouring frames repeat would make the knob stick over part of its
// range; one whose frames are not fully covered in the middle would let the seat show
// through the knob.
TEST(Artwork, EveryKnobFrameIsDistinctAndSolidAtItsCentre)
{
    // Decoding with 4 channels gives the RGBA layout that the frame arithmetic below assumes.
    const Resource strip = resources()[1];
    Decoded d = decode(strip.data, 4, 4);
    ASSERT_TRUE(d.ok);
    // One frame is 64 * 64 * 4 = 16384 bytes. The strip is one frame wide, so frame f starts f
    // frames into the buffer.
    const size_t frameBytes = size_t(64) * 64 * 4;
    for (int f = 0; f < 65; ++f) {
        const uint8_t* frame = d.pixels.data() + size_t(f) * frameBytes;
        if (f > 0) {
            EXPECT_NE(std::memcmp(frame, frame - frameBytes, frameBytes), 0) << "frame " << f;
        }
        // Pixel (32, 32) starts at byte (32 * 64 + 32) * 4 = 8320 of its frame, and index 3 is its
        // alpha.
        const uint8_t* centre = frame + (size_t(32) * 64 + 32) * 4;
        EXPECT_EQ(centre[3], 255) << "frame " << f;
        // frame[3] is the alpha of the frame's top-left pixel, which must be fully transparent.
        EXPECT_EQ(frame[3], 0) << "frame " << f << " corner";
    }
}

TEST(Artwork, SwitchStatesDiffer)
{
    const auto all = resources();
    Decoded on = decode(all[2].data, 4, 4), off = decode(all[3].data, 4, 4);
    ASSERT_TRUE(on.ok);
    ASSERT_TRUE(off.ok);
    EXPECT_NE(on.pixels, off.pixels);
}

// A read cursor over the file, advanced by the read callback as libpng consumes bytes.
struct MemSource {
    const uint8_t* p;
    size_t left;
};

// libpng's own decode of the file, with its native channel count.
bool libpngDecode(std::span<const uint8_t> file, Bytes& pixels, int& channels)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    MemSource src{file.data(), file.size()};
    std::vector<png_bytep> rows;
    // png_error, including the short-read case below, jumps back here, so the structs are freed
    // and false is returned.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // The lambda captures nothing, so it converts to the function pointer libpng needs. It rejects
    // any request larger than the bytes left.
    png_set_read_fn(png, &src, [](png_structp p, png_bytep out, png_size_t n) {
        auto* s = static_cast<MemSource*>(png_get_io_ptr(p));
        if (n > s->left)
            png_error(p, "short read");
        std::memcpy(out, s->p, n);
        s->p += n;
        s->left -= n;
    });
    png_read_info(png, info);
    // Expansion happens before png_read_update_info, so the channel count read afterwards
    // describes the expanded output.
    png_set_expand(png);
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE)
        png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    channels = png_get_channels(png, info);
    pixels.assign(size_t(w) * h * size_t(channels), 0);
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y)
        rows[y] = pixels.data() + size_t(y) * w * size_t(channels);
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// Each RGB triple gains an alpha of 255, so 3n bytes become 4n bytes.
Bytes withOpaqueAlpha(const Bytes& rgb)
{
    Bytes out;
    out.reserve(rgb.size() / 3 * 4);
    for (size_t i = 0; i < rgb.size(); i += 3)
        out.insert(out.end(), {rgb[i], rgb[i + 1], rgb[i + 2], uint8_t(255)});
    return out;
}

// Both the file's own layout and the RGBA the editor asks for.
TEST(Artwork, DecodesExactlyAsLibpng)
{
    for (const Resource& r : resources()) {
        SCOPED_TRACE(r.name);
        Bytes expected;
        int channels = 0;
        ASSERT_TRUE(libpngDecode(r.data, expected, channels));
        ASSERT_EQ(channels, r.channels);
        Decoded native = decode(r.data, 0, r.channels);
        ASSERT_TRUE(native.ok);
        EXPECT_TRUE(native.pixels == expected);
        Decoded rgba = decode(r.data, 4, 4);
        ASSERT_TRUE(rgba.ok);
        // For an RGB file, the RGBA decode must equal libpng's pixels with opaque alpha added;
        // files that already have 4 channels compare directly.
        EXPECT_TRUE(rgba.pixels == (channels == 3 ? withOpaqueAlpha(expected) : expected));
    }
}

} // namespace
