/*
 * Decodes a zlib stream held whole in memory into a heap block that grows as output arrives.
 * inflateZlib allocates the block and fills a ZBuf. parseZlib checks the two-byte header and then
 * loops over blocks: stored blocks go to parseUncompressedBlock, and Huffman blocks go to
 * parseHuffmanBlock after the tables are built, either from the fixed lengths or by
 * computeHuffmanCodes. All of these share the ZBuf: the input cursor, a 64-bit bit buffer that
 * refill tops up, the output pointers that grow rebuilds whenever realloc moves the block, and the
 * first error. Input past the end is read as counted zero bytes, and overrun turns more than 32
 * such bits into kInputExhausted.
 */
#include "plugkit/graphics/inflate.h"

#include <bit>
#include <cstdlib>
#include <cstring>

namespace plugkit {

// refill copies 8 input bytes into a uint64_t and shifts them above the bits already held, so the
// first input byte has to land in the low bits; only a little-endian load gives that.
static_assert(std::endian::native == std::endian::little, "the bit reader loads input words little-endian");

namespace {

// RFC 1951 section 3.2.5, each followed by two zero entries.
constexpr uint16_t lengthBase[31] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83,
    99, 115, 131, 163, 195, 227, 258, 0, 0};
// Extra bits read after a length symbol and added to its base: index 8 (symbol 265) has base 11
// and 1 extra bit, giving 11 or 12.
constexpr uint8_t lengthExtra[31] = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 0, 0};
// Distance bases, paired with distExtra below: index 4 has base 5 and 1 extra bit, giving 5 or 6,
// and index 29 reaches 24577 + 8191 = 32768.
constexpr uint16_t distBase[32] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025,
    1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 0, 0};
