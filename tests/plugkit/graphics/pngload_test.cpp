/*
 * Tests a PNG decoder by decoding files built with the test writer and comparing the pixels with
 * libpng's expanded output, passed through a plain model of the decoder's channel conversion.
 * Other tests build raw chunk sequences so that each malformed file must fail with one specific
 * PngError for every request. Further tests call the chunk handlers on a Png context directly to
 * check what each handler leaves there, including palette entries, colour keys and the growth of
 * the compressed-data buffer. A child process with a capped address space checks that huge headers
 * with little data fail before the image is allocated. The last test checks that every error value
 * has its own text.
 */
#include "plugkit/graphics/pngload.h"

#include "plugkit/graphics/png_decoder.h"

#include "png_writer.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <png.h>

using namespace plugkit;
using pngwriter::Bytes;

namespace plugkit {
// Lets gtest print a PngError in failure messages by its description, found by argument-dependent
// lookup in the plugkit namespace.
void PrintTo(PngError error, std::ostream* out)
{
    *out << describe(error);
}
} // namespace plugkit

namespace {

// Result of one decode: on failure ok stays false and pixels stays empty; pixels also stays empty
// when the channel count of the output is not known.
struct Decoded {
    bool ok = false;
    int w = 0, h = 0, n = 0;
    Bytes pixels;
    PngError error = PngError::kNone;
};

// Wraps loadPNGFromMemory and checks its contract: a null result must leave width, height and
// channels at zero with an error set, and a non-null one must report kNone. The buffer is copied
// and then released with std::free, so the decoder's buffer must come from malloc.
Decoded decode(const Bytes& file, int req, int expectChannels = -1)
{
    Decoded d;
    uint8_t* p = loadPNGFromMemory({file.data(), file.size()}, d.w, d.h, d.n, req, d.error);
    if (!p) {
        EXPECT_EQ(d.w, 0);
        EXPECT_EQ(d.h, 0);
        EXPECT_EQ(d.n, 0);
        EXPECT_NE(d.error, PngError::kNone);
        return d;
    }
    EXPECT_EQ(d.error, PngError::kNone);
    d.ok = true;
    // With req 0 the output keeps the file's own layout, so the caller supplies its channel count;
    // the default of -1 skips the copy.
    int channels = req ? req : expectChannels;
    if (channels > 0)
        d.pixels.assign(p, p + size_t(d.w) * size_t(d.h) * size_t(channels));
    std::free(p);
    return d;
}

// The channel conversion table of the decoder, as a plain model.
Bytes convertModel(const Bytes& in, int from, int to)
{
    // A request of 0 keeps the input as it is, and so does a request equal to the source layout.
    if (to == 0 || to == from)
        return in;
    // from must be at least 1; a trailing partial pixel is dropped.
    size_t pixels = in.size() / size_t(from);
    Bytes out;
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* p = &in[i * size_t(from)];
        uint8_t grey = p[0];
        uint8_t alpha = from == 2 ? p[1] : from == 4 ? p[3] : 255;
        // The weights sum to 256, so white stays 255; for example (10, 20, 30) gives (770 + 3000 +
        // 870) >> 8 = 18. Grey sources copy their sample into r, g and b, and sources without
        // alpha get 255.
        uint8_t y = from >= 3 ? uint8_t((77 * p[0] + 150 * p[1] + 29 * p[2]) >> 8) : grey;
        uint8_t r = from >= 3 ? p[0] : grey, g = from >= 3 ? p[1] : grey, b = from >= 3 ? p[2] : grey;
        switch (to) {
        case 1:
            out.push_back(y);
            break;
        case 2:
            out.insert(out.end(), {y, alpha});
            break;
        case 3:
            out.insert(out.end(), {r, g, b});
            break;
        default:
            out.insert(out.end(), {r, g, b, alpha});
            break;
        }
    }
    return out;
}

// libpng's decode with palettes expanded and transparency turned into alpha.
struct Oracle {
    bool ok = false;
    int channels = 0;
    Bytes pixels;
};

struct MemSource {
    const uint8_t* p;
    size_t left;
};

// Decodes with libpng, reading from memory; any libpng error jumps back to the setjmp and yields
// an Oracle with ok false.
Oracle libpngDecode(const Bytes& file)
{
    Oracle o;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    MemSource src{file.data(), file.size()};
    std::vector<png_bytep> rows;
    // The jump target is set before the first call that can fail; after a jump the structs are
    // destroyed and a default Oracle is returned.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return Oracle{};
    }
    // A read past the end of the buffer raises png_error, which jumps to the setjmp above instead
    // of reading out of bounds.
    png_set_read_fn(png, &src, [](png_structp p, png_bytep out, png_size_t n) {
        auto* s = static_cast<MemSource*>(png_get_io_ptr(p));
        if (n > s->left)
            png_error(p, "short read");
        std::memcpy(out, s->p, n);
        s->p += n;
        s->left -= n;
    });
    // Bad CRCs on both critical and ancillary chunks are ignored and the data is used, matching a
    // decoder that ignores checksums.
    png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    png_read_info(png, info);
    // Expands palettes to RGB and turns tRNS into an alpha channel, so a palette file gives 3 or 4
    // channels and a keyed grey or RGB file gives 2 or 4.
    png_set_expand(png);
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE)
        png_set_interlace_handling(png);
    // Must follow the transforms so that png_get_channels reports the expanded layout used to size
    // the buffer.
    png_read_update_info(png, info);
    png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    o.channels = png_get_channels(png, info);
    o.pixels.resize(size_t(w) * h * size_t(o.channels));
    rows.resize(h);
    // Each row pointer points into one contiguous buffer, so png_read_image, with interlace
    // handling on, fills the image in place.
    for (png_uint_32 y = 0; y < h; ++y)
        rows[y] = o.pixels.data() + size_t(y) * w * size_t(o.channels);
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    o.ok = true;
    return o;
}

