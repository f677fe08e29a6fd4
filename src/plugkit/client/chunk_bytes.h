#pragma once
// Byte readers and writers of the client state chunk. Readers take from the front of a byte
// view and shorten it; writers append to a growable byte array.
#include "plugkit/core/vec.h"

#include <bit>
#include <cstdint>
#include <exception>
#include <span>

namespace plugkit {

// Raised by the state-chunk readers; its message is one of the fixed texts below. Format
// adapters catch it and answer the host with a failure result.
class StateChunkError : public std::exception {
public:
    explicit StateChunkError(const char* message) noexcept : message_(message) { }
    const char* what() const noexcept override { return message_; }

private:
    const char* message_;
};

inline constexpr const char kEndOfInputMessage[] = "Expected a byte, but found end of input";

template <class T>
concept ChunkWord = sizeof(T) == 4 &&
    (std::is_same_v<T, int32_t> || std::is_same_v<T, uint32_t> || std::is_same_v<T, float>);

// Four bytes, least significant first. Fewer than four left: throws StateChunkError with
// kEndOfInputMessage and leaves input unchanged.
template <ChunkWord T>
T popLE(std::span<const uint8_t>& input)
{
    if (input.size() < 4)
        throw StateChunkError(kEndOfInputMessage);
    const uint32_t bits =
        uint32_t(input[0]) | uint32_t(input[1]) << 8 | uint32_t(input[2]) << 16 | uint32_t(input[3]) << 24;
    input = input.subspan(4);
    return std::bit_cast<T>(bits);
}

// Four bytes, most significant first; same failure as popLE.
template <ChunkWord T>
T popBE(std::span<const uint8_t>& input)
{
    if (input.size() < 4)
        throw StateChunkError(kEndOfInputMessage);
    const uint32_t bits =
        uint32_t(input[0]) << 24 | uint32_t(input[1]) << 16 | uint32_t(input[2]) << 8 | uint32_t(input[3]);
    input = input.subspan(4);
    return std::bit_cast<T>(bits);
}

template <ChunkWord T>
void writeLE(Vec<uint8_t>& output, T value)
{
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint8_t bytes[4] = {uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24)};
    output.pushBack(std::span<const uint8_t>(bytes));
}

template <ChunkWord T>
void writeBE(Vec<uint8_t>& output, T value)
{
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint8_t bytes[4] = {uint8_t(bits >> 24), uint8_t(bits >> 16), uint8_t(bits >> 8), uint8_t(bits)};
    output.pushBack(std::span<const uint8_t>(bytes));
}

} // namespace plugkit
