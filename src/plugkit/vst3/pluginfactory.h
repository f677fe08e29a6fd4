#pragma once
// The one process-wide plug-in factory: its description and its class table.
#include <atomic>

#include "plugkit/vst3/ipluginbase.h"

namespace plugkit::vst3 {

// Makes one instance of a class; returns it with one reference, or null.
using CreateFunction = FUnknown* (*)(void* context);

class CPluginFactory final : public IPluginFactory3 {
public:
    explicit CPluginFactory(const PFactoryInfo& info);
    virtual ~CPluginFactory();
    CPluginFactory(const CPluginFactory&) = delete;
    CPluginFactory& operator=(const CPluginFactory&) = delete;

    // False when info or create is null or the table cannot grow.
    bool registerClass(const PClassInfo* info, CreateFunction create, void* context);
    bool registerClass(const PClassInfo2* info, CreateFunction create, void* context);
    bool registerClass(const PClassInfoW* info, CreateFunction create, void* context);

    tresult queryInterface(const char* iid, void** obj) override;
    uint32_t addRef() override;
    // [any thread] The last release destroys the factory; see vst3main.h for the process-wide pointer.
    uint32_t release() override;

    tresult getFactoryInfo(PFactoryInfo* info) override;
    int32_t countClasses() override;
    tresult getClassInfo(int32_t index, PClassInfo* info) override;
    tresult createInstance(const char* cid, const char* iid, void** obj) override;
    tresult getClassInfo2(int32_t index, PClassInfo2* info) override;
    tresult getClassInfoUnicode(int32_t index, PClassInfoW* info) override;
    tresult setHostContext(FUnknown* context) override;

private:
    struct ClassEntry {
        PClassInfo2 info8;
        PClassInfoW info16;
        CreateFunction create;
        void* context;
        bool isUnicodeOnly;
    };

    bool growClasses();
    // A zeroed entry at the end of the class list, or null when the list cannot grow.
    ClassEntry* appendClass(CreateFunction create, void* context, bool isUnicodeOnly);
    bool validIndex(int32_t index, const void* info) const;

    std::atomic<int32_t> refCount{1};
    PFactoryInfo factoryInfo;
    ClassEntry* classes = nullptr;
    int32_t classCount = 0;
    int32_t maxClassCount = 0;
};

// [any thread] The process-wide factory with one reference for the caller. When none exists,
// build(arg) makes it under the factory lock, so concurrent first calls build one factory and a
// release of the last reference never races with a caller adding one.
IPluginFactory* acquirePluginFactory(CPluginFactory* (*build)(void* arg), void* arg);

} // namespace plugkit::vst3