struct Variant {
    int colorType;
    // colorType uses the PNG colour type numbers: 0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6
    // RGB with alpha.
    int trns; // 0 none; 1 colour key / full palette alpha; 2 palette alpha for some entries
};

// Palette images get indices below paletteSize. Other samples are mostly (i * 3) & 0xF0, and one
// in four is random, so the first pixel's colour tends to recur and a key on it matches other
// pixels.
Bytes makeSamples(int w, int h, int channels, int paletteSize, std::mt19937& rng)
{
    Bytes s(size_t(w) * size_t(h) * size_t(channels));
    for (size_t i = 0; i < s.size(); ++i) {
        if (paletteSize)
            s[i] = uint8_t(rng() % unsigned(paletteSize));
        else
            s[i] = uint8_t((rng() % 4 == 0) ? rng() : (i * 3) & 0xF0); // repeats, so keys hit
    }
    return s;
}

TEST(PngDecoder, MatchesLibpngAcrossTheMatrix)
{
    std::mt19937 rng(42);
    // Types 4 and 6 appear only without tRNS, since the decoder rejects tRNS on images with alpha.
    const Variant variants[] = {{0, 0}, {0, 1}, {2, 0}, {2, 1}, {3, 0}, {3, 1}, {3, 2}, {4, 0}, {6, 0}};
    const int sizes[][2] = {{1, 1}, {1, 5}, {2, 3}, {5, 1}, {7, 5}, {9, 9}, {33, 17}};
    int compared = 0;
    for (const Variant& v : variants)
        for (auto [w, h] : sizes)
            for (int interlace = 0; interlace < 2; ++interlace)
                for (int filter : {-1, 0, 1, 2, 3, 4, -2})
                    for (int split : {1, 3}) {
                        // Of the 7 sizes, only 7x5, 9x9 and 33x17 run the five single filters,
                        // each with one IDAT. Per variant this makes 2 interlace modes times (7
                        // sizes times 2 filters times 2 splits, plus 3 sizes times 5 filters),
                        // which is 86 files.
                        if (filter >= 0 && (split != 1 || w < 7))
                            continue; // single filters only on the larger sizes
                        // Twenty palette entries, so every index that makeSamples draws lies
                        // inside PLTE.
                        const int paletteSize = v.colorType == 3 ? 20 : 0;
                        const int n = pngwriter::channelsOf(v.colorType);
                        Bytes samples = makeSamples(w, h, n, paletteSize, rng);
                        pngwriter::Options o;
                        o.colorType = v.colorType;
                        o.interlace = interlace;
                        o.filter = filter;
                        o.idatChunks = split;
                        // An ancillary chunk the decoder must skip.
                        o.beforeIdat.push_back({"pHYs", Bytes(9, 1)});
                        if (v.colorType == 3) {
                            Bytes plte;
                            for (int i = 0; i < paletteSize * 3; ++i)
                                plte.push_back(uint8_t(rng()));
                            o.beforeIdat.push_back({"PLTE", plte});
                            if (v.trns) {
                                // With trns 1 every one of the 20 entries gets an alpha value.
                                // With trns 2 only the first 7 do, and entries 7 to 19 must stay
                                // opaque.
                                Bytes alpha(v.trns == 1 ? size_t(paletteSize) : 7);
                                for (auto& a : alpha)
                                    a = uint8_t(rng());
                                o.beforeIdat.push_back({"tRNS", alpha});
                            }
                        } else if (v.trns) {
                            Bytes key;
                            for (int c = 0; c < n; ++c)
                                key.insert(key.end(), {uint8_t(0), samples[size_t(c)]}); // first pixel's colour
                            o.beforeIdat.push_back({"tRNS", key});
                        }
                        Bytes file = pngwriter::writePng(samples.data(), w, h, o);
                        Oracle oracle = libpngDecode(file);
                        ASSERT_TRUE(oracle.ok);
                        // The decoder reports the file's channels in n: a palette counts as 3 or,
                        // with tRNS, 4, while a colour key adds no channel to n even though the
                        // req 0 output carries alpha like libpng's.
                        const int fileChannels = v.colorType == 3 ? (v.trns ? 4 : 3) : n;
                        for (int req = 0; req <= 4; ++req) {
                            // For req 0 the output layout equals libpng's expanded one, so
                            // oracle.channels sizes the copy.
                            Decoded d = decode(file, req, oracle.channels);
                            ASSERT_TRUE(d.ok)
                                << v.colorType << " " << w << "x" << h << " i" << interlace << " req " << req;
                            EXPECT_EQ(d.w, w);
                            EXPECT_EQ(d.h, h);
                            EXPECT_EQ(d.n, fileChannels);
                            ASSERT_EQ(d.pixels, convertModel(oracle.pixels, oracle.channels, req))
                                << "type " << v.colorType << " trns " << v.trns << " " << w << "x" << h << " interlace "
                                << interlace << " filter " << filter << " req " << req;
                            ++compared;
                        }
                    }
    // 86 files per variant times 9 variants times 5 requests gives 3870 comparisons.
    EXPECT_GT(compared, 1000);
}