constexpr uint8_t distExtra[32] = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 0, 0};
// The code-length code lengths arrive in this order: the i-th 3-bit value read belongs to symbol
// lengthDezigzag[i], so an hclen of 4 sets only symbols 16, 17, 18 and 0, and the rest stay 0.
constexpr uint8_t lengthDezigzag[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Code lengths for fixed-code blocks (type 1): symbols 0..143 get 8, 144..255 get 9, 256..279 get
// 7, 280..287 get 8, and all 32 distance symbols get 5.
struct DefaultLengths {
    uint8_t length[288];
    uint8_t distance[32];
    constexpr DefaultLengths() : length(), distance()
    {
        for (int i = 0; i < 288; ++i)
            length[i] = i <= 143 ? 8 : i <= 255 ? 9 : i <= 279 ? 7 : 8;
        for (int i = 0; i < 32; ++i)
            distance[i] = 5;
    }
};
// Computed at compile time; parseZlib rebuilds both tables from it for every fixed-code block.
constexpr DefaultLengths defaults;

// Records why the decode failed and gives the operations' failure result.
inline int fail(ZBuf& z, InflateError error)
{
    z.error = error;
    return 0;
}

// Missing input reads as zero bytes; a stream that has used more than 32 of those zero
// bits is broken.
inline bool overrun(size_t zerosSupplied, int numBits)
{
    // numBits counts bits that were supplied but not yet used, so the left side less numBits is
    // the zero bits already consumed. With 5 zero bytes and 16 bits held, 40 > 48 is false and
    // decoding goes on; with 7 zero bytes, 56 > 48 and the stream fails.
    return zerosSupplied * 8 > size_t(numBits) + 32;
}

// Tops the bit buffer up to at least 56 bits. Away from the end of the input one unaligned
// 8-byte load does it; the bytes that do not fit are simply read again next time.
inline void refill(const uint8_t*& in, const uint8_t* inEnd, uint64_t& bits, int& numBits, size_t& zeros)
{
    // The fast path needs 8 readable bytes; closer to the end, the loop below goes byte by byte.
    if (inEnd - in >= 8) {
        uint64_t word;
        std::memcpy(&word, in, 8);
        // Bits of the word that do not fit above numBits are lost, which is why the cursor
        // advances only by the bytes that fit whole.
        bits |= word << numBits;
        in += (63 - numBits) >> 3;
        // Worked through: numBits 10 advances the cursor (63 - 10) >> 3 = 6 bytes and gives 10 +
        // 48 = 58 = 10 | 56. The low bits of the partly fitting seventh byte already sit above bit
        // 58, and the next load ORs the same values there.
        numBits |= 56;
        return;
    }
    // Stops only once more than 56 bits are held. Past the end, each byte is a zero that zeros
    // counts so that overrun can judge it.
    while (numBits <= 56) {
        uint64_t byte = 0;
        if (in < inEnd)
            byte = *in++;
        else
            ++zeros;
        bits |= byte << numBits;
        numBits += 8;
    }
}

inline void refill(ZBuf& z)
{
    refill(z.zbuffer, z.zbufferEnd, z.codeBuffer, z.numBits, z.zerosSupplied);
}

// Returns the next n stream bits with the first one in bit 0, as DEFLATE packs them. It refills
// only when fewer than n bits are held; callers here ask for at most 7.
inline uint32_t getBits(ZBuf& z, int n)
{
    if (z.numBits < n)
        refill(z);
    uint32_t v = uint32_t(z.codeBuffer & ((uint64_t(1) << n) - 1));
    z.codeBuffer >>= n;
    z.numBits -= n;
    return v;
}

// Reverses the low 16 bits by swapping bit pairs, then nibble halves, bytes and finally the two
// bytes: 0x0001 becomes 0x8000. Huffman codes are sent first bit first, but the buffer holds that
// first bit lowest.
inline uint32_t reverse16(uint32_t v)
{
    v = ((v & 0xAAAA) >> 1) | ((v & 0x5555) << 1);
    v = ((v & 0xCCCC) >> 2) | ((v & 0x3333) << 2);
    v = ((v & 0xF0F0) >> 4) | ((v & 0x0F0F) << 4);
    v = ((v & 0xFF00) >> 8) | ((v & 0x00FF) << 8);
    return v;
}

// Codes longer than 9 bits: search the per-length limits. bits holds at least 16 bits.
inline int decodeSlow(const ZHuffman& t, uint64_t& bits, int& numBits)
{
    // k holds the next 16 bits with the first stream bit on top, the same scale as maxCode. The
    // search starts at length 10 because fast already covers lengths up to 9, and maxCode[16] =
    // 0x10000 ends it for any 16-bit k.
    uint32_t k = reverse16(uint32_t(bits & 0xFFFF));
    int s = 10;
    while (k >= t.maxCode[s])
        ++s;
    if (s >= 16)
        return -1;
    // The code's offset within its length, plus the canonical slot where that length's symbols
    // begin. Slots that are out of range or hold a code of another length mean the bits match no
    // code.
    int slot = int(k >> (16 - s)) - t.firstCode[s] + t.firstSymbol[s];
    if (slot < 0 || slot >= 288 || t.size[slot] != s)
        return -1;
    bits >>= s;
    numBits -= s;
    return t.value[slot];
}

inline int decode(const ZHuffman& t, uint64_t& bits, int& numBits)
{
    // The low 9 bits are the next 9 stream bits. An entry stores the code length above bit 9 and
    // the symbol below it; kNoFastCode sends longer or unmatched codes to the search.
    uint32_t e = t.fast[bits & 511];
    if (e != ZHuffman::kNoFastCode) {
        int s = int(e >> 9);
        bits >>= s;
        numBits -= s;
        return int(e & 511);
    }
    return decodeSlow(t, bits, numBits);
}

// Writes the len bytes that start dist bytes before out; the room is there. Taken one at a
// time, a source that overlaps its own output repeats its pattern.
inline void copyMatch(uint8_t* out, size_t dist, size_t len, const uint8_t* outEnd)
{
    const uint8_t* src = out - dist;
    // A distance of 1 repeats the previous byte, so the match is a single fill.
    if (dist == 1) {
        std::memset(out, *src, len);
    } else if (dist >= 8 && size_t(outEnd - out) >= len + 8) {
        // Each 8-byte step reads only bytes already written, so overlapping copies
        // repeat their pattern; the last step may write up to 7 spare bytes.
        uint8_t* o = out;
        uint8_t* end = out + len;
        do {
            std::memcpy(o, src, 8);
            o += 8;
            src += 8;
        } while (o < end);
    } else if (dist >= len) {
        // Source and destination don't overlap here.
        std::memcpy(out, src, len);
    } else {
        // Short overlapping distances need the byte order: dist 3, len 7 after "abc" writes
        // "abcabca".
        for (size_t i = 0; i < len; ++i)
            out[i] = src[i];
    }
}

// Makes room for n more output bytes, doubling the capacity as often as needed. On failure
// the old block stays with the caller.
bool grow(ZBuf& z, size_t n)
{
    size_t produced = size_t(z.zout - z.zoutStart);
    // Tests produced + n > outputLimit in a form that cannot overflow. With limit 100 and 90 bytes
    // produced, a request for 20 fails.
    if (n > z.outputLimit || produced > z.outputLimit - n) {
        fail(z, InflateError::kOutputTooLarge);
        return false;
    }
    size_t needed = produced + n;
    size_t capacity = size_t(z.zoutEnd - z.zoutStart);
    if (capacity >= needed)
        return true;
    // A capacity of 0 (from an initialSize of 0) would never double, so it starts at 1.
    if (capacity == 0)
        capacity = 1;
    // Doubles until the request fits: capacity 16384 and needed 40000 give 65536.
    while (capacity < needed) {
        if (capacity > SIZE_MAX / 2) {
            fail(z, InflateError::kOutputTooLarge);
            return false;
        }
        capacity *= 2;
    }
    // Needed is already known to be within the limit, so clamping to it still leaves enough room.
    if (capacity > z.outputLimit)
        capacity = z.outputLimit;
    // On failure realloc leaves the old block in place, and z still points into it for the caller
    // to free.
    auto* block = static_cast<uint8_t*>(std::realloc(z.zoutStart, capacity));
    if (!block) {
        fail(z, InflateError::kOutOfMemory);
        return false;
    }
    z.zoutStart = block;
    // The cursors are rebuilt from the new base because realloc may have moved the block.
    z.zout = block + produced;
    z.zoutEnd = block + capacity;
    return true;
}

} // namespace

