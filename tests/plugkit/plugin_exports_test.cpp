// Reads the dynamic section of both built plug-ins: each exports only its entry points, under
// its version node as the default version (what a host's plain dlsym finds), needs no shared
// library beyond X11, libm, libc and the loader (g++ sanitizer builds add the sanitizer
// runtimes, which are allowed there only), and asks the loader never to unload it.
#include <cstring>
#include <elf.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

struct Plugin {
    const char* format;
    const char* path; // below the build folder
    std::set<std::string> exports; // name@@version
};

const Plugin kPlugins[] = {
    {"VST3", "/Quenlith.vst3/Contents/x86_64-linux/Quenlith.so",
        {"GetPluginFactory@@VST3ABI_1.0", "ModuleEntry@@VST3ABI_1.0", "ModuleExit@@VST3ABI_1.0"}},
    {"VST2", "/vst2/Quenlith.so", {"VSTPluginMain@@VSTABI_1.0", "main@@VSTABI_1.0"}},
};

struct ElfFile {
    std::vector<char> bytes;

    explicit ElfFile(const Plugin& plugin)
    {
        std::ifstream in(std::string(QUENLITH_BINARY_DIR) + plugin.path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    template <class T>
    const T* at(uint64_t offset, uint64_t count = 1) const
    {
        if (offset > bytes.size() || count * sizeof(T) > bytes.size() - offset)
            return nullptr;
        return reinterpret_cast<const T*>(bytes.data() + offset);
    }
    const Elf64_Ehdr* header() const
    {
        const auto* h = at<Elf64_Ehdr>(0);
        return h && std::memcmp(h->e_ident, ELFMAG, SELFMAG) == 0 ? h : nullptr;
    }
    const Elf64_Shdr* section(size_t i) const
    {
        const Elf64_Ehdr* h = header();
        return at<Elf64_Shdr>(h->e_shoff + i * h->e_shentsize);
    }
    // The entries of the dynamic section, read through `at`; false when an entry lies outside
    // the file.
    bool dynamicEntries(const Elf64_Shdr& dynamic, std::vector<Elf64_Dyn>& entries) const
    {
        for (size_t i = 0; i < dynamic.sh_size / sizeof(Elf64_Dyn); ++i) {
            const Elf64_Dyn* d = at<Elf64_Dyn>(dynamic.sh_offset + i * sizeof(Elf64_Dyn));
            if (!d)
                return false;
            entries.push_back(*d);
        }
        return true;
    }
    const Elf64_Shdr* sectionOfType(uint32_t type) const
    {
        for (size_t i = 0; i < header()->e_shnum; ++i)
            if (section(i) && section(i)->sh_type == type)
                return section(i);
        return nullptr;
    }
    std::string string(const Elf64_Shdr* strtab, uint64_t offset) const
    {
        const char* s = at<char>(strtab->sh_offset + offset);
        return s && offset < strtab->sh_size ? std::string(s, strnlen(s, strtab->sh_size - offset)) : std::string();
    }
};

TEST(PluginExports, OnlyTheEntryPointsUnderTheirVersionNode)
{
    for (const Plugin& plugin : kPlugins) {
        SCOPED_TRACE(plugin.format);
        const ElfFile f(plugin);
        ASSERT_NE(f.header(), nullptr) << "no ELF file at " << plugin.path;
        const Elf64_Shdr* dynsym = f.sectionOfType(SHT_DYNSYM);
        const Elf64_Shdr* versym = f.sectionOfType(SHT_GNU_versym);
        const Elf64_Shdr* verdef = f.sectionOfType(SHT_GNU_verdef);
        ASSERT_TRUE(dynsym && versym && verdef);
        const Elf64_Shdr* dynstr = f.section(dynsym->sh_link);

        // Version index -> name, from the version definitions.
        std::vector<std::string> versionNames(16);
        uint64_t offset = verdef->sh_offset;
        for (uint32_t i = 0; i < verdef->sh_info; ++i) {
            const Elf64_Verdef* d = f.at<Elf64_Verdef>(offset);
            ASSERT_NE(d, nullptr);
            const Elf64_Verdaux* aux = f.at<Elf64_Verdaux>(offset + d->vd_aux);
            ASSERT_NE(aux, nullptr);
            if (d->vd_ndx < versionNames.size())
                versionNames[d->vd_ndx] = f.string(dynstr, aux->vda_name);
            offset += d->vd_next;
        }

        std::set<std::string> exported;
        const size_t count = dynsym->sh_size / sizeof(Elf64_Sym);
        for (size_t i = 1; i < count; ++i) {
            const Elf64_Sym* s = f.at<Elf64_Sym>(dynsym->sh_offset + i * sizeof(Elf64_Sym));
            const uint16_t* v = f.at<uint16_t>(versym->sh_offset + i * 2);
            ASSERT_TRUE(s && v);
            const int bind = ELF64_ST_BIND(s->st_info);
            if (s->st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK))
                continue;
            const std::string name = f.string(dynstr, s->st_name);
            const std::string version = (*v & 0x7FFF) < versionNames.size() ? versionNames[*v & 0x7FFF] : "?";
            if (name == version)
                continue; // the version node's own symbol
            // A hidden (non-default) version is one a host's unversioned lookup does not find.
            exported.insert(name + ((*v & 0x8000) ? "@" : "@@") + version);
        }
        EXPECT_EQ(exported, plugin.exports);
    }
}

TEST(PluginExports, NeedOnlyX11MathAndC)
{
    const std::set<std::string> allowed{"libX11.so.6", "libm.so.6", "libc.so.6", "ld-linux-x86-64.so.2"};
    for (const Plugin& plugin : kPlugins) {
        SCOPED_TRACE(plugin.format);
        const ElfFile f(plugin);
        ASSERT_NE(f.header(), nullptr) << "no ELF file at " << plugin.path;
        const Elf64_Shdr* dynamic = f.sectionOfType(SHT_DYNAMIC);
        ASSERT_NE(dynamic, nullptr);
        const Elf64_Shdr* dynstr = f.section(dynamic->sh_link);
        std::vector<Elf64_Dyn> entries;
        ASSERT_TRUE(f.dynamicEntries(*dynamic, entries));
        std::set<std::string> needed;
        for (const Elf64_Dyn& d : entries)
            if (d.d_tag == DT_NEEDED)
                needed.insert(f.string(dynstr, d.d_un.d_val));
        for (const std::string& lib : needed) {
            // A sanitizer build (g++) also needs the sanitizer's runtime.
            const bool sanitizerRuntime =
                lib.rfind("libasan.so", 0) == 0 || lib.rfind("libubsan.so", 0) == 0 || lib.rfind("libtsan.so", 0) == 0;
            EXPECT_TRUE(allowed.count(lib) || (kSanitized && sanitizerRuntime)) << "needs " << lib;
        }
        EXPECT_TRUE(needed.count("libc.so.6"));
    }
}

// A plug-in's X error handler can be in the process's chain after the host closes the library
// (another plug-in saved it): the loader must keep the library mapped.
TEST(PluginExports, NeverUnloaded)
{
    for (const Plugin& plugin : kPlugins) {
        SCOPED_TRACE(plugin.format);
        const ElfFile f(plugin);
        ASSERT_NE(f.header(), nullptr) << "no ELF file at " << plugin.path;
        const Elf64_Shdr* dynamic = f.sectionOfType(SHT_DYNAMIC);
        ASSERT_NE(dynamic, nullptr);
        std::vector<Elf64_Dyn> entries;
        ASSERT_TRUE(f.dynamicEntries(*dynamic, entries));
        uint64_t flags1 = 0;
        for (const Elf64_Dyn& d : entries)
            if (d.d_tag == DT_FLAGS_1)
                flags1 |= d.d_un.d_val;
        EXPECT_TRUE(flags1 & DF_1_NODELETE) << "DT_FLAGS_1 is " << std::hex << flags1;
    }
}

} // namespace
