#pragma once
// The editor's last measured size, readable without the adapter's editor lock.
#include <algorithm>
#include <atomic>
#include <cstdint>

namespace plugkit {

// A host may ask for the editor's size from inside an edit notification that the editor's own
// event thread sends (a knob drag), while its UI thread holds the editor lock to close that
// editor, which joins the event thread. Answering such a query from here instead of waiting
// for the lock keeps that host from deadlocking. Stored under the adapter's editor lock.
class EditorSizeCache {
public:
    // [any thread] [adapter's editor lock] Remembers a measured size, negative sizes as 0.
    void store(int width, int height)
    {
        const uint64_t w = uint32_t(std::max(width, 0)), h = uint32_t(std::max(height, 0));
        packed_.store(w << 32 | kValid | h, std::memory_order_release);
    }
    // [any thread] [no alloc, no lock] False until a size was stored.
    bool load(int& width, int& height) const
    {
        const uint64_t packed = packed_.load(std::memory_order_acquire);
        if (!(packed & kValid))
            return false;
        width = int(int32_t(uint32_t(packed >> 32)));
        height = int(int32_t(uint32_t(packed & 0x7FFFFFFFu)));
        return true;
    }

private:
    // Sizes are never negative, so the top bit of the height's word marks a stored size.
    static constexpr uint64_t kValid = uint64_t(1) << 31;
    std::atomic<uint64_t> packed_{0};
};

} // namespace plugkit
