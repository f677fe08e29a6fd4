// The JPEG decoder's entropy side: the entropy bit reader, Huffman symbol decoding, baseline
// blocks, restarts, and the progressive scans with their coefficient buffers.
#include "plugkit/graphics/jpeg_decoder.h"

#include "plugkit/graphics/jpeg_idct.h"

namespace plugkit {

namespace {

// EXTEND of the standard (F.2.2.1): a size-s value below 2^(s-1) stands for v + 1 - 2^s.
inline int32_t extend(uint32_t v, int s)
{
    return s != 0 && v < (1u << (s - 1)) ? int32_t(v + 1u - (1u << s)) : int32_t(v);
}

// Successive approximation shifts wrap as 16-bit arithmetic would (see truncate16).
inline uint32_t shiftLeft(int32_t v, int n)
{
    return uint32_t(v) << n;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Entropy bit reader

[[gnu::always_inline]] inline uint32_t JpegDecoder::getBitsNoMarkers(int n)
{
    if (n == 0)
        return 0;
    const uint32_t result = bitBuffer_ >> (32 - n);
    if ((bitsLeft_ -= n) <= 0) {
        bitBuffer_ <<= (bitsLeft_ + n);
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
    if (bitsLeft_ == 16)
        pushBack(bitBuffer_ & 0xFF);
    if (bitsLeft_ >= 8)
        pushBack((bitBuffer_ >> 8) & 0xFF);
    pushBack((bitBuffer_ >> 16) & 0xFF);
    pushBack((bitBuffer_ >> 24) & 0xFF);
    primeBitsNoMarkers();
}

// ---------------------------------------------------------------------------------------------
// Entropy decoding

// Follows the stream bits from bit 23 down through the tree; an empty branch gives symbol 0.
int JpegDecoder::walkTree(const JpegHuffTables& table, int32_t node, int& bitsTested) const
{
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
        extraBits = int(getBitsNoMarkers(codeBits + n) & ((1u << n) - 1));
    } else {
        getBitsNoMarkers(codeBits);
        extraBits = int(getBitsNoMarkers(n));
    }
    return symbol;
}

// One block of component c into p (natural order, dequantised). Positions below
// previousExtent that the block leaves zero are cleared, so p needs no clearing beforehand;
// returns the block's extent.
[[gnu::always_inline]] inline int JpegDecoder::decodeBlockBaseline(int c, int16_t* p, int previousExtent)
{
    const int16_t* q = quantTables_[quantSelector_[c]];
    const JpegHuffTables& dcTable = *huffmanTables_[dcTableSlot_[c]];
    const JpegHuffTables& acTable = *huffmanTables_[acTableSlot_[c]];

    int extra;
    const int s = huffDecode(dcTable, extra) & 15;
    dcPredictor_[c] += uint32_t(extend(uint32_t(extra), s));
    p[0] = truncate16(dcPredictor_[c] * uint32_t(int32_t(q[0])));

    int k = 1;
    for (; k < 64; ++k) {
        const int symbol = huffDecode(acTable, extra);
        int run = symbol >> 4;
        const int size = symbol & 15;
        if (size != 0) {
            if (run != 0) {
                if (k + run > 63)
                    stopDecoding(JpegError::kCorruptEntropyData);
                for (; run > 0; --run, ++k)
                    if (k < previousExtent)
                        p[gZag[k]] = 0;
            }
            p[gZag[k]] = truncate16(uint32_t(extend(uint32_t(extra), size)) * uint32_t(int32_t(q[k])));
        } else if (run == 15) {
            if (k > 48)
                stopDecoding(JpegError::kCorruptEntropyData);
            for (int i = 0; i < 16; ++i)
                if (k + i < previousExtent)
                    p[gZag[k + i]] = 0;
            k += 15;
        } else {
            break;
        }
    }
    for (int i = k; i < previousExtent; ++i)
        p[gZag[i]] = 0;
    return k;
}

void JpegDecoder::decodeMcuBaseline()
{
    for (int j = 0; j < blocksPerMcu_; ++j)
        blockExtent_[j] = decodeBlockBaseline(mcuBlockComponent_[j], mcuCoefficients_ + j * 64, blockExtent_[j]);
}

void JpegDecoder::processRestart()
{
    int left = 1536;
    uint32_t c = 0;
    for (; left > 0; --left)
        if (readByte() == 0xFF)
            break;
    if (left == 0)
        stopDecoding(JpegError::kBadRestartMarker);
    for (; left > 0; --left)
        if ((c = readByte()) != 0xFF)
            break;
    if (left == 0 || c != uint32_t(kMarkerRst0 + nextRestartNumber_))
        stopDecoding(JpegError::kBadRestartMarker);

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
    b.blockBytes = blockWidth * blockHeight * int32_t(sizeof(int16_t));
    b.data = static_cast<uint8_t*>(alloc(size_t(blocksAcross) * size_t(blocksDown) * size_t(b.blockBytes), true));
    return b;
}

// A sequential block kept for later: dequantised like a streamed one (with the table of its
// own scan), its DC term in the DC buffer as the reconstruction expects.
void JpegDecoder::decodeBlockSequential(int c, int x, int y)
{
    int16_t* block = coeffBlock(acCoefficients_[c], x, y);
    int16_t* dc = coeffBlock(dcCoefficients_[c], x, y);
    decodeBlockBaseline(c, block, 64);
    dc[0] = block[0];
    block[0] = 0;
}

void JpegDecoder::decodeBlockDcFirst(int c, int x, int y)
{
    int16_t* dc = coeffBlock(dcCoefficients_[c], x, y);
    const int s = decodeSymbol(*huffmanTables_[dcTableSlot_[c]]);
    if (s != 0) {
        // Valid tables have no DC size above 15, and the bit reader gives at most 16 bits.
        if (s > 15)
            stopDecoding(JpegError::kCorruptEntropyData);
        dcPredictor_[c] += uint32_t(extend(getBitsNoMarkers(s), s));
    }
    dc[0] = truncate16(dcPredictor_[c] << approxLow_);
}

void JpegDecoder::decodeBlockDcRefine(int c, int x, int y)
{
    if (getBitsNoMarkers(1)) {
        int16_t* dc = coeffBlock(dcCoefficients_[c], x, y);
        dc[0] = truncate16(uint32_t(uint16_t(dc[0])) | (1u << approxLow_));
    }
}

void JpegDecoder::decodeBlockAcFirst(int c, int x, int y)
{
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
                stopDecoding(JpegError::kCorruptEntropyData);
            const int32_t value = extend(getBitsNoMarkers(s), s);
            p[gZag[k]] = truncate16(shiftLeft(value, approxLow_));
        } else if (r == 15) {
            k += 15;
            if (k > 63)
                stopDecoding(JpegError::kCorruptEntropyData);
        } else {
            eobRun_ = (1 << r) - 1;
            if (r != 0)
                eobRun_ += int32_t(getBitsNoMarkers(r));
            break;
        }
    }
}

void JpegDecoder::decodeBlockAcRefine(int c, int x, int y)
{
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
                if (s != 1)
                    stopDecoding(JpegError::kCorruptEntropyData);
                newValue = getBitsNoMarkers(1) ? p1 : m1;
            } else if (r != 15) {
                eobRun_ = 1 << r;
                if (r != 0)
                    eobRun_ += int32_t(getBitsNoMarkers(r));
                break;
            }
            // Walk over the coefficients already known, correcting each, until r zero ones
            // have been passed; the new value goes to the next zero one.
            do {
                int16_t& coef = p[gZag[k & 63]];
                if (coef != 0) {
                    refine(coef);
                } else if (--r < 0) {
                    break;
                }
                ++k;
            } while (k <= spectralEnd_);
            if (newValue != 0 && k <= 63)
                p[gZag[k]] = int16_t(newValue);
        }
    }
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
                        if constexpr (kind == BlockDecoder::kSequential)
                            decodeBlockSequential(c, x, y);
                        else if constexpr (kind == BlockDecoder::kDcFirst)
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

