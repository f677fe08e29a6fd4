#pragma once
// The editor view the host embeds, and the host's frame around it.
#include "plugkit/vst3/ftypes.h"

namespace plugkit::vst3 {

struct ViewRect {
    int32_t left, top, right, bottom;
};
static_assert(sizeof(ViewRect) == 16 && offsetof(ViewRect, right) == 8);

// "X11EmbedWindowID": the parent is an X11 Window ID passed as void*.
inline constexpr const char* kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";

class IPlugFrame;

class IPlugView : public FUnknown {
public:
    static constexpr Uid iid = INLINE_UID(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
    virtual tresult isPlatformTypeSupported(const char* type) = 0; // slot 3
    virtual tresult attached(void* parent, const char* type) = 0; // slot 4
    virtual tresult removed() = 0; // slot 5
    virtual tresult onWheel(float distance) = 0; // slot 6
    virtual tresult onKeyDown(char16 key, int16_t keyCode, int16_t modifiers) = 0; // slot 7
    virtual tresult onKeyUp(char16 key, int16_t keyCode, int16_t modifiers) = 0; // slot 8
    virtual tresult getSize(ViewRect* size) = 0; // slot 9
    virtual tresult onSize(ViewRect* newSize) = 0; // slot 10
    virtual tresult onFocus(TBool state) = 0; // slot 11
    virtual tresult setFrame(IPlugFrame* frame) = 0; // slot 12
    virtual tresult canResize() = 0; // slot 13
    virtual tresult checkSizeConstraint(ViewRect* rect) = 0; // slot 14

protected:
    ~IPlugView() = default;
};

// Host side: the view asks it only for the host's run loop (IRunLoop), through queryInterface.
class IPlugFrame : public FUnknown {
public:
    static constexpr Uid iid = INLINE_UID(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);

protected:
    ~IPlugFrame() = default;
};

} // namespace plugkit::vst3
