#pragma once
// Algorithms on lists of rectangles, used by the dirty lists and the redraw pipeline: the
// bounding box, the parts of a box outside an inner box, overlap removal, and tiling.
// [pure] Each touches only its arguments.
#include "plugkit/core/vec.h"
#include "plugkit/math/box.h"

#include <span>

namespace plugkit {

// (0, 0, 0, 0) for an empty list; otherwise the union of every box, empty ones ignored.
Box boundingBox(std::span<const Box> boxes);

// The parts of a outside b, where b lies inside a: top (full width), left of b, right of b,
// bottom (full width). Any of them may be empty.
void boxSubtraction(Box a, Box b, Box& top, Box& left, Box& right, Box& bottom);

// Appends to outBoxes non-overlapping, non-empty boxes covering exactly the union of boxes.
// Consumes boxes: on return it still covers the same union, but it has been reordered, cut
// and lengthened. Allocates only when one of the lists must grow.
void removeOverlappingAreas(Vec<Box>& boxes, Vec<Box>& outBoxes);

// Cuts each area into tiles of at most maxWidth x maxHeight, row by row from the top, left to
// right, and appends them to outTiles (which is not cleared).
void tileAreas(std::span<const Box> areas, int maxWidth, int maxHeight, Vec<Box>& outTiles);

} // namespace plugkit
