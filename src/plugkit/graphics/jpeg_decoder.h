#pragma once
// The JPEG decoder record: stream and bit reader, markers and tables, entropy decoding
// (sequential and progressive Huffman processes, 8-bit samples), inverse DCT, colour
// conversion and line production. The entry points of jpegload.h drive it; this header is for
// them and for tests. The record's operations live in three files along its seams:
// jpeg_stream.cpp (input, markers, headers, scan set-up), jpeg_entropy.cpp (entropy decoding)
// and jpeg_reconstruct.cpp (samples, colour, lines).
//
// One record decodes one image and lives inside one call (it is never put on the heap);
// every other allocation comes from its block pool, freed in one sweep. No shared mutable
// state: records on different threads are independent.
//
// A failure deep inside (a bad segment, a corrupt block, a failed read or allocation) records
// its reason, frees the pool and unwinds to guarded, through which each public operation runs
// its work; the operation returns false (decode: -1) and the record stays failed. Unwinding
// spares the entropy loops a check after every symbol and block; it never leaves the record's
// own functions.
#include "plugkit/graphics/jpeg_huffman.h"
#include "plugkit/graphics/jpegload.h"

#include <cstddef>
#include <cstdint>

namespace plugkit {

// Progressive coefficient storage for one component: blocksAcross x blocksDown blocks of
// blockWidth x blockHeight 16-bit values.
struct JpegCoeffBuf {
    uint8_t* data = nullptr;
    int32_t blocksAcross = 0, blocksDown = 0;
    int32_t blockWidth = 0, blockHeight = 0;
    int32_t blockBytes = 0;
};

class JpegDecoder {
public:
    JpegDecoder() = default;
    ~JpegDecoder() { freeAllBlocks(); }
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    // Each of these returns false after a failure (error() then names it); nothing
    // further may be called but freeAllBlocks. After initFrame, initProgressive reads every
    // scan of a progressive image, initSequential the first scan of a sequential one (no
    // scan at all fails), and every scan when that one does not interleave all components.
    bool decodeInit(JpegReadCallback readCallback, void* userData);
    bool initFrame();
    bool initProgressive();
    bool initSequential();
    void setReady() { ready_ = true; }

    // 0: a line is delivered (valid until the next call); 1: no lines are left; -1: the
    // decoder failed or is not ready.
    int decode(const uint8_t*& line, int& lineBytes);

    void freeAllBlocks();

    JpegError error() const { return error_; }
    int imageWidth() const { return imageWidth_; }
    int imageHeight() const { return imageHeight_; }
    int componentCount() const { return componentCount_; }
    bool progressive() const { return progressive_; }

private:
    struct Stop { }; // unwinds from stopDecoding to guarded

    struct PoolBlock {
        PoolBlock* next;
        size_t used;
        size_t capacity;
    };

    enum ScanType { kGrey, kH1V1, kH2V1, kH1V2, kH2V2 };

    // Marker codes: the byte that follows FF.
    static constexpr int kMarkerTem = 0x01;
    static constexpr int kMarkerSof0 = 0xC0, kMarkerSof1 = 0xC1, kMarkerSof2 = 0xC2, kMarkerSof9 = 0xC9;
    static constexpr int kMarkerDht = 0xC4, kMarkerJpg = 0xC8, kMarkerDac = 0xCC;
    static constexpr int kMarkerRst0 = 0xD0, kMarkerRst7 = 0xD7;
    static constexpr int kMarkerSoi = 0xD8, kMarkerEoi = 0xD9, kMarkerSos = 0xDA, kMarkerDqt = 0xDB;
    static constexpr int kMarkerDri = 0xDD;

    // Coefficients are 16-bit: products and shifts wrap, as they would in 16-bit arithmetic.
    static int16_t truncate16(uint32_t v) { return int16_t(uint16_t(v)); }

    enum class BlockDecoder { kSequential, kDcFirst, kDcRefine, kAcFirst, kAcRefine };

    [[noreturn]] void stopDecoding(JpegError error);
    // Runs one public operation's work: true when it finished, false when it stopped.
    template <typename Work>
    bool guarded(Work work);
    void* alloc(size_t bytes, bool zero);

    // Stream and bits.
    void prepInBuffer();
    uint32_t readByte(bool& filled);
    uint32_t readByte()
    {
        bool filled;
        return readByte(filled);
    }
    void pushBack(uint32_t byte);
    uint32_t getOctet();
    uint32_t getBits(int n);
    uint32_t getBitsNoMarkers(int n);
    void primeBits();
    void primeBitsNoMarkers();
    void fixInBuffer();

    // Markers and headers.
    void readFrameHeader();
    void locateSoiMarker();
    int nextMarker();
    int processMarkers();
    void skipVariableMarker();
    void readDhtMarker();
    void readDqtMarker();
    void readSofMarker();
    void readSosMarker();
    void initFrameGeometry();
    void initFrameBuffers();
    bool initScan();
    void calcMcuBlockOrder();
    void checkHuffTables();
    void checkQuantTables();

