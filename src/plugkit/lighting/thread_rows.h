#pragma once
// Scratch rows of floats, one per thread index of a compositor's pool, for passes that gather
// a row before working on it. Sized with the compositor's buffers, never per frame; each
// composite task uses only the row of its own thread index, so no lock is needed.
#include "plugkit/core/alloc.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace plugkit {

class ThreadRows {
public:
    ThreadRows() = default;
    explicit ThreadRows(int32_t numThreads) : rows_(mallocSlice<AlignedArray<float>>(size_t(numThreads)))
    {
        for (AlignedArray<float>& row : rows_)
            row = AlignedArray<float>(16);
    }
    ~ThreadRows()
    {
        for (AlignedArray<float>& row : rows_)
            alignedFree(row);
        freeSlice(rows_);
    }
    ThreadRows(const ThreadRows&) = delete;
    ThreadRows& operator=(const ThreadRows&) = delete;

    // Contents are not kept.
    void resize(size_t floats)
    {
        for (AlignedArray<float>& row : rows_)
            reallocBuffer(row, floats);
    }
    float* of(int32_t threadIndex) const { return rows_[size_t(threadIndex)].data(); }

private:
    std::span<AlignedArray<float>> rows_;
};

} // namespace plugkit
