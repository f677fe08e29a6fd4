// The VST2 library exports its two entries under their version node and nothing else, and
// needs no shared library beyond X11, libm, libc and the loader (g++ sanitizer builds add the
// sanitizer runtimes, which are allowed there only).
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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

std::vector<std::string> words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string word; in >> word;)
        out.push_back(word);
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
    for (std::string line; std::getline(table, line);) {
        std::vector<std::string> w = words(line);
        if (w.size() < 8 || w[0].back() != ':' || w[0] == "Num:")
            continue;
        const std::string &type = w[3], &bind = w[4], &ndx = w[6], &name = w[7];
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
    const std::set<std::string> allowed { "libX11.so.6", "libm.so.6", "libc.so.6", "ld-linux-x86-64.so.2" };
    // A sanitizer build (g++) also needs the sanitizer's runtime.
    const std::set<std::string> sanitizerRuntimes { "libasan.so.8", "libubsan.so.1", "libtsan.so.2" };
    int count = 0;
    for (std::string line; std::getline(dynamic, line);) {
        size_t open = line.find("(NEEDED)"), start = line.find('['), end = line.rfind(']');
        if (open == std::string::npos || start == std::string::npos || end == std::string::npos)
            continue;
        const std::string library = line.substr(start + 1, end - start - 1);
        count++;
        bool ok = allowed.count(library) || (kSanitized && sanitizerRuntimes.count(library));
        EXPECT_TRUE(ok) << "needs " << library;
    }
    EXPECT_GT(count, 0) << "readelf found no dynamic section in " << kPlugin;
}

} // namespace
