#pragma once
// The component side of a plug-in: buses, activation and the component's state.
#include "plugkit/vst3/ibstream.h"
#include "plugkit/vst3/ipluginbase.h"

namespace plugkit::vst3 {

struct BusInfo {
    enum : uint32_t { kDefaultActive = 1 };
    MediaType mediaType;
    BusDirection direction;
    int32_t channelCount;
    String128 name;
    BusType busType;
    uint32_t flags;

    // At most 127 units of name; every unit after them is zero, so the name is always terminated.
    void setName(const char16* name);
};
static_assert(sizeof(BusInfo) == 276);
static_assert(offsetof(BusInfo, direction) == 4 && offsetof(BusInfo, channelCount) == 8 &&
    offsetof(BusInfo, name) == 12 && offsetof(BusInfo, busType) == 268 && offsetof(BusInfo, flags) == 272);

struct RoutingInfo {
    MediaType mediaType;
    int32_t busIndex;
    int32_t channel;
};
static_assert(sizeof(RoutingInfo) == 12);

class IComponent : public IPluginBase {
public:
    static constexpr Uid iid = INLINE_UID(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
    virtual tresult getControllerClassId(char classId[16]) = 0; // slot 5
    virtual tresult setIoMode(IoMode mode) = 0; // slot 6
    virtual int32_t getBusCount(MediaType type, BusDirection dir) = 0; // slot 7
    virtual tresult getBusInfo(MediaType type, BusDirection dir, int32_t index, BusInfo& bus) = 0; // slot 8
    virtual tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0; // slot 9
    virtual tresult activateBus(MediaType type, BusDirection dir, int32_t index, TBool state) = 0; // slot 10
    virtual tresult setActive(TBool state) = 0; // slot 11
    virtual tresult setState(IBStream* state) = 0; // slot 12
    virtual tresult getState(IBStream* state) = 0; // slot 13

protected:
    ~IComponent() = default;
};

} // namespace plugkit::vst3
