#pragma once
// The Linux host's run loop, and the two handlers a plug-in gives it: the only way a Linux
// plug-in is called back on the host's UI thread. The host hands the run loop out through the
// plug frame of an editor view.
#include "plugkit/vst3/ftypes.h"

namespace plugkit::vst3 {

// Plug-in side: called on the host's UI thread whenever the registered descriptor is readable.
class IEventHandler : public FUnknown {
public:
    static constexpr Uid iid = INLINE_UID(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);
    virtual void onFDIsSet(int fd) = 0; // slot 3

protected:
    ~IEventHandler() = default;
};

// Plug-in side: called on the host's UI thread, repeatedly, until unregistered.
class ITimerHandler : public FUnknown {
public:
    static constexpr Uid iid = INLINE_UID(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);
    virtual void onTimer() = 0; // slot 3

protected:
    ~ITimerHandler() = default;
};

// Host side. Everything registered must be unregistered before the view goes; a host may
// ignore timer intervals below about 10 ms.
class IRunLoop : public FUnknown {
public:
    static constexpr Uid iid = INLINE_UID(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
    virtual tresult registerEventHandler(IEventHandler* handler, int fd) = 0; // slot 3
    virtual tresult unregisterEventHandler(IEventHandler* handler) = 0; // slot 4
    virtual tresult registerTimer(ITimerHandler* handler, uint64_t milliseconds) = 0; // slot 5
    virtual tresult unregisterTimer(ITimerHandler* handler) = 0; // slot 6

protected:
    ~IRunLoop() = default;
};

} // namespace plugkit::vst3
