/*
 * Carries out the shared helpers declared in ftypes.h: identifier comparison, the counter step
 * behind every addRef and release, conversions between speaker masks and channel counts, and
 * bounded text copies that leave each destination field terminated.
 */
#include "plugkit/vst3/ftypes.h"

#include <bit>
#include <cstring>

#include "plugkit/vst3/ivstcomponent.h"

namespace plugkit::vst3 {

bool iidEqual(const void* a, const void* b)
{
    return std::memcmp(a, b, 16) == 0;
}

int32_t atomicAdd(std::atomic<int32_t>& count, int32_t delta)
{
    // fetch_add returns the old value, so adding delta gives the new count: a count of 1 released
    // once gives 0, the value at which release() destroys its object.
    return count.fetch_add(delta, std::memory_order_acq_rel) + delta;
}

int getChannelCount(SpeakerArrangement arrangement)
{
    return std::popcount(arrangement);
}

SpeakerArrangement getSpeakerArrangement(int channels)
{
    if (channels <= 0)
        return 0;
    // Sets the lowest `channels` bits: 2 gives (1 << 2) - 1 = 3, and getChannelCount(3) gives 2
    // back.
    return (SpeakerArrangement(1) << channels) - 1;
}

void strncpy8(char* destination, const char* source, size_t n)
{
    if (n == 0)
        return;
    size_t i = 0;
    // The loop stops one byte short of n: with n = 4 and source "abcdef" it copies "abc", and the
    // memset writes the single terminator.
    if (source)
        for (; i + 1 < n && source[i]; ++i)
            destination[i] = source[i];
    std::memset(destination + i, 0, n - i);
}

void str8ToStr16(char16* destination, const char* source, size_t maxUnits)
{
    if (maxUnits == 0)
        return;
    size_t i = 0;
    if (source)
        for (; i + 1 < maxUnits && source[i]; ++i)
            destination[i] = char16(uint8_t(source[i]));
    for (; i < maxUnits; ++i)
        destination[i] = 0;
}

void str8ToStr16(char16* destination, const char* source, size_t length, size_t maxUnits)
{
    if (maxUnits == 0)
        return;
    size_t i = 0;
    if (source)
        for (; i < length && i + 1 < maxUnits; ++i)
            destination[i] = char16(uint8_t(source[i]));
    destination[i] = 0;
}

void str16ToStr8(char* destination, const char16* source, size_t sourceUnits, size_t maxChars)
{
    if (maxChars == 0)
        return;
    size_t i = 0;
    if (source)
        for (; i < sourceUnits && i + 1 < maxChars && source[i]; ++i)
            destination[i] = source[i] > 126 ? '?' : char(source[i] & 0xFF);
    std::memset(destination + i, 0, maxChars - i);
}

void BusInfo::setName(const char16* text)
{
    size_t i = 0;
    if (text)
        for (; i < 127 && text[i]; ++i)
            name[i] = text[i];
    for (; i < 128; ++i)
        name[i] = 0;
}

} // namespace plugkit::vst3