const char* describe(InflateError error)
{
    switch (error) {
    case InflateError::kNone:
        return "no error";
    case InflateError::kBadHeaderCheck:
        return "zlib header check failed";
    case InflateError::kPresetDictionary:
        return "zlib stream needs a preset dictionary";
    case InflateError::kNotDeflate:
        return "zlib compression method is not deflate";
    case InflateError::kBadBlockType:
        return "invalid block type 3";
    case InflateError::kBadStoredLength:
        return "stored block length does not match its complement";
    case InflateError::kStoredPastEnd:
        return "stored block runs past the end of the input";
    case InflateError::kBadCodeLengths:
        return "over-subscribed code lengths";
    case InflateError::kBadLengthRepeat:
        return "code length repeat without a previous length or past the list";
    case InflateError::kInvalidCode:
        return "input bits match no code";
    case InflateError::kBadLengthSymbol:
        return "invalid length symbol 286 or 287";
    case InflateError::kBadDistanceSymbol:
        return "invalid distance symbol 30 or 31";
    case InflateError::kDistanceTooFar:
        return "distance reaches before the start of the output";
    case InflateError::kInputExhausted:
        return "stream runs past the end of its input";
    case InflateError::kOutputTooLarge:
        return "output larger than allowed";
    case InflateError::kOutOfMemory:
        return "out of memory";
    }
    // Reached only for a value outside the enumerators, since each case returns.
    return "unknown inflate error";
}

