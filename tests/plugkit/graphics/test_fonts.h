#pragma once
// The fonts the reader, rasteriser and text tests read: the editor's font (embedded at build
// time) and Debian's other DejaVu fonts, read from disk where installed.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace testfonts {
extern const unsigned char dejaVuSansBold[];
extern const size_t dejaVuSansBold_size;

inline std::span<const uint8_t> embeddedFont()
{
    return {dejaVuSansBold, dejaVuSansBold_size};
}

inline const char* const kSerifPath = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
inline const char* const kMonoPath = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// Empty when the file is not there.
inline std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// FreeType, the tests' oracle, holding one face of the given bytes; face is null when FreeType
// cannot read them.
struct FreeTypeFace {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    explicit FreeTypeFace(std::span<const uint8_t> bytes)
    {
        if (FT_Init_FreeType(&library) == 0 &&
            FT_New_Memory_Face(library, bytes.data(), FT_Long(bytes.size()), 0, &face) != 0)
            face = nullptr;
    }
    ~FreeTypeFace()
    {
        FT_Done_Face(face);
        FT_Done_FreeType(library);
    }
    FreeTypeFace(const FreeTypeFace&) = delete;
    FreeTypeFace& operator=(const FreeTypeFace&) = delete;
};
} // namespace testfonts
