// Loads arbitrary bytes as a VST3 component state. A stream is either taken whole or refused
// with the instance left exactly as it was: the saved state before and after must be equal.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "plugkit/vst3/client.h"
#include "quenlith/quenlith_client.h"

using namespace plugkit::vst3;

namespace {

// An IBStream held in memory: write appends to bytes and moves pos to the end, read takes bytes
// from pos onward, so a stream filled by getState can be read back from the start.
class BytesStream final : public IBStream {
public:
    std::vector<uint8_t> bytes;
    int64_t pos = 0;

    tresult queryInterface(const char*, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    // Reference counts are not tracked; each stream lives on the fuzz function's stack and dies
    // with its scope.
    uint32_t addRef() override { return 1; }
    uint32_t release() override { return 1; }
    tresult read(void* buffer, int32_t n, int32_t* done) override
    {
        if (n < 0)
            return kInvalidArgument;
        // Short reads are no error: with 10 bytes, pos 8 and n 4, k is 2, done reports 2 and the
        // result is still kResultOk.
        const int64_t k = std::min<int64_t>(n, int64_t(bytes.size()) - pos);
        if (k > 0)
            std::memcpy(buffer, bytes.data() + pos, size_t(k));
        pos += std::max<int64_t>(k, 0);
        if (done)
            *done = int32_t(std::max<int64_t>(k, 0));
        return kResultOk;
    }
    tresult write(void* buffer, int32_t n, int32_t* done) override
    {
        const auto* b = static_cast<const uint8_t*>(buffer);
        bytes.insert(bytes.end(), b, b + n);
        pos = int64_t(bytes.size());
        if (done)
            *done = n;
        return kResultOk;
    }
    tresult seek(int64_t p, int32_t mode, int64_t* result) override
    {
        // Any mode other than kIBSeekSet and kIBSeekCur counts from the end; a target outside [0,
        // size] is refused with pos unchanged.
        const int64_t target = mode == kIBSeekSet ? p : mode == kIBSeekCur ? pos + p : int64_t(bytes.size()) + p;
        if (target < 0 || target > int64_t(bytes.size()))
            return kResultFalse;
        pos = target;
        if (result)
            *result = target;
        return kResultOk;
    }
    tresult tell(int64_t* p) override
    {
        *p = pos;
        return kResultOk;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One instance serves the whole fuzz run, so state accepted from earlier inputs carries into
    // later ones and becomes the "before" of the next check.
    static VST3Client* instance = [] {
        auto* c = plugkit::mallocNew<VST3Client>(quenlith::createQuenlithClient());
        return c;
    }();
    IComponent* component = instance;
    BytesStream before;
    if (component->getState(&before) != kResultOk)
        std::abort();
    BytesStream input;
    input.bytes.assign(data, data + size);
    const tresult result = component->setState(&input);
    BytesStream after;
    if (component->getState(&after) != kResultOk)
        std::abort();
    // An accepted stream may change the state freely; only a refused one must leave the saved
    // bytes identical.
    if (result != kResultOk && after.bytes != before.bytes)
        std::abort(); // a refused stream changed the instance
    return 0;
}