// Builds a canonical table: codes of each length are numbered consecutively, the first code of a
// length is twice one past the last code of the length before, and within a length symbols take
// codes in ascending order. Returns 0 only when some length has more codes than its bits can hold;
// incomplete sets are accepted.
int buildHuffman(ZHuffman& t, const uint8_t* sizeList, int num)
{
    int sizes[17] = {};
    int nextCode[16];
    // Every fast entry starts as kNoFastCode, so indexes that no short code covers fall through to
    // decodeSlow.
    std::memset(t.fast, 0xFF, sizeof t.fast);
    for (int i = 0; i < num; ++i)
        ++sizes[sizeList[i]];
    // Length 0 marks an unused symbol and takes no code.
    sizes[0] = 0;
    int code = 0, slot = 0;
    for (int i = 1; i < 16; ++i) {
        nextCode[i] = code;
        t.firstCode[i] = uint16_t(code);
        t.firstSymbol[i] = uint16_t(slot);
        code += sizes[i];
        // code - 1 is the last code of length i, and it must fit in i bits. Three codes of length
        // 1 give code 3, and 3 - 1 >= 2 fails.
        if (sizes[i] && code - 1 >= (1 << i))
            return 0; // over-subscribed
        // Stored scaled to 16 bits so decodeSlow can compare it directly against 16 reversed input
        // bits.
        t.maxCode[i] = uint32_t(code) << (16 - i);
        code <<= 1;
        slot += sizes[i];
    }
    // The sentinel is above any 16-bit k and stops decodeSlow's search at length 16.
    t.maxCode[16] = 0x10000;
    for (int i = 0; i < num; ++i) {
        int s = sizeList[i];
        if (!s)
            continue;
        // The symbol's canonical slot: its code's offset within its length plus the first slot of
        // that length.
        int c = nextCode[s] - t.firstCode[s] + t.firstSymbol[s];
        t.size[c] = uint8_t(s);
        t.value[c] = uint16_t(i);
        if (s <= 9) {
            // The code reversed to match the buffer's low-bit-first order. Every 9-bit index whose
            // low s bits equal r gets the entry: a 3-bit code 110 gives r = 011, filling 3, 11, 19
            // and so on, 64 entries.
            int r = int(reverse16(uint32_t(nextCode[s])) >> (16 - s));
            uint16_t entry = uint16_t((s << 9) | i);
            for (int j = r; j < 512; j += 1 << s)
                t.fast[j] = entry;
        }
        ++nextCode[s];
    }
    return 1;
}

int huffmanDecode(ZBuf& z, const ZHuffman& t)
{
    // decodeSlow needs at least 16 bits held, and a refill gives 56 or more.
    if (z.numBits < 16)
        refill(z);
    return decode(t, z.codeBuffer, z.numBits);
}

int parseUncompressedBlock(ZBuf& z)
{
    // Drop the partial byte, then give the whole bytes still held back to the input: they
    // start the block header (zero bytes that stood in for missing input are not given back).
    int drop = z.numBits & 7;
    z.codeBuffer >>= drop;
    z.numBits -= drop;
    // Example: after the block header, 27 bits are held, 3 are dropped and 3 whole bytes remain.
    // If one zero byte was supplied it is the last of them, so the cursor rewinds only 2.
    size_t held = size_t(z.numBits) / 8;
    size_t zerosHeld = z.zerosSupplied < held ? z.zerosSupplied : held;
    z.zbuffer -= held - zerosHeld;
    z.zerosSupplied -= zerosHeld;
    // The held bytes will now be read again from the input, so the bit buffer is emptied.
    z.codeBuffer = 0;
    z.numBits = 0;
    // Reads the header bytes straight from the input; past the end a byte reads as 0 and is
    // counted as a supplied zero.
    auto next = [&z]() -> size_t {
        if (z.zbuffer < z.zbufferEnd)
            return *z.zbuffer++;
        ++z.zerosSupplied;
        return 0;
    };
    size_t len = next();
    len += 256 * next();
    size_t nlen = next();
    nlen += 256 * next();
    if (nlen != (len ^ 0xFFFF))
        return fail(z, InflateError::kBadStoredLength);
    // Stored data is copied as is, so all of it must be present; no zero fill applies.
    if (len > size_t(z.zbufferEnd - z.zbuffer))
        return fail(z, InflateError::kStoredPastEnd);
    if (size_t(z.zoutEnd - z.zout) < len && !grow(z, len))
        return 0;
    if (len) {
        std::memcpy(z.zout, z.zbuffer, len);
        z.zbuffer += len;
        z.zout += len;
    }
    return 1;
}

