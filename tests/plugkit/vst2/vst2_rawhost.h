#pragma once
// A VST2 host of our own for tests: loads the built plug-in with dlopen and drives it only
// through its exported entries and the raw layout of the effect record and the host's records,
// written here from the format's published offsets (deliberately not from the adapter's
// headers, so that a wrong declaration there shows up as a failure here).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>
#include <xmmintrin.h>

namespace vst2host {

using HostCallback = intptr_t (*)(void* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
using DispatcherProc = HostCallback;
using ProcessProc = void (*)(void* effect, float** inputs, float** outputs, int32_t frames);
using ProcessDoubleProc = void (*)(void* effect, double** inputs, double** outputs, int32_t frames);
using SetParameterProc = void (*)(void* effect, int32_t index, float value);
using GetParameterProc = float (*)(void* effect, int32_t index);
using EntryProc = void* (*)(HostCallback host);

// The effect record, 192 bytes.
namespace rec {
constexpr size_t magic = 0, dispatcher = 8, process = 16, setParameter = 24, getParameter = 32;
constexpr size_t numPrograms = 40, numParams = 44, numInputs = 48, numOutputs = 52, flags = 56;
constexpr size_t reserved1 = 64, reserved2 = 72, initialDelay = 80, realQualities = 84, offQualities = 88;
constexpr size_t ioRatio = 92, object = 96, user = 104, uniqueID = 112, version = 116;
constexpr size_t processReplacing = 120, processDoubleReplacing = 128, future = 136, size = 192;
} // namespace rec

template <class T>
T readAt(const void* base, size_t offset)
{
    T value;
    std::memcpy(&value, static_cast<const char*>(base) + offset, sizeof value);
    return value;
}

template <class T>
void writeAt(void* base, size_t offset, T value)
{
    std::memcpy(static_cast<char*>(base) + offset, &value, sizeof value);
}

// ---------------------------------------------------------------------------------------------
// Floating-point state: every entry must hand the host's state back, and run the host
// callback with denormals flushed.

constexpr uint32_t kHostMxcsr = 0x1F80 | 0x6000; // all masked, round toward zero
constexpr uint16_t kHostX87 = 0x027F; // 53-bit precision, as some hosts run
constexpr uint32_t kFtzDaz = 0x8040;

inline uint16_t getX87()
{
    uint16_t word;
    asm volatile("fnstcw %0" : "=m"(word));
    return word;
}

inline void setX87(uint16_t word)
{
    asm volatile("fnclex\n\tfldcw %0" : : "m"(word));
}

inline std::atomic<int> gFpEntryFaults{0};

// Calls f with the host's distinctive floating-point state, and checks that it comes back.
template <class F>
auto enterPlugin(F f)
{
    const uint32_t csr = _mm_getcsr();
    const uint16_t x87 = getX87();
    _mm_setcsr(kHostMxcsr);
    setX87(kHostX87);
    auto restore = [&] {
        uint32_t after = _mm_getcsr();
        uint16_t afterX87 = getX87();
        _mm_setcsr(csr);
        setX87(x87);
        if (after != kHostMxcsr || afterX87 != kHostX87)
            gFpEntryFaults++;
    };
    if constexpr (std::is_void_v<decltype(f())>) {
        f();
        restore();
    } else {
        auto result = f();
        restore();
        return result;
    }
}

// ---------------------------------------------------------------------------------------------
// The host side

struct HostCall {
    int32_t opcode, index;
    intptr_t value;
    float opt;
    std::thread::id thread = std::this_thread::get_id(); // the thread the plug-in called from
};

struct Host {
    std::mutex mutex;
    std::vector<HostCall> calls;
    std::atomic<int> fpFaults{0};
    std::vector<unsigned char> timeRecord; // empty: answer null to the time request
    std::string productString = "Test Host";
    intptr_t productAnswer = 1;
    bool fillProductBuffer = false; // write 96 bytes with no terminator
    // Runs on every call, after it is logged, on the plug-in's calling thread.
    std::function<void(void* effect, int32_t opcode)> onCall;
};

inline Host* gHost = nullptr;

inline intptr_t hostCallback(void* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    if ((_mm_getcsr() & kFtzDaz) != kFtzDaz)
        gHost->fpFaults++;
    {
        std::lock_guard lock(gHost->mutex);
        gHost->calls.push_back({opcode, index, value, opt});
    }
    if (gHost->onCall)
        gHost->onCall(effect, opcode);
    switch (opcode) {
    case 7:
        return gHost->timeRecord.empty() ? 0 : intptr_t(gHost->timeRecord.data());
    case 33:
        if (gHost->fillProductBuffer)
            std::memset(ptr, 'x', 96);
        else
            std::strcpy(static_cast<char*>(ptr), gHost->productString.c_str());
        return gHost->productAnswer;
    default:
        return 0;
    }
}

struct Library {
    void* handle = nullptr;
    EntryProc pluginMain = nullptr;
    EntryProc legacyMain = nullptr;
};

inline const Library& library()
{
    static Library lib = [] {
        Library l;
        std::string path = std::string(QUENLITH_BINARY_DIR) + "/vst2/Quenlith.so";
        l.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (l.handle == nullptr)
            return l;
        l.pluginMain = reinterpret_cast<EntryProc>(dlvsym(l.handle, "VSTPluginMain", "VSTABI_1.0"));
        l.legacyMain = reinterpret_cast<EntryProc>(dlvsym(l.handle, "main", "VSTABI_1.0"));
        return l;
    }();
    return lib;
}

// One plug-in instance, driven through the raw record.
class Plugin {
public:
    explicit Plugin(EntryProc entry = library().pluginMain)
    {
        effect = enterPlugin([&] { return entry(hostCallback); });
    }
    ~Plugin()
    {
        if (effect)
            dispatch(1);
    }

    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0)
    {
        auto proc = readAt<DispatcherProc>(effect, rec::dispatcher);
        intptr_t result = enterPlugin([&] { return proc(effect, opcode, index, value, ptr, opt); });
        if (opcode == 1)
            effect = nullptr;
        return result;
    }
    void processReplacing(float** in, float** out, int32_t frames)
    {
        auto proc = readAt<ProcessProc>(effect, rec::processReplacing);
        enterPlugin([&] { proc(effect, in, out, frames); });
    }
    void processAccumulating(float** in, float** out, int32_t frames)
    {
        auto proc = readAt<ProcessProc>(effect, rec::process);
        enterPlugin([&] { proc(effect, in, out, frames); });
    }
    void processDouble(double** in, double** out, int32_t frames)
    {
        auto proc = readAt<ProcessDoubleProc>(effect, rec::processDoubleReplacing);
        enterPlugin([&] { proc(effect, in, out, frames); });
    }
    void setParameter(int32_t index, float value)
    {
        auto proc = readAt<SetParameterProc>(effect, rec::setParameter);
        enterPlugin([&] { proc(effect, index, value); });
    }
    float getParameter(int32_t index)
    {
        auto proc = readAt<GetParameterProc>(effect, rec::getParameter);
        return enterPlugin([&] { return proc(effect, index); });
    }
    // Speaker arrangement records: {int32 type, int32 numChannels, speakers...}.
    intptr_t setChannels(int32_t inputs, int32_t outputs)
    {
        alignas(8) unsigned char in[64] = {}, out[64] = {};
        writeAt<int32_t>(in, 4, inputs);
        writeAt<int32_t>(out, 4, outputs);
        return dispatch(42, 0, intptr_t(in), out);
    }

    void* effect = nullptr;
};

class Vst2Host : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(library().handle, nullptr) << dlerror();
        ASSERT_NE(library().pluginMain, nullptr);
        ASSERT_NE(library().legacyMain, nullptr);
        gHost = &host;
        gFpEntryFaults = 0;
    }
    void TearDown() override
    {
        EXPECT_EQ(gFpEntryFaults.load(), 0) << "an entry did not restore the host's MXCSR or x87 control word";
        EXPECT_EQ(host.fpFaults.load(), 0) << "a host callback ran without flush-to-zero and denormals-are-zero";
        gHost = nullptr;
    }
    size_t countCalls(int32_t opcode)
    {
        std::lock_guard lock(host.mutex);
        size_t n = 0;
        for (const HostCall& call : host.calls)
            n += call.opcode == opcode;
        return n;
    }

    Host host;
};

// ---------------------------------------------------------------------------------------------
// Host buffers

constexpr int32_t kGuard = 16;
constexpr float kCanaryF = -12345.0f;

// A channel with canary samples on both sides.
template <class Sample>
struct Channel {
    std::vector<Sample> storage;
    explicit Channel(int32_t frames, Sample fill = Sample(kCanaryF))
        : storage(size_t(frames + 2 * kGuard), Sample(kCanaryF))
    {
        std::fill(storage.begin() + kGuard, storage.end() - kGuard, fill);
    }
    Sample* data() { return storage.data() + kGuard; }
    bool guardsIntact() const
    {
        for (int32_t i = 0; i < kGuard; i++)
            if (storage[size_t(i)] != Sample(kCanaryF) || storage[storage.size() - 1 - size_t(i)] != Sample(kCanaryF))
                return false;
        return true;
    }
};

} // namespace vst2host
