/*
 * Decodes baseline and progressive Huffman-coded JPEG, read through a pull callback, into lines of
 * 1 (grey) or 4 (RGBA) bytes per pixel; decodeJpegStream repacks them to the requested component
 * count. Calls go decodeInit (SOI, tables, frame header), initFrame (geometry, buffers, colour
 * tables), then initScanOnce for sequential images or initProgressive, which decodes every scan
 * into whole-image coefficient buffers. decode then hands out one line per call, refilling a row
 * of MCUs when the last one is used up. Every allocation comes from one pool freed together, and
 * errors throw Stop from stopDecoding, caught in the decoder's entry methods.
 */
#include "plugkit/graphics/jpeg_decoder.h"

#include "plugkit/graphics/jpeg_idct.h"

#include <cstdlib>
#include <cstring>

namespace plugkit {

namespace {

// EXTEND of the standard (F.2.2.1): a size-s value below 2^(s-1) stands for v + 1 - 2^s.
inline int32_t extend(uint32_t v, int s)
{
    // Example with s = 3: v = 2 is below 4 and gives 2 + 1 - 8 = -5, while v = 5 gives 5.
    return s != 0 && v < (1u << (s - 1)) ? int32_t(v + 1u - (1u << s)) : int32_t(v);
}

// Coefficients are 16-bit: products and shifts wrap, as they would in 16-bit arithmetic.
inline int16_t truncate16(uint32_t v) { return int16_t(uint16_t(v)); }
// Shifting as unsigned avoids undefined behaviour for negative values; the caller truncates the
// result to 16 bits.
inline uint32_t shiftLeft(int32_t v, int n) { return uint32_t(v) << n; }

inline uint8_t clampByte(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : uint8_t(v); }

constexpr int kMarkerSof0 = 0xC0, kMarkerSof1 = 0xC1, kMarkerSof2 = 0xC2, kMarkerSof9 = 0xC9;
constexpr int kMarkerDht = 0xC4, kMarkerJpg = 0xC8, kMarkerDac = 0xCC;
constexpr int kMarkerRst0 = 0xD0, kMarkerRst7 = 0xD7;
constexpr int kMarkerSoi = 0xD8, kMarkerEoi = 0xD9, kMarkerSos = 0xDA, kMarkerDqt = 0xDB, kMarkerDri = 0xDD;
constexpr int kMarkerTem = 0x01;

// Stands in for the quantisation table of a component that no scan named, so its coefficients
// dequantise to 0.
const int16_t kZeroQuantTable[64] = {};

} // namespace

// ---------------------------------------------------------------------------------------------
// Failure and memory

void JpegDecoder::stopDecoding(int code)
{
    // The pool is freed before the throw, so after a Stop no pool pointer may be used.
    errorCode_ = code;
    freeAllBlocks();
    throw Stop{};
}

void JpegDecoder::freeAllBlocks()
{
    while (pool_) {
        PoolBlock* next = pool_->next;
        std::free(pool_);
        pool_ = next;
    }
    readCallback_ = nullptr;
}

// Blocks are taken zero-filled from the heap and nothing is handed out twice, so the unused
// part of every block is still zero: zero-filled requests cost nothing extra.
void* JpegDecoder::alloc(size_t bytes, bool /*zero*/)
{
    // Requests round up to a multiple of 4, with 0 taken as 4: 17 becomes 20.
    bytes = bytes == 0 ? 4 : (bytes + 3) & ~size_t(3);
    // First fit over all blocks; a block's space is never returned, only freed with the whole
    // pool.
    for (PoolBlock* b = pool_; b; b = b->next) {
        if (b->capacity - b->used >= bytes) {
            void* p = reinterpret_cast<uint8_t*>(b + 1) + b->used;
            b->used += bytes;
            return p;
        }
    }
    // New blocks hold 32512 bytes, or larger requests rounded up to 2048: 40000 gets 40960.
    const size_t capacity = bytes > 32512 ? (bytes + 2047) & ~size_t(2047) : 32512;
    auto* b = static_cast<PoolBlock*>(std::calloc(1, sizeof(PoolBlock) + capacity));
    if (!b)
        stopDecoding(kJpegNotEnoughMemory);
    // The new block goes in front, so it is searched first next time.
    b->next = pool_;
    b->used = bytes;
    b->capacity = capacity;
    pool_ = b;
    return b + 1;
}

// ---------------------------------------------------------------------------------------------
// Stream and bit reader

void JpegDecoder::prepInBuffer()
{
    // kPushBackRoom bytes are kept in front of the data so pushBack has space after a refill.
    uint8_t* const buffer = inputSpace_ + kPushBackRoom;
    inputCursor_ = buffer;
    inputLeft_ = 0;
    if (endOfStream_)
        return;
    // Keeps asking until the buffer is full or the source reports its end, so short reads are
    // joined.
    while (inputLeft_ < kInputSize && !endOfStream_) {
        const int maxBytes = kInputSize - inputLeft_;
        const int got = readCallback_(buffer + inputLeft_, maxBytes, &endOfStream_, userData_);
        if (got < 0 || got > maxBytes)
            stopDecoding(kJpegStreamRead);
        // A source that delivers nothing without saying so has nothing more to give; going on
        // would ask it again for ever.
        if (got == 0)
            endOfStream_ = true;
        inputLeft_ += got;
    }
}

// Past the end of the stream every read yields the next byte of FF, D9, FF, D9, ...
uint32_t JpegDecoder::readByte(bool& filled)
{
    // The pair reads as an end-of-image marker, so decoding that runs off the end stops at a
    // marker rather than reading beyond the buffer.
    if (inputLeft_ == 0) {
        prepInBuffer();
        if (inputLeft_ == 0) {
            filled = true;
            const uint32_t fill = fillToggle_ ? 0xD9 : 0xFF;
            fillToggle_ ^= 1;
            return fill;
        }
    }
    filled = false;
    --inputLeft_;
    return *inputCursor_++;
}

void JpegDecoder::pushBack(uint32_t byte)
{
    // The reader never pushes back more than a few bytes in front of a refill.
    if (inputCursor_ <= inputSpace_)
        stopDecoding(kJpegStreamRead);
    *--inputCursor_ = uint8_t(byte);
    ++inputLeft_;
}

// An entropy-coded byte. A marker is never consumed: it stays at the cursor and the data
// beyond it reads as 1-bits.
uint32_t JpegDecoder::getOctet()
{
    bool filled;
    const uint32_t c = readByte(filled);
    // Filler bytes and anything but FF pass straight through.
    if (filled || c != 0xFF)
        return c;
    const uint32_t next = readByte(filled);
    if (filled) {
        pushBack(0xFF);
        return 0xFF;
    }
    // FF 00 is a stuffed byte standing for a data FF.
    if (next == 0)
        return 0xFF;
    // FF then a non-zero byte is a marker: both go back, the cursor stays on the FF, and every
    // later call returns FF again.
    pushBack(next);
    pushBack(0xFF);
    return 0xFF;
}

uint32_t JpegDecoder::getBits(int n)
{
    if (n == 0)
        return 0;
    // The next stream bits sit at the top of the 32-bit buffer, and bitsLeft_ counts the valid
    // bits above its low 16.
    const uint32_t result = bitBuffer_ >> (32 - n);
    if ((bitsLeft_ -= n) <= 0) {
        // Example: bitsLeft_ 3 and n = 8 shift by 3, load two bytes into the low 16 bits, shift a
        // further 5 to complete the 8-bit step, and leave bitsLeft_ at 11. Bytes come from
        // readByte, markers included, so this reader is used for headers.
        bitBuffer_ <<= (bitsLeft_ + n);
        const uint32_t c1 = readByte();
        const uint32_t c2 = readByte();
        bitBuffer_ |= (c1 << 8) | c2;
        bitBuffer_ <<= -bitsLeft_;
        bitsLeft_ += 16;
    } else {
        bitBuffer_ <<= n;
    }
    return result;
}

[[gnu::always_inline]] inline uint32_t JpegDecoder::getBitsNoMarkers(int n)
{
    if (n == 0)
        return 0;
    const uint32_t result = bitBuffer_ >> (32 - n);
    if ((bitsLeft_ -= n) <= 0) {
        bitBuffer_ <<= (bitsLeft_ + n);
        // The direct load is taken only when two bytes are buffered and neither is FF; otherwise
        // getOctet handles stuffed bytes, markers and refills.
        if (inputLeft_ < 2 || inputCursor_[0] == 0xFF || inputCursor_[1] == 0xFF) {
            const uint32_t c1 = getOctet();
            const uint32_t c2 = getOctet();
            bitBuffer_ |= (c1 << 8) | c2;
        } else {
            bitBuffer_ |= (uint32_t(inputCursor_[0]) << 8) | inputCursor_[1];
            inputCursor_ += 2;
            inputLeft_ -= 2;
        }
        bitBuffer_ <<= -bitsLeft_;
        bitsLeft_ += 16;
    } else {
        bitBuffer_ <<= n;
    }
    return result;
}

void JpegDecoder::primeBits()
{
    // Two 16-bit reads discard nothing useful and fill all 32 bits, leaving bitsLeft_ at 16.
    bitsLeft_ = 16;
    getBits(16);
    getBits(16);
}

void JpegDecoder::primeBitsNoMarkers()
{
    bitsLeft_ = 16;
    getBitsNoMarkers(16);
    getBitsNoMarkers(16);
}

// Headers are read through getBits, which holds up to four unread (byte-aligned) bytes in
// the bit buffer; hand them back to the input before entropy decoding starts.
void JpegDecoder::fixInBuffer()
{
    // Header reads stay byte-aligned, so bitsLeft_ of 16, 8 or less means four, three or two
    // unread bytes. They go back lowest first, so the top byte ends up at the cursor; then the
    // buffer is reloaded through the marker-aware reader.
    if (bitsLeft_ == 16)
        pushBack(bitBuffer_ & 0xFF);
    if (bitsLeft_ >= 8)
        pushBack((bitBuffer_ >> 8) & 0xFF);
    pushBack((bitBuffer_ >> 16) & 0xFF);
    pushBack((bitBuffer_ >> 24) & 0xFF);
    primeBitsNoMarkers();
}

// ---------------------------------------------------------------------------------------------
// Markers and headers

void JpegDecoder::locateSoiMarker()
{
    uint32_t last = getBits(8);
    uint32_t current = getBits(8);
    if (last == 0xFF && current == kMarkerSoi)
        return;
    // Garbage before SOI is tolerated for at most 4096 bytes, and an EOI met first ends the
    // search.
    int bytesLeft = 4096;
    for (;;) {
        if (--bytesLeft == 0)
            stopDecoding(kJpegNotJpeg);
        last = current;
        current = getBits(8);
        if (last == 0xFF) {
            if (current == kMarkerSoi)
                break;
            if (current == kMarkerEoi)
                stopDecoding(kJpegNotJpeg);
        }
    }
    // The next marker must follow at once.
    if ((bitBuffer_ >> 24) != 0xFF)
        stopDecoding(kJpegNotJpeg);
}

int JpegDecoder::nextMarker()
{
    uint32_t c;
    do {
        do {
            c = getBits(8);
        } while (c != 0xFF);
        do {
            c = getBits(8);
        } while (c == 0xFF);
    } while (c == 0);
    return int(c);
}

int JpegDecoder::processMarkers()
{
    for (;;) {
        const int c = nextMarker();
        switch (c) {
        // Every SOF variant stops the loop, and the caller decides which are supported; DHT, DQT
        // and DRI are read in place.
        case 0xC0: case 0xC1: case 0xC2: case 0xC3: case 0xC5: case 0xC6: case 0xC7:
        case 0xC9: case 0xCA: case 0xCB: case 0xCD: case 0xCE: case 0xCF:
        case kMarkerSoi: case kMarkerEoi: case kMarkerSos:
            return c;
        case kMarkerDht: readDhtMarker(); break;
        case kMarkerDac: stopDecoding(kJpegNoArithmeticSupport);
        case kMarkerDqt: readDqtMarker(); break;
        case kMarkerDri:
            // DRI carries a length of 4 and a 16-bit interval, where 0 turns restarts off.
            if (getBits(16) != 4)
                stopDecoding(kJpegBadDriLength);
            restartInterval_ = int(getBits(16));
            break;
        case kMarkerTem: case kMarkerJpg:
        case 0xD0: case 0xD1: case 0xD2: case 0xD3: case 0xD4: case 0xD5: case 0xD6: case kMarkerRst7:
            stopDecoding(kJpegUnexpectedMarker);
        default: skipVariableMarker(); break;
        }
    }
}

void JpegDecoder::skipVariableMarker()
{
    // The length counts its own two bytes, so at least 2 is required.
    uint32_t left = getBits(16);
    if (left < 2)
        stopDecoding(kJpegBadVariableMarker);
    for (left -= 2; left > 0; --left)
        getBits(8);
}

void JpegDecoder::readDhtMarker()
{
    int32_t left = int32_t(getBits(16));
    if (left < 2)
        stopDecoding(kJpegBadDhtMarker);
    left -= 2;
    while (left > 0) {
        // Bit 4 gives the class and the low bits the table number; the slot is number + 4 x class,
        // so DC tables take slots 0..3 and AC tables 4..7. Index 0x11 gives slot 5.
        const uint32_t index = getBits(8);
        uint8_t counts[17];
        uint8_t symbols[256];
        counts[0] = 0;
        int total = 0;
        for (int i = 1; i <= 16; ++i) {
            counts[i] = uint8_t(getBits(8));
            total += counts[i];
        }
        // At most 255 symbols fit the local array.
        if (total > 255)
            stopDecoding(kJpegBadDhtCounts);
        for (int i = 0; i < total; ++i)
            symbols[i] = uint8_t(getBits(8));
        if (left < 17 + total)
            stopDecoding(kJpegBadDhtMarker);
        left -= 17 + total;
        const uint32_t slot = (index & 15) + ((index & 0x10) >> 4) * 4;
        if (slot > 7)
            stopDecoding(kJpegBadDhtIndex);
        // Over-subscribed counts would give codes that share prefixes and tables built over
        // each other; no encoder writes them.
        if (!jpegHuffCountsFit(counts))
            stopDecoding(kJpegBadDhtCounts);
        // A table redefined later reuses the storage from its first definition.
        if (!huffmanCounts_[slot]) {
            huffmanCounts_[slot] = static_cast<uint8_t*>(alloc(17, false));
            huffmanSymbols_[slot] = static_cast<uint8_t*>(alloc(256, false));
        }
        std::memcpy(huffmanCounts_[slot], counts, 17);
        std::memcpy(huffmanSymbols_[slot], symbols, size_t(total));
    }
}

void JpegDecoder::readDqtMarker()
{
    int32_t left = int32_t(getBits(16));
    if (left < 2)
        stopDecoding(kJpegBadDqtMarker);
    left -= 2;
    while (left > 0) {
        uint32_t n = getBits(8);
        // A non-zero high nibble means 16-bit entries; the low nibble names table 0..3.
        const bool sixteenBit = n >= 16;
        n &= 15;
        if (n > 3)
            stopDecoding(kJpegBadDqtTable);
        if (!quantTables_[n])
            quantTables_[n] = static_cast<int16_t*>(alloc(64 * sizeof(int16_t), false));
        for (int i = 0; i < 64; ++i) {
            uint32_t value = getBits(8);
            if (sixteenBit)
                value = (value << 8) + getBits(8);
            // Entries are kept in stream (zigzag) order, which is how decodeMcuBaseline and
            // loadNextRow index them with k.
            quantTables_[n][i] = truncate16(value);
        }
        // A table takes one index byte plus 64 or 128 bytes of entries.
        const int tableBytes = sixteenBit ? 129 : 65;
        if (left < tableBytes)
            stopDecoding(kJpegBadDqtLength);
        left -= tableBytes;
    }
}

void JpegDecoder::readSofMarker()
{
    const uint32_t left = getBits(16);
    if (getBits(8) != 8)
        stopDecoding(kJpegBadPrecision);
    imageHeight_ = int32_t(getBits(16));
    if (imageHeight_ < 1 || imageHeight_ > 16384)
        stopDecoding(kJpegBadHeight);
    imageWidth_ = int32_t(getBits(16));
    if (imageWidth_ < 1 || imageWidth_ > 16384)
        stopDecoding(kJpegBadWidth);
    componentCount_ = int(getBits(8));
    if (componentCount_ > 4)
        stopDecoding(kJpegTooManyComponents);
    // The segment is 8 bytes plus 3 per component.
    if (left != uint32_t(componentCount_ * 3 + 8))
        stopDecoding(kJpegBadSofLength);
    for (int i = 0; i < componentCount_; ++i) {
        componentId_[i] = uint8_t(getBits(8));
        // Sampling factors share one byte, horizontal in the high nibble.
        hSampling_[i] = uint8_t(getBits(4));
        vSampling_[i] = uint8_t(getBits(4));
        quantSelector_[i] = uint8_t(getBits(8));
    }
}

void JpegDecoder::readSosMarker()
{
    const uint32_t left = getBits(16);
    const int n = int(getBits(8));
    // A scan names 1 to 4 components, and its length must be exactly 6 + 2n.
    if (n < 1 || n > 4 || left != uint32_t(n * 2 + 6))
        stopDecoding(kJpegBadSosLength);
    scanComponentCount_ = n;
    for (int i = 0; i < n; ++i) {
        const uint32_t id = getBits(8);
        const uint32_t tables = getBits(8);
        int c = 0;
        while (c < componentCount_ && componentId_[c] != id)
            ++c;
        if (c >= componentCount_)
            stopDecoding(kJpegBadSosCompId);
        // A component named twice would give an MCU more blocks than the frame's.
        for (int j = 0; j < i; ++j)
            if (scanComponents_[j] == c)
                stopDecoding(kJpegBadSosLength);
        scanComponents_[i] = c;
        dcTableSlot_[c] = int(tables >> 4);
        // AC selectors get 4 added to match the slots readDhtMarker fills; out-of-range selectors
        // are caught by checkHuffTables.
        acTableSlot_[c] = int(tables & 15) + 4;
    }
    spectralStart_ = int(getBits(8));
    spectralEnd_ = int(getBits(8));
    approxHigh_ = int(getBits(4));
    approxLow_ = int(getBits(4));
    // Sequential scans always cover all 64 coefficients, whatever the header says.
    if (!progressive_) {
        spectralStart_ = 0;
        spectralEnd_ = 63;
    }
}

bool JpegDecoder::decodeInit(JpegReadCallback readCallback, void* userData)
{
    try {
        readCallback_ = readCallback;
        userData_ = userData;
        prepInBuffer();
        primeBits();
        // Starting at 64 makes the first block at each position clear all its coefficients.
        for (int32_t& extent : blockExtent_)
            extent = 64;
        locateSoiMarker();
        const int marker = processMarkers();
        // SOF2 is progressive and SOF9 arithmetic-coded; of the rest, only SOF0 and SOF1 are
        // accepted.
        if (marker == kMarkerSof2)
            progressive_ = true;
        else if (marker == kMarkerSof9)
            stopDecoding(kJpegNoArithmeticSupport);
        else if (marker != kMarkerSof0 && marker != kMarkerSof1)
            stopDecoding(kJpegUnsupportedMarker);
        readSofMarker();
        return true;
    } catch (const Stop&) {
        return false;
    }
}

void JpegDecoder::initFrameGeometry()
{
    if (componentCount_ == 1) {
        if (hSampling_[0] != 1 || vSampling_[0] != 1)
            stopDecoding(kJpegUnsupportedSampFactors);
        scanType_ = kGrey;
        frameBlocksPerMcu_ = 1;
        mcuWidth_ = mcuHeight_ = 8;
    } else if (componentCount_ == 3) {
        if (hSampling_[1] != 1 || vSampling_[1] != 1 || hSampling_[2] != 1 || vSampling_[2] != 1)
            stopDecoding(kJpegUnsupportedSampFactors);
        // Chroma must be 1x1 while luma may be 1 or 2 each way, so an MCU has h x v luma blocks
        // plus one Cb and one Cr and spans 8h x 8v pixels.
        const int h = hSampling_[0], v = vSampling_[0];
        if (h == 1 && v == 1) {
            scanType_ = kH1V1; frameBlocksPerMcu_ = 3; mcuWidth_ = 8; mcuHeight_ = 8;
        } else if (h == 2 && v == 1) {
            scanType_ = kH2V1; frameBlocksPerMcu_ = 4; mcuWidth_ = 16; mcuHeight_ = 8;
        } else if (h == 1 && v == 2) {
            scanType_ = kH1V2; frameBlocksPerMcu_ = 4; mcuWidth_ = 8; mcuHeight_ = 16;
        } else if (h == 2 && v == 2) {
            scanType_ = kH2V2; frameBlocksPerMcu_ = 6; mcuWidth_ = 16; mcuHeight_ = 16;
        } else {
            stopDecoding(kJpegUnsupportedSampFactors);
        }
    } else {
        stopDecoding(kJpegUnsupportedColorspace);
    }
    // Rounded up: width 100 with 16-pixel MCUs gives 7 MCUs per row.
    frameMcusPerRow_ = (imageWidth_ + mcuWidth_ - 1) / mcuWidth_;
    frameMcusPerColumn_ = (imageHeight_ + mcuHeight_ - 1) / mcuHeight_;
    for (int j = 0; j < frameBlocksPerMcu_; ++j)
        blockExtent_[j] = 64;
    // One MCU of coefficients, reused block by block; blockExtent_ tracks how much of each block
    // must be cleared.
    mcuCoefficients_ = static_cast<int16_t*>(alloc(size_t(frameBlocksPerMcu_) * 64 * sizeof(int16_t), true));
}

void JpegDecoder::initFrameBuffers()
{
    // Colour lines are stored as four bytes per pixel, the last always 255.
    bytesPerPixel_ = componentCount_ == 1 ? 1 : 4;
    lineBytes_ = imageWidth_ * bytesPerPixel_;
    // Lines are sized for whole 16-pixel groups because the converters write every pixel of every
    // MCU: width 100 in colour gives 112 x 4 = 448 bytes.
    paddedLineBytes_ = ((imageWidth_ + 15) & ~15) * bytesPerPixel_;
    scanLine0_ = static_cast<uint8_t*>(alloc(size_t(paddedLineBytes_), true));
    if (scanType_ == kH1V2 || scanType_ == kH2V2)
        scanLine1_ = static_cast<uint8_t*>(alloc(size_t(paddedLineBytes_), true));
    // Holds one row of MCUs of 8-bit samples, with each MCU's blocks consecutive at 64 bytes each.
    sampleBuffer_ = static_cast<uint8_t*>(alloc(size_t(frameMcusPerRow_) * size_t(frameBlocksPerMcu_) * 64, true));
    linesLeft_ = imageHeight_;
    mcuLinesLeft_ = 0;

    crToR_ = static_cast<int32_t*>(alloc(256 * sizeof(int32_t), false));
    cbToB_ = static_cast<int32_t*>(alloc(256 * sizeof(int32_t), false));
    crToG_ = static_cast<int32_t*>(alloc(256 * sizeof(int32_t), false));
    cbToG_ = static_cast<int32_t*>(alloc(256 * sizeof(int32_t), false));
    for (int i = 0; i < 256; ++i) {
        const int32_t k = i - 128;
        // Fixed point with 16 fraction bits, rounded: Cr 255 gives k = 127 and (91881 x 127 +
        // 32768) >> 16 = 178.
        crToR_[i] = (91881 * k + 32768) >> 16;  // 1.402
        cbToB_[i] = (116130 * k + 32768) >> 16; // 1.772
        // The two G terms stay scaled; ColourTables::chroma adds them and shifts once, with the
        // rounding carried in cbToG_.
        crToG_[i] = -46802 * k;                 // 0.71414
        cbToG_[i] = -22554 * k + 32768;         // 0.34414, with G's rounding
    }
}

bool JpegDecoder::initFrame()
{
    try {
        initFrameGeometry();
        initFrameBuffers();
        return true;
    } catch (const Stop&) {
        return false;
    }
}

void JpegDecoder::calcMcuBlockOrder()
{
    int maxH = 0, maxV = 0;
    for (int c = 0; c < componentCount_; ++c) {
        if (hSampling_[c] > maxH)
            maxH = hSampling_[c];
        if (vSampling_[c] > maxV)
            maxV = vSampling_[c];
    }
    for (int c = 0; c < componentCount_; ++c) {
        // A component's block count follows from the image size scaled by its sampling: width 100
        // with luma h 2 gives 13 luma block columns and, with chroma h 1, (50 + 7) / 8 = 7 chroma
        // ones.
        blockColumns_[c] = ((imageWidth_ * hSampling_[c] + maxH - 1) / maxH + 7) / 8;
        blockRows_[c] = ((imageHeight_ * vSampling_[c] + maxV - 1) / maxV + 7) / 8;
    }
    // A one-component scan is not interleaved: one block per MCU, covering only that component's
    // own blocks.
    if (scanComponentCount_ == 1) {
        const int c = scanComponents_[0];
        mcusPerRow_ = blockColumns_[c];
        mcusPerColumn_ = blockRows_[c];
        blocksPerMcu_ = 1;
        mcuBlockComponent_[0] = c;
        return;
    }
    // Interleaved MCUs follow the image in units of maxH x maxV blocks, holding h x v blocks of
    // each component in scan order.
    mcusPerRow_ = ((imageWidth_ + 7) / 8 + maxH - 1) / maxH;
    mcusPerColumn_ = ((imageHeight_ + 7) / 8 + maxV - 1) / maxV;
    blocksPerMcu_ = 0;
    for (int i = 0; i < scanComponentCount_; ++i) {
        const int c = scanComponents_[i];
        for (int n = hSampling_[c] * vSampling_[c]; n > 0; --n) {
            // An MCU never holds more blocks than the frame's MCU layout allows.
            if (blocksPerMcu_ >= frameBlocksPerMcu_)
                stopDecoding(kJpegBadSosLength);
            mcuBlockComponent_[blocksPerMcu_++] = c;
        }
    }
}

void JpegDecoder::checkHuffTables()
{
    for (int i = 0; i < scanComponentCount_; ++i) {
        const int c = scanComponents_[i];
        // A DC table is needed only when the scan includes coefficient 0, and an AC table only
        // when it reaches past it.
        if (spectralStart_ == 0 && (dcTableSlot_[c] > 7 || !huffmanCounts_[dcTableSlot_[c]]))
            stopDecoding(kJpegUndefinedHuffTable);
        if (spectralEnd_ > 0 && (acTableSlot_[c] > 7 || !huffmanCounts_[acTableSlot_[c]]))
            stopDecoding(kJpegUndefinedHuffTable);
    }
    // Each defined slot is rebuilt for every scan, since a DHT between scans may have replaced it.
    for (int slot = 0; slot < 8; ++slot) {
        if (!huffmanCounts_[slot])
            continue;
        if (!huffmanTables_[slot])
            huffmanTables_[slot] = static_cast<JpegHuffTables*>(alloc(sizeof(JpegHuffTables), false));
        if (!makeJpegHuffTables(*huffmanTables_[slot], huffmanCounts_[slot], huffmanSymbols_[slot]))
            stopDecoding(kJpegBadDhtCounts);
    }
}

void JpegDecoder::checkQuantTables()
{
    for (int i = 0; i < scanComponentCount_; ++i) {
        const int q = quantSelector_[scanComponents_[i]];
        if (q > 3 || !quantTables_[q])
            stopDecoding(kJpegUndefinedQuantTable);
    }
}

bool JpegDecoder::initScan()
{
    // Tables and restart intervals defined before this SOS are read here; EOI ends the scans.
    const int marker = processMarkers();
    if (marker == kMarkerEoi)
        return false;
    if (marker != kMarkerSos)
        stopDecoding(kJpegUnexpectedMarker);
    readSosMarker();
    calcMcuBlockOrder();
    checkHuffTables();
    checkQuantTables();
    // Predictors, the end-of-band run and the restart count start fresh with each scan.
    for (uint32_t& p : dcPredictor_)
        p = 0;
    eobRun_ = 0;
    if (restartInterval_ != 0) {
        restartsLeft_ = restartInterval_;
        nextRestartNumber_ = 0;
    }
    // From here on the bit reader stops at markers instead of reading through them.
    fixInBuffer();
    return true;
}

bool JpegDecoder::initScanOnce()
{
    try {
        if (!initScan())
            stopDecoding(kJpegUnexpectedMarker);
        // Sequential blocks land in the sample buffer in scan order; a scan that covers only
        // some components must still fit the frame's row of MCUs.
        if (size_t(mcusPerRow_) * size_t(blocksPerMcu_) > size_t(frameMcusPerRow_) * size_t(frameBlocksPerMcu_))
            stopDecoding(kJpegUnexpectedMarker);
        return true;
    } catch (const Stop&) {
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Entropy decoding

// Follows the stream bits from bit 23 down through the tree; an empty branch gives symbol 0.
int JpegDecoder::walkTree(const JpegHuffTables& table, int32_t node, int& bitsTested) const
{
    // Called when the first 8 code bits missed the fast table; negative nodes are internal and the
    // next stream bit picks the branch, testing code bits 9..16 at buffer bits 23..16.
    int bit = 23;
    bitsTested = 0;
    while (node < 0 && bit >= 16) {
        node = table.tree[-node - int32_t((bitBuffer_ >> bit) & 1)];
        --bit;
        ++bitsTested;
    }
    return node < 0 ? 0 : node;
}

[[gnu::always_inline]] inline int JpegDecoder::decodeSymbol(const JpegHuffTables& table)
{
    // A non-negative entry means a code of at most 8 bits whose length symbolLength gives;
    // otherwise the tree resolves it and 8 plus the tested bits are consumed.
    const int32_t symbol = table.fastSymbol[bitBuffer_ >> 24];
    if (symbol >= 0) {
        getBitsNoMarkers(table.symbolLength[symbol]);
        return symbol;
    }
    int tested;
    const int s = walkTree(table, symbol, tested);
    getBitsNoMarkers(8 + tested);
    return s;
}

[[gnu::always_inline]] inline int JpegDecoder::huffDecode(const JpegHuffTables& table, int& extraBits)
{
    // An entry packs the symbol in bits 0..7 and the code length in bits 8..12. With 0x8000 set,
    // the already extended extra value is in the bits above 16.
    const int32_t entry = table.fastEntry[bitBuffer_ >> 24];
    if (entry < 0) {
        int tested;
        const int s = walkTree(table, entry, tested);
        getBitsNoMarkers(8 + tested);
        extraBits = int(getBitsNoMarkers(s & 15));
        return s;
    }
    const int symbol = entry & 0xFF;
    const int codeBits = (entry >> 8) & 31;
    if (entry & 0x8000) {
        getBitsNoMarkers(codeBits);
        extraBits = entry >> 16;
        return symbol;
    }
    const int n = symbol & 15;
    // One read serves code and extra bits when the bit reader can deliver them together.
    if (codeBits + n <= 16) {
        // The extra bits are the low n of the combined read: a 5-bit code with 3 extra bits reads
        // 8 bits and keeps the low 3.
        extraBits = int(getBitsNoMarkers(codeBits + n) & ((1u << n) - 1));
    } else {
        getBitsNoMarkers(codeBits);
        extraBits = int(getBitsNoMarkers(n));
    }
    return symbol;
}

void JpegDecoder::decodeMcuBaseline()
{
    for (int j = 0; j < blocksPerMcu_; ++j) {
        const int c = mcuBlockComponent_[j];
        const int16_t* q = quantTables_[quantSelector_[c]];
        const JpegHuffTables& dcTable = *huffmanTables_[dcTableSlot_[c]];
        const JpegHuffTables& acTable = *huffmanTables_[acTableSlot_[c]];
        int16_t* p = mcuCoefficients_ + j * 64;

        int extra;
        // The DC symbol is just a size; its extra bits give the difference added to the
        // component's predictor.
        const int s = huffDecode(dcTable, extra) & 15;
        dcPredictor_[c] += uint32_t(extend(uint32_t(extra), s));
        // Quantisation entries are indexed by stream position k, while coefficients are written at
        // gZag[k].
        p[0] = truncate16(dcPredictor_[c] * uint32_t(int32_t(q[0])));

        // previousExtent is how far the last block at this position reached, so only coefficients
        // it could have set are zeroed.
        const int previousExtent = blockExtent_[j];
        int k = 1;
        for (; k < 64; ++k) {
            const int symbol = huffDecode(acTable, extra);
            int run = symbol >> 4;
            const int size = symbol & 15;
            if (size != 0) {
                if (run != 0) {
                    // The run plus the coefficient must stay within the block.
                    if (k + run > 63)
                        stopDecoding(kJpegDecodeError);
                    for (; run > 0; --run, ++k)
                        if (k < previousExtent)
                            p[gZag[k]] = 0;
                }
                p[gZag[k]] = truncate16(uint32_t(extend(uint32_t(extra), size)) * uint32_t(int32_t(q[k])));
            } else if (run == 15) {
                // A run of 16 zeros starting past 48 would leave the block.
                if (k > 48)
                    stopDecoding(kJpegDecodeError);
                for (int i = 0; i < 16; ++i)
                    if (k + i < previousExtent)
                        p[gZag[k + i]] = 0;
                k += 15;
            } else {
                break;
            }
        }
        // Clears what the previous block left beyond this block's end of band.
        for (int i = k; i < previousExtent; ++i)
            p[gZag[i]] = 0;
        // k is one past the last coefficient this block can hold, and 64 when no EOB came.
        blockExtent_[j] = k;
    }
}

void JpegDecoder::processRestart()
{
    // Scans at most 1536 bytes for the FF, then skips fill bytes; the code after them must be the
    // expected RST marker, counting 0..7 and wrapping.
    int left = 1536;
    uint32_t c = 0;
    for (; left > 0; --left)
        if (readByte() == 0xFF)
            break;
    if (left == 0)
        stopDecoding(kJpegBadRestartMarker);
    for (; left > 0; --left)
        if ((c = readByte()) != 0xFF)
            break;
    if (left == 0 || c != uint32_t(kMarkerRst0 + nextRestartNumber_))
        stopDecoding(kJpegBadRestartMarker);

    for (uint32_t& p : dcPredictor_)
        p = 0;
    eobRun_ = 0;
    restartsLeft_ = restartInterval_;
    nextRestartNumber_ = (nextRestartNumber_ + 1) & 7;
    // What the bit buffer still holds is discarded: entropy reads never pass a marker.
    primeBitsNoMarkers();
}

JpegCoeffBuf JpegDecoder::coeffBufOpen(int blocksAcross, int blocksDown, int blockWidth, int blockHeight)
{
    JpegCoeffBuf b;
    b.blocksAcross = blocksAcross;
    b.blocksDown = blocksDown;
    b.blockWidth = blockWidth;
    b.blockHeight = blockHeight;
    // DC buffers use 1 x 1 blocks of 2 bytes, and AC buffers use 8 x 8 blocks of 128 bytes; all
    // start zeroed.
    b.blockBytes = blockWidth * blockHeight * int32_t(sizeof(int16_t));
    b.data = static_cast<uint8_t*>(alloc(size_t(blocksAcross) * size_t(blocksDown) * size_t(b.blockBytes), true));
    return b;
}

int16_t* JpegDecoder::coeffBlock(const JpegCoeffBuf& b, int x, int y)
{
    // Any position outside the buffer stops decoding instead of indexing.
    if (x < 0 || y < 0 || x >= b.blocksAcross || y >= b.blocksDown)
        stopDecoding(kJpegDecodeError);
    return reinterpret_cast<int16_t*>(b.data + (size_t(y) * size_t(b.blocksAcross) + size_t(x)) * size_t(b.blockBytes));
}

void JpegDecoder::decodeBlockDcFirst(int c, int x, int y)
{
    int16_t* dc = coeffBlock(dcCoefficients_[c], x, y);
    const int s = decodeSymbol(*huffmanTables_[dcTableSlot_[c]]);
    if (s != 0) {
        // Valid tables have no DC size above 15, and the bit reader gives at most 16 bits.
        if (s > 15)
            stopDecoding(kJpegDecodeError);
        dcPredictor_[c] += uint32_t(extend(getBitsNoMarkers(s), s));
    }
    // The point transform: the value is stored shifted left by approxLow_, and later scans refine
    // the lower bits.
    dc[0] = truncate16(dcPredictor_[c] << approxLow_);
}

void JpegDecoder::decodeBlockDcRefine(int c, int x, int y)
{
    // Each block gets one bit, which sets bit approxLow_ of its DC.
    if (getBitsNoMarkers(1)) {
        int16_t* dc = coeffBlock(dcCoefficients_[c], x, y);
        dc[0] = truncate16(uint32_t(uint16_t(dc[0])) | (1u << approxLow_));
    }
}

void JpegDecoder::decodeBlockAcFirst(int c, int x, int y)
{
    // eobRun_ counts further blocks whose band has no coefficients in this scan.
    if (eobRun_ > 0) {
        --eobRun_;
        return;
    }
    int16_t* p = coeffBlock(acCoefficients_[c], x, y);
    const JpegHuffTables& table = *huffmanTables_[acTableSlot_[c]];
    for (int k = spectralStart_; k <= spectralEnd_; ++k) {
        const int symbol = decodeSymbol(table);
        const int r = symbol >> 4;
        const int s = symbol & 15;
        if (s != 0) {
            k += r;
            if (k > 63)
                stopDecoding(kJpegDecodeError);
            const int32_t value = extend(getBitsNoMarkers(s), s);
            p[gZag[k]] = truncate16(shiftLeft(value, approxLow_));
        } else if (r == 15) {
            k += 15;
            if (k > 63)
                stopDecoding(kJpegDecodeError);
        } else {
            // An EOB of class r covers 2^r blocks plus r extra bits, the current one included: r =
            // 2 with bits 01 gives 4 more blocks to skip.
            eobRun_ = (1 << r) - 1;
            if (r != 0)
                eobRun_ += int32_t(getBitsNoMarkers(r));
            break;
        }
    }
}

void JpegDecoder::decodeBlockAcRefine(int c, int x, int y)
{
    // p1 and m1 are plus and minus 2^approxLow_; refine pushes a non-zero coefficient away from
    // zero only when a correction bit says so and that bit isn't already set.
    const int32_t p1 = int32_t(1u << approxLow_);
    const int32_t m1 = int32_t(~0u << approxLow_);
    int16_t* p = coeffBlock(acCoefficients_[c], x, y);
    const JpegHuffTables& table = *huffmanTables_[acTableSlot_[c]];
    auto refine = [&](int16_t& coef) {
        if (getBitsNoMarkers(1) && (coef & p1) == 0)
            coef = truncate16(uint32_t(coef) + uint32_t(coef >= 0 ? p1 : m1));
    };

    int k = spectralStart_;
    if (eobRun_ == 0) {
        for (; k <= spectralEnd_; ++k) {
            const int symbol = decodeSymbol(table);
            int r = symbol >> 4;
            const int s = symbol & 15;
            int32_t newValue = 0;
            if (s != 0) {
                // In a refinement scan a newly non-zero coefficient can only have magnitude 1.
                if (s != 1)
                    stopDecoding(kJpegDecodeError);
                newValue = getBitsNoMarkers(1) ? p1 : m1;
            } else if (r != 15) {
                // Here the current block is counted in the run too; the loop below finishes it.
                eobRun_ = 1 << r;
                if (r != 0)
                    eobRun_ += int32_t(getBitsNoMarkers(r));
                break;
            }
            // Walk over the coefficients already known, correcting each, until r zero ones
            // have been passed; the new value goes to the next zero one.
            do {
                // Masking keeps the index in the block when k runs past 63.
                int16_t& coef = p[gZag[k & 63]];
                if (coef != 0) {
                    refine(coef);
                } else if (--r < 0) {
                    break;
                }
                ++k;
            } while (k <= spectralEnd_);
            // The new value lands on the zero coefficient where the walk stopped; for a run of 16
            // zeros the walk skips all 16 and writes nothing.
            if (newValue != 0 && k <= 63)
                p[gZag[k]] = int16_t(newValue);
        }
    }
    // Inside an end-of-band run, only the correction bits of non-zero coefficients remain to read.
    if (eobRun_ > 0) {
        for (; k <= spectralEnd_; ++k) {
            int16_t& coef = p[gZag[k & 63]];
            if (coef != 0)
                refine(coef);
        }
        --eobRun_;
    }
}

template <JpegDecoder::BlockDecoder kind>
void JpegDecoder::decodeScan()
{
    // Block positions are kept per component index, and each MCU advances a component by its h (or
    // by 1 in a non-interleaved scan).
    int32_t blockRow[4] = {};
    for (int mcuRow = 0; mcuRow < mcusPerColumn_; ++mcuRow) {
        int32_t blockColumn[4] = {};
        for (int mcu = 0; mcu < mcusPerRow_; ++mcu) {
            if (restartInterval_ != 0 && restartsLeft_ == 0)
                processRestart();
            for (int i = 0; i < scanComponentCount_; ++i) {
                const int c = scanComponents_[i];
                const int h = scanComponentCount_ == 1 ? 1 : hSampling_[c];
                const int v = scanComponentCount_ == 1 ? 1 : vSampling_[c];
                for (int dy = 0; dy < v; ++dy) {
                    for (int dx = 0; dx < h; ++dx) {
                        const int x = blockColumn[c] + dx, y = blockRow[c] + dy;
                        if constexpr (kind == BlockDecoder::kDcFirst)
                            decodeBlockDcFirst(c, x, y);
                        else if constexpr (kind == BlockDecoder::kDcRefine)
                            decodeBlockDcRefine(c, x, y);
                        else if constexpr (kind == BlockDecoder::kAcFirst)
                            decodeBlockAcFirst(c, x, y);
                        else
                            decodeBlockAcRefine(c, x, y);
                    }
                }
                blockColumn[c] += h;
            }
            // Counted only while restarts are on: a progressive image may hold any number of
            // scans, and an unbounded count would overflow.
            if (restartInterval_ != 0)
                --restartsLeft_;
        }
        for (int i = 0; i < scanComponentCount_; ++i) {
            const int c = scanComponents_[i];
            blockRow[c] += scanComponentCount_ == 1 ? 1 : vSampling_[c];
        }
    }
}

bool JpegDecoder::initProgressive()
{
    try {
        for (int c = 0; c < componentCount_; ++c) {
            // Buffers cover whole frame MCUs, so blocks past the image edge still have storage.
            const int across = frameMcusPerRow_ * hSampling_[c];
            const int down = frameMcusPerColumn_ * vSampling_[c];
            dcCoefficients_[c] = coeffBufOpen(across, down, 1, 1);
            acCoefficients_[c] = coeffBufOpen(across, down, 8, 8);
        }
        while (initScan()) {
            const bool dcScan = spectralStart_ == 0;
            if (spectralStart_ > spectralEnd_ || spectralEnd_ > 63)
                stopDecoding(kJpegBadSpectral);
            // A DC scan must be exactly coefficient 0, and an AC scan must name a single
            // component.
            if (dcScan ? spectralEnd_ != 0 : scanComponentCount_ > 1)
                stopDecoding(kJpegBadSpectral);
            // A refinement scan lowers the point transform by exactly one bit.
            if (approxHigh_ != 0 && approxLow_ != approxHigh_ - 1)
                stopDecoding(kJpegBadSuccessiveApproximation);
            if (dcScan)
                approxHigh_ == 0 ? decodeScan<BlockDecoder::kDcFirst>() : decodeScan<BlockDecoder::kDcRefine>();
            else
                approxHigh_ == 0 ? decodeScan<BlockDecoder::kAcFirst>() : decodeScan<BlockDecoder::kAcRefine>();
            // The marker loop of the next scan starts at the marker that ended this one.
            primeBits();
        }
        // With the scans done, rows are rebuilt in frame MCU order over all components.
        scanComponentCount_ = componentCount_;
        for (int c = 0; c < componentCount_; ++c)
            scanComponents_[c] = c;
        calcMcuBlockOrder();
        return true;
    } catch (const Stop&) {
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Reconstruction

void JpegDecoder::decodeNextRow()
{
    for (int mcu = 0; mcu < mcusPerRow_; ++mcu) {
        if (restartInterval_ != 0 && restartsLeft_ == 0)
            processRestart();
        decodeMcuBaseline();
        // Each MCU's blocks occupy consecutive 64-byte slots, matching what the converters read.
        uint8_t* samples = sampleBuffer_ + size_t(mcu) * size_t(blocksPerMcu_) * 64;
        for (int j = 0; j < blocksPerMcu_; ++j)
            idct(mcuCoefficients_ + j * 64, samples + j * 64, blockExtent_[j]);
        if (restartInterval_ != 0)
            --restartsLeft_;
    }
}

void JpegDecoder::loadNextRow()
{
    int32_t blockColumn[4] = {};
    const bool single = scanComponentCount_ == 1;
    for (int mcu = 0; mcu < mcusPerRow_; ++mcu) {
        int j = 0;
        for (int i = 0; i < scanComponentCount_; ++i) {
            const int c = scanComponents_[i];
            const int h = single ? 1 : hSampling_[c];
            const int v = single ? 1 : vSampling_[c];
            // A component no scan named has only zero coefficients; its selector is never used.
            const int16_t* q = quantSelector_[c] <= 3 && quantTables_[quantSelector_[c]] ? quantTables_[quantSelector_[c]]
                                                                                      : kZeroQuantTable;
            for (int dy = 0; dy < v; ++dy) {
                for (int dx = 0; dx < h; ++dx, ++j) {
                    const int x = blockColumn[c] + dx, y = blockRow_[c] + dy;
                    // Coefficient 0 comes from the DC buffer and the rest from the AC buffer;
                    // extent ends up one past the last non-zero coefficient in stream order.
                    const int16_t dc = coeffBlock(dcCoefficients_[c], x, y)[0];
                    const int16_t* ac = coeffBlock(acCoefficients_[c], x, y);
                    int16_t* p = mcuCoefficients_ + j * 64;
                    int extent = 1;
                    for (int k = 0; k < 64; ++k) {
                        const int position = gZag[k];
                        const int16_t value = k == 0 ? dc : ac[position];
                        if (value != 0) {
                            p[position] = truncate16(uint32_t(int32_t(value)) * uint32_t(int32_t(q[k])));
                            extent = k + 1;
                        } else {
                            p[position] = 0;
                        }
                    }
                    idct(p, sampleBuffer_ + (size_t(mcu) * size_t(blocksPerMcu_) + size_t(j)) * 64, extent);
                }
            }
            blockColumn[c] += h;
        }
    }
    for (int i = 0; i < scanComponentCount_; ++i) {
        const int c = scanComponents_[i];
        // blockRow_ persists across calls, so each call moves down one MCU row.
        blockRow_[c] += single ? 1 : vSampling_[c];
    }
}

namespace {

// The chroma terms of one Cb, Cr pair, shared by every luma sample it covers.
struct Chroma {
    int32_t r, g, b;
};

struct ColourTables {
    const int32_t* crToR;
    const int32_t* cbToB;
    const int32_t* crToG;
    const int32_t* cbToG;

    // G's two terms add in 16-bit fixed point and are shifted once together.
    Chroma chroma(int cb, int cr) const { return {crToR[cr], (cbToG[cb] + crToG[cr]) >> 16, cbToB[cb]}; }
};

inline void putPixel(uint8_t* out, int y, const Chroma& c)
{
    out[0] = clampByte(y + c.r);
    out[1] = clampByte(y + c.g);
    out[2] = clampByte(y + c.b);
    // The fourth byte is always 255.
    out[3] = 255;
}

} // namespace

void JpegDecoder::greyConvert(int row)
{
    uint8_t* d = scanLine0_;
    // Takes line row of each MCU's only block: 8 bytes per MCU, with MCUs 64 x frameBlocksPerMcu_
    // bytes apart.
    const uint8_t* s = sampleBuffer_ + row * 8;
    for (int i = 0; i < frameMcusPerRow_; ++i, d += 8, s += 64 * frameBlocksPerMcu_)
        std::memcpy(d, s, 8);
}

// Colour lines from one MCU row whose luma is H x V blocks (in raster order, then Cb and Cr):
// each chroma sample covers H x V luma pixels. With V = 2 lines row and row + 1 (row even)
// are made together, into the two line buffers.
template <int H, int V>
void JpegDecoder::colourConvert(int row)
{
    constexpr int kMcuBytes = 64 * (H * V + 2);
    const ColourTables t{crToR_, cbToB_, crToG_, cbToG_};
    const uint8_t* y = sampleBuffer_ + (row < 8 ? row * 8 : H * 64 + (row - 8) * 8);
    // Chroma row row / V serves V luma rows; Cb starts here and Cr lies 64 bytes further.
    const uint8_t* c = sampleBuffer_ + H * V * 64 + (row / V) * 8;
    // Locals, since byte stores may alias the record's fields.
    uint8_t* const line0 = scanLine0_;
    uint8_t* const line1 = scanLine1_;
    const int mcus = frameMcusPerRow_;
    size_t at = 0; // byte offset of the next output pixel in the line buffers
    for (int i = 0; i < mcus; ++i, y += kMcuBytes, c += kMcuBytes) {
        for (int cx = 0; cx < 8; ++cx) {
            const Chroma k = t.chroma(c[cx], c[64 + cx]);
            // Chroma column cx covers H luma columns: H = 2, cx = 5 gives block 1, column 2.
            const uint8_t* luma = y + (cx * H / 8) * 64 + (cx * H) % 8;
            for (int dx = 0; dx < H; ++dx, at += 4) {
                putPixel(line0 + at, luma[dx], k);
                if constexpr (V == 2)
                    putPixel(line1 + at, luma[8 + dx], k);
            }
        }
    }
}

void JpegDecoder::h1v1Convert(int row) { colourConvert<1, 1>(row); }
void JpegDecoder::h2v1Convert(int row) { colourConvert<2, 1>(row); }
void JpegDecoder::h1v2Convert(int row) { colourConvert<1, 2>(row); }
void JpegDecoder::h2v2Convert(int row) { colourConvert<2, 2>(row); }

int JpegDecoder::decode(const uint8_t*& line, int& lineBytes)
{
    // 0 delivers a line, 1 means every line is out, -1 means the decoder failed or setReady was
    // not called.
    if (errorCode_ != kJpegOk || !ready_)
        return -1;
    if (linesLeft_ == 0)
        return 1;
    try {
        if (mcuLinesLeft_ == 0) {
            if (progressive_)
                loadNextRow();
            else
                decodeNextRow();
            // After the last row a sequential image reads on to its end marker, so that
            // tables or a broken segment in front of it still count.
            if (linesLeft_ <= mcuHeight_ && !progressive_) {
                primeBits();
                processMarkers();
            }
            mcuLinesLeft_ = mcuHeight_;
        }
    } catch (const Stop&) {
        return -1;
    }

    // Lines within the MCU row count from 0; the delivered pointer stays valid until the next call
    // overwrites that line buffer.
    const int row = mcuHeight_ - mcuLinesLeft_;
    const uint8_t* delivered = scanLine0_;
    switch (scanType_) {
    case kGrey: greyConvert(row); break;
    case kH1V1: h1v1Convert(row); break;
    case kH2V1: h2v1Convert(row); break;
    case kH1V2:
    case kH2V2:
        // Two lines share each chroma row: both are made on the even line.
        if ((mcuLinesLeft_ & 1) == 0)
            scanType_ == kH1V2 ? h1v2Convert(row) : h2v2Convert(row);
        else
            delivered = scanLine1_;
        break;
    }
    line = delivered;
    lineBytes = lineBytes_;
    --mcuLinesLeft_;
    --linesLeft_;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Entry

JpegPixels decodeJpegStream(JpegReadCallback readCallback, void* userData, int& width, int& height,
                            int& actualComps, int reqComps, int* errorCode)
{
    width = height = actualComps = 0;
    if (errorCode)
        *errorCode = kJpegOk;
    // reqComps -1 means the image's own count; only 1, 3 and 4 are accepted otherwise.
    if (!readCallback || (reqComps != -1 && reqComps != 1 && reqComps != 3 && reqComps != 4))
        return {};

    JpegDecoder decoder;
    auto fail = [&decoder, errorCode](uint8_t* result) {
        std::free(result);
        if (errorCode)
            *errorCode = decoder.errorCode() != kJpegOk ? decoder.errorCode() : kJpegNotEnoughMemory;
        decoder.freeAllBlocks();
        return JpegPixels{};
    };
    if (!decoder.decodeInit(readCallback, userData))
        return fail(nullptr);

    width = decoder.imageWidth();
    height = decoder.imageHeight();
    actualComps = decoder.componentCount();
    if (reqComps < 0)
        reqComps = actualComps;

    if (!decoder.initFrame())
        return fail(nullptr);
    if (decoder.progressive() ? !decoder.initProgressive() : !decoder.initScanOnce())
        return fail(nullptr);
    decoder.setReady();

    const size_t rowBytes = size_t(reqComps) * size_t(width);
    const size_t length = rowBytes * size_t(height);
    auto* result = static_cast<uint8_t*>(std::malloc(length));
    if (!result)
        return fail(nullptr);

    const bool grey = actualComps == 1;
    for (int y = 0; y < height; ++y) {
        const uint8_t* line = nullptr;
        int lineBytes = 0;
        if (decoder.decode(line, lineBytes) != 0)
            return fail(result);
        uint8_t* d = result + size_t(y) * rowBytes;
        if (grey && reqComps == 1) {
            std::memcpy(d, line, size_t(width));
        } else if (grey) {
            for (int x = 0; x < width; ++x, d += reqComps) {
                d[0] = d[1] = d[2] = line[x];
                if (reqComps == 4)
                    d[3] = 255;
            }
        } else if (reqComps == 4) {
            std::memcpy(d, line, size_t(width) * 4);
        } else if (reqComps == 3) {
            for (int x = 0; x < width; ++x, d += 3, line += 4) {
                d[0] = line[0];
                d[1] = line[1];
                d[2] = line[2];
            }
        } else {
            for (int x = 0; x < width; ++x, line += 4)
                d[x] = uint8_t((19595u * line[0] + 38470u * line[1] + 7471u * line[2] + 32768u) >> 16);
        }
    }
    decoder.freeAllBlocks();
    return {result, length};
}

} // namespace plugkit
