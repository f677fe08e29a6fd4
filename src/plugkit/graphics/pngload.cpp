/*
 * Decodes an 8-bit PNG held in memory into a C-heap block of pixels. loadPNGFromMemory creates a
 * Png context, and doPng checks the requested channel count and walks the chunks through
 * parsePngFile and readChunk into the handlers. It then takes the output out of the context and
 * converts it to the requested layout. The handlers record the header, palette, key and compressed
 * data in the shared Png. At IEND, decodePngImage inflates the data, reverses the row filters
 * (pass by pass when interlaced), applies the colour key and expands the palette. Each failure
 * leaves its reason in Png::error, and the destructor frees whatever buffers are still owned.
 */
#include "plugkit/graphics/pngload.h"

#include "plugkit/graphics/inflate.h"
#include "plugkit/graphics/png_decoder.h"

#include <cstdlib>
#include <cstring>

namespace plugkit {

// Frees any buffer the context still owns. doPng nulls out after taking it, so a successful result
// is never freed here.
Png::~Png()
{
    std::free(out);
    std::free(expanded);
    std::free(idata);
}

namespace {

// One bounded cursor over the file. Past the end a read yields 0 and the cursor stays.
struct PngReader {
    const uint8_t* cursor;
    const uint8_t* end;

    size_t remaining() const { return size_t(end - cursor); }
    // Returning 0 past the end lets get32be and the signature check run on a short file without
    // reading out of bounds. parsePngFile checks remaining() before relying on the values.
    uint8_t get8() { return cursor < end ? *cursor++ : 0; }
    uint32_t get32be()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | get8();
        return v;
    }
    // Clamped to the bytes left, so a CRC cut off by the end of the file leaves the cursor at end
    // instead of past it.
    void skip(size_t n) { cursor += n < remaining() ? n : remaining(); }
};

// Records why the decode failed and gives the operations' failure result.
int fail(Png& p, PngError error)
{
    // Returning 0 lets a failing helper write `return fail(p, reason);` in functions whose success
    // result is 1.
    p.error = error;
    return 0;
}

// fAvgFirst and fPaethFirst are row-0 forms of Avg and Paeth that never read the row above, which
// does not exist there.
enum Filter : uint8_t { fNone, fSub, fUp, fAvg, fPaeth, fAvgFirst, fPaethFirst };
// Indexed by the file's filter type (0 to 4) for the first row. Up becomes None because the
// missing row above counts as zeros, so Up adds nothing there.
constexpr uint8_t firstRowFilter[5] = {fNone, fSub, fNone, fAvgFirst, fPaethFirst};

struct Adam7Pass {
    uint32_t xorig, yorig, xspc, yspc;
};
// Origin and spacing of each Adam7 pass. Pass 3, for example, takes the pixels at x = 2, 6, 10,
// ... of rows 0, 4, 8, ....
constexpr Adam7Pass adam7[7] = {
    {0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

// a * b * c, or false when it does not fit in size_t.
bool sizeProduct(size_t a, size_t b, size_t c, size_t& out)
{
    // Dividing before multiplying detects overflow without performing it. A zero factor skips the
    // check because the product is then 0. For example, a = 2^40, b = 2^30 on 64 bits gives a >
    // SIZE_MAX / b, so it returns false.
    if (b && a > SIZE_MAX / b)
        return false;
    size_t ab = a * b;
    if (c && ab > SIZE_MAX / c)
        return false;
    out = ab * c;
    return true;
}

inline uint8_t paeth(int a, int b, int c)
{
    // The PNG Paeth predictor picks whichever of left (a), above (b) and upper-left (c) lies
    // nearest to a + b - c. Ties go to a, then to b, in that order.
    int p = a + b - c;
    int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return uint8_t(a);
    return uint8_t(pb <= pc ? b : c);
}

// Reverses one row's filter. prior is the unfiltered row above (not read for the first-row
// variants); cur may be written while later bytes are still read from raw.
template <int BPP>
void unfilterRow(uint8_t* cur, const uint8_t* prior, const uint8_t* raw, int filter, size_t n)
{
    switch (filter) {
    case fNone:
        std::memcpy(cur, raw, n);
        break;
    case fSub:
        for (size_t i = 0; i < BPP; ++i)
            cur[i] = raw[i];
        // Each byte adds the already unfiltered byte BPP places to its left, so the loop must run
        // from left to right.
        for (size_t i = BPP; i < n; ++i)
            cur[i] = uint8_t(raw[i] + cur[i - BPP]);
        break;
    case fUp:
        for (size_t i = 0; i < n; ++i)
            cur[i] = uint8_t(raw[i] + prior[i]);
        break;
    case fAvg:
        for (size_t i = 0; i < BPP; ++i)
            cur[i] = uint8_t(raw[i] + (prior[i] >> 1));
        for (size_t i = BPP; i < n; ++i)
            cur[i] = uint8_t(raw[i] + ((cur[i - BPP] + prior[i]) >> 1));
        break;
    case fPaeth:
        for (size_t i = 0; i < BPP; ++i)
            cur[i] = uint8_t(raw[i] + prior[i]);
        // For the first pixel, left and upper-left are both taken as 0, so the predictor reduces
        // to the byte above.
        for (size_t i = BPP; i < n; ++i)
            cur[i] = uint8_t(raw[i] + paeth(cur[i - BPP], prior[i], prior[i - BPP]));
        break;
    case fAvgFirst:
        for (size_t i = 0; i < BPP; ++i)
            cur[i] = raw[i];
        // With the row above taken as zeros, the average is half the left byte.
        for (size_t i = BPP; i < n; ++i)
            cur[i] = uint8_t(raw[i] + (cur[i - BPP] >> 1));
        break;
    case fPaethFirst: // the predictor of (left, 0, 0) is left
        for (size_t i = 0; i < BPP; ++i)
            cur[i] = raw[i];
        for (size_t i = BPP; i < n; ++i)
            cur[i] = uint8_t(raw[i] + cur[i - BPP]);
        break;
    }
}

void unfilter(uint8_t* cur, const uint8_t* prior, const uint8_t* raw, int filter, size_t n, int bpp)
{
    // bpp is the file's channel count, at most 4 for the colour types readPngHeader accepts, so
    // the default case stands for 4.
    switch (bpp) {
    case 1:
        unfilterRow<1>(cur, prior, raw, filter, n);
        break;
    case 2:
        unfilterRow<2>(cur, prior, raw, filter, n);
        break;
    case 3:
        unfilterRow<3>(cur, prior, raw, filter, n);
        break;
    default:
        unfilterRow<4>(cur, prior, raw, filter, n);
        break;
    }
}

// Copies a row of `pixels` pixels of n channels into a row of n + 1, the last one opaque.
void addOpaqueAlpha(uint8_t* dst, const uint8_t* src, size_t pixels, int n)
{
    // A three-channel fast path. Other counts copy n bytes per pixel and append the alpha byte.
    if (n == 3) {
        for (size_t i = 0; i < pixels; ++i, src += 3, dst += 4) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
            dst[3] = 255;
        }
    } else {
        for (size_t i = 0; i < pixels; ++i, src += n, dst += n + 1) {
            std::memcpy(dst, src, size_t(n));
            dst[n] = 255;
        }
    }
}

// Reverses the filters of an image or interlace pass of x by y pixels into a new block.
int createPngImageRaw(Png& a, const uint8_t* raw, size_t rawLen, int outN, uint32_t x, uint32_t y)
{
    const int imgN = a.imgN;
    size_t outBytes, rowBytes, needed;
    // outBytes sizes the output in the requested layout, while rowBytes and needed follow the
    // file's layout of one filter byte plus imgN bytes per pixel and row.
    if (!sizeProduct(x, y, size_t(outN), outBytes) || !sizeProduct(x, size_t(imgN), 1, rowBytes))
        return fail(a, PngError::kImageTooLarge);
    if (!sizeProduct(rowBytes + 1, y, 1, needed))
        return fail(a, PngError::kImageTooLarge);
    if (rawLen < needed)
        return fail(a, PngError::kImageDataTooShort);
    // Only the whole image must use up its data exactly. A pass gets everything left after the
    // passes before it, which is longer except for the last pass.
    if (x == a.imgX && y == a.imgY && rawLen != needed)
        return fail(a, PngError::kImageDataTooLong);
    // At least one byte is allocated, so a zero-sized request is never mistaken for an allocation
    // failure.
    a.out = static_cast<uint8_t*>(std::malloc(outBytes ? outBytes : 1));
    if (!a.out)
        return fail(a, PngError::kOutOfMemory);
    // Here outN is either imgN or imgN + 1, as unfilteredChannels chooses.
    const bool addAlpha = outN != imgN;
    uint8_t* scratch = nullptr;
    if (addAlpha) {
        // Unfilter in the file's layout (two alternating rows), then widen into the output.
        scratch = static_cast<uint8_t*>(std::malloc(2 * rowBytes + 1));
        // On this return, a.out stays allocated and is freed by the destructor, or by
        // createPngImage for a pass.
        if (!scratch)
            return fail(a, PngError::kOutOfMemory);
    }
    const size_t outStride = size_t(x) * size_t(outN);
    for (uint32_t j = 0; j < y; ++j) {
        // The filter type byte comes before each row's data.
        int filter = *raw++;
        if (filter > 4) {
            std::free(scratch);
            return fail(a, PngError::kBadFilterType);
        }
        // Only row 0 swaps in a first-row filter, so row 0 never reads a prior row. That matters
        // in both paths: the scratch half and the null pointer are never read.
        if (j == 0)
            filter = firstRowFilter[filter];
        if (addAlpha) {
            // Rows alternate between the two scratch halves. Row j is unfiltered into half j & 1
            // while the other half still holds row j - 1 as its prior.
            uint8_t* cur = scratch + (j & 1) * rowBytes;
            const uint8_t* prior = scratch + ((j & 1) ^ 1) * rowBytes;
            unfilter(cur, prior, raw, filter, rowBytes, imgN);
            addOpaqueAlpha(a.out + j * outStride, cur, x, imgN);
        } else {
            uint8_t* cur = a.out + j * outStride;
            // Without added alpha, the output stride equals rowBytes, so the previous output row
            // serves directly as the prior row.
            unfilter(cur, j ? cur - outStride : nullptr, raw, filter, rowBytes, imgN);
        }
        raw += rowBytes;
    }
    std::free(scratch);
    return 1;
}

// The exact inflated size a valid file carries.
size_t expectedRawSize(const Png& s, int interlaced)
{
    // For example, 10 × 4 RGB without interlacing gives (10·3 + 1)·4 = 124 bytes.
    if (!interlaced)
        return (size_t(s.imgX) * size_t(s.imgN) + 1) * s.imgY;
    size_t total = 0;
    for (const Adam7Pass& p : adam7) {
        // A pass whose origin lies outside the image has no rows at all, not even filter bytes. A
        // 1 × 1 image, for instance, has data only in pass 0.
        if (s.imgX <= p.xorig || s.imgY <= p.yorig)
            continue;
        // Ceiling division counts the pass's columns. Pass 1 (origin 4, spacing 8) of a 10-wide
        // image gives (10 − 4 + 7) / 8 = 1 column.
        size_t x = (s.imgX - p.xorig + p.xspc - 1) / p.xspc;
        size_t y = (s.imgY - p.yorig + p.yspc - 1) / p.yspc;
        total += (x * size_t(s.imgN) + 1) * y;
    }
    return total;
}

int createPngImage(Png& a, const uint8_t* data, size_t len, int outN, int interlaced)
{
    if (!interlaced)
        return createPngImageRaw(a, data, len, outN, a.imgX, a.imgY);
    // All passes must find their data before the final block is made: a file of a hundred
    // bytes can announce an image of gigabytes.
    if (len < expectedRawSize(a, interlaced))
        return fail(a, PngError::kImageDataTooShort);
    size_t finalBytes;
    if (!sizeProduct(a.imgX, a.imgY, size_t(outN), finalBytes))
        return fail(a, PngError::kImageTooLarge);
    auto* final = static_cast<uint8_t*>(std::malloc(finalBytes ? finalBytes : 1));
    if (!final)
        return fail(a, PngError::kOutOfMemory);
    size_t pos = 0;
    for (const Adam7Pass& p : adam7) {
        uint32_t x = (a.imgX - p.xorig + p.xspc - 1) / p.xspc;
        uint32_t y = (a.imgY - p.yorig + p.yspc - 1) / p.yspc;
        // A skipped pass adds no data, so pos stays where it is for the next pass.
        if (a.imgX <= p.xorig || a.imgY <= p.yorig || !x || !y)
            continue;
        // Each pass sees only the data that remains after the passes before it.
        if (!createPngImageRaw(a, data + pos, len - pos, outN, x, y)) {
            std::free(a.out);
            a.out = nullptr;
            std::free(final);
            return 0;
        }
        // Scatters the pass's pixels into the full image at origin + index × spacing. Pass 5's
        // pixel (i, j), for example, lands at (2i + 1, 2j).
        for (uint32_t j = 0; j < y; ++j) {
            for (uint32_t i = 0; i < x; ++i) {
                size_t outY = size_t(j) * p.yspc + p.yorig;
                size_t outX = size_t(i) * p.xspc + p.xorig;
                std::memcpy(final + (outY * a.imgX + outX) * size_t(outN), a.out + (size_t(j) * x + i) * size_t(outN),
                    size_t(outN));
            }
        }
        std::free(a.out);
        a.out = nullptr;
        // pos advances by the pass's filtered size in the file's layout, matching what
        // expectedRawSize counted.
        pos += (size_t(x) * size_t(a.imgN) + 1) * y;
    }
    // The pass buffers have already been freed, so a.out now owns only the assembled image.
    a.out = final;
    return 1;
}

void computeTransparency(Png& a, const uint8_t key[3], int outN)
{
    size_t pixels = size_t(a.imgX) * a.imgY;
    uint8_t* p = a.out;
    // outN is 2 or 4 here, because a colour key makes unfilteredChannels add an alpha channel to
    // grey (1) or colour (3).
    if (outN == 2) {
        for (size_t i = 0; i < pixels; ++i, p += 2)
            p[1] = p[0] == key[0] ? 0 : 255;
    } else {
        // The alpha channel is already 255 from addOpaqueAlpha, so only matching pixels are
        // touched.
        for (size_t i = 0; i < pixels; ++i, p += 4)
            if (p[0] == key[0] && p[1] == key[1] && p[2] == key[2])
                p[3] = 0;
    }
}

int expandPalette(Png& a, const uint8_t* palette, int outN)
{
    // a.out holds one palette index per pixel at this point.
    size_t pixels = size_t(a.imgX) * a.imgY, bytes;
    if (!sizeProduct(pixels, size_t(outN), 1, bytes))
        return fail(a, PngError::kImageTooLarge);
    auto* p = static_cast<uint8_t*>(std::malloc(bytes ? bytes : 1));
    if (!p)
        return fail(a, PngError::kOutOfMemory);
    const uint8_t* orig = a.out;
    if (outN == 3) {
        for (size_t i = 0; i < pixels; ++i) {
            // The palette has 256 four-byte entries, so every index byte stays inside it. Indices
            // beyond the last PLTE entry read zeroed entries.
            const uint8_t* e = palette + 4 * orig[i];
            p[i * 3 + 0] = e[0];
            p[i * 3 + 1] = e[1];
            p[i * 3 + 2] = e[2];
        }
    } else {
        for (size_t i = 0; i < pixels; ++i)
            std::memcpy(p + i * 4, palette + 4 * orig[i], 4);
    }
    std::free(a.out);
    a.out = p;
    return 1;
}

inline uint8_t luminance(const uint8_t* p)
{
    // The weights sum to 256, so white stays 255: (256 · 255) >> 8 = 255.
    return uint8_t((77 * p[0] + 150 * p[1] + 29 * p[2]) >> 8);
}

// One pixel from `From` to `To` channels: grey fills all three colour samples, colour becomes
// grey as its luminance, a missing alpha becomes 255 and one that is not wanted is dropped.
template <int From, int To>
void convertPixel(const uint8_t* src, uint8_t* dst)
{
    // Channel counts 1 and 2 are grey, and 2 and 4 carry alpha as their last sample.
    constexpr bool colourIn = From >= 3;
    constexpr bool alphaIn = From == 2 || From == 4;
    if constexpr (To <= 2) {
        if constexpr (colourIn)
            dst[0] = luminance(src);
        else
            dst[0] = src[0];
    } else if constexpr (colourIn) {
        std::memcpy(dst, src, 3);
    } else {
        dst[0] = dst[1] = dst[2] = src[0];
    }
    // An alpha channel in the source is copied. Otherwise the target gets 255.
    if constexpr (To == 2 || To == 4)
        dst[To - 1] = alphaIn ? src[From - 1] : 255;
}

template <int From, int To>
void convertPixels(const uint8_t* src, uint8_t* dst, size_t pixels)
{
    for (size_t i = 0; i < pixels; ++i, src += From, dst += To)
        convertPixel<From, To>(src, dst);
}

using ConvertPixels = void (*)(const uint8_t* src, uint8_t* dst, size_t pixels);

// The conversion from `from` to `to` channels, two different counts of 1 to 4; the rows have
// no padding, so it runs over the whole image at once.
ConvertPixels conversion(int from, int to)
{
    // The diagonal is null because convertFormat returns before asking for a conversion to the
    // same count.
    static constexpr ConvertPixels table[4][4] = {
        {nullptr, convertPixels<1, 2>, convertPixels<1, 3>, convertPixels<1, 4>},
        {convertPixels<2, 1>, nullptr, convertPixels<2, 3>, convertPixels<2, 4>},
        {convertPixels<3, 1>, convertPixels<3, 2>, nullptr, convertPixels<3, 4>},
        {convertPixels<4, 1>, convertPixels<4, 2>, convertPixels<4, 3>, nullptr},
    };
    return table[from - 1][to - 1];
}

// Returns a new block with req channels and frees the old one (also on failure).
uint8_t* convertFormat(uint8_t* data, int imgN, int req, uint32_t x, uint32_t y)
{
    // No copy is made when the counts match. The caller still owns the same block.
    if (req == imgN)
        return data;
    const size_t pixels = size_t(x) * y;
    size_t bytes;
    uint8_t* converted = nullptr;
    if (sizeProduct(pixels, size_t(req), 1, bytes))
        converted = static_cast<uint8_t*>(std::malloc(bytes ? bytes : 1));
    if (converted)
        conversion(imgN, req)(data, converted, pixels);
    // The input is freed on every path. A null result then means the size did not fit or the
    // allocation failed, and nothing is left to free.
    std::free(data);
    return converted;
}

// The image data's reason for an inflate failure: the output limit is what the image holds.
PngError inflateFailure(InflateError error)
{
    switch (error) {
    case InflateError::kOutputTooLarge:
        return PngError::kImageDataTooLong;
    case InflateError::kOutOfMemory:
        return PngError::kOutOfMemory;
    default:
        return PngError::kCorruptImageData;
    }
}

// Channels of the unfiltered block: one more than the file's for a colour key, or when the
// request asks for exactly that (so the alpha comes in with the unfiltering, not after it).
int unfilteredChannels(const Png& p, int req)
{
    // Grey to grey+alpha (1 → 2) or colour to RGBA (3 → 4) widens during unfiltering. The req != 3
    // test excludes grey+alpha to colour (2 → 3), and palette images are left out because their
    // single channel is an index.
    if ((req == p.imgN + 1 && req != 3 && !p.paletteChannels) || p.hasKey)
        return p.imgN + 1;
    return p.imgN;
}

} // namespace

PngError readPngHeader(Png& p, std::span<const uint8_t> data)
{
    // headerRead is set before the field checks, so any later IHDR is refused even if this one
    // fails.
    if (p.headerRead || data.size() != 13)
        return PngError::kBadIhdr;
    p.headerRead = true;
    const uint8_t* h = data.data();
    p.imgX = uint32_t(h[0]) << 24 | uint32_t(h[1]) << 16 | uint32_t(h[2]) << 8 | h[3];
    p.imgY = uint32_t(h[4]) << 24 | uint32_t(h[5]) << 16 | uint32_t(h[6]) << 8 | h[7];
    // Both sides are limited to 2^24, which keeps the int outputs of doPng positive.
    if (p.imgX > (1u << 24) || p.imgY > (1u << 24) || !p.imgX || !p.imgY)
        return PngError::kBadDimensions;
    if (h[8] != 8)
        return PngError::kUnsupportedBitDepth;
    const int color = h[9];
    // Valid types are 0 grey, 2 colour, 3 palette, 4 grey+alpha and 6 colour+alpha.
    if (color > 6 || color == 1 || color == 5)
        return PngError::kBadColourType;
    if (h[10] != 0 || h[11] != 0)
        return PngError::kBadMethod; // compression, filter method
    p.interlace = h[12];
    if (p.interlace > 1)
        return PngError::kBadInterlaceMethod;
    if (color == 3) {
        p.paletteChannels = 3;
        p.imgN = 1;
    } else {
        // Bit 2 of the colour type adds colour channels and bit 4 adds alpha: 0 → 1, 2 → 3, 4 → 2,
        // 6 → 4.
        p.imgN = (color & 2 ? 3 : 1) + (color & 4 ? 1 : 0);
    }
    // A palette image counts four bytes a pixel: it is expanded to RGBA at most.
    const uint32_t bytesPerPixel = p.paletteChannels ? 4 : uint32_t(p.imgN);
    // Limits width × height × bytes per pixel to 2^30. A 16384 × 16384 RGBA image gives 2^30 /
    // 16384 / 4 = 16384, which is not below imgY, so it passes. One more row would fail.
    if ((1u << 30) / p.imgX / bytesPerPixel < p.imgY)
        return PngError::kImageTooLarge;
    return PngError::kNone;
}

PngError readPngPalette(Png& p, std::span<const uint8_t> data)
{
    // An empty PLTE passes but leaves paletteLength 0, so a palette image's IDAT is still refused.
    if (data.size() > 256 * 3 || data.size() % 3)
        return PngError::kBadPalette;
    // A later PLTE rewrites only its own entries and resets their alpha to 255.
    p.paletteLength = uint32_t(data.size() / 3);
    for (uint32_t i = 0; i < p.paletteLength; ++i) {
        std::memcpy(p.palette + i * 4, data.data() + i * 3, 3);
        p.palette[i * 4 + 3] = 255;
    }
    return PngError::kNone;
}

PngError readPngTransparency(Png& p, std::span<const uint8_t> data)
{
    // p.idata is non-null once any IDAT has arrived, even an empty one, because appendPngData
    // allocates on its first call.
    if (p.idata)
        return PngError::kTransparencyAfterData;
    if (p.paletteChannels) {
        // There cannot be more alpha values than palette entries. Missing values leave the
        // remaining entries opaque.
        if (p.paletteLength == 0 || data.size() > p.paletteLength)
            return PngError::kBadTransparency;
        // Once any tRNS is seen, the palette expands to four channels.
        p.paletteChannels = 4;
        for (size_t i = 0; i < data.size(); ++i)
            p.palette[i * 4 + 3] = data[i];
        return PngError::kNone;
    }
    // Grey or colour without alpha: one 16-bit value a channel, of which the low byte counts.
    if (!(p.imgN & 1) || data.size() != size_t(p.imgN) * 2)
        return PngError::kBadTransparency;
    // imgN is 1 or 3 here. For grey only key[0] is compared, and for colour all three bytes are.
    p.hasKey = true;
    for (int k = 0; k < p.imgN; ++k)
        p.key[k] = data[size_t(k) * 2 + 1];
    return PngError::kNone;
}

PngError appendPngData(Png& p, std::span<const uint8_t> data)
{
    // A palette image needs its PLTE before the first IDAT.
    if (p.paletteChannels && !p.paletteLength)
        return PngError::kMissingPalette;
    // The sum is taken in 64 bits, so adding the chunk's length cannot wrap the 32-bit total.
    if (p.idataLength + uint64_t(data.size()) > UINT32_MAX)
        return PngError::kTooMuchCompressedData;
    const auto length = uint32_t(data.size());
    // The first call always allocates, even for an empty chunk, which marks that image data has
    // started.
    if (!p.idata || p.idataLength + length > p.idataCapacity) {
        uint32_t capacity = p.idataCapacity;
        // The buffer starts at the larger of 4096 and the first chunk, then doubles. For example,
        // 4096 bytes held plus a 5000-byte chunk goes 4096 → 8192 → 16384.
        if (capacity == 0)
            capacity = length > 4096 ? length : 4096;
        while (p.idataLength + length > capacity) {
            // The capacity is checked before doubling so it cannot wrap past UINT32_MAX.
            if (capacity > UINT32_MAX / 2)
                return PngError::kTooMuchCompressedData;
            capacity *= 2;
        }
        auto* grown = static_cast<uint8_t*>(std::realloc(p.idata, capacity));
        if (!grown)
            return PngError::kOutOfMemory;
        p.idata = grown;
        p.idataCapacity = capacity;
    }
    // An empty span may have a null data pointer, so memcpy is skipped for it.
    if (length)
        std::memcpy(p.idata + p.idataLength, data.data(), length);
    p.idataLength += length;
    return PngError::kNone;
}

PngError readOtherPngChunk(uint32_t type)
{
    // Bit 5 of the first letter: upper case (0) marks a chunk a decoder must understand.
    return type & (1u << 29) ? PngError::kNone : PngError::kUnknownCriticalChunk;
}

PngError decodePngImage(Png& p, int requestedChannels)
{
    if (!p.idata)
        return PngError::kNoImageData;
    size_t rawLen = 0;
    InflateError inflateError;
    // The output limit is the exact size the header implies. Longer data fails with
    // kOutputTooLarge, which inflateFailure reports as kImageDataTooLong.
    p.expanded = inflateZlib({p.idata, p.idataLength}, &rawLen, 16384, expectedRawSize(p, p.interlace), &inflateError);
    if (!p.expanded)
        return inflateFailure(inflateError);
    // The compressed data is not needed once inflated. Freeing it before the pixel blocks are
    // allocated lowers the peak memory in use.
    std::free(p.idata);
    p.idata = nullptr;
    // This is the channel count of the block createPngImage builds. It becomes 2 or 4 when a key
    // or a matching request adds alpha.
    p.imgOutN = unfilteredChannels(p, requestedChannels);
    if (!createPngImage(p, p.expanded, rawLen, p.imgOutN, p.interlace))
        return p.error;
    // The key is compared with the file's own samples, before any palette expansion or format
    // conversion changes them.
    if (p.hasKey)
        computeTransparency(p, p.key, p.imgOutN);
    if (p.paletteChannels) {
        // imgN becomes what fileChannels reports: 3 for a palette image, or 4 when tRNS gave it
        // alpha.
        p.imgN = p.paletteChannels;
        // A request of 3 or 4 expands straight to that count. Requests of 0, 1 or 2 expand to the
        // palette's own count, and doPng converts the result afterwards.
        p.imgOutN = requestedChannels >= 3 ? requestedChannels : p.paletteChannels;
        if (!expandPalette(p, p.palette, p.imgOutN))
            return p.error;
    }
    // On an earlier failure, expanded stays in the context and the destructor frees it.
    std::free(p.expanded);
    p.expanded = nullptr;
    return PngError::kNone;
}

namespace {

// One handler per chunk type; IHDR must come first.
PngError readChunk(Png& p, uint32_t type, std::span<const uint8_t> data, int req)
{
    // Every chunk, including unknown ancillary ones, is refused until IHDR has been read.
    if (!p.headerRead && type != pngChunkType('I', 'H', 'D', 'R'))
        return PngError::kFirstChunkNotIhdr;
    switch (type) {
    case pngChunkType('I', 'H', 'D', 'R'):
        return readPngHeader(p, data);
    case pngChunkType('P', 'L', 'T', 'E'):
        return readPngPalette(p, data);
    case pngChunkType('t', 'R', 'N', 'S'):
        return readPngTransparency(p, data);
    case pngChunkType('I', 'D', 'A', 'T'):
        return appendPngData(p, data);
    case pngChunkType('I', 'E', 'N', 'D'):
        return decodePngImage(p, req);
    default:
        return readOtherPngChunk(type);
    }
}

// Reads the signature and the chunks up to IEND and builds the output pixels in p.out.
int parsePngFile(Png& p, std::span<const uint8_t> file, int req)
{
    // The cursor never goes past end, so remaining() stays valid for the length check below.
    PngReader in{file.data(), file.data() + file.size()};
    static constexpr uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    for (uint8_t b : signature)
        if (in.get8() != b)
            return fail(p, PngError::kBadSignature);
    for (;;) {
        // A file that ends before IEND reads as a chunk of length 0 and type 0 (unknown and
        // critical); it is named for what it is.
        if (in.remaining() < 8)
            return fail(p, PngError::kTruncated);
        const uint32_t length = in.get32be();
        const uint32_t type = in.get32be();
        // A chunk's data must lie wholly within the file. The four CRC bytes after it may be
        // missing.
        if (length > in.remaining())
            return fail(p, PngError::kTruncated);
        // The span points into the caller's buffer, so the handlers see the data without copying
        // it.
        const std::span<const uint8_t> data(in.cursor, length);
        in.skip(length);
        in.skip(4); // CRC, not verified
        if (const PngError error = readChunk(p, type, data, req); error != PngError::kNone)
            return fail(p, error);
        // Only IEND ends the loop with success, and decodePngImage has already run by then.
        if (type == pngChunkType('I', 'E', 'N', 'D'))
            return 1; // bytes after IEND are not read
    }
}

uint8_t* doPng(Png& p, std::span<const uint8_t> file, int& x, int& y, int& n, int req)
{
    // The request is checked before any parsing, so a bad request fails without reading the file.
    if (req < 0 || req > 4) {
        fail(p, PngError::kBadRequest);
        return nullptr;
    }
    if (!parsePngFile(p, file, req))
        return nullptr;
    // The pixels are taken out of the context so that the destructor of p does not free the
    // result.
    uint8_t* result = p.out;
    p.out = nullptr;
    // A request of 0 keeps the decoded layout. A request matching imgOutN needs no conversion
    // either.
    if (req && req != p.imgOutN) {
        result = convertFormat(result, p.imgOutN, req, p.imgX, p.imgY);
        p.imgOutN = req;
        // Any failure of convertFormat is reported as out of memory, and no block is left behind.
        if (!result) {
            fail(p, PngError::kOutOfMemory);
            return nullptr;
        }
    }
    // These are written only on success. On failure they keep the zeros loadPNGFromMemory set.
    x = int(p.imgX);
    y = int(p.imgY);
    n = p.imgN;
    return result;
}

} // namespace

const char* describe(PngError error)
{
    switch (error) {
    case PngError::kNone:
        return "no error";
    case PngError::kBadSignature:
        return "not a PNG file (wrong signature)";
    case PngError::kTruncated:
        return "file ends inside a chunk or before IEND";
    case PngError::kFirstChunkNotIhdr:
        return "first chunk is not IHDR";
    case PngError::kBadIhdr:
        return "second IHDR, or IHDR not 13 bytes long";
    case PngError::kBadDimensions:
        return "width or height is 0 or above 2^24";
    case PngError::kUnsupportedBitDepth:
        return "bit depth other than 8";
    case PngError::kBadColourType:
        return "invalid colour type";
    case PngError::kBadMethod:
        return "unknown compression or filter method";
    case PngError::kBadInterlaceMethod:
        return "unknown interlace method";
    case PngError::kImageTooLarge:
        return "image too large";
    case PngError::kBadPalette:
        return "PLTE chunk longer than 256 entries or not whole entries";
    case PngError::kTransparencyAfterData:
        return "tRNS chunk after the image data";
    case PngError::kBadTransparency:
        return "tRNS chunk does not fit the image";
    case PngError::kMissingPalette:
        return "palette image data before PLTE";
    case PngError::kTooMuchCompressedData:
        return "more than 4 GiB of compressed data";
    case PngError::kNoImageData:
        return "IEND before any IDAT";
    case PngError::kUnknownCriticalChunk:
        return "unknown critical chunk";
    case PngError::kCorruptImageData:
        return "compressed image data is corrupt";
    case PngError::kImageDataTooShort:
        return "image data too short for the image";
    case PngError::kImageDataTooLong:
        return "image data longer than the image";
    case PngError::kBadFilterType:
        return "invalid row filter type";
    case PngError::kBadRequest:
        return "requested channel count outside 0 to 4";
    case PngError::kOutOfMemory:
        return "out of memory";
    }
    // Reached only for a value outside the enumerators listed.
    return "unknown PNG error";
}

uint8_t* loadPNGFromMemory(
    std::span<const uint8_t> data, int& width, int& height, int& fileChannels, int requestedChannels, PngError& error)
{
    // Zeroed first, so every failure leaves the outputs at 0.
    width = height = fileChannels = 0;
    // The context lives only for this call. Its destructor frees every buffer except a returned
    // result, which doPng has already taken out.
    Png p;
    uint8_t* pixels = doPng(p, data, width, height, fileChannels, requestedChannels);
    error = p.error;
    return pixels;
}

uint8_t* loadPNGFromMemory(
    std::span<const uint8_t> data, int& width, int& height, int& fileChannels, int requestedChannels)
{
    PngError error;
    // The reason is discarded. Callers that need it use the overload taking a PngError.
    return loadPNGFromMemory(data, width, height, fileChannels, requestedChannels, error);
}

} // namespace plugkit
