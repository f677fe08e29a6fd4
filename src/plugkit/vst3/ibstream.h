#pragma once
// The host's byte stream, through which component state is saved and restored.
#include "plugkit/vst3/ftypes.h"

namespace plugkit::vst3 {

class IBStream : public FUnknown {
public:
    static constexpr Uid iid = INLINE_UID(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
    enum : int32_t { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };
    // `done` may be null; when given, the host stores the number of bytes moved.
    virtual tresult read(void* buffer, int32_t bytes, int32_t* done) = 0; // slot 3
    virtual tresult write(void* buffer, int32_t bytes, int32_t* done) = 0; // slot 4
    virtual tresult seek(int64_t pos, int32_t mode, int64_t* result) = 0; // slot 5
    virtual tresult tell(int64_t* pos) = 0; // slot 6

protected:
    ~IBStream() = default;
};

} // namespace plugkit::vst3
