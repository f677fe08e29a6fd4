/*
 * Stops are appended unsorted and mark the gradient changed; getLookup sorts them and fills the
 * 256-entry table only then, blending neighbouring stops linearly and holding the outermost
 * colours beyond the first and last stops. CanvasGradient forwards its colour stops into the
 * Gradient it owns as packed words.
 */
#include "plugkit/canvas/gradient.h"

#include "plugkit/core/alloc.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plugkit {

void Gradient::reset()
{
    stops.clearContents();
    changed = true;
}

Gradient& Gradient::addStop(float pos, uint32_t color)
{
    // NaN compares false everywhere: it would break the sort and index the table with an
    // undefined value, so it is placed at 0.
    double p = std::isnan(pos) ? 0.0 : std::clamp(double(pos), 0.0, 1.0);
    stops.pushBack(ColorStop{color, float(p)});
    changed = true;
    return *this;
}

std::span<const uint32_t> Gradient::getLookup()
{
    if (changed)
        rebuildLookup();
    return {lookup, 256};
}

namespace {

uint32_t mix(uint32_t a, uint32_t b, uint32_t c)
{
    // Blends two channels per multiply, red and blue in one word and green and alpha in the other;
    // each product is at most 255 * 256, so it stays inside its 16-bit lane. c is the weight of b
    // out of 256.
    uint32_t rb = (((a & 0x00FF00FF) * (256 - c) + (b & 0x00FF00FF) * c) >> 8) & 0x00FF00FF;
    uint32_t ga = ((((a >> 8) & 0x00FF00FF) * (256 - c) + ((b >> 8) & 0x00FF00FF) * c)) & 0xFF00FF00;
    return rb | ga;
}

// trunc(pos * 256), kept inside the table's range whatever pos holds.
int entryOf(float pos)
{
    float f = pos * 256.0f;
    if (!(f >= 0.0f))
        return 0;
    return f >= 256.0f ? 256 : int(f);
}

} // namespace

void Gradient::rebuildLookup()
{
    std::span<ColorStop> s = stops.slice();
    std::sort(s.begin(), s.end(), [](const ColorStop& a, const ColorStop& b) { return a.pos < b.pos; });
    changed = false;
    if (s.empty()) {
        std::fill(lookup, lookup + 256, 0u);
        return;
    }
    if (s.size() == 1) {
        std::fill(lookup, lookup + 256, s[0].color);
        return;
    }
    int e = entryOf(s[0].pos);
    std::fill(lookup, lookup + e, s[0].color);
    for (size_t j = 1; j < s.size(); ++j) {
        int f = entryOf(s[j].pos);
        // Stops falling on the same entry add no blend; the next segment then starts from the last
        // of them in sorted order.
        if (f > e) {
            for (int k = 0; k < f - e; ++k)
                lookup[e + k] = mix(s[j - 1].color, s[j].color, uint32_t((k * 256) / (f - e)));
            e = f;
        }
    }
    std::fill(lookup + e, lookup + 256, s.back().color);
}

CanvasGradient::CanvasGradient() : gradient(makeOwned<Gradient>())
{
}

CanvasGradient::~CanvasGradient() = default;

void CanvasGradient::addColorStop(float offset, RGBA color)
{
    uint32_t word;
    std::memcpy(&word, &color, 4);
    gradient->addStop(offset, word);
}

} // namespace plugkit