TEST(PngDecoder, SmallCases)
{
    pngwriter::Options o;
    o.colorType = 0;
    const uint8_t grey = 77;
    Bytes file = pngwriter::writePng(&grey, 1, 1, o);
    Decoded d = decode(file, 0, 1);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.n, 1);
    EXPECT_EQ(d.pixels, Bytes{77});
    // Grey to RGBA copies the sample into all three colours and adds opaque alpha.
    EXPECT_EQ(decode(file, 4).pixels, (Bytes{77, 77, 77, 255}));

    // Colour key: alpha 0 exactly where all three samples match; no alpha when 3 are asked.
    const uint8_t rgb[] = {1, 2, 3, 1, 2, 4, 1, 2, 3};
    o.colorType = 2;
    // The key is the 16-bit values 1, 2 and 3, so the first and third pixels get alpha 0 and the
    // middle one gets 255.
    o.beforeIdat = {{"tRNS", {0, 1, 0, 2, 0, 3}}};
    file = pngwriter::writePng(rgb, 3, 1, o);
    EXPECT_EQ(decode(file, 4).pixels, (Bytes{1, 2, 3, 0, 1, 2, 4, 255, 1, 2, 3, 0}));
    EXPECT_EQ(decode(file, 3).pixels, Bytes(rgb, rgb + 9));
    d = decode(file, 0, 4);
    EXPECT_EQ(d.n, 3);
    EXPECT_EQ(d.pixels, (Bytes{1, 2, 3, 0, 1, 2, 4, 255, 1, 2, 3, 0}));

    // Palette: partial tRNS keeps 255 for later entries; indices past PLTE are all zero.
    const uint8_t idx[] = {0, 1, 2, 5};
    o.colorType = 3;
    // One PLTE entry has tRNS 128. Index 5 lies past the three entries, so its pixel decodes to
    // all zero, alpha included.
    o.beforeIdat = {{"PLTE", {10, 20, 30, 40, 50, 60, 70, 80, 90}}, {"tRNS", {128}}};
    file = pngwriter::writePng(idx, 4, 1, o);
    d = decode(file, 4);
    EXPECT_EQ(d.n, 4);
    EXPECT_EQ(d.pixels, (Bytes{10, 20, 30, 128, 40, 50, 60, 255, 70, 80, 90, 255, 0, 0, 0, 0}));
    d = decode(file, 1);
    // Grey from the palette colours: 4640 >> 8 = 18, 12320 >> 8 = 48 and 20000 >> 8 = 78; the
    // out-of-range index stays 0.
    EXPECT_EQ(d.pixels,
        (Bytes{uint8_t((77 * 10 + 150 * 20 + 29 * 30) >> 8), uint8_t((77 * 40 + 150 * 50 + 29 * 60) >> 8),
            uint8_t((77 * 70 + 150 * 80 + 29 * 90) >> 8), 0}));

    // Interlaced twin of a colour image decodes to the same pixels.
    std::mt19937 rng(3);
    // 13 x 11 is not a multiple of 8, so several interlace passes have partial rows and columns.
    Bytes samples(13 * 11 * 3);
    for (auto& s : samples)
        s = uint8_t(rng());
    o = pngwriter::Options();
    o.colorType = 2;
    Bytes plain = pngwriter::writePng(samples.data(), 13, 11, o);
    o.interlace = 1;
    Bytes laced = pngwriter::writePng(samples.data(), 13, 11, o);
    EXPECT_EQ(decode(plain, 4).pixels, decode(laced, 4).pixels);
    EXPECT_EQ(decode(laced, 3).pixels, samples);
}

TEST(PngDecoder, IgnoresChecksums)
{
    const uint8_t px[] = {1, 2, 3, 4, 5, 6, 7, 8};
    pngwriter::Options o;
    o.colorType = 6;
    Bytes file = pngwriter::writePng(px, 2, 1, o);
    // Break every CRC and the Adler-32 value.
    size_t pos = 8;
    // Walks the chunks after the 8-byte signature: a 4-byte big-endian length, a 4-byte type, the
    // data and a 4-byte CRC, hence 12 bytes besides the data.
    while (pos + 12 <= file.size()) {
        uint32_t len =
            uint32_t(file[pos]) << 24 | uint32_t(file[pos + 1]) << 16 | uint32_t(file[pos + 2]) << 8 | file[pos + 3];
        std::string type(file.begin() + long(pos) + 4, file.begin() + long(pos) + 8);
        if (type == "IDAT")
            file[pos + 8 + len - 1] ^= 0xFF;
        // The first CRC byte of each chunk, IEND's included, is changed.
        file[pos + 8 + len] ^= 0x55;
        pos += 12 + len;
    }
    EXPECT_EQ(decode(file, 4).pixels, Bytes(px, px + 8));
}

