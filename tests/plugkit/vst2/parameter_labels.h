#pragma once
// What the labels of every parameter-properties record (dispatcher opcode 56) must hold,
// whatever the plug-in, read from the record's raw bytes at the format's published offsets.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>

namespace vst2labels {

// The full record; some hosts pass one that ends at kHostsShortest.
constexpr size_t kRecordSize = 152, kHostsShortest = 104;
constexpr size_t kLabel = 12, kLabelSize = 64, kShortLabel = 96, kShortLabelSize = 8;

inline bool isBlank(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The label is the parameter's name. The short label is terminated within its 8 bytes, not
// empty, has no blank at either end, and is not in `seen`, the short labels of the client's
// other parameters: a host that shows only short labels must still tell them apart.
// Returns the short label, which it adds to `seen`.
inline std::string expectLabels(const unsigned char* record, const std::string& name, std::set<std::string>& seen)
{
    const char* label = reinterpret_cast<const char*>(record + kLabel);
    EXPECT_NE(std::memchr(label, 0, kLabelSize), nullptr) << "label not terminated in its field";
    EXPECT_EQ(std::string(label, strnlen(label, kLabelSize)), name);

    const char* field = reinterpret_cast<const char*>(record + kShortLabel);
    const size_t length = strnlen(field, kShortLabelSize);
    const std::string shortLabel(field, length);
    EXPECT_LT(length, kShortLabelSize) << "short label \"" << shortLabel << "\" not terminated in its field";
    EXPECT_FALSE(shortLabel.empty()) << "no short label for \"" << name << '"';
    const bool blankAtAnEnd = !shortLabel.empty() && (isBlank(shortLabel.front()) || isBlank(shortLabel.back()));
    EXPECT_FALSE(blankAtAnEnd) << "short label \"" << shortLabel << "\" of \"" << name << "\" has a blank at an end";
    EXPECT_TRUE(seen.insert(shortLabel).second)
        << "short label \"" << shortLabel << "\" of \"" << name << "\" is another parameter's";
    return shortLabel;
}

} // namespace vst2labels
