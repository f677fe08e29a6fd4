#pragma once
// A minimal VST3 host for tests: it loads the built bundle with dlopen and reaches the plug-in
// only through the exported entry points, raw virtual-table slots and record offsets, written
// from the format's published tables. It deliberately shares no declaration with the adapter,
// so a wrong slot or offset there shows up here as a failure instead of agreeing with itself.
// The objects a host hands a plug-in (context, streams, parameter queues) are built here the
// same way: a pointer to a table of plain functions.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/epoll.h>
#include <unistd.h>
#include <vector>
#include <xmmintrin.h>

namespace rawhost {

// Results
constexpr int32_t kOk = 0, kFalse = 1, kInvalidArgument = 2, kNotImplemented = 3, kNoInterface = -1;

// Slots, counted from 0 with FUnknown's three first.
namespace slot {
constexpr int queryInterface = 0, addRef = 1, release = 2;
// IPluginFactory, 2, 3
constexpr int getFactoryInfo = 3, countClasses = 4, getClassInfo = 5, createInstance = 6, getClassInfo2 = 7,
              getClassInfoUnicode = 8, setHostContext = 9;
// IPluginBase, IComponent
constexpr int initialize = 3, terminate = 4, getControllerClassId = 5, setIoMode = 6, getBusCount = 7, getBusInfo = 8,
              getRoutingInfo = 9, activateBus = 10, setActive = 11, setState = 12, getState = 13;
// IAudioProcessor
constexpr int setBusArrangements = 3, getBusArrangement = 4, canProcessSampleSize = 5, getLatencySamples = 6,
              setupProcessing = 7, setProcessing = 8, process = 9, getTailSamples = 10;
// IEditController (after IPluginBase's)
constexpr int setComponentState = 5, ctrlSetState = 6, ctrlGetState = 7, getParameterCount = 8, getParameterInfo = 9,
              getParamStringByValue = 10, getParamValueByString = 11, normalizedParamToPlain = 12,
              plainParamToNormalized = 13, getParamNormalized = 14, setParamNormalized = 15, setComponentHandler = 16,
              createView = 17;
// IEditController2
constexpr int setKnobMode = 3, openHelp = 4, openAboutBox = 5;
// IUnitInfo
constexpr int getUnitCount = 3, getUnitInfo = 4, getProgramListCount = 5, getProgramListInfo = 6, getProgramName = 7,
              getProgramInfo = 8, getSelectedUnit = 11, selectUnit = 12;
} // namespace slot

struct Id {
    char b[16];
};

inline Id uid(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    Id id{};
    const uint32_t w[4] = {a, b, c, d};
    for (int i = 0; i < 16; ++i)
        id.b[i] = char(w[i / 4] >> (24 - 8 * (i % 4)));
    return id;
}

inline const Id FUnknown = uid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
inline const Id IPluginBase = uid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
inline const Id IPluginFactory = uid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
inline const Id IPluginFactory2 = uid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
inline const Id IPluginFactory3 = uid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
inline const Id IComponent = uid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
inline const Id IAudioProcessor = uid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
inline const Id IEditController = uid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
inline const Id IEditController2 = uid(0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038);
inline const Id IUnitInfo = uid(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
inline const Id IHostApplication = uid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
inline const Id IComponentHandler = uid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
inline const Id IBStream = uid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
inline const Id IParameterChanges = uid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
inline const Id IParamValueQueue = uid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
inline const Id IEventList = uid(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);
inline const Id IPlugFrame = uid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
inline const Id IRunLoop = uid(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
inline const Id IEventHandler = uid(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);
inline const Id ITimerHandler = uid(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);

// ---------------------------------------------------------------------------------------------
// The host's floating-point state must come back unchanged from every entry.

inline uint16_t x87Control()
{
    uint16_t cw;
    asm volatile("fnstcw %0" : "=m"(cw));
    return cw;
}

inline void setX87Control(uint16_t cw)
{
    asm volatile("fnclex\n\tfldcw %0" : : "m"(cw));
}

// A host thread's state that differs from what the plug-in sets inside its guard: no flush to
// zero, 53-bit x87 precision.
constexpr uint32_t kHostMxcsr = 0x1F80;
constexpr uint16_t kHostX87 = 0x027F;

inline void enterHostFpState()
{
    _mm_setcsr(kHostMxcsr);
    setX87Control(kHostX87);
}

// The exception status flags (MXCSR bits 0-5) are sticky results of arithmetic, set by any
// code the host runs; what must survive a call is the control part.
constexpr uint32_t kMxcsrControl = ~uint32_t(0x3F);

struct FpCheck {
    uint32_t mxcsr = _mm_getcsr() & kMxcsrControl;
    uint16_t x87 = x87Control();
    int slotNumber;
    explicit FpCheck(int s) : slotNumber(s) { }
    ~FpCheck()
    {
        EXPECT_EQ(_mm_getcsr() & kMxcsrControl, mxcsr) << "MXCSR changed by slot " << slotNumber;
        EXPECT_EQ(x87Control(), x87) << "x87 control word changed by slot " << slotNumber;
    }
};

// Calls slot `s` of the object's table with the object as first argument, as the platform's
// C++ ABI does for a virtual call, and checks the floating-point state around it.
template <class R, class... A>
R call(void* object, int s, A... args)
{
    FpCheck check(s);
    void** table = *static_cast<void***>(object);
    return reinterpret_cast<R (*)(void*, A...)>(table[s])(object, args...);
}

inline void* query(void* object, const Id& iid)
{
    void* out = reinterpret_cast<void*>(1);
    if (call<int32_t>(object, slot::queryInterface, iid.b, &out) != kOk)
        return nullptr;
    return out;
}

inline uint32_t addRef(void* o)
{
    return call<uint32_t>(o, slot::addRef);
}
inline uint32_t release(void* o)
{
    return call<uint32_t>(o, slot::release);
}

// Reads a field at a byte offset of a record.
template <class T>
T at(const void* record, size_t offset)
{
    T value;
    std::memcpy(&value, static_cast<const char*>(record) + offset, sizeof value);
    return value;
}

template <class T>
void put(void* record, size_t offset, T value)
{
    std::memcpy(static_cast<char*>(record) + offset, &value, sizeof value);
}

inline std::string u16(const void* record, size_t offset, size_t units)
{
    std::string s;
    for (size_t i = 0; i < units; ++i) {
        const char16_t c = at<char16_t>(record, offset + 2 * i);
        if (!c)
            break;
        s.push_back(char(c));
    }
    return s;
}

inline std::string str8(const void* record, size_t offset, size_t bytes)
{
    const char* p = static_cast<const char*>(record) + offset;
    return std::string(p, strnlen(p, bytes));
}

// ---------------------------------------------------------------------------------------------
// Objects the host hands to the plug-in. Each starts with a pointer to its table of functions;
// a function receives the object as its first argument.

template <class Self>
struct HostObject {
    const void* const* table;
    int32_t refs = 1;
};

template <class Self>
int32_t hostQuery(void* self, const char* iid, void** out)
{
    if (std::memcmp(iid, FUnknown.b, 16) == 0 || std::memcmp(iid, Self::kIid.b, 16) == 0) {
        static_cast<Self*>(self)->refs++;
        *out = self;
        return kOk;
    }
    *out = nullptr;
    return kNoInterface;
}
template <class Self>
uint32_t hostAddRef(void* self)
{
    return uint32_t(++static_cast<Self*>(self)->refs);
}
template <class Self>
uint32_t hostRelease(void* self)
{
    return uint32_t(--static_cast<Self*>(self)->refs);
}

template <class F>
const void* fn(F f)
{
    return reinterpret_cast<const void*>(f);
}

// The host context: answers IHostApplication with a name.
struct HostApplication : HostObject<HostApplication> {
    static inline const Id kIid = IHostApplication;
    std::u16string name;
    static int32_t getName(void* self, char16_t* out)
    {
        const std::u16string& n = static_cast<HostApplication*>(self)->name;
        std::memset(out, 0, 256);
        std::memcpy(out, n.data(), std::min<size_t>(n.size(), 127) * 2);
        return kOk;
    }
    static inline const void* const kTable[] = {
        fn(hostQuery<HostApplication>), fn(hostAddRef<HostApplication>), fn(hostRelease<HostApplication>), fn(getName)};
    explicit HostApplication(std::u16string n) : HostObject{kTable}, name(std::move(n)) { }
};

// A context that is no host application.
struct BareContext : HostObject<BareContext> {
    static inline const Id kIid = FUnknown;
    static inline const void* const kTable[] = {
        fn(hostQuery<BareContext>), fn(hostAddRef<BareContext>), fn(hostRelease<BareContext>)};
    BareContext() : HostObject{kTable} { }
};

// Records the edits and restarts the plug-in reports.
struct ComponentHandler : HostObject<ComponentHandler> {
    static inline const Id kIid = IComponentHandler;
    std::vector<std::string> log;
    static int32_t beginEdit(void* s, uint32_t id)
    {
        static_cast<ComponentHandler*>(s)->log.push_back("begin " + std::to_string(id));
        return kOk;
    }
    static int32_t performEdit(void* s, uint32_t id, double v)
    {
        static_cast<ComponentHandler*>(s)->log.push_back("perform " + std::to_string(id) + " " + std::to_string(v));
        return kOk;
    }
    static int32_t endEdit(void* s, uint32_t id)
    {
        static_cast<ComponentHandler*>(s)->log.push_back("end " + std::to_string(id));
        return kOk;
    }
    static int32_t restartComponent(void* s, int32_t flags)
    {
        static_cast<ComponentHandler*>(s)->log.push_back("restart " + std::to_string(flags));
        return kOk;
    }
    static inline const void* const kTable[] = {fn(hostQuery<ComponentHandler>), fn(hostAddRef<ComponentHandler>),
        fn(hostRelease<ComponentHandler>), fn(beginEdit), fn(performEdit), fn(endEdit), fn(restartComponent)};
    ComponentHandler() : HostObject{kTable} { }
};

// A component handler on the heap that frees itself when its last reference goes, as a real
// host's does, and hands every call it gets ("begin 3", "perform 3", "end 3") to onCall.
struct CountedHandler {
    const void* const* table = kTable;
    std::atomic<int32_t> refs{1};
    std::function<void(const std::string&)> onCall;
    int calls = 0;
    static inline std::atomic<int> live{0};

    CountedHandler() { ++live; }
    ~CountedHandler() { --live; }
    static int32_t query(void*, const char*, void** out)
    {
        *out = nullptr;
        return kNoInterface;
    }
    static uint32_t addRef(void* s) { return uint32_t(++static_cast<CountedHandler*>(s)->refs); }
    static uint32_t release(void* s)
    {
        auto* self = static_cast<CountedHandler*>(s);
        const int32_t left = --self->refs;
        if (left == 0)
            delete self;
        return uint32_t(left);
    }
    static int32_t report(void* s, const char* what, uint32_t id)
    {
        auto* self = static_cast<CountedHandler*>(s);
        if (self->onCall)
            self->onCall(std::string(what) + " " + std::to_string(id));
        ++self->calls; // after the host's own work: a handler freed meanwhile shows here
        return kOk;
    }
    static int32_t beginEdit(void* s, uint32_t id) { return report(s, "begin", id); }
    static int32_t performEdit(void* s, uint32_t id, double) { return report(s, "perform", id); }
    static int32_t endEdit(void* s, uint32_t id) { return report(s, "end", id); }
    static int32_t restartComponent(void* s, int32_t) { return report(s, "restart", 0); }
    static inline const void* const kTable[] = {
        fn(query), fn(addRef), fn(release), fn(beginEdit), fn(performEdit), fn(endEdit), fn(restartComponent)};
};

// The Linux run loop of a host's UI thread: the thread that calls run() is the host's UI
// thread, and the only one on which handlers and timers are called. Registering adds a
// reference to the handler and unregistering drops it, as a counting host does; a loop that
// keeps its references holds on to the handlers past unregistering, as some hosts do.
//
// It also watches what the plug-in does with the descriptors it registers: each one must stay
// open while registered, and be closed in the end. A closed number may be reused at once by the
// next descriptor the process opens, so the number alone proves nothing: every registered
// descriptor also goes into an epoll set of the loop's own, from which the kernel drops it when
// its file is closed, and an entry is found again only for that very file.
struct RunLoop : HostObject<RunLoop> {
    static inline const Id kIid = IRunLoop;
    struct Watch {
        void* handler;
        int fd;
    };
    struct Timer {
        void* handler;
        uint64_t ms;
        std::chrono::steady_clock::time_point due;
    };
    std::vector<Watch> watches;
    std::vector<Timer> timers;
    int fdCalls = 0, timerCalls = 0;
    bool refuseHandlers = false, refuseTimers = false;
    bool keepReferences = false;
    // Unregistered while keepReferences: the handlers the loop still holds a reference to.
    std::vector<Watch> keptWatches;
    std::vector<Timer> keptTimers;
    // What the plug-in did wrong with a registered descriptor, one text per fault.
    std::vector<std::string> descriptorFaults;

    static int32_t registerEventHandler(void* s, void* handler, int fd)
    {
        auto* self = static_cast<RunLoop*>(s);
        if (self->refuseHandlers || !handler)
            return kFalse;
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        if (epoll_ctl(self->tracker, EPOLL_CTL_ADD, fd, &event) != 0 && errno != EEXIST)
            self->descriptorFaults.push_back("fd " + std::to_string(fd) + " registered but not open");
        self->everRegistered.push_back(fd);
        addRef(handler);
        self->watches.push_back({handler, fd});
        return kOk;
    }
    // Drops the handler's registration and, unless the loop keeps it, the reference it held.
    template <class Entry>
    static int32_t unregister(std::vector<Entry>& list, std::vector<Entry>& kept, bool keep, void* handler)
    {
        for (auto it = list.begin(); it != list.end(); ++it)
            if (it->handler == handler) {
                if (keep)
                    kept.push_back(*it);
                else
                    release(handler);
                list.erase(it);
                return kOk;
            }
        return kFalse;
    }
    static int32_t unregisterEventHandler(void* s, void* handler)
    {
        auto* self = static_cast<RunLoop*>(s);
        self->checkWatched("at unregistering");
        return unregister(self->watches, self->keptWatches, self->keepReferences, handler);
    }
    static int32_t registerTimer(void* s, void* handler, uint64_t ms)
    {
        auto* self = static_cast<RunLoop*>(s);
        if (self->refuseTimers || !handler)
            return kFalse;
        addRef(handler);
        self->timers.push_back({handler, ms, std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)});
        return kOk;
    }
    static int32_t unregisterTimer(void* s, void* handler)
    {
        auto* self = static_cast<RunLoop*>(s);
        return unregister(self->timers, self->keptTimers, self->keepReferences, handler);
    }
    static inline const void* const kTable[] = {fn(hostQuery<RunLoop>), fn(hostAddRef<RunLoop>),
        fn(hostRelease<RunLoop>), fn(registerEventHandler), fn(unregisterEventHandler), fn(registerTimer),
        fn(unregisterTimer)};
    RunLoop() : HostObject{kTable} { }
    ~RunLoop() { ::close(tracker); }
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // Whether fd still names the file that was registered under it.
    bool stillRegisteredFile(int fd) const
    {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        return epoll_ctl(tracker, EPOLL_CTL_MOD, fd, &event) == 0;
    }
    // Every descriptor the plug-in ever registered whose file is still open.
    std::vector<int> leftOpen() const
    {
        std::vector<int> open;
        for (int fd : everRegistered)
            if (stillRegisteredFile(fd))
                open.push_back(fd);
        return open;
    }
    // Fails the running test for every descriptor fault and every descriptor left open.
    void expectDescriptorsClean() const
    {
        for (const std::string& fault : descriptorFaults)
            ADD_FAILURE() << fault;
        for (int fd : leftOpen())
            ADD_FAILURE() << "fd " << fd << " left open";
    }
    void checkWatched(const char* when)
    {
        for (const Watch& w : watches) {
            const std::string fault = "fd " + std::to_string(w.fd) + " closed while registered, seen " + when;
            if (!stillRegisteredFile(w.fd) &&
                std::find(descriptorFaults.begin(), descriptorFaults.end(), fault) == descriptorFaults.end())
                descriptorFaults.push_back(fault);
        }
    }
    // Calls every kept handler as a host that has not noticed the unregistering would, then
    // drops the references.
    void callAndReleaseKept()
    {
        for (const Watch& w : keptWatches) {
            call<void>(w.handler, 3, w.fd);
            release(w.handler);
        }
        for (const Timer& t : keptTimers) {
            call<void>(t.handler, 3);
            release(t.handler);
        }
        keptWatches.clear();
        keptTimers.clear();
    }

    // One turn of the loop: waits up to timeoutMs for a watched descriptor, then calls the
    // handlers whose descriptor is readable and the timers that are due.
    void runOnce(int timeoutMs)
    {
        checkWatched("by the loop");
        std::vector<pollfd> fds;
        for (const Watch& w : watches)
            fds.push_back({w.fd, POLLIN, 0});
        poll(fds.data(), fds.size(), timeoutMs);
        const std::vector<Watch> watched = watches;
        for (size_t i = 0; i < fds.size(); ++i)
            if (fds[i].revents & POLLIN) {
                ++fdCalls;
                call<void>(watched[i].handler, 3, watched[i].fd);
            }
        const auto now = std::chrono::steady_clock::now();
        for (Timer& t : timers)
            if (now >= t.due) {
                t.due = now + std::chrono::milliseconds(t.ms);
                ++timerCalls;
                call<void>(t.handler, 3);
            }
    }
    // Turns the loop until the condition holds or the time is up.
    template <class F>
    bool runUntil(F condition, int timeoutMs = 10'000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return condition();
            runOnce(5);
        }
        return true;
    }

private:
    int tracker = epoll_create1(EPOLL_CLOEXEC);
    std::vector<int> everRegistered;
};

// The frame a host hands an editor view: answers the run loop when it has one.
struct PlugFrame : HostObject<PlugFrame> {
    static inline const Id kIid = IPlugFrame;
    RunLoop* loop = nullptr;
    static int32_t query(void* s, const char* iid, void** out)
    {
        auto* self = static_cast<PlugFrame*>(s);
        if (self->loop && std::memcmp(iid, IRunLoop.b, 16) == 0) {
            self->loop->refs++;
            *out = self->loop;
            return kOk;
        }
        return hostQuery<PlugFrame>(s, iid, out);
    }
    static int32_t resizeView(void*, void*, void*) { return kOk; }
    static inline const void* const kTable[] = {
        fn(query), fn(hostAddRef<PlugFrame>), fn(hostRelease<PlugFrame>), fn(resizeView)};
    explicit PlugFrame(RunLoop* l = nullptr) : HostObject{kTable}, loop(l) { }
};

// A byte stream in memory with switches that make it misbehave like a broken host.
struct MemoryStream : HostObject<MemoryStream> {
    static inline const Id kIid = IBStream;
    std::vector<uint8_t> bytes;
    int64_t pos = 0;
    bool failTell = false, failSeek = false, failRead = false, failWrite = false;
    int32_t shortReadBy = 0; // reports this many bytes fewer than asked (and moves only that far)
    int32_t lieReadBy = 0; // reports this many bytes more than it moved
    int64_t endOverride = -1; // seek to the end reports this position

