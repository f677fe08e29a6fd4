#pragma once
// Presets, the preset bank and the client state chunk.
//
// State chunk (68 bytes for 11 parameters): magic 0x0B20BA92 big-endian, then little-endian
// 32-bit fields: major format version 0, minor format version 0, packed plug-in version,
// current preset index, parameter count N, and N float normalized values in index order.
#include "plugkit/client/chunk_bytes.h"
#include "plugkit/client/params.h"
#include "plugkit/client/plugin_info.h"
#include "plugkit/core/owned_list.h"
#include "plugkit/core/sync.h"
#include "plugkit/core/vec.h"

#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

namespace plugkit {

inline constexpr uint32_t kStateChunkMagic = 0x0B20BA92;
inline constexpr const char kWrongMagicMessage[] = "Can not load, magic number didn't match";
inline constexpr const char kNewerChunkMessage[] = "Can not load chunk done with a newer, incompatible plugkit library";
inline constexpr const char kInvalidPresetIndexMessage[] = "Invalid preset index in state chunk";
inline constexpr const char kNegativeValueCountMessage[] = "Negative value count in state chunk";

// How loadStateChunk takes a chunk whose value count is negative: as one that holds no values,
// or refused as corrupt (the VST3 adapter's rule for the state it keeps in host projects).
enum class NegativeValueCount { readsNone, refused };

// A name and normalized values (value i belongs to parameter i), both copied to the C heap.
// Not locked: once a host uses the bank, its presets are read and changed only through the
// PresetBank, which serialises every thread's access.
class Preset {
public:
    Preset(std::string_view name, std::span<const float> values);
    ~Preset();
    Preset(const Preset&) = delete;
    Preset& operator=(const Preset&) = delete;

    std::string_view name() const { return {name_.data(), name_.size()}; }
    void setName(std::string_view name);
    int numValues() const { return static_cast<int>(values_.size()); }
    // i < numValues().
    float value(int i) const { return values_[static_cast<size_t>(i)]; }
    void setValue(int i, float value) { values_[static_cast<size_t>(i)] = value; }
    std::span<const float> values() const { return values_; }

private:
    friend class PresetBank;
    // Holds `name` (a mallocDup block) and gives the old name's block back to be freed.
    std::span<char> exchangeName(std::span<char> name) { return std::exchange(name_, name); }

    std::span<char> name_;
    std::span<float> values_;
};

// The client's presets and the current index. Preset changes come from the audio thread (a
// host's program change inside a block) and from host threads (the state, the program
// callbacks), so every change of the index and every access to a preset's name or values takes
// the bank's lock; parameters are reached through their own locks, always after the bank's.
// The current index is atomic, so reading it takes no lock.
class PresetBank {
public:
    // The client's parameters, in index order, which must outlive the bank, and the plug-in's
    // public version, which the state chunk records. Takes the presets over.
    PresetBank(std::span<Parameter* const> params, PluginVersion version, OwnedList<Preset> presets);
    PresetBank(const PresetBank&) = delete;
    PresetBank& operator=(const PresetBank&) = delete;

    int numPresets() const { return static_cast<int>(presets_.length()); }
    // [construction only] No bounds check. Otherwise only under the bank's lock, as the locked
    // operations below use it; host-facing code calls those.
    Preset* preset(int index) const { return presets_[static_cast<size_t>(index)]; }
    int currentPresetIndex() const { return currentPresetIndex_.load(std::memory_order_acquire); }
    bool isValidPresetIndex(int index) const { return index >= 0 && index < numPresets(); }
    // Null when the current index is not valid. Same restriction as preset().
    Preset* currentPreset() const;

    // [any thread] Calls use(std::string_view name) with preset index's name, which no other
    // thread can free meanwhile; `use` copies what it needs. Nothing for an invalid index.
    template <class Use>
    void withPresetName(int index, Use&& use) const;
    // [any thread] Renames the current preset (nothing when the index is not valid).
    void renameCurrentPreset(std::string_view name);

    // [any thread] The host switches presets, the audio thread too, under the bank's lock: the
    // current preset first keeps the present values, then the new one is applied (listeners
    // notified, nothing sent to the host). An invalid index does nothing.
    void loadPresetFromHost(int index);

    // The state chunk of the present values, each read under its parameter's lock (the whole
    // chunk is not one atomic snapshot).
    Vec<uint8_t> getStateChunkFromCurrentState() const;

    // [host UI thread] The host's state thread: validates the whole chunk, then applies it
    // under the bank's lock: all or nothing, never interleaved with a preset change. Throws
    // StateChunkError with one of the fixed messages; a rejected chunk changes nothing. Values
    // beyond the parameter count are ignored, parameters beyond the chunk's count keep theirs,
    // and bytes after the last value are ignored.
    void loadStateChunk(
        std::span<const uint8_t> chunk, NegativeValueCount negativeCount = NegativeValueCount::readsNone);

private:
    OwnedList<Preset> presets_;
    std::span<Parameter* const> params_;
    PluginVersion version_;
    std::atomic<int> currentPresetIndex_{0};
    mutable UncheckedMutex lock_;
};

template <class Use>
void PresetBank::withPresetName(int index, Use&& use) const
{
    if (!isValidPresetIndex(index))
        return;
    ScopedLock lock(lock_);
    use(preset(index)->name());
}

} // namespace plugkit