    // Entropy decoding.
    int decodeSymbol(const JpegHuffTables& table);
    int huffDecode(const JpegHuffTables& table, int& extraBits);
    int walkTree(const JpegHuffTables& table, int32_t node, int& bitsTested) const;
    int decodeBlockBaseline(int component, int16_t* coefficients, int previousExtent);
    void decodeMcuBaseline();
    void processRestart();
    JpegCoeffBuf coeffBufOpen(int blocksAcross, int blocksDown, int blockWidth, int blockHeight);
    int16_t* coeffBlock(const JpegCoeffBuf& buffer, int x, int y);
    void openCoefficientBuffers();
    void decodeProgressiveScan();
    void decodeProgressiveScans();
    void startSequentialScans();
    void finishBufferedScans();
    template <BlockDecoder kind>
    void decodeScan();
    void decodeBlockSequential(int component, int x, int y);
    void decodeBlockDcFirst(int component, int x, int y);
    void decodeBlockDcRefine(int component, int x, int y);
    void decodeBlockAcFirst(int component, int x, int y);
    void decodeBlockAcRefine(int component, int x, int y);

    // Reconstruction.
    void produceMcuRow();
    void decodeNextRow();
    const int16_t* bufferedQuantTable(int component) const;
    void loadNextRow();
    void greyConvert(int row);
    template <int H, int V>
    void colourConvert(int row);
    void h1v1Convert(int row);
    void h2v1Convert(int row);
    void h1v2Convert(int row);
    void h2v2Convert(int row);

    // Stream and bit reader.
    JpegReadCallback readCallback_ = nullptr;
    void* userData_ = nullptr;
    static constexpr int kInputSize = 8192;
    static constexpr int kPushBackRoom = 128;
    uint8_t inputSpace_[kPushBackRoom + kInputSize] = {};
    uint8_t* inputCursor_ = nullptr;
    int32_t inputLeft_ = 0;
    bool endOfStream_ = false;
    int fillToggle_ = 0;
    uint32_t bitBuffer_ = 0;
    int32_t bitsLeft_ = 0; // valid bits in bitBuffer_ beyond the first 16

    // Frame header.
    int32_t imageWidth_ = 0, imageHeight_ = 0;
    bool progressive_ = false;
    // Every scan is decoded into the coefficient buffers before the first line (progressive
    // images, and sequential ones whose components come in separate scans); otherwise
    // sequential MCU rows are decoded as their lines are asked for.
    bool buffered_ = false;
    int componentCount_ = 0;
    uint8_t componentId_[4] = {};
    uint8_t hSampling_[4] = {}, vSampling_[4] = {};
    uint8_t quantSelector_[4] = {};
    int32_t blockColumns_[4] = {}, blockRows_[4] = {};

    // Tables.
    uint8_t* huffmanCounts_[8] = {};
    uint8_t* huffmanSymbols_[8] = {};
    JpegHuffTables* huffmanTables_[8] = {};
    int16_t* quantTables_[4] = {};

    // Scan and MCU layout.
    int scanComponentCount_ = 0;
    int scanComponents_[4] = {};
    int dcTableSlot_[4] = {}, acTableSlot_[4] = {};
    int spectralStart_ = 0, spectralEnd_ = 0, approxHigh_ = 0, approxLow_ = 0;
    ScanType scanType_ = kGrey;
    int mcuWidth_ = 0, mcuHeight_ = 0;
    int frameMcusPerRow_ = 0, frameMcusPerColumn_ = 0, frameBlocksPerMcu_ = 0;
    int blocksPerMcu_ = 0;
    int mcuBlockComponent_[10] = {};
    int mcusPerRow_ = 0, mcusPerColumn_ = 0;

    // Entropy state.
    uint32_t dcPredictor_[4] = {};
    int32_t eobRun_ = 0;
    int restartInterval_ = 0, restartsLeft_ = 0, nextRestartNumber_ = 0;
    int32_t blockExtent_[10] = {};
    int16_t* mcuCoefficients_ = nullptr;
    JpegCoeffBuf dcCoefficients_[4], acCoefficients_[4];

    // Reconstruction.
    int bytesPerPixel_ = 0;
    int lineBytes_ = 0, paddedLineBytes_ = 0;
    uint8_t* scanLine0_ = nullptr;
    uint8_t* scanLine1_ = nullptr;
    uint8_t* sampleBuffer_ = nullptr;
    int linesLeft_ = 0, mcuLinesLeft_ = 0;
    int32_t blockRow_[4] = {};
    int32_t* crToR_ = nullptr;
    int32_t* cbToB_ = nullptr;
    int32_t* crToG_ = nullptr;
    int32_t* cbToG_ = nullptr;

    // Status.
    JpegError error_ = JpegError::kNone;
    bool ready_ = false;
    PoolBlock* pool_ = nullptr;
};

// Inline: the entropy decoder and the reconstruction (another file) look up every block.
inline int16_t* JpegDecoder::coeffBlock(const JpegCoeffBuf& b, int x, int y)
{
    if (x < 0 || y < 0 || x >= b.blocksAcross || y >= b.blocksDown)
        stopDecoding(JpegError::kCorruptEntropyData);
    return reinterpret_cast<int16_t*>(b.data + (size_t(y) * size_t(b.blocksAcross) + size_t(x)) * size_t(b.blockBytes));
}

// The one place where a failure's unwinding ends.
template <typename Work>
bool JpegDecoder::guarded(Work work)
{
    try {
        work();
        return true;
    } catch (const Stop&) {
        return false;
    }
}

} // namespace plugkit
