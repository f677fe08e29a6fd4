#pragma once
// Colour gradient for vector drawing: Gradient keeps colour stops and turns them into a
// 256-entry lookup table on demand; CanvasGradient is the user-facing handle that owns one.
// No lock: one owner thread.
#include "plugkit/core/alloc.h"
#include "plugkit/core/vec.h"
#include "plugkit/graphics/color.h"

#include <cstdint>
#include <limits>
#include <span>

namespace plugkit {

class Gradient {
public:
    struct ColorStop {
        uint32_t color; // packed RGBA, r in the lowest byte
        float pos; // in [0, 1]
    };

    virtual size_t length() const { return stops.length(); }
    virtual bool hasChanged() const { return changed; }
    // Removes every stop (storage kept).
    virtual void reset();
    // Appends a stop at pos clamped to [0, 1] (a NaN position counts as 0).
    virtual Gradient& addStop(float pos, uint32_t color);
    // The table, rebuilt first when the stops changed. Valid until the next change.
    virtual std::span<const uint32_t> getLookup();
    virtual int lutLength() const { return 256; }
    // Declared after the operations so that they keep the first slots of the table.
    virtual ~Gradient() = default;

    Vec<ColorStop> stops;
    uint32_t lookup[256] = {};
    bool changed = true;

private:
    void rebuildLookup();
};

class CanvasGradient {
public:
    CanvasGradient();
    CanvasGradient(const CanvasGradient&) = delete;
    CanvasGradient& operator=(const CanvasGradient&) = delete;

    // offset in [0, 1]; the colour's bytes read as one little-endian word.
    virtual void addColorStop(float offset, RGBA color);
    virtual ~CanvasGradient();

    int32_t kind = 0;
    // Geometry slots that nothing in the system sets or reads yet.
    static constexpr float kUnset = std::numeric_limits<float>::quiet_NaN();
    float x0 = kUnset, y0 = kUnset, x1 = kUnset, y1 = kUnset, r = kUnset;
    Owned<Gradient> gradient;
};

} // namespace plugkit
