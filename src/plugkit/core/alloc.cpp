/*
 * Reports fatal errors, hands out blocks at power-of-two alignments, and opens shared libraries
 * with dlopen. An aligned block is carved from one malloc with padding. The two words just before
 * it hold the requested size and the raw pointer, which resize and free read back. Alignment 1
 * goes straight to malloc and realloc, with no header.
 */
#include "plugkit/core/alloc.h"

#include <cstdio>
#include <dlfcn.h>
#include <string>

namespace plugkit {

// Writes the message to stderr and aborts; it never returns, so callers need no failure path.
void fatalError(const char* message)
{
    std::fputs("plugkit: fatal error: ", stderr);
    std::fputs(message, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::abort();
}

void outOfMemory()
{
    fatalError("out of memory");
}

namespace {

constexpr size_t kHeaderSize = 16;

void checkAlignment(size_t alignment)
{
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
        fatalError("alignment is not a power of two");
}

// Bytes taken from the heap for an aligned block. A size whose request cannot be expressed is
// as unsatisfiable as one the heap refuses.
size_t rawRequest(size_t size, size_t alignment)
{
    // Refuses sizes whose padded request would wrap past SIZE_MAX.
    if (size > SIZE_MAX - alignment - (kHeaderSize - 1))
        outOfMemory();
    // The alignment + 15 spare bytes leave at least 16 header bytes and the whole block after any
    // raw address.
    return size + alignment + (kHeaderSize - 1);
}

uintptr_t* header(void* address)
{
    return static_cast<uintptr_t*>(address) - 2;
}

size_t recordedSize(void* address)
{
    return header(address)[0];
}

void* rawBlock(void* address)
{
    return reinterpret_cast<void*>(header(address)[1]);
}

// Takes `request` bytes from the heap; returns the aligned address with its header written.
void* makeAligned(size_t request, size_t size, size_t alignment)
{
    void* raw = std::malloc(request);
    if (!raw)
        outOfMemory();
    // Rounds raw + 16 up to the alignment: raw 0x1008 at alignment 32 gives 0x1020, 24 bytes past
    // raw.
    uintptr_t address = (reinterpret_cast<uintptr_t>(raw) + kHeaderSize + alignment - 1) & ~(uintptr_t(alignment) - 1);
    void* aligned = reinterpret_cast<void*>(address);
    header(aligned)[0] = size;
    header(aligned)[1] = reinterpret_cast<uintptr_t>(raw);
    return aligned;
}

// Alignment > 1. A block is kept while the new request fits and still uses more than a
// quarter of it, so moderate shrinking never moves a buffer.
void* resizeAligned(void* old, size_t size, size_t alignment, bool keepContents)
{
    const size_t request = rawRequest(size, alignment);
    if (!old)
        return makeAligned(request, size, alignment);
    const size_t recorded = recordedSize(old);
    // A recorded size of 1000 and a new size of 300 at alignment 16 ask for 331 bytes. That fits
    // and exceeds 250, so the block and its recorded size stay as they are.
    if (request <= recorded && recorded / 4 < request)
        return old;
    void* moved = makeAligned(request, size, alignment);
    if (keepContents)
        std::memcpy(moved, old, size < recorded ? size : recorded);
    std::free(rawBlock(old));
    return moved;
}

} // namespace

AlignedBlock alignedMalloc(size_t size, size_t alignment)
{
    checkAlignment(alignment);
    // No header is written here, so freeing and resizing branch on alignment_ to match.
    if (alignment == 1)
        return {std::malloc(size), 1};
    return {makeAligned(rawRequest(size, alignment), size, alignment), alignment};
}

void alignedFree(AlignedBlock& block)
{
    if (block.data_) {
        if (block.alignment_ == 1)
            std::free(block.data_);
        else
            std::free(rawBlock(block.data_));
    }
    block.data_ = nullptr;
}

AlignedBlock alignedRealloc(AlignedBlock block, size_t size)
{
    checkAlignment(block.alignment_);
    if (block.alignment_ == 1)
        return {std::realloc(block.data_, size), 1};
    return {resizeAligned(block.data_, size, block.alignment_, true), block.alignment_};
}

// Like alignedRealloc, but a moved aligned block keeps none of its old contents.
AlignedBlock alignedReallocDiscard(AlignedBlock block, size_t size)
{
    checkAlignment(block.alignment_);
    if (block.alignment_ == 1)
        return {std::realloc(block.data_, size), 1};
    return {resizeAligned(block.data_, size, block.alignment_, false), block.alignment_};
}

SharedLibLoader::SharedLibLoader(std::string_view libraryName) : name_(libraryName)
{
}

SharedLibLoader::~SharedLibLoader()
{
    if (handle_)
        dlclose(handle_);
}

bool SharedLibLoader::load()
{
    // Opens the library once; RTLD_NOW resolves its symbols at once, and RTLD_LOCAL keeps them out
    // of global lookup.
    if (!handle_)
        handle_ = dlopen(name_.cStr(), RTLD_NOW | RTLD_LOCAL);
    return handle_ != nullptr;
}

void* SharedLibLoader::lookUp(std::string_view symbolName) const
{
    CString symbol(symbolName);
    void* address = handle_ ? dlsym(handle_, symbol.cStr()) : nullptr;
    // An unloaded library and a missing symbol both end in fatalError, so callers never get null.
    if (!address) {
        std::string message = "missing symbol ";
        message += symbol.cStr();
        fatalError(message.c_str());
    }
    return address;
}

} // namespace plugkit
