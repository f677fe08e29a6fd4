/*
 * Holds the out-of-line parts of the float delay line: allocating and releasing its sample buffer,
 * setting up for a sample rate, clearing, and a diagnostic string. setSampleRate sizes the buffer
 * for one second and calls reset. reset also serves setDelay: when needsReallocation_ is set it
 * reallocates before zeroing the buffer and placing the read index again.
 */
#include "sigkit/effect/digitaldelay.h"

#include "plugkit/core/alloc.h"
#include "sigkit/osc/wtoscillator.h"

#include <cstdio>
#include <cstring>

namespace sigkit {

template <typename Sample>
Sample* DigitalDelay<Sample>::allocateSamples(uint64_t count)
{
    return plugkit::mallocSlice<Sample>(count).data();
}

template <typename Sample>
DigitalDelay<Sample>::~DigitalDelay()
{
    plugkit::freeSlice(std::span<Sample>(buffer_, bufferSize_));
}

template <typename Sample>
void DigitalDelay<Sample>::setSampleRate(float rate)
{
    plugkit::freeSlice(std::span<Sample>(buffer_, bufferSize_));
    buffer_ = nullptr;
    this->sampleRate_ = rate;
    samplesPerMs_ = rate / 1000;
    feedback_ = 0;
    mix_ = 0;
    // One second plus one slot: 48000 Hz gives 48001 samples.
    bufferSize_ = static_cast<uint64_t>(rate) + 1;
    // A lower rate shrinks the buffer: bring the write position back inside (the contents are
    // cleared anyway); keep it where it is when it still fits.
    if (writeIndex_ >= bufferSize_)
        writeIndex_ = 0;
    buffer_ = allocateSamples(bufferSize_);
    needsReallocation_ = false;
    reset();
}

template <typename Sample>
void DigitalDelay<Sample>::reset()
{
    if (needsReallocation_) {
        needsReallocation_ = false;
        plugkit::freeSlice(std::span<Sample>(buffer_, bufferSize_));
        buffer_ = allocateSamples(bufferSize_);
    }
    // Before the first setSampleRate there is no buffer to clear.
    if (buffer_)
        std::memset(buffer_, 0, bufferSize_ * sizeof(Sample));
    resetIndices();
}

template <typename Sample>
void DigitalDelay<Sample>::toString(char* buffer, size_t size) const
{
    if (size == 0)
        return;
    char delay[64];
    formatShortest(delay, sizeof delay, delaySamples_);
    std::snprintf(buffer, size, "Rindex %llu Windex %llu Size %llu Delay %s",
        static_cast<unsigned long long>(readIndex_), static_cast<unsigned long long>(writeIndex_),
        static_cast<unsigned long long>(bufferSize_), delay);
}

// The header declares this instantiation extern, so the float members are compiled here only.
template class DigitalDelay<float>;

} // namespace sigkit
