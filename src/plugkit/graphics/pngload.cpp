#include "plugkit/graphics/pngload.h"

#include "plugkit/graphics/inflate.h"

#include <cstdlib>
#include <cstring>

namespace plugkit {
namespace {

// The source record: image facts and one bounded cursor over the file.
struct PngSource {
    uint32_t imgX = 0, imgY = 0;
    int imgN = 0; // the file's channel count (1 for a palette image until expanded)
    int imgOutN = 0; // channel count of the decoded block
    const uint8_t* cursor = nullptr;
    const uint8_t* end = nullptr;

    size_t remaining() const { return size_t(end - cursor); }
    // Past the end a read yields 0 and the cursor stays.
    uint8_t get8() { return cursor < end ? *cursor++ : 0; }
    uint32_t get16be()
    {
        uint32_t hi = get8();
        return (hi << 8) | get8();
    }
    uint32_t get32be()
    {
        uint32_t hi = get16be();
        return (hi << 16) | get16be();
    }
    void skip(size_t n) { cursor += n < remaining() ? n : remaining(); }
};

// Everything one decode owns; freed by doPng on every path.
struct Png {
    PngSource* s = nullptr;
    uint8_t* idata = nullptr; // concatenated IDAT contents
    uint8_t* expanded = nullptr; // inflated data
    uint8_t* out = nullptr; // output pixels
    PngError error = PngError::kNone;
};

// Records why the decode failed and gives the operations' failure result.
int fail(Png& p, PngError error)
{
    p.error = error;
    return 0;
}

enum Filter : uint8_t { fNone, fSub, fUp, fAvg, fPaeth, fAvgFirst, fPaethFirst };
constexpr uint8_t firstRowFilter[5] = {fNone, fSub, fNone, fAvgFirst, fPaethFirst};

struct Adam7Pass {
    uint32_t xorig, yorig, xspc, yspc;
};
constexpr Adam7Pass adam7[7] = {
    {0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

constexpr uint32_t chunkType(char a, char b, char c, char d)
{
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) | uint8_t(d);
}

// a * b * c, or false when it does not fit in size_t.
bool sizeProduct(size_t a, size_t b, size_t c, size_t& out)
{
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
        for (size_t i = BPP; i < n; ++i)
            cur[i] = uint8_t(raw[i] + paeth(cur[i - BPP], prior[i], prior[i - BPP]));
        break;
    case fAvgFirst:
        for (size_t i = 0; i < BPP; ++i)
            cur[i] = raw[i];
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
    PngSource& s = *a.s;
    const int imgN = s.imgN;
    size_t outBytes, rowBytes, needed;
    if (!sizeProduct(x, y, size_t(outN), outBytes) || !sizeProduct(x, size_t(imgN), 1, rowBytes))
        return fail(a, PngError::kImageTooLarge);
    if (!sizeProduct(rowBytes + 1, y, 1, needed))
        return fail(a, PngError::kImageTooLarge);
    if (rawLen < needed)
        return fail(a, PngError::kImageDataTooShort);
    if (x == s.imgX && y == s.imgY && rawLen != needed)
        return fail(a, PngError::kImageDataTooLong);
    a.out = static_cast<uint8_t*>(std::malloc(outBytes ? outBytes : 1));
    if (!a.out)
        return fail(a, PngError::kOutOfMemory);
    const bool addAlpha = outN != imgN;
    uint8_t* scratch = nullptr;
    if (addAlpha) {
        // Unfilter in the file's layout (two alternating rows), then widen into the output.
        scratch = static_cast<uint8_t*>(std::malloc(2 * rowBytes + 1));
        if (!scratch)
            return fail(a, PngError::kOutOfMemory);
    }
    const size_t outStride = size_t(x) * size_t(outN);
    for (uint32_t j = 0; j < y; ++j) {
        int filter = *raw++;
        if (filter > 4) {
            std::free(scratch);
            return fail(a, PngError::kBadFilterType);
        }
        if (j == 0)
            filter = firstRowFilter[filter];
        if (addAlpha) {
            uint8_t* cur = scratch + (j & 1) * rowBytes;
            const uint8_t* prior = scratch + ((j & 1) ^ 1) * rowBytes;
            unfilter(cur, prior, raw, filter, rowBytes, imgN);
            addOpaqueAlpha(a.out + j * outStride, cur, x, imgN);
        } else {
            uint8_t* cur = a.out + j * outStride;
            unfilter(cur, j ? cur - outStride : nullptr, raw, filter, rowBytes, imgN);
        }
        raw += rowBytes;
    }
    std::free(scratch);
    return 1;
}

// The exact inflated size a valid file carries.
size_t expectedRawSize(const PngSource& s, int interlaced)
{
    if (!interlaced)
        return (size_t(s.imgX) * size_t(s.imgN) + 1) * s.imgY;
    size_t total = 0;
    for (const Adam7Pass& p : adam7) {
        if (s.imgX <= p.xorig || s.imgY <= p.yorig)
            continue;
        size_t x = (s.imgX - p.xorig + p.xspc - 1) / p.xspc;
        size_t y = (s.imgY - p.yorig + p.yspc - 1) / p.yspc;
        total += (x * size_t(s.imgN) + 1) * y;
    }
    return total;
}

int createPngImage(Png& a, const uint8_t* data, size_t len, int outN, int interlaced)
{
    PngSource& s = *a.s;
    if (!interlaced)
        return createPngImageRaw(a, data, len, outN, s.imgX, s.imgY);
    // All passes must find their data before the final block is made: a file of a hundred
    // bytes can announce an image of gigabytes.
    if (len < expectedRawSize(s, interlaced))
        return fail(a, PngError::kImageDataTooShort);
    size_t finalBytes;
    if (!sizeProduct(s.imgX, s.imgY, size_t(outN), finalBytes))
        return fail(a, PngError::kImageTooLarge);
    auto* final = static_cast<uint8_t*>(std::malloc(finalBytes ? finalBytes : 1));
    if (!final)
        return fail(a, PngError::kOutOfMemory);
    size_t pos = 0;
    for (const Adam7Pass& p : adam7) {
        uint32_t x = (s.imgX - p.xorig + p.xspc - 1) / p.xspc;
        uint32_t y = (s.imgY - p.yorig + p.yspc - 1) / p.yspc;
        if (s.imgX <= p.xorig || s.imgY <= p.yorig || !x || !y)
            continue;
        // Each pass sees only the data that remains after the passes before it.
        if (!createPngImageRaw(a, data + pos, len - pos, outN, x, y)) {
            std::free(a.out);
            a.out = nullptr;
            std::free(final);
            return 0;
        }
        for (uint32_t j = 0; j < y; ++j) {
            for (uint32_t i = 0; i < x; ++i) {
                size_t outY = size_t(j) * p.yspc + p.yorig;
                size_t outX = size_t(i) * p.xspc + p.xorig;
                std::memcpy(final + (outY * s.imgX + outX) * size_t(outN), a.out + (size_t(j) * x + i) * size_t(outN),
                    size_t(outN));
            }
        }
        std::free(a.out);
        a.out = nullptr;
        pos += (size_t(x) * size_t(s.imgN) + 1) * y;
    }
    a.out = final;
    return 1;
}

void computeTransparency(Png& a, const uint8_t key[3], int outN)
{
    PngSource& s = *a.s;
    size_t pixels = size_t(s.imgX) * s.imgY;
    uint8_t* p = a.out;
    if (outN == 2) {
        for (size_t i = 0; i < pixels; ++i, p += 2)
            p[1] = p[0] == key[0] ? 0 : 255;
    } else {
        for (size_t i = 0; i < pixels; ++i, p += 4)
            if (p[0] == key[0] && p[1] == key[1] && p[2] == key[2])
                p[3] = 0;
    }
}

int expandPalette(Png& a, const uint8_t* palette, int outN)
{
    PngSource& s = *a.s;
    size_t pixels = size_t(s.imgX) * s.imgY, bytes;
    if (!sizeProduct(pixels, size_t(outN), 1, bytes))
        return fail(a, PngError::kImageTooLarge);
    auto* p = static_cast<uint8_t*>(std::malloc(bytes ? bytes : 1));
    if (!p)
        return fail(a, PngError::kOutOfMemory);
    const uint8_t* orig = a.out;
    if (outN == 3) {
        for (size_t i = 0; i < pixels; ++i) {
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
    return uint8_t((77 * p[0] + 150 * p[1] + 29 * p[2]) >> 8);
}

// Returns a new block with req channels and frees the old one (also on failure).
uint8_t* convertFormat(uint8_t* data, int imgN, int req, uint32_t x, uint32_t y)
{
    if (req == imgN)
        return data;
    size_t pixels = size_t(x) * y, bytes;
    if (!sizeProduct(pixels, size_t(req), 1, bytes)) {
        std::free(data);
        return nullptr;
    }
    auto* good = static_cast<uint8_t*>(std::malloc(bytes ? bytes : 1));
    if (!good) {
        std::free(data);
        return nullptr;
    }
    for (uint32_t j = 0; j < y; ++j) {
        const uint8_t* src = data + size_t(j) * x * size_t(imgN);
        uint8_t* dst = good + size_t(j) * x * size_t(req);
        switch (imgN * 8 + req) {
        case 1 * 8 + 2:
            for (uint32_t i = 0; i < x; ++i, src += 1, dst += 2) {
                dst[0] = src[0];
                dst[1] = 255;
            }
            break;
        case 1 * 8 + 3:
            for (uint32_t i = 0; i < x; ++i, src += 1, dst += 3) {
                dst[0] = dst[1] = dst[2] = src[0];
            }
            break;
        case 1 * 8 + 4:
            for (uint32_t i = 0; i < x; ++i, src += 1, dst += 4) {
                dst[0] = dst[1] = dst[2] = src[0];
                dst[3] = 255;
            }
            break;
        case 2 * 8 + 1:
            for (uint32_t i = 0; i < x; ++i, src += 2, dst += 1) {
                dst[0] = src[0];
            }
            break;
        case 2 * 8 + 3:
            for (uint32_t i = 0; i < x; ++i, src += 2, dst += 3) {
                dst[0] = dst[1] = dst[2] = src[0];
            }
            break;
        case 2 * 8 + 4:
            for (uint32_t i = 0; i < x; ++i, src += 2, dst += 4) {
                dst[0] = dst[1] = dst[2] = src[0];
                dst[3] = src[1];
            }
            break;
        case 3 * 8 + 1:
            for (uint32_t i = 0; i < x; ++i, src += 3, dst += 1) {
                dst[0] = luminance(src);
            }
            break;
        case 3 * 8 + 2:
            for (uint32_t i = 0; i < x; ++i, src += 3, dst += 2) {
                dst[0] = luminance(src);
                dst[1] = 255;
            }
            break;
        case 3 * 8 + 4:
            for (uint32_t i = 0; i < x; ++i, src += 3, dst += 4) {
                std::memcpy(dst, src, 3);
                dst[3] = 255;
            }
            break;
        case 4 * 8 + 1:
            for (uint32_t i = 0; i < x; ++i, src += 4, dst += 1) {
                dst[0] = luminance(src);
            }
            break;
        case 4 * 8 + 2:
            for (uint32_t i = 0; i < x; ++i, src += 4, dst += 2) {
                dst[0] = luminance(src);
                dst[1] = src[3];
            }
            break;
        case 4 * 8 + 3:
            for (uint32_t i = 0; i < x; ++i, src += 4, dst += 3) {
                std::memcpy(dst, src, 3);
            }
            break;
        }
    }
    std::free(data);
    return good;
}

int parsePngFile(Png& z, int req)
{
    PngSource& s = *z.s;
    static constexpr uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    for (uint8_t b : signature)
        if (s.get8() != b)
            return fail(z, PngError::kBadSignature);

    uint8_t palette[1024] = {};
    uint32_t paletteLength = 0;
    int palImgN = 0;
    bool hasKey = false;
    uint8_t key[3] = {};
    uint32_t ioff = 0, idataLimit = 0;
    int interlace = 0;
    bool first = true;

    for (;;) {
        // A file that ends before IEND reads as a chunk of length 0 and type 0 (unknown and
        // critical); it is named for what it is.
        if (s.remaining() < 8)
            return fail(z, PngError::kTruncated);
        uint32_t length = s.get32be();
        uint32_t type = s.get32be();
        if (length > s.remaining())
            return fail(z, PngError::kTruncated);
        if (first && type != chunkType('I', 'H', 'D', 'R'))
            return fail(z, PngError::kFirstChunkNotIhdr);
        switch (type) {
        case chunkType('I', 'H', 'D', 'R'): {
            if (!first || length != 13)
                return fail(z, PngError::kBadIhdr);
            first = false;
            s.imgX = s.get32be();
            s.imgY = s.get32be();
            if (s.imgX > (1u << 24) || s.imgY > (1u << 24) || !s.imgX || !s.imgY)
                return fail(z, PngError::kBadDimensions);
            if (s.get8() != 8)
                return fail(z, PngError::kUnsupportedBitDepth);
            int color = s.get8();
            if (color > 6 || color == 1 || color == 5)
                return fail(z, PngError::kBadColourType);
            if (color == 3)
                palImgN = 3;
            if (s.get8() != 0 || s.get8() != 0)
                return fail(z, PngError::kBadMethod); // compression, filter method
            interlace = s.get8();
            if (interlace > 1)
                return fail(z, PngError::kBadInterlaceMethod);
            if (palImgN) {
                s.imgN = 1;
                if ((1u << 30) / s.imgX / 4 < s.imgY)
                    return fail(z, PngError::kImageTooLarge);
            } else {
                s.imgN = (color & 2 ? 3 : 1) + (color & 4 ? 1 : 0);
                if ((1u << 30) / s.imgX / uint32_t(s.imgN) < s.imgY)
                    return fail(z, PngError::kImageTooLarge);
            }
            break;
        }
        case chunkType('P', 'L', 'T', 'E'):
            if (length > 256 * 3 || length % 3)
                return fail(z, PngError::kBadPalette);
            paletteLength = length / 3;
            for (uint32_t i = 0; i < paletteLength; ++i) {
                palette[i * 4 + 0] = s.get8();
                palette[i * 4 + 1] = s.get8();
                palette[i * 4 + 2] = s.get8();
                palette[i * 4 + 3] = 255;
            }
            break;
        case chunkType('t', 'R', 'N', 'S'):
            if (z.idata)
                return fail(z, PngError::kTransparencyAfterData);
            if (palImgN) {
                if (paletteLength == 0 || length > paletteLength)
                    return fail(z, PngError::kBadTransparency);
                palImgN = 4;
                for (uint32_t i = 0; i < length; ++i)
                    palette[i * 4 + 3] = s.get8();
            } else {
                if (!(s.imgN & 1) || length != uint32_t(s.imgN) * 2)
                    return fail(z, PngError::kBadTransparency);
                hasKey = true;
                for (int k = 0; k < s.imgN && k < 3; ++k)
                    key[k] = uint8_t(s.get16be() & 255);
            }
            break;
        case chunkType('I', 'D', 'A', 'T'): {
            if (palImgN && !paletteLength)
                return fail(z, PngError::kMissingPalette);
            if (ioff + uint64_t(length) > UINT32_MAX)
                return fail(z, PngError::kTooMuchCompressedData);
            if (!z.idata || ioff + length > idataLimit) {
                uint32_t limit = idataLimit;
                if (limit == 0)
                    limit = length > 4096 ? length : 4096;
                while (ioff + length > limit) {
                    if (limit > UINT32_MAX / 2)
                        return fail(z, PngError::kTooMuchCompressedData);
                    limit *= 2;
                }
                auto* p = static_cast<uint8_t*>(std::realloc(z.idata, limit));
                if (!p)
                    return fail(z, PngError::kOutOfMemory);
                z.idata = p;
                idataLimit = limit;
            }
            if (length)
                std::memcpy(z.idata + ioff, s.cursor, length);
            s.cursor += length;
            ioff += length;
            break;
        }
        case chunkType('I', 'E', 'N', 'D'): {
            if (!z.idata)
                return fail(z, PngError::kNoImageData);
            size_t rawLen = 0;
            const size_t expected = expectedRawSize(s, interlace);
            InflateError inflateError;
            z.expanded = inflateZlib({z.idata, ioff}, &rawLen, 16384, expected, &inflateError);
            if (!z.expanded) {
                // The limit is exactly what the image holds.
                switch (inflateError) {
                case InflateError::kOutputTooLarge:
                    return fail(z, PngError::kImageDataTooLong);
                case InflateError::kOutOfMemory:
                    return fail(z, PngError::kOutOfMemory);
                default:
                    return fail(z, PngError::kCorruptImageData);
                }
            }
            std::free(z.idata);
            z.idata = nullptr;
            if ((req == s.imgN + 1 && req != 3 && !palImgN) || hasKey)
                s.imgOutN = s.imgN + 1;
            else
                s.imgOutN = s.imgN;
            if (!createPngImage(z, z.expanded, rawLen, s.imgOutN, interlace))
                return 0; // the reason is set
            if (hasKey)
                computeTransparency(z, key, s.imgOutN);
            if (palImgN) {
                s.imgN = palImgN;
                s.imgOutN = req >= 3 ? req : palImgN;
                if (!expandPalette(z, palette, s.imgOutN))
                    return 0; // the reason is set
            }
            std::free(z.expanded);
            z.expanded = nullptr;
            return 1;
        }
        default:
            if (!(type & (1u << 29)))
                return fail(z, PngError::kUnknownCriticalChunk);
            s.skip(length);
            break;
        }
        s.skip(4); // CRC, not verified
    }
}

uint8_t* doPng(Png& p, int& x, int& y, int& n, int req)
{
    uint8_t* result = nullptr;
    if (req < 0 || req > 4) {
        fail(p, PngError::kBadRequest);
    } else if (parsePngFile(p, req)) {
        result = p.out;
        p.out = nullptr;
        if (req && req != p.s->imgOutN) {
            result = convertFormat(result, p.s->imgOutN, req, p.s->imgX, p.s->imgY);
            p.s->imgOutN = req;
            if (!result)
                fail(p, PngError::kOutOfMemory);
        }
        if (result) {
            x = int(p.s->imgX);
            y = int(p.s->imgY);
            n = p.s->imgN;
        }
    }
    std::free(p.out);
    std::free(p.expanded);
    std::free(p.idata);
    p.out = p.expanded = p.idata = nullptr;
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
    return "unknown PNG error";
}

uint8_t* loadPNGFromMemory(
    std::span<const uint8_t> data, int& width, int& height, int& fileChannels, int requestedChannels, PngError& error)
{
    width = height = fileChannels = 0;
    PngSource s;
    s.cursor = data.data();
    s.end = data.data() + data.size();
    Png p;
    p.s = &s;
    uint8_t* pixels = doPng(p, width, height, fileChannels, requestedChannels);
    error = p.error;
    return pixels;
}

uint8_t* loadPNGFromMemory(
    std::span<const uint8_t> data, int& width, int& height, int& fileChannels, int requestedChannels)
{
    PngError error;
    return loadPNGFromMemory(data, width, height, fileChannels, requestedChannels, error);
}

} // namespace plugkit
