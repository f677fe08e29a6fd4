/*
 * Builds the single-cycle wave tables and defines the non-inline WTOscillator members.
 * buildWaveTable fills one period, either the naive shape or a short harmonic sum whose terms are
 * rounded to float one by one. rebuildTableIfNeeded calls it and appends the wrap entry.
 * formatShortest and toString turn the oscillator state into text for diagnostics.
 */
#include "sigkit/osc/wtoscillator.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace sigkit {

namespace {

constexpr double kTwoPi = 6.2831853; // this value, not a more precise one: it shapes the table
constexpr int kSize = WTOscillator<float>::kTableSize;

double harmonicSine(int k, int i)
{
    // The angle is k * i / 1024 of a period; for k = 1 and i = 256 it is a quarter period, so the
    // entry comes out close to 1.
    return std::sin(static_cast<double>(k * i) * kTwoPi / kSize);
}

// Each term is added in double and rounded back to float before the next one.
void addTerm(float& entry, double term)
{
    entry = static_cast<float>(static_cast<double>(entry) + term);
}

} // namespace

void buildWaveTable(float* table, int type, bool normalMode)
{
    for (int i = 0; i < kSize; ++i) {
        float& e = table[i];
        e = 0;
        switch (type) {
        case 1:
            // Naive square: 1 for the first half of the 1024 entries, -1 for the second.
            if (normalMode)
                e = i < 512 ? 1.0f : -1.0f;
            else {
                addTerm(e, harmonicSine(1, i));
                addTerm(e, harmonicSine(3, i) * 0.3333333333333333);
                addTerm(e, harmonicSine(5, i) * 0.2);
            }
            break;
        case 2:
            // At i = 511 the naive saw is 511/512; at i = 512 it drops to 1/512 - 1, and at i =
            // 1023 it reaches 0, which meets entry 0.
            if (normalMode)
                e = i < 512 ? static_cast<float>(i) / 512 : static_cast<float>(i - 511) / 512 - 1;
            else {
                static constexpr double kInverse[] = {1.0, 0.5, 0.3333333333333333, 0.25, 0.2, 0.16666666666666666};
                for (int k = 1; k <= 6; ++k) {
                    const double sign = (k % 2 == 1) ? 1.0 : -1.0;
                    addTerm(e, sign * harmonicSine(k, i) * kInverse[k - 1]);
                }
            }
            break;
        case 3:
            if (normalMode) {
                // Rises to 1 at i = 256, falls to -1 at i = 768, then climbs back to 255/256 - 1
                // at i = 1023.
                if (i <= 255)
                    e = static_cast<float>(i) / 256;
                else if (i <= 767)
                    e = 1 - static_cast<float>(i - 256) / 256;
                else
                    e = static_cast<float>(i - 768) / 256 - 1;
            } else {
                addTerm(e, harmonicSine(1, i));
                addTerm(e, -harmonicSine(3, i) / 9);
                addTerm(e, harmonicSine(5, i) / 25);
                addTerm(e, -harmonicSine(7, i) / 49);
            }
            break;
        // Any other type gives the sine, in either table mode.
        default:
            addTerm(e, harmonicSine(1, i));
            break;
        }
    }
}

void formatShortest(char* buffer, size_t size, double value)
{
    if (size == 0)
        return;
    char text[64];
    auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::general);
    // A failed conversion leaves an empty string.
    size_t n = ec == std::errc() ? static_cast<size_t>(end - text) : 0;
    if (n > size - 1)
        n = size - 1;
    std::memcpy(buffer, text, n);
    buffer[n] = 0;
}

template <typename Sample>
WTOscillator<Sample>::WTOscillator()
{
    // tableType_ starts at -1, so this always builds the sine table.
    rebuildTableIfNeeded();
}

template <typename Sample>
void WTOscillator<Sample>::setTableModeNormal()
{
    normalTableMode_ = true;
    // Running setOscType again makes rebuildTableIfNeeded compare the new mode with the table's.
    setOscType(oscType_);
}

template <typename Sample>
void WTOscillator<Sample>::setTableModeBandLimited()
{
    normalTableMode_ = false;
    setOscType(oscType_);
}

template <typename Sample>
void WTOscillator<Sample>::toString(char* buffer, size_t size) const
{
    if (size == 0)
        return;
    char number[3][64];
    formatShortest(number[0], sizeof number[0], increment_);
    formatShortest(number[1], sizeof number[1], readIndex_);
    formatShortest(number[2], sizeof number[2], table_[static_cast<int>(readIndex_)]);
    std::snprintf(buffer, size, "Inc Val:  %s RIndex: %s TableVal: %s", number[0], number[1], number[2]);
}

template class WTOscillator<float>;

} // namespace sigkit