// Builds a file from raw chunks after the signature.
Bytes rawPng(const std::vector<pngwriter::Chunk>& chunks)
{
    // The standard 8-byte PNG signature.
    Bytes png = {137, 80, 78, 71, 13, 10, 26, 10};
    for (const auto& c : chunks)
        pngwriter::appendChunk(png, c.type, c.data);
    return png;
}

// Builds a 13-byte IHDR body: width and height through put32, then bit depth, colour type,
// compression, filter and interlace methods.
Bytes ihdr(uint32_t w, uint32_t h, int depth, int color, int comp = 0, int filter = 0, int interlace = 0)
{
    Bytes b;
    pngwriter::put32(b, w);
    pngwriter::put32(b, h);
    b.insert(b.end(), {uint8_t(depth), uint8_t(color), uint8_t(comp), uint8_t(filter), uint8_t(interlace)});
    return b;
}

// Compresses at level 6 into a buffer of compressBound size, then trims it to the length compress2
// reports.
Bytes zlibOf(const Bytes& raw)
{
    uLongf n = compressBound(uLong(raw.size()));
    Bytes z(n);
    compress2(z.data(), &n, raw.data(), uLong(raw.size()), 6);
    z.resize(n);
    return z;
}

TEST(PngDecoder, RejectsMalformedFiles)
{
    // A valid 2 x 2 grey image: rows of filter byte + 2 samples.
    const Bytes rows = {0, 1, 2, 0, 3, 4};
    const Bytes idat = zlibOf(rows);
    const Bytes goodIhdr = ihdr(2, 2, 8, 0);
    // A known-good baseline, so each failing case below differs from it only in what it breaks.
    ASSERT_TRUE(decode(rawPng({{"IHDR", goodIhdr}, {"IDAT", idat}, {"IEND", {}}}), 1).ok);
    // An unknown chunk with a lower-case first letter is ancillary and must be skipped.
    ASSERT_TRUE(decode(rawPng({{"IHDR", goodIhdr}, {"zzZz", {1, 2}}, {"IDAT", idat}, {"IEND", {}}}), 1).ok);

    Bytes plte = {1, 2, 3};
    // The size cases rely on a limit of 2^30 bytes: RGBA at 16384 x 16385 is 4 bytes over 2^30
    // pixels' worth and fails, while 16384 x 16384 x 4 is exactly 2^30, passes the header and then
    // fails on its small IDAT.
    struct Case {
        const char* name;
        PngError error;
        Bytes file;
    } cases[] = {
        {"wrong signature", PngError::kBadSignature,
            [&] {
                Bytes b = rawPng({{"IHDR", goodIhdr}, {"IDAT", idat}, {"IEND", {}}});
                // Alters the second signature byte, leaving the chunks valid.
                b[1] = 'Q';
                return b;
            }()},
        {"empty", PngError::kBadSignature, {}},
        {"signature only", PngError::kTruncated, {137, 80, 78, 71, 13, 10, 26, 10}},
        {"16-bit", PngError::kUnsupportedBitDepth, rawPng({{"IHDR", ihdr(2, 2, 16, 0)}, {"IDAT", idat}, {"IEND", {}}})},
        {"4-bit", PngError::kUnsupportedBitDepth, rawPng({{"IHDR", ihdr(2, 2, 4, 0)}, {"IDAT", idat}, {"IEND", {}}})},
        {"colour type 1", PngError::kBadColourType, rawPng({{"IHDR", ihdr(2, 2, 8, 1)}, {"IDAT", idat}, {"IEND", {}}})},
        {"colour type 5", PngError::kBadColourType, rawPng({{"IHDR", ihdr(2, 2, 8, 5)}, {"IDAT", idat}, {"IEND", {}}})},
        {"colour type 7", PngError::kBadColourType, rawPng({{"IHDR", ihdr(2, 2, 8, 7)}, {"IDAT", idat}, {"IEND", {}}})},
        {"compression 1", PngError::kBadMethod, rawPng({{"IHDR", ihdr(2, 2, 8, 0, 1)}, {"IDAT", idat}, {"IEND", {}}})},
        {"filter method 1", PngError::kBadMethod,
            rawPng({{"IHDR", ihdr(2, 2, 8, 0, 0, 1)}, {"IDAT", idat}, {"IEND", {}}})},
        {"interlace 2", PngError::kBadInterlaceMethod,
            rawPng({{"IHDR", ihdr(2, 2, 8, 0, 0, 0, 2)}, {"IDAT", idat}, {"IEND", {}}})},
        {"width 0", PngError::kBadDimensions, rawPng({{"IHDR", ihdr(0, 2, 8, 0)}, {"IDAT", idat}, {"IEND", {}}})},
        {"width over 2^24", PngError::kBadDimensions,
            rawPng({{"IHDR", ihdr((1u << 24) + 1, 1, 8, 0)}, {"IDAT", idat}, {"IEND", {}}})},
        {"size rule", PngError::kImageTooLarge,
            rawPng({{"IHDR", ihdr(1u << 14, (1u << 14) + 1, 8, 6)}, {"IDAT", idat}, {"IEND", {}}})},
        {"at the size limit, little data", PngError::kImageDataTooShort,
            rawPng({{"IHDR", ihdr(1u << 14, 1u << 14, 8, 6)}, {"IDAT", idat}, {"IEND", {}}})},
        {"IHDR length 12", PngError::kBadIhdr,
            rawPng({{"IHDR", Bytes(goodIhdr.begin(), goodIhdr.end() - 1)}, {"IDAT", idat}, {"IEND", {}}})},
        {"first chunk not IHDR", PngError::kFirstChunkNotIhdr,
            rawPng({{"gAMA", {0, 0, 0, 1}}, {"IHDR", goodIhdr}, {"IDAT", idat}, {"IEND", {}}})},
        {"second IHDR", PngError::kBadIhdr,
            rawPng({{"IHDR", goodIhdr}, {"IHDR", goodIhdr}, {"IDAT", idat}, {"IEND", {}}})},
        {"tRNS after IDAT", PngError::kTransparencyAfterData,
            rawPng({{"IHDR", goodIhdr}, {"IDAT", idat}, {"tRNS", {0, 1}}, {"IEND", {}}})},
        {"tRNS on grey+alpha", PngError::kBadTransparency,
            rawPng({{"IHDR", ihdr(2, 2, 8, 4)}, {"tRNS", {0, 1}}, {"IDAT", idat}, {"IEND", {}}})},
        {"tRNS on colour+alpha", PngError::kBadTransparency,
            rawPng({{"IHDR", ihdr(2, 2, 8, 6)}, {"tRNS", {0, 1, 0, 1, 0, 1}}, {"IDAT", idat}, {"IEND", {}}})},
        {"grey tRNS length", PngError::kBadTransparency,
            rawPng({{"IHDR", goodIhdr}, {"tRNS", {0, 1, 2}}, {"IDAT", idat}, {"IEND", {}}})},
        {"palette tRNS before PLTE", PngError::kBadTransparency,
            rawPng({{"IHDR", ihdr(2, 2, 8, 3)}, {"tRNS", {1}}, {"PLTE", plte}, {"IDAT", idat}, {"IEND", {}}})},
        {"palette tRNS too long", PngError::kBadTransparency,
            rawPng({{"IHDR", ihdr(2, 2, 8, 3)}, {"PLTE", plte}, {"tRNS", {1, 2}}, {"IDAT", idat}, {"IEND", {}}})},
        {"PLTE 769 bytes", PngError::kBadPalette,
            rawPng({{"IHDR", ihdr(2, 2, 8, 3)}, {"PLTE", Bytes(769)}, {"IDAT", idat}, {"IEND", {}}})},
        {"PLTE not a multiple of 3", PngError::kBadPalette,
            rawPng({{"IHDR", ihdr(2, 2, 8, 3)}, {"PLTE", Bytes(4)}, {"IDAT", idat}, {"IEND", {}}})},
        {"palette IDAT without PLTE", PngError::kMissingPalette,
            rawPng({{"IHDR", ihdr(2, 2, 8, 3)}, {"IDAT", idat}, {"IEND", {}}})},
        {"IEND without IDAT", PngError::kNoImageData, rawPng({{"IHDR", goodIhdr}, {"IEND", {}}})},
        {"unknown critical chunk", PngError::kUnknownCriticalChunk,
            rawPng({{"IHDR", goodIhdr}, {"ZZZZ", {}}, {"IDAT", idat}, {"IEND", {}}})},
        {"no IEND", PngError::kTruncated, rawPng({{"IHDR", goodIhdr}, {"IDAT", idat}})},
        {"filter type 5", PngError::kBadFilterType,
            rawPng({{"IHDR", goodIhdr}, {"IDAT", zlibOf({5, 1, 2, 0, 3, 4})}, {"IEND", {}}})},
        {"data too short", PngError::kImageDataTooShort,
            rawPng({{"IHDR", goodIhdr}, {"IDAT", zlibOf({0, 1, 2, 0, 3})}, {"IEND", {}}})},
        {"data too long", PngError::kImageDataTooLong,
            rawPng({{"IHDR", goodIhdr}, {"IDAT", zlibOf({0, 1, 2, 0, 3, 4, 0})}, {"IEND", {}}})},
        {"broken zlib", PngError::kCorruptImageData,
            rawPng({{"IHDR", goodIhdr}, {"IDAT", {0x78, 0x9C, 0xFF, 0xFF}}, {"IEND", {}}})},
        {"chunk past the end", PngError::kTruncated,
            [&] {
                // The last chunk claims 1000 bytes but only 3 follow, with no CRC.
                Bytes b = rawPng({{"IHDR", goodIhdr}, {"IDAT", idat}});
                pngwriter::put32(b, 1000);
                b.insert(b.end(), {'I', 'D', 'A', 'T', 1, 2, 3});
                return b;
            }()},
        {"huge chunk length", PngError::kTruncated,
            [&] {
                // A length just under 2^32 whose end lies far past the file must still be reported
                // as truncated.
                Bytes b = rawPng({{"IHDR", goodIhdr}});
                pngwriter::put32(b, 0xFFFFFFF0u);
                b.insert(b.end(), {'I', 'D', 'A', 'T', 1, 2, 3});
                return b;
            }()},
    };
    // Every request must report the same error, so the checks run whatever the requested layout;
    // the channel count of 1 only matters on success.
    for (const Case& c : cases)
        for (int req = 0; req <= 4; ++req)
            EXPECT_EQ(decode(c.file, req, 1).error, c.error)
                << c.name << " req " << req << ": " << describe(decode(c.file, req, 1).error);

    Bytes good = rawPng({{"IHDR", goodIhdr}, {"IDAT", idat}, {"IEND", {}}});
    // Only requests 0 to 4 are accepted; 5 and -1 fail even on a valid file.
    EXPECT_EQ(decode(good, 5).error, PngError::kBadRequest);
    EXPECT_EQ(decode(good, -1).error, PngError::kBadRequest);
}

