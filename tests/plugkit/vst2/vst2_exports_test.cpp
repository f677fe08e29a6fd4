// The VST2 library exports its two entries under their version node and nothing else, and
// needs no shared library beyond X11, libm, libc and the loader (sanitizer builds add their
// runtimes, which are allowed there only).
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

std::string run(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

const std::string kPlugin = std::string(QUENLITH_BINARY_DIR) + "/vst2/Quenlith.so";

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

TEST(Vst2Library, ExportsOnlyItsEntriesUnderTheVersionNode)
{
    // Defined dynamic symbols: "Num: Value Size Type Bind Vis Ndx Name".
    std::istringstream table(run("readelf --dyn-syms -W '" + kPlugin + "'"));
    std::set<std::string> exported;
    std::regex row(R"(^\s*\d+:\s+[0-9a-f]+\s+\d+\s+(\w+)\s+(\w+)\s+\w+\s+(\w+)\s+(\S+))");
    std::smatch m;
    for (std::string line; std::getline(table, line);) {
        if (!std::regex_search(line, m, row))
            continue;
        const std::string type = m[1], bind = m[2], ndx = m[3], name = m[4];
        if (ndx == "UND" || bind == "LOCAL")
            continue;
        if (type == "OBJECT" && ndx == "ABS" && name.rfind("VSTABI_1.0", 0) == 0)
            continue; // the version node's own symbol
        exported.insert(name);
    }
    EXPECT_EQ(exported, (std::set<std::string> { "VSTPluginMain@@VSTABI_1.0", "main@@VSTABI_1.0" }));
}

TEST(Vst2Library, NeedsOnlyTheAllowedLibraries)
{
    std::istringstream dynamic(run("readelf -d -W '" + kPlugin + "'"));
    std::regex needed(R"(\(NEEDED\).*\[(.+)\])");
    std::regex allowed(R"(^(libX11\.so\.6|libm\.so\.6|libc\.so\.6|ld-linux-x86-64\.so\.2)$)");
    std::regex sanitizerRuntimes(R"(^(lib(a|ub|t)san\.so\.\d+|libgcc_s\.so\.1|libstdc\+\+\.so\.6|libdl\.so\.2|libpthread\.so\.0|librt\.so\.1)$)");
    std::smatch m;
    int count = 0;
    for (std::string line; std::getline(dynamic, line);) {
        if (!std::regex_search(line, m, needed))
            continue;
        const std::string library = m[1];
        count++;
        bool ok = std::regex_match(library, allowed) || (kSanitized && std::regex_match(library, sanitizerRuntimes));
        EXPECT_TRUE(ok) << "needs " << library;
    }
    EXPECT_GT(count, 0) << "readelf found no dynamic section in " << kPlugin;
}

} // namespace
