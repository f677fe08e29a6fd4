/*
 * Keeps preset names and values as C-heap copies. The bank switches presets, renames the current
 * one, and writes and reads the state chunk. Index changes and preset access happen under the
 * bank's lock, and parameters are then written through setFromHost. The chunk loader checks the
 * header and the value count before it takes the lock.
 */
#include "plugkit/client/preset.h"

#include "plugkit/core/alloc.h"

namespace plugkit {

Preset::Preset(std::string_view name, std::span<const float> values)
    : name_(mallocDup(std::span<const char>(name.data(), name.size()))),
      values_(mallocDup(values))
{
}

Preset::~Preset()
{
    freeSlice(name_);
    freeSlice(values_);
}

// The copy is made before the old block is freed, so a name that views this preset's own name can
// still be read while it is copied.
void Preset::setName(std::string_view name)
{
    std::span<char> copy = mallocDup(std::span<const char>(name.data(), name.size()));
    freeSlice(name_);
    name_ = copy;
}

PresetBank::PresetBank(std::span<Parameter* const> params, PluginVersion version, OwnedList<Preset> presets)
    : presets_(std::move(presets)),
      params_(params),
      version_(version),
      lock_(makeMutex())
{
}

Preset* PresetBank::currentPreset() const
{
    const int index = currentPresetIndex();
    return isValidPresetIndex(index) ? preset(index) : nullptr;
}

void PresetBank::renameCurrentPreset(std::string_view name)
{
    // The copy is made and the old name freed outside the lock: the audio thread may wait on it.
    std::span<char> copy = mallocDup(std::span<const char>(name.data(), name.size()));
    {
        ScopedLock lock(lock_);
        if (Preset* current = currentPreset())
            copy = current->exchangeName(copy);
    }
    // After a rename this frees the old name; when no preset is current, it frees the unused copy.
    freeSlice(copy);
}

void PresetBank::loadPresetFromHost(int index)
{
    if (!isValidPresetIndex(index))
        return;
    // Two loads at once would store one's half-applied values into the other's preset.
    ScopedLock lock(lock_);
    const int numParams = static_cast<int>(params_.size());
    // Saves the live values into the outgoing preset, up to the shorter of the two counts, so
    // switching back brings the edits back.
    if (Preset* current = currentPreset()) {
        for (int i = 0; i < numParams && i < current->numValues(); ++i)
            current->setValue(i, static_cast<float>(params_[static_cast<size_t>(i)]->getNormalized()));
    }
    const Preset* next = preset(index);
    for (int i = 0; i < numParams; ++i) {
        Parameter* parameter = params_[static_cast<size_t>(i)];
        // A 3-value preset on 5 parameters resets parameters 3 and 4 to their defaults.
        const double value = i < next->numValues() ? next->value(i) : parameter->getNormalizedDefault();
        parameter->setFromHost(value);
    }
    // Stored last, so the new index appears only once its values are applied.
    currentPresetIndex_.store(index, std::memory_order_release);
}

Vec<uint8_t> PresetBank::getStateChunkFromCurrentState() const
{
    Vec<uint8_t> chunk;
    // The header is 24 bytes, then 4 bytes per parameter: 3 parameters give a 36-byte chunk.
    writeBE<uint32_t>(chunk, kStateChunkMagic);
    writeLE<int32_t>(chunk, 0); // major format version
    writeLE<int32_t>(chunk, 0); // minor format version
    writeLE<int32_t>(chunk, version_.toAUVersion());
    writeLE<int32_t>(chunk, currentPresetIndex());
    writeLE<int32_t>(chunk, static_cast<int32_t>(params_.size()));
    for (Parameter* parameter : params_)
        writeLE<float>(chunk, static_cast<float>(parameter->getNormalized()));
    return chunk;
}

void PresetBank::loadStateChunk(std::span<const uint8_t> chunk, NegativeValueCount negativeCount)
{
    // Validate everything first: a rejected chunk must leave the index and every value alone.
    std::span<const uint8_t> input = chunk;
    if (popBE<uint32_t>(input) != kStateChunkMagic)
        throw StateChunkError(kWrongMagicMessage);
    // Only a major version above 0 is refused; 0 and negative versions are read.
    if (popLE<int32_t>(input) > 0)
        throw StateChunkError(kNewerChunkMessage);
    popLE<int32_t>(input); // minor format version: any
    popLE<int32_t>(input); // plug-in version: informative only
    const int32_t index = popLE<int32_t>(input);
    if (!isValidPresetIndex(index))
        throw StateChunkError(kInvalidPresetIndexMessage);
    const int32_t count = popLE<int32_t>(input);
    if (count < 0 && negativeCount == NegativeValueCount::refused)
        throw StateChunkError(kNegativeValueCountMessage);
    // Under readsNone a negative count reads as 0, so only the preset index is applied.
    const size_t numValues = count > 0 ? static_cast<size_t>(count) : 0;
    // Each value takes 4 bytes, so a count of 5 with 16 bytes left (room for 4) is rejected before
    // anything is stored.
    if (numValues > input.size() / 4)
        throw StateChunkError(kEndOfInputMessage);

    ScopedLock lock(lock_);
    currentPresetIndex_.store(index, std::memory_order_release);
    for (size_t i = 0; i < numValues && i < params_.size(); ++i) {
        const float value = popLE<float>(input);
        params_[i]->setFromHost(value);
    }
}

} // namespace plugkit