int computeHuffmanCodes(ZBuf& z)
{
    ZHuffman codeLengthTable;
    // Literal and distance lengths form one list, so a repeat code may run from one into the
    // other; 288 + 32 is the largest hlit + hdist.
    uint8_t lengthCodes[288 + 32];
    uint8_t codeLengthSizes[19] = {};
    // hlit is 257..288, hdist 1..32 and hclen 4..19, from the 5-, 5- and 4-bit fields.
    int hlit = int(getBits(z, 5)) + 257;
    int hdist = int(getBits(z, 5)) + 1;
    int hclen = int(getBits(z, 4)) + 4;
    int total = hlit + hdist;
    for (int i = 0; i < hclen; ++i)
        codeLengthSizes[lengthDezigzag[i]] = uint8_t(getBits(z, 3));
    if (!buildHuffman(codeLengthTable, codeLengthSizes, 19))
        return fail(z, InflateError::kBadCodeLengths);
    int n = 0;
    while (n < total) {
        // A table over 19 symbols yields 0..18 or -1.
        int c = huffmanDecode(z, codeLengthTable);
        if (c < 0 || c >= 19)
            return fail(z, InflateError::kInvalidCode);
        if (c < 16) {
            lengthCodes[n++] = uint8_t(c);
            continue;
        }
        uint8_t fill = 0;
        int count;
        // 16 repeats the previous length 3..6 times, 17 writes 3..10 zeros and 18 writes 11..138
        // zeros.
        if (c == 16) {
            count = int(getBits(z, 2)) + 3;
            if (n == 0)
                return fail(z, InflateError::kBadLengthRepeat);
            fill = lengthCodes[n - 1];
        } else if (c == 17) {
            count = int(getBits(z, 3)) + 3;
        } else {
            count = int(getBits(z, 7)) + 11;
        }
        if (count > total - n)
            return fail(z, InflateError::kBadLengthRepeat);
        std::memset(lengthCodes + n, fill, size_t(count));
        n += count;
    }
    // Checked once after the whole length list is read, since getBits feeds zeros past the end
    // without stopping.
    if (overrun(z.zerosSupplied, z.numBits))
        return fail(z, InflateError::kInputExhausted);
    // Distance lengths start where the hlit literal/length lengths end.
    if (!buildHuffman(z.zlength, lengthCodes, hlit) || !buildHuffman(z.zdistance, lengthCodes + hlit, hdist))
        return fail(z, InflateError::kBadCodeLengths);
    return 1;
}

int parseHuffmanBlock(ZBuf& z)
{
    // Work on locals: every output byte store could alias the state otherwise.
    const uint8_t* in = z.zbuffer;
    const uint8_t* const inEnd = z.zbufferEnd;
    uint64_t bits = z.codeBuffer;
    int numBits = z.numBits;
    size_t zeros = z.zerosSupplied;
    uint8_t* out = z.zout;
    uint8_t* outStart = z.zoutStart;
    uint8_t* outEnd = z.zoutEnd;
    const ZHuffman& lt = z.zlength;
    const ZHuffman& dt = z.zdistance;

    // Writes the locals back; it must run before grow or fail read z and before returning.
    auto save = [&] {
        z.zbuffer = in;
        z.codeBuffer = bits;
        z.numBits = numBits;
        z.zerosSupplied = zeros;
        z.zout = out;
    };
    auto stop = [&](InflateError error) {
        save();
        return fail(z, error);
    };
    // grow may move the block, so after it the output pointers are reloaded from z.
    auto makeRoom = [&](size_t n) {
        save();
        if (!grow(z, n))
            return false;
        out = z.zout;
        outStart = z.zoutStart;
        outEnd = z.zoutEnd;
        return true;
    };

    for (;;) {
        // One refill leaves at least 56 bits: enough for the longest length code, its
        // extra bits, the longest distance code and its extra bits (15 + 5 + 15 + 13).
        refill(in, inEnd, bits, numBits, zeros);
        if (zeros && overrun(zeros, numBits))
            return stop(InflateError::kInputExhausted);
        // sym is a literal byte below 256, 256 for the end of the block, or 257..287 for a length.
        int sym = decode(lt, bits, numBits);
        if (sym < 256) {
            if (sym < 0)
                return stop(InflateError::kInvalidCode);
            if (out == outEnd && !makeRoom(1))
                return 0;
            *out++ = uint8_t(sym);
            continue;
        }
        if (sym == 256) {
            save();
            // The block is done only if the stream never ran more than 32 bits past its input.
            return overrun(zeros, numBits) ? fail(z, InflateError::kInputExhausted) : 1;
        }
        sym -= 257;
        // Symbols 286 and 287 have no length.
        if (sym >= 29)
            return stop(InflateError::kBadLengthSymbol);
        int extra = lengthExtra[sym];
        // Example: symbol 266 is index 9, base 13 with 1 extra bit, so len is 13 or 14.
        const size_t len = lengthBase[sym] + size_t(bits & ((uint64_t(1) << extra) - 1));
        bits >>= extra;
        numBits -= extra;
        const int d = decode(dt, bits, numBits);
        if (d < 0 || d >= 30)
            return stop(d < 0 ? InflateError::kInvalidCode : InflateError::kBadDistanceSymbol);
        extra = distExtra[d];
        const size_t dist = distBase[d] + size_t(bits & ((uint64_t(1) << extra) - 1));
        bits >>= extra;
        numBits -= extra;
        // The history is the whole output block, so a match may reach back into earlier blocks but
        // not before the first byte produced.
        if (dist > size_t(out - outStart))
            return stop(InflateError::kDistanceTooFar);
        if (size_t(outEnd - out) < len && !makeRoom(len))
            return 0;
        // Only now is the source found from out: growing may have moved the block.
        copyMatch(out, dist, len, outEnd);
        out += len;
    }
}

