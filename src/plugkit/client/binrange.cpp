#include "plugkit/client/binrange.h"

namespace plugkit {

// The readers and writers are templates over 32-bit words; these instances are the chunk's.
template int32_t popLE<int32_t>(std::span<const uint8_t>&);
template float popLE<float>(std::span<const uint8_t>&);
template uint32_t popBE<uint32_t>(std::span<const uint8_t>&);
template void writeLE<int32_t>(Vec<uint8_t>&, int32_t);
template void writeLE<float>(Vec<uint8_t>&, float);
template void writeBE<uint32_t>(Vec<uint8_t>&, uint32_t);

} // namespace plugkit