    static int32_t read(void* s, void* buffer, int32_t n, int32_t* done)
    {
        auto* m = static_cast<MemoryStream*>(s);
        if (m->failRead || n < 0)
            return kFalse;
        int64_t avail = int64_t(m->bytes.size()) - m->pos;
        int32_t k = int32_t(std::max<int64_t>(0, std::min<int64_t>(n, avail)));
        k = std::max(0, k - m->shortReadBy);
        if (k)
            std::memcpy(buffer, m->bytes.data() + m->pos, size_t(k));
        m->pos += k;
        if (done)
            *done = k + m->lieReadBy;
        return kOk;
    }
    static int32_t write(void* s, void* buffer, int32_t n, int32_t* done)
    {
        auto* m = static_cast<MemoryStream*>(s);
        if (m->failWrite || n < 0)
            return kFalse;
        if (size_t(m->pos) + size_t(n) > m->bytes.size())
            m->bytes.resize(size_t(m->pos) + size_t(n));
        std::memcpy(m->bytes.data() + m->pos, buffer, size_t(n));
        m->pos += n;
        if (done)
            *done = n;
        return kOk;
    }
    static int32_t seek(void* s, int64_t p, int32_t mode, int64_t* result)
    {
        auto* m = static_cast<MemoryStream*>(s);
        if (m->failSeek)
            return kFalse;
        const int64_t end = m->endOverride >= 0 ? m->endOverride : int64_t(m->bytes.size());
        const int64_t target = mode == 0 ? p : mode == 1 ? m->pos + p : end + p;
        if (target < 0)
            return kFalse;
        m->pos = std::min<int64_t>(target, int64_t(m->bytes.size()));
        if (result)
            *result = target;
        return kOk;
    }
    static int32_t tell(void* s, int64_t* p)
    {
        auto* m = static_cast<MemoryStream*>(s);
        if (m->failTell || !p)
            return kFalse;
        *p = m->pos;
        return kOk;
    }
    static inline const void* const kTable[] = {fn(hostQuery<MemoryStream>), fn(hostAddRef<MemoryStream>),
        fn(hostRelease<MemoryStream>), fn(read), fn(write), fn(seek), fn(tell)};
    MemoryStream() : HostObject{kTable} { }
    explicit MemoryStream(std::vector<uint8_t> b) : HostObject{kTable}, bytes(std::move(b)) { }
};

// One parameter's points for a block.
struct ParamQueue : HostObject<ParamQueue> {
    static inline const Id kIid = IParamValueQueue;
    uint32_t id;
    std::vector<std::pair<int32_t, double>> points;
    static uint32_t getParameterId(void* s) { return static_cast<ParamQueue*>(s)->id; }
    static int32_t getPointCount(void* s) { return int32_t(static_cast<ParamQueue*>(s)->points.size()); }
    static int32_t getPoint(void* s, int32_t i, int32_t* offset, double* value)
    {
        auto* q = static_cast<ParamQueue*>(s);
        if (i < 0 || size_t(i) >= q->points.size())
            return kFalse;
        *offset = q->points[size_t(i)].first;
        *value = q->points[size_t(i)].second;
        return kOk;
    }
    static inline const void* const kTable[] = {fn(hostQuery<ParamQueue>), fn(hostAddRef<ParamQueue>),
        fn(hostRelease<ParamQueue>), fn(getParameterId), fn(getPointCount), fn(getPoint)};
    ParamQueue(uint32_t i, std::vector<std::pair<int32_t, double>> p) : HostObject{kTable}, id(i), points(std::move(p))
    {
    }
};

struct ParamChanges : HostObject<ParamChanges> {
    static inline const Id kIid = IParameterChanges;
    std::vector<ParamQueue> queues;
    static int32_t getParameterCount(void* s) { return int32_t(static_cast<ParamChanges*>(s)->queues.size()); }
    static void* getParameterData(void* s, int32_t i)
    {
        auto* c = static_cast<ParamChanges*>(s);
        return i >= 0 && size_t(i) < c->queues.size() ? &c->queues[size_t(i)] : nullptr;
    }
    static inline const void* const kTable[] = {fn(hostQuery<ParamChanges>), fn(hostAddRef<ParamChanges>),
        fn(hostRelease<ParamChanges>), fn(getParameterCount), fn(getParameterData)};
    ParamChanges() : HostObject{kTable} { }
    void add(uint32_t id, std::vector<std::pair<int32_t, double>> points)
    {
        queues.emplace_back(id, std::move(points));
    }
};

// Events for a block; each is a 48-byte record the plug-in gets a copy of.
struct EventList : HostObject<EventList> {
    static inline const Id kIid = IEventList;
    struct Record {
        alignas(8) uint8_t b[48]{};
    };
    std::vector<Record> events;
    static int32_t getEventCount(void* s) { return int32_t(static_cast<EventList*>(s)->events.size()); }
    static int32_t getEvent(void* s, int32_t i, void* out)
    {
        auto* l = static_cast<EventList*>(s);
        if (i < 0 || size_t(i) >= l->events.size())
            return kFalse;
        std::memcpy(out, l->events[size_t(i)].b, 48);
        return kOk;
    }
    static inline const void* const kTable[] = {fn(hostQuery<EventList>), fn(hostAddRef<EventList>),
        fn(hostRelease<EventList>), fn(getEventCount), fn(getEvent)};
    EventList() : HostObject{kTable} { }
    // Header: 0 bus index, 4 sample offset, 8 musical position, 16 flags, 18 type; the body from 24.
    Record& add(uint16_t type, int32_t sampleOffset)
    {
        Record& r = events.emplace_back();
        put<int32_t>(r.b, 4, sampleOffset);
        put<uint16_t>(r.b, 18, type);
        return r;
    }
};

// ---------------------------------------------------------------------------------------------
// Records the host fills, by offset.

// ProcessSetup: 24 bytes.
struct SetupRecord {
    alignas(8) uint8_t b[24]{};
    SetupRecord(int32_t symbolicSize, int32_t maxBlock, double rate)
    {
        put<int32_t>(b, 0, 0);
        put<int32_t>(b, 4, symbolicSize);
        put<int32_t>(b, 8, maxBlock);
        put<double>(b, 16, rate);
    }
};

// AudioBusBuffers: 24 bytes.
struct BusBuffers {
    alignas(8) uint8_t b[24]{};
    BusBuffers(int32_t channels, float** buffers)
    {
        put<int32_t>(b, 0, channels);
        put<uint64_t>(b, 8, 0);
        put<float**>(b, 16, buffers);
    }
};

// ProcessContext: 112 bytes.
struct ContextRecord {
    alignas(8) uint8_t b[112]{};
    ContextRecord(uint32_t state, int64_t position, double tempo)
    {
        put<uint32_t>(b, 0, state);
        put<double>(b, 8, 48000.0);
        put<int64_t>(b, 16, position);
        put<double>(b, 72, tempo);
    }
};

// ProcessData: 80 bytes.
struct DataRecord {
    alignas(8) uint8_t b[80]{};
    DataRecord(int32_t samples, BusBuffers* in, int32_t numIn, BusBuffers* out, int32_t numOut,
        ParamChanges* changes = nullptr, ContextRecord* context = nullptr, EventList* events = nullptr)
    {
        put<int32_t>(b, 0, 0);
        put<int32_t>(b, 4, 0);
        put<int32_t>(b, 8, samples);
        put<int32_t>(b, 12, numIn);
        put<int32_t>(b, 16, numOut);
        put<void*>(b, 24, in ? in->b : nullptr);
        put<void*>(b, 32, out ? out->b : nullptr);
        put<void*>(b, 40, changes);
        put<void*>(b, 56, events);
        put<void*>(b, 72, context ? context->b : nullptr);
    }
};

// ---------------------------------------------------------------------------------------------
// The built bundle

inline std::string bundlePath()
{
    return std::string(QUENLITH_BINARY_DIR) + "/Quenlith.vst3/Contents/x86_64-linux/Quenlith.so";
}

struct Module {
    void* handle = nullptr;
    void* (*getPluginFactory)() = nullptr;
    bool (*moduleEntry)(void*) = nullptr;
    bool (*moduleExit)() = nullptr;

