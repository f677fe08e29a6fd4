/*
 * Merges, cuts and tiles rectangle lists. removeOverlappingAreas treats boxes as a worklist: each
 * box is checked against later ones, absorbs boxes it contains, and is dropped when another box
 * covers or partly overlaps it, its uncovered parts (from boxSubtraction) being appended for later
 * passes.
 */
#include "plugkit/gui/boxlist.h"

namespace plugkit {

Box boundingBox(std::span<const Box> boxes)
{
    if (boxes.empty())
        return Box(0, 0, 0, 0);
    Box bounds = boxes[0];
    for (size_t i = 1; i < boxes.size(); ++i)
        bounds = bounds.expand(boxes[i]);
    return bounds;
}

void boxSubtraction(Box a, Box b, Box& top, Box& left, Box& right, Box& bottom)
{
    // Top and bottom take a's full width, left and right only b's rows, so the four parts share no
    // area.
    top = Box(a.min.x, a.min.y, a.max.x, b.min.y);
    left = Box(a.min.x, b.min.y, b.min.x, b.max.y);
    right = Box(b.max.x, b.min.y, a.max.x, b.max.y);
    bottom = Box(a.min.x, b.max.y, a.max.x, a.max.y);
}

namespace {

// Appends the non-empty parts of a outside its overlap with b, in the order top, left,
// right, bottom.
void appendPartsOutside(Box a, Box b, Vec<Box>& into)
{
    Box parts[4];
    boxSubtraction(a, a.intersection(b), parts[0], parts[1], parts[2], parts[3]);
    for (const Box& part : parts)
        if (!part.empty())
            into.pushBack(part);
}

} // namespace

void removeOverlappingAreas(Vec<Box>& boxes, Vec<Box>& outBoxes)
{
    for (size_t i = 0; i < boxes.length();) {
        const Box a = boxes[i];
        // i moves past a first, so a meets only later boxes, including parts appended during this
        // call.
        ++i;
        if (a.width() <= 0 || a.height() <= 0)
            continue;
        bool overlapped = false;
        for (size_t j = i; j < boxes.length();) {
            const Box b = boxes[j];
            if (!a.intersects(b)) {
                ++j;
            } else if (a.contains(b)) {
                // The last box moves into slot j and j stays, so that box is tested against a
                // next.
                boxes.removeAndReplaceByLastElement(j);
            } else if (b.contains(a)) {
                // b stays in the list and is output or cut later, so a adds nothing.
                overlapped = true;
                break;
            } else {
                appendPartsOutside(a, b, boxes);
                overlapped = true;
                break;
            }
        }
        if (!overlapped)
            outBoxes.pushBack(a);
    }
}

void tileAreas(std::span<const Box> areas, int maxWidth, int maxHeight, Vec<Box>& outTiles)
{
    for (const Box& area : areas) {
        const int width = area.width(), height = area.height();
        // Ceiling division: width 300 with maxWidth 128 gives 3 columns, x 0-128, 128-256,
        // 256-300.
        const int columns = (width + maxWidth - 1) / maxWidth;
        const int rows = (height + maxHeight - 1) / maxHeight;
        if (columns <= 0 || rows <= 0)
            continue;
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                const int x1 = (c + 1) * maxWidth < width ? (c + 1) * maxWidth : width;
                const int y1 = (r + 1) * maxHeight < height ? (r + 1) * maxHeight : height;
                outTiles.pushBack(Box(c * maxWidth, r * maxHeight, x1, y1).translate(area.min));
            }
        }
    }
}

} // namespace plugkit