int parseZlib(ZBuf& z, bool parseHeader)
{
    if (parseHeader) {
        // A missing header byte reads as 0. Two zeros pass the check by 31 but then fail as method
        // 0, not 8.
        int cmf = z.zbuffer < z.zbufferEnd ? *z.zbuffer++ : 0;
        int flg = z.zbuffer < z.zbufferEnd ? *z.zbuffer++ : 0;
        if ((cmf * 256 + flg) % 31 != 0)
            return fail(z, InflateError::kBadHeaderCheck);
        if (flg & 32)
            return fail(z, InflateError::kPresetDictionary);
        if ((cmf & 15) != 8)
            return fail(z, InflateError::kNotDeflate);
    }
    // The bit buffer starts empty here, and block headers are read bit by bit from the next input
    // byte.
    z.numBits = 0;
    z.codeBuffer = 0;
    // Room beyond the limit is never used, so every write within the buffer stays within it.
    if (size_t(z.zout - z.zoutStart) > z.outputLimit)
        return fail(z, InflateError::kOutputTooLarge);
    // Example: limit 100, 40 bytes produced and room for 200 more puts zoutEnd at zout + 60.
    if (size_t(z.zoutEnd - z.zout) > z.outputLimit - size_t(z.zout - z.zoutStart))
        z.zoutEnd = z.zout + (z.outputLimit - size_t(z.zout - z.zoutStart));
    for (;;) {
        // The final-block flag comes before the 2-bit type, and the loop ends only after a block
        // that had it set.
        int final = int(getBits(z, 1));
        int type = int(getBits(z, 2));
        if (type == 0) {
            if (!parseUncompressedBlock(z))
                return 0;
        } else if (type == 3) {
            return fail(z, InflateError::kBadBlockType);
        } else {
            if (type == 1) {
                if (!buildHuffman(z.zlength, defaults.length, 288) || !buildHuffman(z.zdistance, defaults.distance, 32))
                    return fail(z, InflateError::kBadCodeLengths);
            } else if (!computeHuffmanCodes(z)) {
                return 0;
            }
            if (!parseHuffmanBlock(z))
                return 0;
        }
        // Bits used past the end, even inside a block that ended correctly, fail the whole stream.
        if (overrun(z.zerosSupplied, z.numBits))
            return fail(z, InflateError::kInputExhausted);
        if (final)
            return 1;
    }
}

uint8_t* inflateZlib(
    std::span<const uint8_t> input, size_t* outLength, size_t initialSize, size_t outputLimit, InflateError* error)
{
    *outLength = 0;
    if (error)
        *error = InflateError::kNone;
    // At least 1 byte is allocated so a null result always means failure, while zoutEnd keeps the
    // real initialSize, so 0 leaves no room and grow starts from 1.
    auto* block = static_cast<uint8_t*>(std::malloc(initialSize ? initialSize : 1));
    if (!block) {
        if (error)
            *error = InflateError::kOutOfMemory;
        return nullptr;
    }
    ZBuf z;
    z.zbuffer = input.data();
    z.zbufferEnd = input.data() + input.size();
    z.zoutStart = z.zout = block;
    z.zoutEnd = block + initialSize;
    z.outputLimit = outputLimit;
    int ok = parseZlib(z, true);
    if (!ok) {
        // Freed through z.zoutStart, since grow may have moved the block away from block.
        std::free(z.zoutStart);
        if (error)
            *error = z.error;
        return nullptr;
    }
    *outLength = size_t(z.zout - z.zoutStart);
    return z.zoutStart;
}

} // namespace plugkit