    Module()
    {
        handle = dlopen(bundlePath().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return;
        getPluginFactory = reinterpret_cast<void* (*)()>(dlsym(handle, "GetPluginFactory"));
        moduleEntry = reinterpret_cast<bool (*)(void*)>(dlsym(handle, "ModuleEntry"));
        moduleExit = reinterpret_cast<bool (*)()>(dlsym(handle, "ModuleExit"));
    }
    // Kept loaded: the process may still hold objects of the library in static test state.
    bool ok() const { return handle && getPluginFactory && moduleEntry && moduleExit; }
};

inline Module& module()
{
    static Module m;
    return m;
}

// The class ID: 0B20BA92 0CE0B145, then the vendor ID "OvNt" and plug-in ID "QnLh" reversed.
inline Id classId()
{
    Id id{};
    const unsigned char bytes[16] = {
        0x0B, 0x20, 0xBA, 0x92, 0x0C, 0xE0, 0xB1, 0x45, 't', 'N', 'v', 'O', 'h', 'L', 'n', 'Q'};
    std::memcpy(id.b, bytes, 16);
    return id;
}

// One plug-in instance with its interfaces.
struct Instance {
    void* processor = nullptr; // IAudioProcessor, also the instance's FUnknown
    void* component = nullptr;
    void* controller = nullptr;

