// The JPEG decoder's reconstruction side: frame buffers and colour tables, MCU rows of
// samples (sequential and from coefficient buffers), colour conversion and line production.
#include "plugkit/graphics/jpeg_decoder.h"

#include "plugkit/graphics/jpeg_idct.h"

#include <cstring>

namespace plugkit {

namespace {

inline uint8_t clampByte(int32_t v)
{
    return v < 0 ? 0 : v > 255 ? 255 : uint8_t(v);
}

const int16_t kZeroQuantTable[64] = {};

constexpr int16_t kUnitQuantTable[64] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

} // namespace

// ---------------------------------------------------------------------------------------------
// Frame buffers and colour tables

void JpegDecoder::initFrameBuffers()
{
    bytesPerPixel_ = componentCount_ == 1 ? 1 : 4;
    lineBytes_ = imageWidth_ * bytesPerPixel_;
    paddedLineBytes_ = ((imageWidth_ + 15) & ~15) * bytesPerPixel_;
    scanLine0_ = static_cast<uint8_t*>(alloc(size_t(paddedLineBytes_), true));
    if (scanType_ == kH1V2 || scanType_ == kH2V2)
        scanLine1_ = static_cast<uint8_t*>(alloc(size_t(paddedLineBytes_), true));
    sampleBuffer_ = static_cast<uint8_t*>(alloc(size_t(frameMcusPerRow_) * size_t(frameBlocksPerMcu_) * 64, true));
    linesLeft_ = imageHeight_;
    mcuLinesLeft_ = 0;

    crToR_ = static_cast<int32_t*>(alloc(256 * sizeof(int32_t), false));
    cbToB_ = static_cast<int32_t*>(alloc(256 * sizeof(int32_t), false));
    crToG_ = static_cast<int32_t*>(alloc(256 * sizeof(int32_t), false));
    cbToG_ = static_cast<int32_t*>(alloc(256 * sizeof(int32_t), false));
    for (int i = 0; i < 256; ++i) {
        const int32_t k = i - 128;
        crToR_[i] = (91881 * k + 32768) >> 16; // 1.402
        cbToB_[i] = (116130 * k + 32768) >> 16; // 1.772
        crToG_[i] = -46802 * k; // 0.71414
        cbToG_[i] = -22554 * k + 32768; // 0.34414, with G's rounding
    }
}

void JpegDecoder::decodeNextRow()
{
    for (int mcu = 0; mcu < mcusPerRow_; ++mcu) {
        if (restartInterval_ != 0 && restartsLeft_ == 0)
            processRestart();
        decodeMcuBaseline();
        uint8_t* samples = sampleBuffer_ + size_t(mcu) * size_t(blocksPerMcu_) * 64;
        for (int j = 0; j < blocksPerMcu_; ++j)
            idct(mcuCoefficients_ + j * 64, samples + j * 64, blockExtent_[j]);
        if (restartInterval_ != 0)
            --restartsLeft_;
    }
}

// Sequential blocks are kept dequantised; progressive ones are dequantised as they are
// reconstructed. A component no scan named has only zero coefficients, and its selector is
// never used.
const int16_t* JpegDecoder::bufferedQuantTable(int c) const
{
    if (!progressive_)
        return kUnitQuantTable;
    const int q = quantSelector_[c];
    return q <= 3 && quantTables_[q] ? quantTables_[q] : kZeroQuantTable;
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
            const int16_t* q = bufferedQuantTable(c);
            for (int dy = 0; dy < v; ++dy) {
                for (int dx = 0; dx < h; ++dx, ++j) {
                    const int x = blockColumn[c] + dx, y = blockRow_[c] + dy;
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

    Chroma chroma(int cb, int cr) const { return {crToR[cr], (cbToG[cb] + crToG[cr]) >> 16, cbToB[cb]}; }
};

inline void putPixel(uint8_t* out, int y, const Chroma& c)
{
    out[0] = clampByte(y + c.r);
    out[1] = clampByte(y + c.g);
    out[2] = clampByte(y + c.b);
    out[3] = 255;
}

} // namespace

void JpegDecoder::greyConvert(int row)
{
    uint8_t* d = scanLine0_;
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
    const uint8_t* c = sampleBuffer_ + H * V * 64 + (row / V) * 8;
    // Locals, since byte stores may alias the record's fields.
    uint8_t* const line0 = scanLine0_;
    uint8_t* const line1 = scanLine1_;
    const int mcus = frameMcusPerRow_;
    size_t at = 0; // byte offset of the next output pixel in the line buffers
    for (int i = 0; i < mcus; ++i, y += kMcuBytes, c += kMcuBytes) {
        for (int cx = 0; cx < 8; ++cx) {
            const Chroma k = t.chroma(c[cx], c[64 + cx]);
            const uint8_t* luma = y + (cx * H / 8) * 64 + (cx * H) % 8;
            for (int dx = 0; dx < H; ++dx, at += 4) {
                putPixel(line0 + at, luma[dx], k);
                if constexpr (V == 2)
                    putPixel(line1 + at, luma[8 + dx], k);
            }
        }
    }
}

void JpegDecoder::h1v1Convert(int row)
{
    colourConvert<1, 1>(row);
}
void JpegDecoder::h2v1Convert(int row)
{
    colourConvert<2, 1>(row);
}
void JpegDecoder::h1v2Convert(int row)
{
    colourConvert<1, 2>(row);
}
void JpegDecoder::h2v2Convert(int row)
{
    colourConvert<2, 2>(row);
}

void JpegDecoder::produceMcuRow()
{
    if (buffered_)
        loadNextRow();
    else
        decodeNextRow();
    // After the last row a sequential image reads on to its end marker, so that tables or a
    // broken segment in front of it still count.
    if (linesLeft_ <= mcuHeight_ && !buffered_) {
        primeBits();
        processMarkers();
    }
    mcuLinesLeft_ = mcuHeight_;
}

int JpegDecoder::decode(const uint8_t*& line, int& lineBytes)
{
    if (error_ != JpegError::kNone || !ready_)
        return -1;
    if (linesLeft_ == 0)
        return 1;
    if (mcuLinesLeft_ == 0 && !guarded([this] { produceMcuRow(); }))
        return -1;

    const int row = mcuHeight_ - mcuLinesLeft_;
    const uint8_t* delivered = scanLine0_;
    switch (scanType_) {
    case kGrey:
        greyConvert(row);
        break;
    case kH1V1:
        h1v1Convert(row);
        break;
    case kH2V1:
        h2v1Convert(row);
        break;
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

} // namespace plugkit
