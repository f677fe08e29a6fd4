#include "plugkit/graphics/inflate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

using namespace plugkit;

namespace plugkit {
void PrintTo(InflateError error, std::ostream* out)
{
    *out << describe(error);
}
} // namespace plugkit

namespace {

using Bytes = std::vector<uint8_t>;

// Writes DEFLATE bit fields: plain fields least significant bit first, Huffman codes
// most significant bit first.
struct BitWriter {
    Bytes bytes;
    int used = 8;
    void put(uint32_t value, int n)
    {
        for (int i = 0; i < n; ++i) {
            if (used == 8) {
                bytes.push_back(0);
                used = 0;
            }
            bytes.back() |= uint8_t(((value >> i) & 1) << used);
            ++used;
        }
    }
    void code(uint32_t code, int n)
    {
        for (int i = n - 1; i >= 0; --i)
            put((code >> i) & 1, 1);
    }
    void alignToByte() { used = 8; }

    // Fixed-code symbols (RFC 1951 3.2.6).
    void fixedSymbol(int sym)
    {
        if (sym <= 143)
            code(0x30 + sym, 8);
        else if (sym <= 255)
            code(0x190 + sym - 144, 9);
        else if (sym <= 279)
            code(sym - 256, 7);
        else
            code(0xC0 + sym - 280, 8);
    }
    void fixedLength(int len)
    {
        static const int base[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83,
            99, 115, 131, 163, 195, 227, 258};
        static const int extra[29] = {
            0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        int i = 28;
        while (base[i] > len)
            --i;
        fixedSymbol(257 + i);
        put(uint32_t(len - base[i]), extra[i]);
    }
    void fixedDistance(int dist)
    {
        static const int base[30] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769,
            1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
        int i = 29;
        while (base[i] > dist)
            --i;
        code(uint32_t(i), 5);
        put(uint32_t(dist - base[i]), i < 4 ? 0 : i / 2 - 1);
    }
};

Bytes withHeader(const Bytes& body)
{
    Bytes out(body.size() + 2);
    out[0] = 0x78;
    out[1] = 0x9C;
    std::copy(body.begin(), body.end(), out.begin() + 2);
    return out;
}

// One final fixed block: the literal 'a', then the pair (length 258, distance 1), which
// yields 259 bytes 'a'.
Bytes runOfA()
{
    BitWriter w;
    w.put(1, 1);
    w.put(1, 2);
    w.fixedSymbol('a');
    w.fixedLength(258);
    w.fixedDistance(1);
    w.fixedSymbol(256);
    return withHeader(w.bytes);
}

struct Result {
    bool ok;
    Bytes data;
    InflateError error;
};

Result inflateAll(const Bytes& in, size_t initial = 16384, size_t limit = SIZE_MAX)
{
    size_t len = 0;
    InflateError error = InflateError::kBadBlockType;
    uint8_t* p = inflateZlib({in.data(), in.size()}, &len, initial, limit, &error);
    if (!p) {
        EXPECT_NE(error, InflateError::kNone);
        return {false, {}, error};
    }
    EXPECT_EQ(error, InflateError::kNone);
    Result r{true, Bytes(p, p + len), error};
    std::free(p);
    return r;
}

// The reason a stream fails, kNone when it decodes.
InflateError failureOf(const Bytes& in, size_t initial = 16384, size_t limit = SIZE_MAX)
{
    return inflateAll(in, initial, limit).error;
}

TEST(Inflate, StoredBlocks)
{
    // Final stored block of length 0.
    Result r = inflateAll({0x78, 0x9C, 0x01, 0x00, 0x00, 0xFF, 0xFF});
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.data.empty());

    // Two stored blocks, the first non-final, with data.
    r = inflateAll({0x78, 0x9C, 0x00, 0x02, 0x00, 0xFD, 0xFF, 'h', 'i', 0x01, 0x01, 0x00, 0xFE, 0xFF, '!'});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(std::string(r.data.begin(), r.data.end()), "hi!");