    Instance()
    {
        void* factory = module().getPluginFactory();
        const Id cid = classId();
        call<int32_t>(factory, slot::createInstance, cid.b, IAudioProcessor.b, &processor);
        release(factory);
        if (processor) {
            component = query(processor, IComponent);
            controller = query(processor, IEditController);
        }
    }
    ~Instance()
    {
        if (controller)
            release(controller);
        if (component)
            release(component);
        if (processor)
            release(processor);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    int32_t initialize(void* context) { return call<int32_t>(component, slot::initialize, context); }
    int32_t setup(int32_t maxBlock, double rate = 48000.0, int32_t symbolicSize = 0)
    {
        SetupRecord s(symbolicSize, maxBlock, rate);
        return call<int32_t>(processor, slot::setupProcessing, static_cast<void*>(s.b));
    }
    int32_t setProcessing(bool on) { return call<int32_t>(processor, slot::setProcessing, uint8_t(on)); }
    int32_t process(DataRecord& d) { return call<int32_t>(processor, slot::process, static_cast<void*>(d.b)); }
    int32_t setArrangements(uint64_t in, uint64_t out)
    {
        return call<int32_t>(processor, slot::setBusArrangements, &in, int32_t(1), &out, int32_t(1));
    }
    double getParam(uint32_t id) { return call<double>(controller, slot::getParamNormalized, id); }
    int32_t setParam(uint32_t id, double v) { return call<int32_t>(controller, slot::setParamNormalized, id, v); }
    std::vector<uint8_t> state()
    {
        MemoryStream s;
        EXPECT_EQ(call<int32_t>(component, slot::getState, static_cast<void*>(&s)), kOk);
        return s.bytes;
    }
    int32_t setState(MemoryStream& s) { return call<int32_t>(component, slot::setState, static_cast<void*>(&s)); }
    // Every parameter the host sees, by ID, with the bypass and preset first.
    std::vector<double> allParams()
    {
        std::vector<double> v{getParam(998), getParam(999)};
        for (uint32_t id = 0; id < 11; ++id)
            v.push_back(getParam(id));
        return v;
    }
};

// Two stereo buses' worth of host buffers.
struct Buffers {
    std::vector<std::vector<float>> in, out;
    std::vector<float*> inPtr, outPtr;
    Buffers(int inCh, int outCh, int frames, uint32_t seed = 1)
    {
        in.assign(size_t(inCh), std::vector<float>(size_t(frames)));
        out.assign(size_t(outCh), std::vector<float>(size_t(frames), 7.0f));
        for (auto& ch : in)
            for (auto& s : ch) {
                seed = seed * 1664525u + 1013904223u;
                s = float(int32_t(seed >> 8) % 20000) / 20000.0f;
            }
        for (auto& ch : in)
            inPtr.push_back(ch.data());
        for (auto& ch : out)
            outPtr.push_back(ch.data());
    }
};

// Processes `frames` samples of b through the instance in blocks of `block`.
inline void run(Instance& p, Buffers& b, int frames, int block)
{
    for (int at = 0; at < frames; at += block) {
        const int n = std::min(block, frames - at);
        std::vector<float*> in, out;
        for (auto& ch : b.in)
            in.push_back(ch.data() + at);
        for (auto& ch : b.out)
            out.push_back(ch.data() + at);
        BusBuffers inBus(int32_t(in.size()), in.data()), outBus(int32_t(out.size()), out.data());
        DataRecord d(n, &inBus, 1, &outBus, 1);
        ASSERT_EQ(p.process(d), kOk);
    }
}

} // namespace rawhost