// The chunk handlers on their own, for what a whole file cannot easily show: what each chunk
// leaves in the context, and the checks the malformed-file table above does not reach.
TEST(PngChunks, HeaderRecordsTheImage)
{
    // Palette images record one channel, the index, and three palette channels until tRNS arrives;
    // images of other types record no palette channels.
    struct Case {
        int colour, interlace;
        int channels, paletteChannels;
    } cases[] = {{0, 0, 1, 0}, {2, 1, 3, 0}, {3, 0, 1, 3}, {4, 1, 2, 0}, {6, 0, 4, 0}};
    for (const Case& c : cases) {
        Png p;
        ASSERT_EQ(readPngHeader(p, ihdr(7, 5, 8, c.colour, 0, 0, c.interlace)), PngError::kNone) << c.colour;
        EXPECT_TRUE(p.headerRead);
        EXPECT_EQ(p.imgX, 7u);
        EXPECT_EQ(p.imgY, 5u);
        EXPECT_EQ(p.imgN, c.channels) << c.colour;
        EXPECT_EQ(p.paletteChannels, c.paletteChannels) << c.colour;
        EXPECT_EQ(p.interlace, c.interlace) << c.colour;
        // A second IHDR is refused even when it is well formed.
        EXPECT_EQ(readPngHeader(p, ihdr(7, 5, 8, c.colour)), PngError::kBadIhdr) << c.colour;
    }
}

