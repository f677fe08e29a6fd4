/*
 * Checks the byte writers and readers that state chunks are built from: a mix of big- and
 * little-endian values must give exact bytes and read back unchanged, and each reader must refuse
 * input that ends early with one fixed message.
 */
#include "plugkit/client/chunk_bytes.h"

#include <gtest/gtest.h>

using namespace plugkit;

TEST(BinRange, WritersAndReadersRoundTrip)
{
    Vec<uint8_t> bytes;
    writeBE<uint32_t>(bytes, 0x0B20BA92);
    writeLE<int32_t>(bytes, 66311);
    writeLE<int32_t>(bytes, -2);
    writeLE<float>(bytes, 0.5f);
    // 66311 is 0x00010307, so its little-endian bytes are 07 03 01 00; -2 becomes FE FF FF FF, and
    // 0.5f, 0x3F000000, becomes 00 00 00 3F.
    const uint8_t expected[] = {
        0x0B, 0x20, 0xBA, 0x92, 0x07, 0x03, 0x01, 0x00, 0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x3F};
    ASSERT_EQ(bytes.length(), sizeof expected);
    for (size_t i = 0; i < sizeof expected; ++i)
        EXPECT_EQ(bytes[i], expected[i]) << i;

    std::span<const uint8_t> input(bytes.data(), bytes.length());
    EXPECT_EQ(popBE<uint32_t>(input), 0x0B20BA92u);
    EXPECT_EQ(popLE<int32_t>(input), 66311);
    EXPECT_EQ(popLE<int32_t>(input), -2);
    EXPECT_EQ(popLE<float>(input), 0.5f);
    EXPECT_TRUE(input.empty());
}

TEST(BinRange, EndOfInputRaisesTheFixedMessage)
{
    const uint8_t three[] = {1, 2, 3};
    for (int mode = 0; mode < 3; ++mode) {
        std::span<const uint8_t> input(three);
        try {
            if (mode == 0)
                popLE<int32_t>(input);
            else if (mode == 1)
                popLE<float>(input);
            else
                popBE<uint32_t>(input);
            ADD_FAILURE() << "read past the end";
        } catch (const StateChunkError& error) {
            EXPECT_STREQ(error.what(), "Expected a byte, but found end of input");
        }
    }
}
