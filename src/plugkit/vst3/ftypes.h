#pragma once
// The small vocabulary every VST3 interface of ours shares: result codes, 16-byte identifiers,
// the reference-counted root interface, speaker arrangements and the fixed-size text copies
// between the host's UTF-16 fields and our 8-bit texts. Our own declarations, written to the
// format's published layout (x86-64 Linux, natural alignment); every record is pinned by
// static_asserts beside it, and tests/plugkit/vst3 drives the built plug-in through raw slots.
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace plugkit::vst3 {

using tresult = int32_t;
using TBool = uint8_t; // only the low byte of the register is defined: never widen it in a signature
using char16 = char16_t;
using TChar = char16_t;
using String128 = char16_t[128];
using ParamID = uint32_t;
using ParamValue = double;
using MediaType = int32_t;
using BusDirection = int32_t;
using BusType = int32_t;
using IoMode = int32_t;
using UnitID = int32_t;
using ProgramListID = int32_t;
using KnobMode = int32_t;
using SpeakerArrangement = uint64_t;

enum : tresult {
    kResultOk = 0,
    kResultTrue = 0,
    kResultFalse = 1,
    kInvalidArgument = 2,
    kNotImplemented = 3,
    kNoInterface = -1,
};

enum : MediaType { kAudio = 0, kEvent = 1 };
enum : BusDirection { kInput = 0, kOutput = 1 };
enum : BusType { kMain = 0, kAux = 1 };

// A class or interface identifier: four 32-bit words, each most significant byte first.
struct Uid {
    char bytes[16];
};
static_assert(sizeof(Uid) == 16);

constexpr Uid INLINE_UID(uint32_t l1, uint32_t l2, uint32_t l3, uint32_t l4)
{
    Uid u{};
    const uint32_t words[4] = {l1, l2, l3, l4};
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b)
            u.bytes[w * 4 + b] = char((words[w] >> (24 - 8 * b)) & 0xFF);
    return u;
}

// True when the 16 bytes at a and b are equal. Neither may be null.
bool iidEqual(const void* a, const void* b);

// The root of every interface: slots 0-2. No virtual destructor (it would add slots); objects
// are destroyed by their own release().
class FUnknown {
public:
    static constexpr Uid iid = INLINE_UID(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
    virtual tresult queryInterface(const char* iid, void** obj) = 0;
    virtual uint32_t addRef() = 0;
    virtual uint32_t release() = 0;

protected:
    ~FUnknown() = default;
};

// One counted reference to a host object, released when it goes out of scope.
template <class T>
class HostRef {
public:
    HostRef() = default;
    // Takes over a reference the caller already holds.
    explicit HostRef(T* adopted) : object(adopted) { }
    ~HostRef()
    {
        if (object)
            object->release();
    }
    HostRef(HostRef&& other) noexcept : object(other.object) { other.object = nullptr; }
    HostRef(const HostRef&) = delete;
    HostRef& operator=(const HostRef&) = delete;
    HostRef& operator=(HostRef&&) = delete;

    T* operator->() const { return object; }
    explicit operator bool() const { return object != nullptr; }

private:
    T* object = nullptr;
};

// [any thread] Adds delta with a locked atomic addition; returns the new value.
int32_t atomicAdd(std::atomic<int32_t>& count, int32_t delta);

// Number of set bits of the mask.
int getChannelCount(SpeakerArrangement arrangement);
// 0 for 0 channels, else the mask of the `channels` lowest bits (channels <= 31).
SpeakerArrangement getSpeakerArrangement(int channels);

// C strncpy into a field of n bytes: the rest of the field is zero-filled. A source of n or more
// characters fills the field and is then cut by one so that the field always ends terminated.
// A null source gives an empty field; n = 0 writes nothing.
void strncpy8(char* destination, const char* source, size_t n);

// Widens byte by byte (no UTF-8 decoding) into a field of maxUnits units: at most maxUnits - 1
// units and a terminator. The terminated form zero-fills the rest of the field; the counted form
// writes only the terminator after the text. maxUnits = 0 writes nothing; a null source is empty.
void str8ToStr16(char16* destination, const char* source, size_t maxUnits);
void str8ToStr16(char16* destination, const char* source, size_t length, size_t maxUnits);

// Narrows a host field of sourceUnits units into maxChars bytes: units above 126 become '?',
// the others their low byte. Stops at the source's 0 unit or at the end of its field, whichever
// comes first; copies at most maxChars - 1 characters and zero-fills the rest of the destination.
void str16ToStr8(char* destination, const char16* source, size_t sourceUnits, size_t maxChars);

} // namespace plugkit::vst3
