/*
 * Provides bounded copies and reads of fixed host text fields, plus a locale-independent number
 * parser built on std::from_chars after stripping what from_chars rejects.
 */
#include "plugkit/core/text.h"

#include <charconv>
#include <cstring>

namespace plugkit {

void stringNCopy(char* destination, size_t maximum, std::string_view source)
{
    if (destination == nullptr || maximum == 0)
        return;
    // With maximum 4 and source "hello", n = 3, so three characters and the 0 fill all four bytes.
    size_t n = source.size() < maximum - 1 ? source.size() : maximum - 1;
    if (n > 0)
        std::memcpy(destination, source.data(), n);
    destination[n] = 0;
}

std::string_view boundedText(const char* source, size_t maximum)
{
    if (source == nullptr)
        return {};
    const void* end = std::memchr(source, 0, maximum);
    // If no 0 appears in the first `maximum` bytes, the whole field is used: maximum 8 with no
    // terminator gives 8 characters.
    size_t n = end ? static_cast<size_t>(static_cast<const char*>(end) - source) : maximum;
    return {source, n};
}

double parseDouble(std::string_view text)
{
    size_t i = 0;
    // Skips the blanks that isspace accepts in the "C" locale: the space and \t through \r.
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    // from_chars accepts a leading minus but not a plus.
    if (i < text.size() && text[i] == '+' && !(i + 1 < text.size() && text[i + 1] == '-'))
        ++i;
    double value = 0;
    auto [end, error] = std::from_chars(text.data() + i, text.data() + text.size(), value);
    (void)end;
    if (error == std::errc::result_out_of_range) {
        // atof gives +-HUGE_VAL or 0 here; from_chars leaves value untouched.
        return 0.0;
    }
    // Any other error, such as finding no digits, gives 0 as atof does.
    return error == std::errc() ? value : 0.0;
}

} // namespace plugkit
