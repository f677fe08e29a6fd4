// The JPEG decoder's stream side: the block pool, byte input and the header bit reader, the
// marker loop and the segments it reads (DHT, DQT, SOF, SOS, DRI), frame geometry and scan
// set-up.
#include "plugkit/graphics/jpeg_decoder.h"

#include <cstdlib>
#include <cstring>

namespace plugkit {

// ---------------------------------------------------------------------------------------------
// Failure and memory

void JpegDecoder::stopDecoding(JpegError error)
{
    // The error is recorded before the pool is freed, and the throw of Stop then leaves the
    // current operation at once, so no caller of stopDecoding ever sees it return.
    error_ = error;
    freeAllBlocks();
    throw Stop{};
}

void JpegDecoder::freeAllBlocks()
{
    // Walks the chain from its head, reading each next pointer before the block holding it is
    // freed.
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
    // Each request is rounded up to a multiple of 4 bytes, with zero taken as 4: for example, 17
    // becomes 20, so offsets within a block stay multiples of 4.
    bytes = bytes == 0 ? 4 : (bytes + 3) & ~size_t(3);
    // First fit over the chain; the newest block sits at the head and is tried first.
    for (PoolBlock* b = pool_; b; b = b->next) {
        if (b->capacity - b->used >= bytes) {
            // A block's data area starts right after its PoolBlock header, and used counts bytes
            // from there.
            void* p = reinterpret_cast<uint8_t*>(b + 1) + b->used;
            b->used += bytes;
            return p;
        }
    }
    // Requests up to 32512 bytes get a 32512-byte block whose rest serves later requests; larger
    // ones get a block rounded up to a multiple of 2048: for example, 40000 gives 40960.
    const size_t capacity = bytes > 32512 ? (bytes + 2047) & ~size_t(2047) : 32512;
    // calloc zero-fills, which is why the zero flag can be ignored.
    auto* b = static_cast<PoolBlock*>(std::calloc(1, sizeof(PoolBlock) + capacity));
    if (!b)
        stopDecoding(JpegError::kOutOfMemory);
    // The new block goes to the head of the chain, and the request takes its first bytes.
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
    // The buffer starts kPushBackRoom bytes into inputSpace_, leaving room in front for pushBack
    // after a refill.
    uint8_t* const buffer = inputSpace_ + kPushBackRoom;
    inputCursor_ = buffer;
    inputLeft_ = 0;
    // Once the source has reported its end it is not called again, and inputLeft_ stays 0, so
    // readByte falls back to fill bytes.
    if (endOfStream_)
        return;
    // Short reads are accumulated until the buffer holds kInputSize bytes or the source ends.
    while (inputLeft_ < kInputSize && !endOfStream_) {
        const int maxBytes = kInputSize - inputLeft_;
        const int got = readCallback_(buffer + inputLeft_, maxBytes, &endOfStream_, userData_);
        // A count below zero or above the space offered is treated as a failed read.
        if (got < 0 || got > maxBytes)
            stopDecoding(JpegError::kReadFailed);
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
    // Refills only when the buffer is empty.
    if (inputLeft_ == 0) {
        prepInBuffer();
        if (inputLeft_ == 0) {
            filled = true;
            // FF D9 is the JPEG end-of-image marker, so a truncated stream reads as repeated end
            // markers rather than running dry.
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
        stopDecoding(JpegError::kReadFailed);
    *--inputCursor_ = uint8_t(byte);
    // The pushed byte is read again by the next readByte.
    ++inputLeft_;
}

// An entropy-coded byte. A marker is never consumed: it stays at the cursor and the data
// beyond it reads as 1-bits.
uint32_t JpegDecoder::getOctet()
{
    // In entropy-coded data, FF 00 stands for a data byte FF.
    bool filled;
    const uint32_t c = readByte(filled);
    if (filled || c != 0xFF)
        return c;
    const uint32_t next = readByte(filled);
    // The stream ended right after FF: the FF is put back, so the next call sees it again.
    if (filled) {
        pushBack(0xFF);
        return 0xFF;
    }
    if (next == 0)
        return 0xFF;
    // A real marker: both bytes go back, in reverse order, leaving FF at the cursor, so every
    // later call returns FF again.
    pushBack(next);
    pushBack(0xFF);
    return 0xFF;
}

// bitBuffer_ holds the stream left-aligned, with 16 bits of look-ahead in its low half once
// primed; the top n bits are returned. n must be 0 to 16. Bytes come through readByte without
// unstuffing, since this reader serves headers.
uint32_t JpegDecoder::getBits(int n)
{
    // Zero is handled here because a shift by 32 would be undefined.
    if (n == 0)
        return 0;
    const uint32_t result = bitBuffer_ >> (32 - n);
    // When the low half runs out it is refilled with two bytes. For example, with 4 bits left and
    // n = 8, the buffer shifts by 4, takes two bytes into its low 16 bits, shifts by 4 more and
    // ends with 12 bits left.
    if ((bitsLeft_ -= n) <= 0) {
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

// Two 16-bit reads push out whatever the buffer held and load four stream bytes, so the top byte
// is the next one unread and 16 bits of look-ahead remain.
void JpegDecoder::primeBits()
{
    bitsLeft_ = 16;
    getBits(16);
    getBits(16);
}

// ---------------------------------------------------------------------------------------------
// Markers and headers

void JpegDecoder::locateSoiMarker()
{
    // The common case has SOI as the first two bytes.
    uint32_t last = getBits(8);
    uint32_t current = getBits(8);
    if (last == 0xFF && current == kMarkerSoi)
        return;
    // The counter is decremented before each read, so at most 4095 further bytes are searched.
    int bytesLeft = 4096;
    for (;;) {
        if (--bytesLeft == 0)
            stopDecoding(JpegError::kNotJpeg);
        last = current;
        current = getBits(8);
        if (last == 0xFF) {
            if (current == kMarkerSoi)
                break;
            // An end marker before any SOI means the stream holds no image.
            if (current == kMarkerEoi)
                stopDecoding(JpegError::kNotJpeg);
        }
    }
    // The next marker must follow at once.
    if ((bitBuffer_ >> 24) != 0xFF)
        stopDecoding(JpegError::kNotJpeg);
}

// Skips to an FF, then over any run of fill FFs. A code of 0 means FF 00, stuffed data rather than
// a marker, so the search goes on. Past the end the fill bytes make this return D9.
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

// Table and restart segments are read here. Frame-start codes, SOI, EOI and SOS are returned to
// the caller with their segments unread. Unknown segments are skipped by their length.
int JpegDecoder::processMarkers()
{
    for (;;) {
        const int c = nextMarker();
        switch (c) {
        case 0xC0:
        case 0xC1:
        case 0xC2:
        case 0xC3:
        case 0xC5:
        case 0xC6:
        case 0xC7:
        case 0xC9:
        case 0xCA:
        case 0xCB:
        case 0xCD:
        case 0xCE:
        case 0xCF:
        case kMarkerSoi:
        case kMarkerEoi:
        case kMarkerSos:
            return c;
        case kMarkerDht:
            readDhtMarker();
            break;
        case kMarkerDac:
            // stopDecoding throws, so this case never falls into the next one.
            stopDecoding(JpegError::kArithmeticCoding);
        case kMarkerDqt:
            readDqtMarker();
            break;
        case kMarkerDri:
            // A DRI segment is always 4 bytes long, its length field included; an interval of 0
            // turns restart handling off.
            if (getBits(16) != 4)
                stopDecoding(JpegError::kBadDriLength);
            restartInterval_ = int(getBits(16));
            break;
        case kMarkerTem:
        case kMarkerJpg:
        case 0xD0:
        case 0xD1:
        case 0xD2:
        case 0xD3:
        case 0xD4:
        case 0xD5:
        case 0xD6:
        case kMarkerRst7:
            stopDecoding(JpegError::kUnexpectedMarker);
        default:
            skipVariableMarker();
            break;
        }
    }
}

void JpegDecoder::skipVariableMarker()
{
    // The length counts its own two bytes, so 2 means an empty body.
    uint32_t left = getBits(16);
    if (left < 2)
        stopDecoding(JpegError::kBadVariableMarker);
    for (left -= 2; left > 0; --left)
        getBits(8);
}

// One segment may hold several tables, each made of 1 index byte, 16 counts and their symbols,
// that is 17 + total bytes.
void JpegDecoder::readDhtMarker()
{
    int32_t left = int32_t(getBits(16));
    if (left < 2)
        stopDecoding(JpegError::kBadDhtMarker);
    left -= 2;
    while (left > 0) {
        const uint32_t index = getBits(8);
        uint8_t counts[17];
        uint8_t symbols[256];
        counts[0] = 0;
        int total = 0;
        for (int i = 1; i <= 16; ++i) {
            counts[i] = uint8_t(getBits(8));
            total += counts[i];
        }
        // Checked before the symbols are read, so the 256-byte symbols array cannot overflow.
        if (total > 255)
            stopDecoding(JpegError::kBadDhtCounts);
        for (int i = 0; i < total; ++i)
            symbols[i] = uint8_t(getBits(8));
        // The symbols are read before this check, so a short length is found only after the
        // table's bytes are consumed.
        if (left < 17 + total)
            stopDecoding(JpegError::kBadDhtMarker);
        left -= 17 + total;
        // DC tables 0 to 3 map to slots 0 to 3, and AC tables (bit 4 set) map to slots 4 to 7: for
        // example, index 0x11 gives slot 5. This matches the + 4 on AC selectors in readSosMarker.
        const uint32_t slot = (index & 15) + ((index & 0x10) >> 4) * 4;
        if (slot > 7)
            stopDecoding(JpegError::kBadDhtIndex);
        // Over-subscribed counts would give codes that share prefixes and tables built over
        // each other; no encoder writes them.
        if (!jpegHuffCountsFit(counts))
            stopDecoding(JpegError::kBadDhtCounts);
        // Storage is allocated once per slot; a later definition overwrites it in place.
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
        stopDecoding(JpegError::kBadDqtMarker);
    left -= 2;
    while (left > 0) {
        uint32_t n = getBits(8);
        // Any non-zero precision nibble selects 16-bit entries.
        const bool sixteenBit = n >= 16;
        n &= 15;
        if (n > 3)
            stopDecoding(JpegError::kBadDqtTable);
        if (!quantTables_[n])
            quantTables_[n] = static_cast<int16_t*>(alloc(64 * sizeof(int16_t), false));
        // Entries are stored in the order read, the zigzag order, which is how loadNextRow indexes
        // them as q[k].
        for (int i = 0; i < 64; ++i) {
            uint32_t value = getBits(8);
            if (sixteenBit)
                value = (value << 8) + getBits(8);
            quantTables_[n][i] = truncate16(value);
        }
        // 1 index byte plus 64 entries of 1 or 2 bytes each.
        const int tableBytes = sixteenBit ? 129 : 65;
        if (left < tableBytes)
            stopDecoding(JpegError::kBadDqtLength);
        left -= tableBytes;
    }
}

void JpegDecoder::readSofMarker()
{
    // Only 8-bit samples are taken. A height of 0 is rejected with the rest, and the sampling
    // factors are checked later, in initFrameGeometry.
    const uint32_t left = getBits(16);
    if (getBits(8) != 8)
        stopDecoding(JpegError::kBadPrecision);
    imageHeight_ = int32_t(getBits(16));
    if (imageHeight_ < 1 || imageHeight_ > 16384)
        stopDecoding(JpegError::kBadHeight);
    imageWidth_ = int32_t(getBits(16));
    if (imageWidth_ < 1 || imageWidth_ > 16384)
        stopDecoding(JpegError::kBadWidth);
    componentCount_ = int(getBits(8));
    if (componentCount_ > 4)
        stopDecoding(JpegError::kTooManyComponents);
    // The segment must be exactly 8 bytes plus 3 per component: for example, 17 for three
    // components.
    if (left != uint32_t(componentCount_ * 3 + 8))
        stopDecoding(JpegError::kBadSofLength);
    for (int i = 0; i < componentCount_; ++i) {
        componentId_[i] = uint8_t(getBits(8));
        hSampling_[i] = uint8_t(getBits(4));
        vSampling_[i] = uint8_t(getBits(4));
        quantSelector_[i] = uint8_t(getBits(8));
    }
}

void JpegDecoder::readSosMarker()
{
    const uint32_t left = getBits(16);
    const int n = int(getBits(8));
    // The length must equal 6 plus 2 per component: for example, 12 for three.
    if (n < 1 || n > 4 || left != uint32_t(n * 2 + 6))
        stopDecoding(JpegError::kBadSosLength);
    scanComponentCount_ = n;
    for (int i = 0; i < n; ++i) {
        const uint32_t id = getBits(8);
        const uint32_t tables = getBits(8);
        int c = 0;
        while (c < componentCount_ && componentId_[c] != id)
            ++c;
        if (c >= componentCount_)
            stopDecoding(JpegError::kUnknownSosComponent);
        // A component named twice would give an MCU more blocks than the frame's.
        for (int j = 0; j < i; ++j)
            if (scanComponents_[j] == c)
                stopDecoding(JpegError::kBadSosLength);
        scanComponents_[i] = c;
        // The DC selector maps straight to slots 0 to 15, and the AC selector is moved to slots 4
        // to 19; checkHuffTables rejects any slot above 7.
        dcTableSlot_[c] = int(tables >> 4);
        acTableSlot_[c] = int(tables & 15) + 4;
    }
    spectralStart_ = int(getBits(8));
    spectralEnd_ = int(getBits(8));
    approxHigh_ = int(getBits(4));
    approxLow_ = int(getBits(4));
    // Sequential scans always cover all 64 coefficients, whatever the spectral fields say.
    if (!progressive_) {
        spectralStart_ = 0;
        spectralEnd_ = 63;
    }
}

bool JpegDecoder::decodeInit(JpegReadCallback readCallback, void* userData)
{
    readCallback_ = readCallback;
    userData_ = userData;
    return guarded([this] { readFrameHeader(); });
}

void JpegDecoder::readFrameHeader()
{
    // The input must be filled and the bit buffer primed before the SOI search reads through
    // getBits.
    prepInBuffer();
    primeBits();
    for (int32_t& extent : blockExtent_)
        extent = 64;
    locateSoiMarker();
    const int marker = processMarkers();
    // processMarkers returns right after the frame-start code, so readSofMarker reads that segment
    // next.
    if (marker == kMarkerSof2)
        progressive_ = true;
    else if (marker == kMarkerSof9)
        stopDecoding(JpegError::kArithmeticCoding);
    else if (marker != kMarkerSof0 && marker != kMarkerSof1)
        stopDecoding(JpegError::kUnsupportedFrameType);
    readSofMarker();
}

void JpegDecoder::initFrameGeometry()
{
    // The only layouts accepted are one component at 1x1, or three whose chroma is 1x1 and whose
    // luma is 1x1, 2x1, 1x2 or 2x2. An MCU then holds h * v luma blocks plus two chroma blocks.
    if (componentCount_ == 1) {
        if (hSampling_[0] != 1 || vSampling_[0] != 1)
            stopDecoding(JpegError::kUnsupportedSampling);
        scanType_ = kGrey;
        frameBlocksPerMcu_ = 1;
        mcuWidth_ = mcuHeight_ = 8;
    } else if (componentCount_ == 3) {
        if (hSampling_[1] != 1 || vSampling_[1] != 1 || hSampling_[2] != 1 || vSampling_[2] != 1)
            stopDecoding(JpegError::kUnsupportedSampling);
        const int h = hSampling_[0], v = vSampling_[0];
        if (h == 1 && v == 1) {
            scanType_ = kH1V1;
            frameBlocksPerMcu_ = 3;
            mcuWidth_ = 8;
            mcuHeight_ = 8;
        } else if (h == 2 && v == 1) {
            scanType_ = kH2V1;
            frameBlocksPerMcu_ = 4;
            mcuWidth_ = 16;
            mcuHeight_ = 8;
        } else if (h == 1 && v == 2) {
            scanType_ = kH1V2;
            frameBlocksPerMcu_ = 4;
            mcuWidth_ = 8;
            mcuHeight_ = 16;
        } else if (h == 2 && v == 2) {
            scanType_ = kH2V2;
            frameBlocksPerMcu_ = 6;
            mcuWidth_ = 16;
            mcuHeight_ = 16;
        } else {
            stopDecoding(JpegError::kUnsupportedSampling);
        }
    } else {
        stopDecoding(JpegError::kUnsupportedComponentCount);
    }
    // Rounded up: for example, a width of 100 with 16-wide MCUs gives 7.
    frameMcusPerRow_ = (imageWidth_ + mcuWidth_ - 1) / mcuWidth_;
    frameMcusPerColumn_ = (imageHeight_ + mcuHeight_ - 1) / mcuHeight_;
    for (int j = 0; j < frameBlocksPerMcu_; ++j)
        blockExtent_[j] = 64;
    mcuCoefficients_ = static_cast<int16_t*>(alloc(size_t(frameBlocksPerMcu_) * 64 * sizeof(int16_t), true));
}

bool JpegDecoder::initFrame()
{
    return guarded([this] {
        initFrameGeometry();
        initFrameBuffers();
    });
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
        // The component's size is scaled by its share of the largest factor, rounded up, and then
        // counted in 8-pixel blocks. For example, a width of 100 with h = 1 and maxH = 2 gives 50
        // pixels and 7 block columns.
        blockColumns_[c] = ((imageWidth_ * hSampling_[c] + maxH - 1) / maxH + 7) / 8;
        blockRows_[c] = ((imageHeight_ * vSampling_[c] + maxV - 1) / maxV + 7) / 8;
    }
    // A scan of one component is not interleaved: each MCU is a single block, and the MCUs follow
    // that component's own block grid.
    if (scanComponentCount_ == 1) {
        const int c = scanComponents_[0];
        mcusPerRow_ = blockColumns_[c];
        mcusPerColumn_ = blockRows_[c];
        blocksPerMcu_ = 1;
        mcuBlockComponent_[0] = c;
        return;
    }
    // Interleaved MCUs are counted from 8-pixel blocks divided by the largest factors: for
    // example, a width of 100 with maxH = 2 gives 7.
    mcusPerRow_ = ((imageWidth_ + 7) / 8 + maxH - 1) / maxH;
    mcusPerColumn_ = ((imageHeight_ + 7) / 8 + maxV - 1) / maxV;
    blocksPerMcu_ = 0;
    for (int i = 0; i < scanComponentCount_; ++i) {
        const int c = scanComponents_[i];
        // The blocks follow scan order, with h * v blocks per component, and may not exceed the
        // frame's count per MCU.
        for (int n = hSampling_[c] * vSampling_[c]; n > 0; --n) {
            if (blocksPerMcu_ >= frameBlocksPerMcu_)
                stopDecoding(JpegError::kBadSosLength);
            mcuBlockComponent_[blocksPerMcu_++] = c;
        }
    }
}

void JpegDecoder::checkHuffTables()
{
    for (int i = 0; i < scanComponentCount_; ++i) {
        const int c = scanComponents_[i];
        // A DC table is needed only when the scan includes DC, and an AC table only when it
        // reaches past position 0.
        if (spectralStart_ == 0 && (dcTableSlot_[c] > 7 || !huffmanCounts_[dcTableSlot_[c]]))
            stopDecoding(JpegError::kUndefinedHuffTable);
        if (spectralEnd_ > 0 && (acTableSlot_[c] > 7 || !huffmanCounts_[acTableSlot_[c]]))
            stopDecoding(JpegError::kUndefinedHuffTable);
    }
    // Decode tables are rebuilt for every defined slot, not only those this scan names, so tables
    // redefined since the last scan take effect.
    for (int slot = 0; slot < 8; ++slot) {
        if (!huffmanCounts_[slot])
            continue;
        if (!huffmanTables_[slot])
            huffmanTables_[slot] = static_cast<JpegHuffTables*>(alloc(sizeof(JpegHuffTables), false));
        if (!makeJpegHuffTables(*huffmanTables_[slot], huffmanCounts_[slot], huffmanSymbols_[slot]))
            stopDecoding(JpegError::kBadDhtCounts);
    }
}

void JpegDecoder::checkQuantTables()
{
    // Each scan component's selector must name one of tables 0 to 3, and that table must be
    // defined.
    for (int i = 0; i < scanComponentCount_; ++i) {
        const int q = quantSelector_[scanComponents_[i]];
        if (q > 3 || !quantTables_[q])
            stopDecoding(JpegError::kUndefinedQuantTable);
    }
}

bool JpegDecoder::initScan()
{
    const int marker = processMarkers();
    // An end marker instead of SOS means there are no more scans.
    if (marker == kMarkerEoi)
        return false;
    if (marker != kMarkerSos)
        stopDecoding(JpegError::kUnexpectedMarker);
    // The SOS segment must be read first, because the block order and the table checks use the
    // components it names.
    readSosMarker();
    calcMcuBlockOrder();
    checkHuffTables();
    checkQuantTables();
    // The DC predictors, the EOB run and the restart count start afresh for each scan.
    for (uint32_t& p : dcPredictor_)
        p = 0;
    eobRun_ = 0;
    if (restartInterval_ != 0) {
        restartsLeft_ = restartInterval_;
        nextRestartNumber_ = 0;
    }
    fixInBuffer();
    return true;
}

} // namespace plugkit
