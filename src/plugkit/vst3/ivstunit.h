/*
 * Declares the binary interface through which a host lists a plug-in's units and program lists,
 * and reads program names, attributes and pitch names. The structs' static_asserts pin the layout
 * the host reads. IUnitInfo's declaration order fixes its vtable slots 3 to 14, so members keep
 * their order.
 */
#pragma once
// Units and program lists: how the factory presets reach the host.
#include "plugkit/vst3/ibstream.h"

namespace plugkit::vst3 {

struct UnitInfo {
    UnitID id;
    UnitID parentUnitId;
    String128 name;
    ProgramListID programListId;
};
// The 268 bytes are two 4-byte IDs, a 256-byte name, then the program list ID at 264.
static_assert(sizeof(UnitInfo) == 268 && offsetof(UnitInfo, parentUnitId) == 4 && offsetof(UnitInfo, name) == 8 &&
    offsetof(UnitInfo, programListId) == 264);

struct ProgramListInfo {
    ProgramListID id;
    String128 name;
    int32_t programCount;
};
static_assert(sizeof(ProgramListInfo) == 264 && offsetof(ProgramListInfo, name) == 4 &&
    offsetof(ProgramListInfo, programCount) == 260);

class IUnitInfo : public FUnknown {
public:
    static constexpr Uid iid = INLINE_UID(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
    virtual int32_t getUnitCount() = 0; // slot 3
    virtual tresult getUnitInfo(int32_t index, UnitInfo& info) = 0; // slot 4
    virtual int32_t getProgramListCount() = 0; // slot 5
    virtual tresult getProgramListInfo(int32_t index, ProgramListInfo& info) = 0; // slot 6
    // A String128 parameter is a pointer to the caller's buffer, which receives the text.
    virtual tresult getProgramName(ProgramListID listId, int32_t programIndex, String128 name) = 0; // slot 7
    virtual tresult getProgramInfo(
        ProgramListID listId, int32_t programIndex, const char* attributeId, String128 value) = 0; // slot 8
    virtual tresult hasProgramPitchNames(ProgramListID listId, int32_t programIndex) = 0; // slot 9
    virtual tresult getProgramPitchName(
        ProgramListID listId, int32_t programIndex, int16_t midiPitch, String128 name) = 0; // slot 10
    virtual UnitID getSelectedUnit() = 0; // slot 11
    virtual tresult selectUnit(UnitID unitId) = 0; // slot 12
    virtual tresult getUnitByBus(
        MediaType type, BusDirection dir, int32_t busIndex, int32_t channel, UnitID& unitId) = 0; // slot 13
    virtual tresult setUnitProgramData(int32_t listOrUnitId, int32_t programIndex, IBStream* data) = 0; // slot 14

protected:
    ~IUnitInfo() = default;
};

} // namespace plugkit::vst3