TEST(PngChunks, HeaderLimits)
{
    // Each side may be at most 2^24, and the header also applies the 2^30-byte size rule.
    const uint32_t maxSide = 1u << 24;
    struct Case {
        const char* name;
        Bytes header;
        PngError error;
    } cases[] = {
        {"height 0", ihdr(2, 0, 8, 0), PngError::kBadDimensions},
        {"height over 2^24", ihdr(1, maxSide + 1, 8, 0), PngError::kBadDimensions},
        {"width 2^24", ihdr(maxSide, 1, 8, 0), PngError::kNone},
        {"height 2^24", ihdr(1, maxSide, 8, 0), PngError::kNone},
        // 2^30 bytes at most, counting a palette image as four bytes a pixel.
        {"palette at the size rule", ihdr(1u << 14, 1u << 14, 8, 3), PngError::kNone},
        {"palette past the size rule", ihdr(1u << 14, (1u << 14) + 1, 8, 3), PngError::kImageTooLarge},
        {"grey of the same size", ihdr(1u << 14, (1u << 14) + 1, 8, 0), PngError::kNone},
        {"grey at the size rule", ihdr(1u << 14, 1u << 16, 8, 0), PngError::kNone},
        {"grey past the size rule", ihdr(1u << 14, (1u << 16) + 1, 8, 0), PngError::kImageTooLarge},
        {"IHDR 14 bytes",
            [] {
                Bytes b = ihdr(2, 2, 8, 0);
                b.push_back(0);
                return b;
            }(),
            PngError::kBadIhdr},
    };
    for (const Case& c : cases) {
        Png p;
        EXPECT_EQ(readPngHeader(p, c.header), c.error) << c.name;
    }
}

