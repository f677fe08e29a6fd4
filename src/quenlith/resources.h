/*
 * Declares the editor's embedded images and font as byte arrays, each with a separate length
 * constant defined elsewhere in the library. Each pair gets an inline accessor that wraps it as a
 * read-only span.
 */
#pragma once
// The editor's artwork and font, compiled into the library at build time.
#include <cstddef>
#include <cstdint>
#include <span>

namespace quenlith::resources {

extern const unsigned char backgroundPng[];
extern const size_t backgroundPng_size;
extern const unsigned char knobFilmstripPng[];
extern const size_t knobFilmstripPng_size;
extern const unsigned char switchOnPng[];
extern const size_t switchOnPng_size;
extern const unsigned char switchOffPng[];
extern const size_t switchOffPng_size;
extern const unsigned char dejaVuSansBold[];
extern const size_t dejaVuSansBold_size;

// The spans only view the arrays, which have static storage, so they stay valid for the program's
// life and nothing is copied.
inline std::span<const uint8_t> background()
{
    return {backgroundPng, backgroundPng_size};
}
inline std::span<const uint8_t> knobFilmstrip()
{
    return {knobFilmstripPng, knobFilmstripPng_size};
}
inline std::span<const uint8_t> switchOn()
{
    return {switchOnPng, switchOnPng_size};
}
inline std::span<const uint8_t> switchOff()
{
    return {switchOffPng, switchOffPng_size};
}
inline std::span<const uint8_t> font()
{
    return {dejaVuSansBold, dejaVuSansBold_size};
}

} // namespace quenlith::resources