    // Bad NLEN; data running past the input.
    EXPECT_EQ(failureOf({0x78, 0x9C, 0x01, 0x00, 0x00, 0xFF, 0xFE}), InflateError::kBadStoredLength);
    EXPECT_EQ(failureOf({0x78, 0x9C, 0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b'}), InflateError::kStoredPastEnd);
}

TEST(Inflate, Headers)
{
    struct Case {
        uint8_t cmf, flg;
        InflateError error;
    } cases[] = {
        {0x78, 0x9C, InflateError::kNone}, {0x78, 0x01, InflateError::kNone}, {0x78, 0xDA, InflateError::kNone},
        {0x78, 0x9D, InflateError::kBadHeaderCheck}, // not a multiple of 31
        {0x78, 0x20, InflateError::kPresetDictionary}, {0x79, 0x18, InflateError::kNotDeflate}, // method 9
    };
    for (const Case& c : cases)
        EXPECT_EQ(failureOf({c.cmf, c.flg, 0x01, 0x00, 0x00, 0xFF, 0xFF}), c.error) << int(c.cmf) << " " << int(c.flg);
    BitWriter w;
    w.put(1, 1);
    w.put(3, 2); // block type 3
    EXPECT_EQ(failureOf(withHeader(w.bytes)), InflateError::kBadBlockType);
    EXPECT_EQ(failureOf({}), InflateError::kNotDeflate); // missing header bytes read as zeros
}

TEST(Inflate, FixedBlockCopies)
{
    Result r = inflateAll(runOfA());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.data, Bytes(259, 'a'));

    BitWriter v;
    v.put(1, 1);
    v.put(1, 2);
    v.fixedSymbol('a');
    v.fixedSymbol('b');
    v.fixedLength(5);
    v.fixedDistance(2);
    // A long overlapping copy at distance 9 goes through the wide-copy path.
    for (char c : std::string("012345678"))
        v.fixedSymbol(c);
    v.fixedLength(100);
    v.fixedDistance(9);
    v.fixedSymbol(256);
    r = inflateAll(withHeader(v.bytes));
    ASSERT_TRUE(r.ok);
    std::string expect = "abababa012345678";
    for (int i = 0; i < 100; ++i)
        expect += char('0' + i % 9);
    EXPECT_EQ(std::string(r.data.begin(), r.data.end()), expect);
}

TEST(Inflate, DistanceCountsEveryEarlierBlock)
{
    for (int dist : {2, 3}) {
        BitWriter w;
        w.put(0, 1); // non-final stored block "ab"
        w.put(0, 2);
        w.alignToByte();
        for (int b : {0x02, 0x00, 0xFD, 0xFF, int('a'), int('b')})
            w.bytes.push_back(uint8_t(b));
        w.put(1, 1);
        w.put(1, 2);
        w.fixedLength(3);
        w.fixedDistance(dist);
        w.fixedSymbol(256);
        Result r = inflateAll(withHeader(w.bytes));
        EXPECT_EQ(r.error, dist == 2 ? InflateError::kNone : InflateError::kDistanceTooFar);
        if (r.ok) {
            EXPECT_EQ(std::string(r.data.begin(), r.data.end()), "ababa");
        }
    }
}

TEST(Inflate, InvalidSymbols)
{
    auto fixedWith = [](auto&& body) {
        BitWriter w;
        w.put(1, 1);
        w.put(1, 2);
        w.fixedSymbol('x');
        body(w);
        w.fixedSymbol(256);
        return failureOf(withHeader(w.bytes));
    };
    EXPECT_EQ(fixedWith([](BitWriter& w) { w.fixedSymbol(286); }), InflateError::kBadLengthSymbol);
    EXPECT_EQ(fixedWith([](BitWriter& w) { w.fixedSymbol(287); }), InflateError::kBadLengthSymbol);
    EXPECT_EQ(fixedWith([](BitWriter& w) {
        w.fixedSymbol(257);
        w.code(30, 5);
    }),
        InflateError::kBadDistanceSymbol);
    EXPECT_EQ(fixedWith([](BitWriter& w) {
        w.fixedSymbol(257);
        w.code(31, 5);
    }),
        InflateError::kBadDistanceSymbol);
    EXPECT_EQ(fixedWith([](BitWriter& w) {
        w.fixedSymbol(257);
        w.code(0, 5);
    }),
        InflateError::kNone);
}

TEST(Inflate, HuffmanTables)
{
    ZHuffman t;
    const uint8_t over[3] = {1, 1, 1};
    EXPECT_EQ(buildHuffman(t, over, 3), 0);
    const uint8_t single[2] = {0, 1}; // symbol 1 gets code 0; code 1 is missing
    ASSERT_EQ(buildHuffman(t, single, 2), 1);
    Bytes in = {0x00, 0x00, 0x00, 0x00};
    ZBuf z;
    z.zbuffer = in.data();
    z.zbufferEnd = in.data() + in.size();
    EXPECT_EQ(huffmanDecode(z, t), 1);
    in = {0x01, 0x00, 0x00, 0x00};
    z = ZBuf();
    z.zbuffer = in.data();
    z.zbufferEnd = in.data() + in.size();
    EXPECT_EQ(huffmanDecode(z, t), -1);

    // A 12-bit code reached through the slow search: lengths 1, 2, ... 11, 12, 12.
    uint8_t lengths[13];
    for (int i = 0; i < 11; ++i)
        lengths[i] = uint8_t(i + 1);
    lengths[11] = lengths[12] = 12;
    ASSERT_EQ(buildHuffman(t, lengths, 13), 1);
    BitWriter w;
    w.code(0xFFF, 12); // the last code: symbol 12
    w.code(0xFFE, 12); // symbol 11
    w.code(0x7FE, 11); // symbol 10
    w.put(0, 32);
    z = ZBuf();
    z.zbuffer = w.bytes.data();
    z.zbufferEnd = w.bytes.data() + w.bytes.size();
    EXPECT_EQ(huffmanDecode(z, t), 12);
    EXPECT_EQ(huffmanDecode(z, t), 11);
    EXPECT_EQ(huffmanDecode(z, t), 10);
}

// A dynamic block where literal 0 has the one-bit code 0 and end-of-block the code 1.
// codeLengthRuns lists the code-length symbols to send (1 or 18 with its extra value).
Bytes dynamicZeroLiteralBlock(const std::vector<std::pair<int, int>>& codeLengthRuns, int zeros, bool end)
{
    BitWriter w;
    w.put(1, 1);
    w.put(2, 2);
    w.put(0, 5); // HLIT 257
    w.put(0, 5); // HDIST 1
    w.put(14, 4); // HCLEN 18: up to the slot of symbol 1
    static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    for (int i = 0; i < 18; ++i)
        w.put(order[i] == 1 || order[i] == 18 ? 1 : 0, 3);
    // Code-length codes: symbol 1 is 0, symbol 18 is 1; symbol 16 is absent.
    for (auto [sym, extra] : codeLengthRuns) {
        if (sym == 1) {
            w.code(0, 1);
        } else {
            w.code(1, 1);
            w.put(uint32_t(extra), 7);
        }
    }
    for (int i = 0; i < zeros; ++i)
        w.code(0, 1);
    if (end)
        w.code(1, 1);
    return withHeader(w.bytes);
}

const std::vector<std::pair<int, int>> goodRuns = {{1, 0}, {18, 127}, {18, 106}, {1, 0}, {1, 0}};

TEST(Inflate, DynamicBlock)
{
    Result r = inflateAll(dynamicZeroLiteralBlock(goodRuns, 40, true));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.data, Bytes(40, 0));

    // A run past HLIT + HDIST lengths fails.
    auto tooLong = goodRuns;
    tooLong[2] = {18, 127};
    EXPECT_EQ(failureOf(dynamicZeroLiteralBlock(tooLong, 4, true)), InflateError::kBadLengthRepeat);
    // Lengths that give the literal/length alphabet three codes of length 1.
    const std::vector<std::pair<int, int>> over = {{1, 0}, {1, 0}, {18, 127}, {18, 105}, {1, 0}, {1, 0}};
    EXPECT_EQ(failureOf(dynamicZeroLiteralBlock(over, 4, true)), InflateError::kBadCodeLengths);
    // Only literal 0 has a code (0): the 1 meant as end-of-block matches no code.
    const std::vector<std::pair<int, int>> single = {{1, 0}, {18, 127}, {18, 107}, {1, 0}};
    EXPECT_EQ(failureOf(dynamicZeroLiteralBlock(single, 4, true)), InflateError::kInvalidCode);
    // A repeat of the previous length as the very first code length.
    BitWriter w;
    w.put(1, 1);
    w.put(2, 2);
    w.put(0, 5);
    w.put(0, 5);
    w.put(0, 4); // HCLEN 4: symbols 16, 17, 18, 0
    for (int length : {1, 0, 0, 1})
        w.put(uint32_t(length), 3);
    w.code(1, 1); // symbol 16 (codes: 0 is symbol 0, 1 is symbol 16)
    w.put(0, 2);
    EXPECT_EQ(failureOf(withHeader(w.bytes)), InflateError::kBadLengthRepeat);
}

TEST(Inflate, MissingInputIsBounded)
{
    // Without its end-of-block code the block's zero padding decodes as literal 0s; the
    // decoder gives up once more than 32 missing bits were used instead of growing forever.
    Result r = inflateAll(dynamicZeroLiteralBlock(goodRuns, 8, false));
    EXPECT_EQ(r.error, InflateError::kInputExhausted);

    ZBuf z;
    Bytes in = dynamicZeroLiteralBlock(goodRuns, 8, false);
    z.zbuffer = in.data();
    z.zbufferEnd = in.data() + in.size();
    z.zoutStart = z.zout = static_cast<uint8_t*>(std::malloc(16));
    z.zoutEnd = z.zoutStart + 16;
    EXPECT_EQ(parseZlib(z, true), 0);
    EXPECT_EQ(z.error, InflateError::kInputExhausted);
    EXPECT_LE(z.zout - z.zoutStart, 8 + 40);
    std::free(z.zoutStart);
}

TEST(Inflate, TruncatedStreams)
{
    // A final fixed block cut short ends at an implied end-of-block with a shorter output.
    BitWriter w;
    w.put(1, 1);
    w.put(1, 2);
    for (char c : std::string("hello world"))
        w.fixedSymbol(c);
    w.fixedSymbol(256);
    Bytes full = withHeader(w.bytes);
    Result r = inflateAll(full);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(std::string(r.data.begin(), r.data.end()), "hello world");
    Bytes cut(full.begin(), full.begin() + 7);
    r = inflateAll(cut);
    ASSERT_TRUE(r.ok);
    // At most one symbol formed from the last real bits and the zero padding.
    ASSERT_LT(r.data.size(), 11u);
    ASSERT_GE(r.data.size(), 1u);
    EXPECT_EQ(std::string(r.data.begin(), r.data.end() - 1), std::string("hello world").substr(0, r.data.size() - 1));

    // Cut right after a non-final block: the zero stored header fails its NLEN check.
    BitWriter v;
    v.put(0, 1);
    v.put(1, 2);
    v.fixedSymbol('q');
    v.fixedSymbol(256);
    EXPECT_EQ(failureOf(withHeader(v.bytes)), InflateError::kBadStoredLength);
}

TEST(Inflate, GrowthAndLimit)
{
    // 40000 bytes from tiny starting buffers, including zero.
    BitWriter w;
    w.put(1, 1);
    w.put(1, 2);
    w.fixedSymbol('z');
    for (int i = 0; i < 155; ++i) {
        w.fixedLength(258);
        w.fixedDistance(1);
    }
    w.fixedLength(3);
    w.fixedDistance(1);
    w.fixedSymbol(256);
    Bytes in = withHeader(w.bytes);
    const size_t n = 1 + 155 * 258 + 3;
    for (size_t initial : {size_t(0), size_t(1), size_t(16384)}) {
        Result r = inflateAll(in, initial);
        ASSERT_TRUE(r.ok) << initial;
        EXPECT_EQ(r.data, Bytes(n, 'z'));
    }
    EXPECT_TRUE(inflateAll(in, 16, n).ok);
    EXPECT_EQ(failureOf(in, 16, n - 1), InflateError::kOutputTooLarge);
    EXPECT_EQ(failureOf(in, 16384, 100), InflateError::kOutputTooLarge);

    // The limit holds even where the starting buffer has room to spare.
    EXPECT_TRUE(inflateAll(runOfA(), 16384, 259).ok);
    EXPECT_EQ(failureOf(runOfA(), 16384, 258), InflateError::kOutputTooLarge);
    EXPECT_EQ(failureOf(runOfA(), 16384, 0), InflateError::kOutputTooLarge);
}

TEST(Inflate, EveryReasonHasItsOwnText)
{
    std::vector<std::string> texts;
    for (int e = int(InflateError::kNone); e <= int(InflateError::kOutOfMemory); ++e) {
        const std::string text = describe(InflateError(e));
        EXPECT_FALSE(text.empty()) << e;
        EXPECT_EQ(std::count(texts.begin(), texts.end(), text), 0) << text;
        texts.push_back(text);
    }
}

Bytes zlibCompress(const Bytes& data, int level, int strategy, int windowBits, int memLevel)
{
    z_stream s{};
    EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, windowBits, memLevel, strategy), Z_OK);
    Bytes out(deflateBound(&s, uLong(data.size())) + 16);
    s.next_in = const_cast<Bytef*>(data.data());
    s.avail_in = uInt(data.size());
    s.next_out = out.data();
    s.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// zlib's verdict on the DEFLATE data after a zlib header; true with its output when it
// decodes to the end of the final block (the Adler-32 value is not looked at, as by ours).
bool zlibInflate(const Bytes& in, Bytes& out)
{
    z_stream s{};
    inflateInit2(&s, -15);
    out.assign(1 << 16, 0);
    s.next_in = const_cast<Bytef*>(in.data() + 2);
    s.avail_in = uInt(in.size() - 2);
    int ret;
    do {
        if (s.total_out == out.size()) {
            if (out.size() > (64u << 20))
                break;
            out.resize(out.size() * 2);
        }
        s.next_out = out.data() + s.total_out;
        s.avail_out = uInt(out.size() - s.total_out);
        ret = inflate(&s, Z_NO_FLUSH);
    } while (ret == Z_OK);
    out.resize(s.total_out);
    inflateEnd(&s);
    return ret == Z_STREAM_END;
}

Bytes sampleData(int kind, size_t n, std::mt19937& rng)
{
    Bytes d(n);
    switch (kind) {
    case 0: // random
        for (auto& b : d)
            b = uint8_t(rng());
        break;
    case 1: { // text-like: words from a small vocabulary
        const char* words[] = {"delay ", "mix ", "feedback ", "gain ", "lfo ", "rate ", "depth ", "\n"};
        size_t i = 0;
        while (i < n)
            for (const char* c = words[rng() % 8]; *c && i < n; ++c)
                d[i++] = uint8_t(*c);
        break;
    }
    case 2: // long runs
        for (size_t i = 0; i < n;) {
            uint8_t v = uint8_t(rng());
            size_t run = 1 + rng() % 600;
            for (size_t k = 0; k < run && i < n; ++k)
                d[i++] = v;
        }
        break;
    default: // image-like: smooth ramps with noise
        for (size_t i = 0; i < n; ++i)
            d[i] = uint8_t((i / 7) + (rng() % 5));
        break;
    }
    return d;
}

TEST(InflateDifferential, MatchesZlibOverLevelsAndStrategies)
{
    std::mt19937 rng(1234);
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    const size_t sizes[] = {0, 1, 100, 5000, 70000, 300000};
    int checked = 0;
    for (int kind = 0; kind < 4; ++kind)
        for (size_t n : sizes)
            for (int level = 0; level <= 9; level += (n > 100000 ? 3 : 1))
                for (int strategy : strategies) {
                    Bytes data = sampleData(kind, n, rng);
                    int windowBits = 9 + int(rng() % 7);
                    int memLevel = 1 + int(rng() % 9);
                    Bytes z = zlibCompress(data, level, strategy, windowBits, memLevel);
                    Result r = inflateAll(z);
                    ASSERT_TRUE(r.ok) << kind << " " << n << " " << level << " " << strategy;
                    ASSERT_EQ(r.data, data) << kind << " " << n << " " << level << " " << strategy;
                    ++checked;
                }
    EXPECT_GT(checked, 500);
}

TEST(InflateDifferential, CorruptedStreamsAgreeWhenZlibSucceeds)
{
    std::mt19937 rng(99);
    int agreed = 0;
    for (int round = 0; round < 3000; ++round) {
        Bytes data = sampleData(int(rng() % 4), 1 + rng() % 4000, rng);
        Bytes z = zlibCompress(data, int(rng() % 10), Z_DEFAULT_STRATEGY, 15, 8);
        int flips = 1 + int(rng() % 3);
        for (int i = 0; i < flips; ++i)
            z[2 + rng() % (z.size() - 2)] ^= uint8_t(1 << (rng() % 8));
        Bytes expect;
        if (!zlibInflate(z, expect))
            continue;
        Result r = inflateAll(z);
        ASSERT_TRUE(r.ok) << round;
        ASSERT_EQ(r.data, expect) << round;
        ++agreed;
    }
    EXPECT_GT(agreed, 200);
}

} // namespace