TEST(PngChunks, PaletteAndTransparency)
{
    Png p;
    // A palette header, so PLTE and tRNS both apply.
    ASSERT_EQ(readPngHeader(p, ihdr(2, 2, 8, 3)), PngError::kNone);
    // A PLTE without entries leaves the image without a palette.
    EXPECT_EQ(readPngPalette(p, Bytes{}), PngError::kNone);
    // With no entries, a single transparency value is already more than the palette holds, and
    // image data needs a palette.
    EXPECT_EQ(readPngTransparency(p, Bytes{1}), PngError::kBadTransparency);
    EXPECT_EQ(appendPngData(p, Bytes{1}), PngError::kMissingPalette);
    // Every entry is opaque until tRNS; a later PLTE overwrites the entries it covers.
    EXPECT_EQ(readPngPalette(p, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}), PngError::kNone);
    // The three-byte PLTE replaces only entry 0 and sets the length to 1; entries 1 and 2 keep the
    // earlier colours.
    EXPECT_EQ(readPngPalette(p, Bytes{10, 20, 30}), PngError::kNone);
    EXPECT_EQ(p.paletteLength, 1u);
    // Entries take 4 bytes each, RGBA, so 16 bytes show four entries; the fourth was never set and
    // stays zero.
    EXPECT_EQ(Bytes(p.palette, p.palette + 16), (Bytes{10, 20, 30, 255, 4, 5, 6, 255, 7, 8, 9, 255, 0, 0, 0, 0}));
    EXPECT_EQ(readPngTransparency(p, Bytes{1, 2}), PngError::kBadTransparency); // more values than entries
    EXPECT_EQ(p.paletteChannels, 3);
    // One alpha value moves the palette to 4 channels and sets entry 0's alpha; the other entries
    // keep 255.
    EXPECT_EQ(readPngTransparency(p, Bytes{128}), PngError::kNone);
    EXPECT_EQ(p.paletteChannels, 4);
    EXPECT_EQ(p.palette[3], 128);
    // 768 bytes make 256 entries, the most a PLTE may hold.
    EXPECT_EQ(readPngPalette(p, Bytes(768, 1)), PngError::kNone);
    EXPECT_EQ(p.paletteLength, 256u);

    // A colour key keeps the low byte of each 16-bit value.
    Png grey;
    ASSERT_EQ(readPngHeader(grey, ihdr(2, 2, 8, 0)), PngError::kNone);
    // The grey key is the 16-bit value 0x0107, and only the 7 is kept.
    EXPECT_EQ(readPngTransparency(grey, Bytes{1, 7}), PngError::kNone);
    EXPECT_TRUE(grey.hasKey);
    EXPECT_EQ(grey.key[0], 7);
    Png colour;
    ASSERT_EQ(readPngHeader(colour, ihdr(2, 2, 8, 2)), PngError::kNone);
    // An RGB key needs 6 bytes; a 4-byte one is refused and leaves hasKey false.
    EXPECT_EQ(readPngTransparency(colour, Bytes{0, 1, 0, 2}), PngError::kBadTransparency);
    EXPECT_FALSE(colour.hasKey);
    EXPECT_EQ(readPngTransparency(colour, Bytes{9, 1, 9, 2, 9, 3}), PngError::kNone);
    EXPECT_EQ(Bytes(colour.key, colour.key + 3), (Bytes{1, 2, 3}));
    // Even an empty IDAT ends the place for tRNS.
    EXPECT_EQ(appendPngData(colour, Bytes{}), PngError::kNone);
    EXPECT_EQ(readPngTransparency(colour, Bytes{9, 1, 9, 2, 9, 3}), PngError::kTransparencyAfterData);
}

TEST(PngChunks, ImageDataIsGatheredInOneBuffer)
{
    Png p;
    ASSERT_EQ(readPngHeader(p, ihdr(2, 2, 8, 0)), PngError::kNone);
    Bytes all;
    // Sizes 10, 5000, 0 and 4000 make 9010 bytes in all, and each byte depends on its offset, so
    // reordered or lost data would show.
    for (size_t size : {size_t(10), size_t(5000), size_t(0), size_t(4000)}) {
        Bytes chunk(size);
        for (size_t i = 0; i < size; ++i)
            chunk[i] = uint8_t(all.size() + i * 7);
        ASSERT_EQ(appendPngData(p, chunk), PngError::kNone);
        all.insert(all.end(), chunk.begin(), chunk.end());
    }
    // 4096 bytes at first, doubled as often as needed.
    EXPECT_EQ(p.idataCapacity, 16384u);
    ASSERT_EQ(p.idataLength, all.size());
    EXPECT_EQ(Bytes(p.idata, p.idata + p.idataLength), all);

    // A first chunk larger than 4096 bytes sets the first capacity.
    Png large;
    ASSERT_EQ(readPngHeader(large, ihdr(2, 2, 8, 0)), PngError::kNone);
    ASSERT_EQ(appendPngData(large, Bytes(5000)), PngError::kNone);
    // When the first chunk is larger than 4096, the capacity is the exact size, not a power of
    // two.
    EXPECT_EQ(large.idataCapacity, 5000u);

    // Compressed data is counted in 32 bits: nothing past 4 GiB is taken (as if the file had
    // already carried 4 GiB less two bytes).
    Png full;
    ASSERT_EQ(readPngHeader(full, ihdr(2, 2, 8, 0)), PngError::kNone);
    // The length is set directly to stand for data already taken; three more bytes would pass 2^32
    // - 1.
    full.idataLength = UINT32_MAX - 2;
    EXPECT_EQ(appendPngData(full, Bytes(3)), PngError::kTooMuchCompressedData);
    // After the refusal the context holds no buffer.
    EXPECT_EQ(full.idata, nullptr);
}

TEST(PngChunks, UnknownChunksAreSkippedUnlessCritical)
{
    // Only the case of the first letter decides.
    EXPECT_EQ(readOtherPngChunk(pngChunkType('t', 'E', 'X', 't')), PngError::kNone);
    EXPECT_EQ(readOtherPngChunk(pngChunkType('a', 'B', 'C', 'D')), PngError::kNone);
    EXPECT_EQ(readOtherPngChunk(pngChunkType('Z', 'z', 'z', 'z')), PngError::kUnknownCriticalChunk);
    // A type of 0 lacks the lower-case bit in its first byte, so it is treated as critical.
    EXPECT_EQ(readOtherPngChunk(0), PngError::kUnknownCriticalChunk);
}

