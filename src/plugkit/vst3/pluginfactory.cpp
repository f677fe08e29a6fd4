/*
 * Implements the process-wide plug-in factory. acquirePluginFactory hands out one shared
 * CPluginFactory under a mutex. The factory keeps a growable table with one entry per registered
 * class, holding an 8-bit and a 16-bit description plus the class's create function and context.
 * The three registerClass overloads fill that table, the getClassInfo calls copy from it, and
 * createInstance finds a class by ID and asks the new object for the wanted interface. release
 * takes the same mutex, so the last release clears the shared pointer before any later caller can
 * add a reference.
 */
#include "plugkit/vst3/pluginfactory.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "plugkit/core/alloc.h"

namespace plugkit::vst3 {

namespace {
// Guards the process-wide factory pointer: the first GetPluginFactory of concurrent callers
// builds the factory once, and a release that drops the last reference cannot race with a
// caller that is about to add one. std::mutex needs no work at load time.
std::mutex factoryMutex;
// Null until the first acquire and again after the last release; read and written only under
// factoryMutex.
CPluginFactory* gPluginFactory = nullptr;
} // namespace

IPluginFactory* acquirePluginFactory(CPluginFactory* (*build)(void* arg), void* arg)
{
    std::lock_guard<std::mutex> lock(factoryMutex);
    // An existing factory gets one more reference for this caller. The first caller received the
    // builder's own reference, refCount's initial 1.
    if (gPluginFactory) {
        gPluginFactory->addRef();
        return gPluginFactory;
    }
    // A null result leaves the pointer null, so the next call tries to build again.
    gPluginFactory = build(arg);
    return gPluginFactory;
}

PFactoryInfo::PFactoryInfo(const char* vendor_, const char* url_, const char* email_, int32_t flags_)
{
    strncpy8(vendor, vendor_, sizeof vendor);
    strncpy8(url, url_, sizeof url);
    strncpy8(email, email_, sizeof email);
    // kUnicode is always set, whatever the caller passes.
    flags = flags_ | kUnicode;
}

PClassInfo2::PClassInfo2(const char* cid_, int32_t cardinality_, const char* category_, const char* name_,
    uint32_t classFlags_, const char* subCategories_, const char* vendor_, const char* version_,
    const char* sdkVersion_)
{
    std::memcpy(cid, cid_, sizeof cid);
    cardinality = cardinality_;
    // Zeroes every field from category to the end before copying, so a null text leaves its field
    // empty and no byte of the record stays unset.
    std::memset(reinterpret_cast<char*>(this) + offsetof(PClassInfo2, category), 0,
        sizeof(PClassInfo2) - offsetof(PClassInfo2, category));
    classFlags = classFlags_;
    auto copy = [](char* field, const char* text, size_t n) {
        if (text)
            strncpy8(field, text, n);
    };
    copy(category, category_, sizeof category);
    copy(name, name_, sizeof name);
    copy(subCategories, subCategories_, sizeof subCategories);
    copy(vendor, vendor_, sizeof vendor);
    copy(version, version_, sizeof version);
    copy(sdkVersion, sdkVersion_, sizeof sdkVersion);
}

CPluginFactory::CPluginFactory(const PFactoryInfo& info) : factoryInfo(info)
{
}

CPluginFactory::~CPluginFactory()
{
    std::free(classes);
}

bool CPluginFactory::growClasses()
{
    // Grows ten entries at a time: capacity 0, then 10, then 20. realloc moves entries bytewise,
    // so ClassEntry must stay trivially copyable.
    const int32_t newMax = maxClassCount + 10;
    auto* grown = static_cast<ClassEntry*>(std::realloc(classes, sizeof(ClassEntry) * size_t(newMax)));
    // On failure realloc keeps the old block, so the table and its counts stay as they were.
    if (!grown)
        return false;
    classes = grown;
    maxClassCount = newMax;
    return true;
}

bool CPluginFactory::registerClass(const PClassInfo* info, CreateFunction create, void* context)
{
    if (!info)
        return false;
    // The short record has no flags, sub-categories, vendor or versions; those stay zero and
    // empty.
    PClassInfo2 info2(info->cid, info->cardinality, info->category, info->name, 0, nullptr, nullptr, nullptr, nullptr);
    // The short record's texts need not be terminated; keep exactly its fields.
    std::memcpy(info2.category, info->category, sizeof info2.category);
    std::memcpy(info2.name, info->name, sizeof info2.name);
    return registerClass(&info2, create, context);
}

CPluginFactory::ClassEntry* CPluginFactory::appendClass(CreateFunction create, void* context, bool isUnicodeOnly)
{
    if (classCount >= maxClassCount && !growClasses())
        return nullptr;
    ClassEntry& e = classes[classCount++];
    // Because the entry starts zeroed, a Unicode-only class has an all-empty 8-bit record.
    std::memset(&e, 0, sizeof e);
    e.create = create;
    e.context = context;
    e.isUnicodeOnly = isUnicodeOnly;
    return &e;
}

bool CPluginFactory::registerClass(const PClassInfo2* info, CreateFunction create, void* context)
{
    ClassEntry* entry = info && create ? appendClass(create, context, false) : nullptr;
    if (!entry)
        return false;
    ClassEntry& e = *entry;
    e.info8 = *info;
    PClassInfoW& w = e.info16;
    // PClassInfoW keeps cid, category and sub-categories in 8-bit form; only name, vendor and
    // versions are widened.
    std::memcpy(w.cid, info->cid, sizeof w.cid);
    w.cardinality = info->cardinality;
    strncpy8(w.category, info->category, sizeof w.category);
    strncpy8(w.subCategories, info->subCategories, sizeof w.subCategories);
    w.classFlags = info->classFlags;
    // strnlen bounds each length by the source field's size, so an unterminated 8-bit field is
    // read no further than its end.
    str8ToStr16(w.name, info->name, strnlen(info->name, sizeof info->name), 64);
    str8ToStr16(w.vendor, info->vendor, strnlen(info->vendor, sizeof info->vendor), 64);
    str8ToStr16(w.version, info->version, strnlen(info->version, sizeof info->version), 64);
    str8ToStr16(w.sdkVersion, info->sdkVersion, strnlen(info->sdkVersion, sizeof info->sdkVersion), 64);
    return true;
}

bool CPluginFactory::registerClass(const PClassInfoW* info, CreateFunction create, void* context)
{
    ClassEntry* entry = info && create ? appendClass(create, context, true) : nullptr;
    if (!entry)
        return false;
    // Only the wide record is set. The 8-bit record stays zeroed, and getClassInfo and
    // getClassInfo2 refuse this entry with kResultFalse.
    entry->info16 = *info;
    return true;
}

tresult CPluginFactory::queryInterface(const char* queried, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    if (queried &&
        (iidEqual(queried, &IPluginFactory::iid) || iidEqual(queried, &IPluginFactory2::iid) ||
            iidEqual(queried, &IPluginFactory3::iid) || iidEqual(queried, &FUnknown::iid))) {
        // Every accepted iid gives the same pointer, with one reference added for the caller.
        addRef();
        *obj = static_cast<IPluginFactory3*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32_t CPluginFactory::addRef()
{
    // addRef needs no lock, because only the drop to zero in release must be ordered against
    // acquirePluginFactory.
    return uint32_t(atomicAdd(refCount, 1));
}

uint32_t CPluginFactory::release()
{
    std::unique_lock<std::mutex> lock(factoryMutex);
    // The result is taken as the count after the decrement, so 0 means this was the last
    // reference.
    const int32_t count = atomicAdd(refCount, -1);
    if (count != 0)
        return uint32_t(count);
    // Cleared while still locked, so the next acquire builds a new factory instead of reviving
    // this one.
    if (gPluginFactory == this)
        gPluginFactory = nullptr;
    lock.unlock();
    // Destroyed after unlocking; by now no caller can reach it through the shared pointer.
    destroyFree(this);
    return 0;
}

tresult CPluginFactory::getFactoryInfo(PFactoryInfo* info)
{
    // A null info is ignored but still reported as success.
    if (info)
        *info = factoryInfo;
    return kResultOk;
}

int32_t CPluginFactory::countClasses()
{
    return classCount;
}

bool CPluginFactory::validIndex(int32_t index, const void* info) const
{
    return info && index >= 0 && index < classCount;
}

tresult CPluginFactory::getClassInfo(int32_t index, PClassInfo* info)
{
    if (!validIndex(index, info))
        return kInvalidArgument;
    if (classes[index].isUnicodeOnly) {
        std::memset(info, 0, sizeof *info);
        return kResultFalse;
    }
    // Copies only the leading sizeof(PClassInfo) bytes of the longer record. This relies on
    // PClassInfo being laid out the same as the start of PClassInfo2.
    std::memcpy(info, &classes[index].info8, sizeof *info);
    return kResultOk;
}

tresult CPluginFactory::getClassInfo2(int32_t index, PClassInfo2* info)
{
    if (!validIndex(index, info))
        return kInvalidArgument;
    if (classes[index].isUnicodeOnly) {
        std::memset(info, 0, sizeof *info);
        return kResultFalse;
    }
    *info = classes[index].info8;
    return kResultOk;
}

tresult CPluginFactory::getClassInfoUnicode(int32_t index, PClassInfoW* info)
{
    if (!validIndex(index, info))
        return kInvalidArgument;
    *info = classes[index].info16;
    return kResultOk;
}

tresult CPluginFactory::createInstance(const char* cid, const char* wanted, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    *obj = nullptr;
    if (!cid || !wanted)
        return kInvalidArgument;
    for (int32_t i = 0; i < classCount; ++i) {
        const ClassEntry& e = classes[i];
        // Matches against the wide record's cid, which every entry has whichever overload
        // registered it. The first match decides.
        if (!iidEqual(cid, e.info16.cid))
            continue;
        FUnknown* instance = e.create(e.context);
        if (!instance)
            return kNoInterface;
        // On success queryInterface adds the caller's reference, and releasing the creation
        // reference leaves the caller holding exactly one. On failure the instance is left with
        // none.
        const tresult found = instance->queryInterface(wanted, obj);
        instance->release();
        if (found == kResultOk)
            return kResultOk;
        *obj = nullptr;
        return kNoInterface;
    }
    return kNoInterface;
}

tresult CPluginFactory::setHostContext(FUnknown*)
{
    // The host context is not kept.
    return kNotImplemented;
}

} // namespace plugkit::vst3