void JpegDecoder::openCoefficientBuffers()
{
    buffered_ = true;
    for (int c = 0; c < componentCount_; ++c) {
        const int across = frameMcusPerRow_ * hSampling_[c];
        const int down = frameMcusPerColumn_ * vSampling_[c];
        dcCoefficients_[c] = coeffBufOpen(across, down, 1, 1);
        acCoefficients_[c] = coeffBufOpen(across, down, 8, 8);
    }
}

void JpegDecoder::decodeProgressiveScan()
{
    const bool dcScan = spectralStart_ == 0;
    if (spectralStart_ > spectralEnd_ || spectralEnd_ > 63)
        stopDecoding(JpegError::kBadSpectral);
    if (dcScan ? spectralEnd_ != 0 : scanComponentCount_ > 1)
        stopDecoding(JpegError::kBadSpectral);
    if (approxHigh_ != 0 && approxLow_ != approxHigh_ - 1)
        stopDecoding(JpegError::kBadSuccessiveApproximation);
    if (dcScan)
        approxHigh_ == 0 ? decodeScan<BlockDecoder::kDcFirst>() : decodeScan<BlockDecoder::kDcRefine>();
    else
        approxHigh_ == 0 ? decodeScan<BlockDecoder::kAcFirst>() : decodeScan<BlockDecoder::kAcRefine>();
}

// After the last scan the lines are made from all components together, in frame order.
void JpegDecoder::finishBufferedScans()
{
    scanComponentCount_ = componentCount_;
    for (int c = 0; c < componentCount_; ++c)
        scanComponents_[c] = c;
    calcMcuBlockOrder();
}

bool JpegDecoder::initProgressive()
{
    return guarded([this] { decodeProgressiveScans(); });
}

void JpegDecoder::decodeProgressiveScans()
{
    openCoefficientBuffers();
    while (initScan()) {
        decodeProgressiveScan();
        // The marker loop of the next scan starts at the marker that ended this one.
        primeBits();
    }
    finishBufferedScans();
}

bool JpegDecoder::initSequential()
{
    return guarded([this] { startSequentialScans(); });
}

void JpegDecoder::startSequentialScans()
{
    if (!initScan())
        stopDecoding(JpegError::kUnexpectedMarker);
    bool interleavedInFrameOrder = scanComponentCount_ == componentCount_;
    for (int i = 0; i < scanComponentCount_; ++i)
        interleavedInFrameOrder = interleavedInFrameOrder && scanComponents_[i] == i;
    if (interleavedInFrameOrder) {
        // Streamed: each MCU row is decoded when its lines are asked for, straight into the
        // sample buffer, which must hold the scan's row of MCUs.
        if (size_t(mcusPerRow_) * size_t(blocksPerMcu_) > size_t(frameMcusPerRow_) * size_t(frameBlocksPerMcu_))
            stopDecoding(JpegError::kUnexpectedMarker);
        return;
    }
    // The components come in separate scans (or out of frame order): every scan is decoded
    // into the coefficient buffers before the first line is made.
    openCoefficientBuffers();
    do {
        decodeScan<BlockDecoder::kSequential>();
        primeBits();
    } while (initScan());
    finishBufferedScans();
}

} // namespace plugkit
