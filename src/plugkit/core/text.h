#pragma once
// Bounded text helpers for fixed-size fields that hosts hand us.
#include <cstddef>
#include <string_view>

namespace plugkit {

// Copies min(source.size(), maximum - 1) characters and a terminating 0, so that the
// destination never holds more than `maximum` bytes. Writes nothing when maximum is 0
// or destination is null.
void stringNCopy(char* destination, size_t maximum, std::string_view source);

// The text at `source`, read up to its first 0 or `maximum` bytes, whichever comes first.
// Null gives an empty view. Used for host texts that may not be terminated within their field.
std::string_view boundedText(const char* source, size_t maximum);

// Parses a decimal number the way atof does (leading blanks, optional sign, the longest valid
// prefix, 0 when there is none) but always in the "C" locale, whatever the host's locale is.
double parseDouble(std::string_view text);

} // namespace plugkit
