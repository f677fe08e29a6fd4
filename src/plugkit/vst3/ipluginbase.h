/*
 * Declares what a host uses to load the plug-in and create its classes: the factory interfaces
 * with their info records, the base interface each instance is initialized and terminated through,
 * and the host-application interface asked of the context. Each factory version derives from the
 * one before, so its new slots follow the earlier ones in one vtable. The host reads the info
 * records as raw memory, so static_asserts pin every size and field offset.
 */
#pragma once
// Plug-in base, host application and factory interfaces with the factory's records.
#include "plugkit/vst3/ftypes.h"

namespace plugkit::vst3 {

class IPluginBase : public FUnknown {
public:
    static constexpr Uid iid = INLINE_UID(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
    virtual tresult initialize(FUnknown* context) = 0; // slot 3
    virtual tresult terminate() = 0; // slot 4

protected:
    ~IPluginBase() = default;
};

// Asked of the host context; we only read its name.
class IHostApplication : public FUnknown {
public:
    static constexpr Uid iid = INLINE_UID(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
    virtual tresult getName(String128 name) = 0; // slot 3

protected:
    ~IHostApplication() = default;
};

struct PFactoryInfo {
    enum : int32_t { kUnicode = 16 };
    char vendor[64];
    char url[256];
    char email[128];
    // url starts at 64 and email at 64 + 256 = 320; flags follows at 320 + 128 = 448, and its four
    // bytes give 452 with no padding.
    int32_t flags;

    PFactoryInfo() = default;
    // Texts are copied with strncpy8; kUnicode is always added to flags.
    PFactoryInfo(const char* vendor, const char* url, const char* email, int32_t flags);
};
static_assert(sizeof(PFactoryInfo) == 452);
static_assert(
    offsetof(PFactoryInfo, url) == 64 && offsetof(PFactoryInfo, email) == 320 && offsetof(PFactoryInfo, flags) == 448);

struct PClassInfo {
    // The cardinality value for a class of which any number of instances may be created.
    enum : int32_t { kManyInstances = 0x7FFFFFFF };
    // The class identifier's 16 raw bytes, in Uid order, not a terminated text.
    char cid[16];
    int32_t cardinality;
    char category[32];
    char name[64];
};
// 16 + 4 + 32 + 64 = 116; every field sits on a 4-byte boundary, so nothing is padded.
static_assert(sizeof(PClassInfo) == 116);
static_assert(offsetof(PClassInfo, cardinality) == 16 && offsetof(PClassInfo, category) == 20 &&
    offsetof(PClassInfo, name) == 52);

struct PClassInfo2 {
    char cid[16];
    int32_t cardinality;
    char category[32];
    char name[64];
    // Starts at 116, just after name, since 116 is already a multiple of 4.
    uint32_t classFlags;
    char subCategories[128];
    char vendor[64];
    char version[64];
    char sdkVersion[64];

    PClassInfo2() = default;
    // Zeroes every byte after the identifier and cardinality, then copies each text that is not
    // null with strncpy8 (a null text leaves its field zero).
    PClassInfo2(const char* cid, int32_t cardinality, const char* category, const char* name, uint32_t classFlags,
        const char* subCategories, const char* vendor, const char* version, const char* sdkVersion);
};
// sdkVersion at 376 plus its 64 bytes gives 440.
static_assert(sizeof(PClassInfo2) == 440);
static_assert(offsetof(PClassInfo2, cardinality) == 16 && offsetof(PClassInfo2, category) == 20 &&
    offsetof(PClassInfo2, name) == 52 && offsetof(PClassInfo2, classFlags) == 116 &&
    offsetof(PClassInfo2, subCategories) == 120 && offsetof(PClassInfo2, vendor) == 248 &&
    offsetof(PClassInfo2, version) == 312 && offsetof(PClassInfo2, sdkVersion) == 376);

struct PClassInfoW {
    char cid[16];
    int32_t cardinality;
    char category[32];
    // UTF-16 here: 64 units take 128 bytes, which moves classFlags to 52 + 128 = 180 and every
    // later field with it.
    char16 name[64];
    uint32_t classFlags;
    char subCategories[128];
    char16 vendor[64];
    char16 version[64];
    char16 sdkVersion[64];
};
static_assert(sizeof(PClassInfoW) == 696);
static_assert(offsetof(PClassInfoW, cardinality) == 16 && offsetof(PClassInfoW, category) == 20 &&
    offsetof(PClassInfoW, name) == 52 && offsetof(PClassInfoW, classFlags) == 180 &&
    offsetof(PClassInfoW, subCategories) == 184 && offsetof(PClassInfoW, vendor) == 312 &&
    offsetof(PClassInfoW, version) == 440 && offsetof(PClassInfoW, sdkVersion) == 568);

class IPluginFactory : public FUnknown {
public:
    static constexpr Uid iid = INLINE_UID(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
    virtual tresult getFactoryInfo(PFactoryInfo* info) = 0; // slot 3
    virtual int32_t countClasses() = 0; // slot 4
    virtual tresult getClassInfo(int32_t index, PClassInfo* info) = 0; // slot 5
    // cid and iid are 16-byte identifiers passed as char pointers, not texts.
    virtual tresult createInstance(const char* cid, const char* iid, void** obj) = 0; // slot 6

protected:
    ~IPluginFactory() = default;
};

class IPluginFactory2 : public IPluginFactory {
public:
    // Adds slot 7 after the base's slots 3 to 6, so an IPluginFactory2 vtable begins with all of
    // the base's slots.
    static constexpr Uid iid = INLINE_UID(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
    virtual tresult getClassInfo2(int32_t index, PClassInfo2* info) = 0; // slot 7

protected:
    ~IPluginFactory2() = default;
};

class IPluginFactory3 : public IPluginFactory2 {
public:
    static constexpr Uid iid = INLINE_UID(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
    virtual tresult getClassInfoUnicode(int32_t index, PClassInfoW* info) = 0; // slot 8
    virtual tresult setHostContext(FUnknown* context) = 0; // slot 9

protected:
    ~IPluginFactory3() = default;
};

} // namespace plugkit::vst3