TEST(PngDecoder, InterlacePassesSeeOnlyTheirData)
{
    // A 1 x 1 interlaced image has data only in the first pass; extra data fails.
    Bytes one = rawPng({{"IHDR", ihdr(1, 1, 8, 0, 0, 0, 1)}, {"IDAT", zlibOf({0, 9})}, {"IEND", {}}});
    EXPECT_EQ(decode(one, 1).pixels, Bytes{9});
    EXPECT_EQ(decode(rawPng({{"IHDR", ihdr(1, 1, 8, 0, 0, 0, 1)}, {"IDAT", zlibOf({0, 9, 0})}, {"IEND", {}}}), 1).error,
        PngError::kImageDataTooLong);
    // 2 x 2 grey: passes 1 (1x1), 6 (1x1) and 7 (2x1); one byte short in the last pass fails.
    Bytes full = {0, 1, 0, 2, 0, 3, 4};
    EXPECT_EQ(decode(rawPng({{"IHDR", ihdr(2, 2, 8, 0, 0, 0, 1)}, {"IDAT", zlibOf(full)}, {"IEND", {}}}), 1).pixels,
        (Bytes{1, 2, 3, 4}));
    full.pop_back();
    EXPECT_EQ(decode(rawPng({{"IHDR", ihdr(2, 2, 8, 0, 0, 0, 1)}, {"IDAT", zlibOf(full)}, {"IEND", {}}}), 1).error,
        PngError::kImageDataTooShort);
}

// Lets the calling (child) process grow its address space by at most `bytes` more.
void limitAddressSpaceGrowth(size_t bytes)
{
    // VmSize in /proc/self/status is given in KiB, so the limit is the current size in bytes plus
    // the allowance. If the line is missing, kib stays 0 and the limit is just the allowance.
    std::ifstream status("/proc/self/status");
    std::string line;
    size_t kib = 0;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0)
            kib = std::stoull(line.substr(7));
    // The soft and hard limits are the same, so the child cannot raise them again.
    const rlimit limit{kib * 1024 + bytes, kib * 1024 + bytes};
    setrlimit(RLIMIT_AS, &limit);
}

// Run in a child process: true when every file fails for too little image data, with every
// request, while the address space may grow by only 256 MiB.
bool allFailShortWithLittleMemory(const std::vector<Bytes>& files)
{
    // 256 MiB is far below the pixel blocks these headers announce, so allocating one fails
    // instead of succeeding.
    limitAddressSpaceGrowth(size_t(256) << 20);
    bool allShort = true;
    for (const Bytes& file : files)
        for (int req = 0; req <= 4; ++req) {
            int w, h, n;
            PngError error;
            uint8_t* p = loadPNGFromMemory({file.data(), file.size()}, w, h, n, req, error);
            std::free(p);
            // std::free of a null pointer does nothing, so failed decodes need no special case. A
            // single success or a different error makes the result false.
            allShort = allShort && !p && error == PngError::kImageDataTooShort;
        }
    return allShort;
}

TEST(PngDecoder, HugeImagesWithLittleDataFailBeforeAllocatingTheImage)
{
    // About a hundred bytes that announce images of 1 to 2 GiB (with the request that adds
    // alpha): the data is checked against what every interlace pass needs before any pixel
    // block is made, so the decode never asks for more than a little memory.
    const Bytes someRows = zlibOf(Bytes(4000, 0));
    // Each header stays within the 2^30-byte size rule, so only the data check can fail: grey
    // 16384 x 65536 is 2^30, RGBA and palette at 16384 x 16384 x 4 are 2^30, and RGB with a key at
    // 16384 x 21845 x 3 is 1073725440. The last file is not interlaced.
    const std::vector<Bytes> files = {
        rawPng({{"IHDR", ihdr(16384, 65536, 8, 0, 0, 0, 1)}, {"IDAT", someRows}, {"IEND", {}}}),
        rawPng({{"IHDR", ihdr(16384, 16384, 8, 6, 0, 0, 1)}, {"IDAT", someRows}, {"IEND", {}}}),
        rawPng({{"IHDR", ihdr(16384, 21845, 8, 2, 0, 0, 1)}, {"tRNS", {0, 1, 0, 2, 0, 3}}, {"IDAT", someRows},
            {"IEND", {}}}),
        rawPng({{"IHDR", ihdr(16384, 16384, 8, 3, 0, 0, 1)}, {"PLTE", {1, 2, 3}}, {"IDAT", someRows}, {"IEND", {}}}),
        rawPng({{"IHDR", ihdr(16384, 65536, 8, 0)}, {"IDAT", someRows}, {"IEND", {}}}),
    };
    // The zeros compress to a few bytes, so each file stays small.
    for (const Bytes& file : files)
        ASSERT_LT(file.size(), 160u);
    // A pixel block of the announced size fails in the child (or aborts it under a
    // sanitizer) instead of going unnoticed.
    EXPECT_EXIT(std::_Exit(allFailShortWithLittleMemory(files) ? 0 : 1), testing::ExitedWithCode(0), "");
}

TEST(PngDecoder, EveryReasonHasItsOwnText)
{
    std::vector<std::string> texts;
    // Assumes the error values run without gaps from kNone to kOutOfMemory. Each text must be
    // non-empty and must not match any earlier one.
    for (int e = int(PngError::kNone); e <= int(PngError::kOutOfMemory); ++e) {
        const std::string text = describe(PngError(e));
        EXPECT_FALSE(text.empty()) << e;
        EXPECT_EQ(std::count(texts.begin(), texts.end(), text), 0) << text;
        texts.push_back(text);
    }
}

} // namespace
