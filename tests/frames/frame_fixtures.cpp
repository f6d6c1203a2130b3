#include "frame_fixtures.h"

namespace zxtest {
namespace {

// Global colours 0 red, 1 green, 2 blue, 3 white.
const Bytes kFourColours{255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
constexpr uint8_t kFourColourTable = 0x81;

// Graphic control packed bytes: disposal in bits 2 to 4, transparency in bit 0.
constexpr uint8_t keep(bool transparent = false) { return 0x04 | uint8_t(transparent); }
constexpr uint8_t clearAfter(bool transparent = false) { return 0x08 | uint8_t(transparent); }
constexpr uint8_t restoreAfter(bool transparent = false) { return 0x0C | uint8_t(transparent); }

GifBuilder fourColourScreen(uint16_t width, uint16_t height)
{
    GifBuilder gif;
    gif.header(width, height, kFourColourTable).colorTable(kFourColours);
    return gif;
}

// Page 1 fills the 4 x 2 screen red; page 2 (cleared after) puts green at
// (1,0) with its index 3 transparent at (2,0); page 3 (restored after) puts
// blue partly off the screen; page 4 one white pixel.
Bytes disposals()
{
    GifBuilder gif = fourColourScreen(4, 2);
    gif.graphicControl(keep(), 0, 0).image(0, 0, 4, 2, Bytes(8, 0), 2);
    gif.graphicControl(clearAfter(true), 0, 3).image(1, 0, 2, 1, Bytes{1, 3}, 2);
    gif.graphicControl(restoreAfter(), 0, 0).image(3, 1, 2, 2, Bytes{2, 2, 2, 2}, 2);
    gif.graphicControl(0x00, 0, 0).image(0, 0, 1, 1, Bytes{3}, 2);
    return gif.trailer().bytes;
}

// Two pages restored after them in a row, each over the one before.
Bytes restoresInARow()
{
    GifBuilder gif = fourColourScreen(3, 3);
    gif.graphicControl(keep(), 10, 0).image(0, 0, 3, 3, Bytes(9, 0), 2);
    gif.graphicControl(restoreAfter(), 20, 0).image(0, 0, 2, 2, Bytes(4, 1), 2);
    gif.graphicControl(restoreAfter(true), 30, 1).image(1, 1, 2, 2, Bytes{2, 1, 1, 2}, 2);
    gif.graphicControl(keep(), 40, 0).image(2, 2, 1, 1, Bytes{3}, 2);
    return gif.trailer().bytes;
}

// An interlaced page with a transparent index over a full one.
Bytes interlaced()
{
    GifBuilder gif = fourColourScreen(5, 9);
    gif.image(0, 0, 5, 9, gradientIndices(5, 9, 4), 2);
    gif.graphicControl(keep(true), 0, 2).image(0, 0, 5, 9, gradientIndices(5, 9, 3), 2, 0x40);
    return gif.trailer().bytes;
}

// The second page has a table of its own; the third uses the global one again.
Bytes localTable()
{
    GifBuilder gif = fourColourScreen(4, 4);
    gif.image(0, 0, 4, 4, gradientIndices(4, 4, 4), 2);
    gif.imageDescriptor(1, 1, 2, 2, 0x81).colorTable(Bytes{9, 8, 7, 6, 5, 4, 3, 2, 1, 90, 91, 92});
    gif.imageData(2, Bytes{0, 1, 2, 3});
    gif.image(0, 3, 4, 1, Bytes{3, 2, 1, 0}, 2);
    return gif.trailer().bytes;
}

// No colour table anywhere: the pages are drawn in greys.
Bytes noTable()
{
    GifBuilder gif;
    gif.header(4, 2, 0x00).image(0, 0, 4, 2, Bytes{0, 1, 2, 3, 4, 5, 6, 7}, 3);
    return gif.trailer().bytes;
}

// Indices past a table of two entries are drawn black.
Bytes indicesPastTheTable()
{
    GifBuilder gif;
    gif.header(4, 1, 0x80).colorTable(Bytes{10, 20, 30, 40, 50, 60});
    gif.image(0, 0, 4, 1, Bytes{0, 1, 2, 3}, 2);
    return gif.trailer().bytes;
}

// A page taller than the screen reaching below it, then one that must still
// be found after it; flags 0x40 make the tall page interlaced.
Bytes belowTheScreen(uint8_t flags)
{
    GifBuilder gif = fourColourScreen(4, 4);
    gif.graphicControl(restoreAfter(), 0, 0).image(1, 2, 3, 6, gradientIndices(3, 6, 4), 2, flags);
    gif.image(0, 0, 2, 2, Bytes{3, 2, 1, 0}, 2);
    return gif.trailer().bytes;
}

// A page wholly off the screen, cleared after it, then a visible one.
Bytes offTheScreen()
{
    GifBuilder gif = fourColourScreen(4, 4);
    gif.graphicControl(clearAfter(), 0, 0).image(10, 10, 3, 3, Bytes(9, 1), 2);
    gif.image(2, 2, 2, 2, Bytes{0, 1, 2, 3}, 2);
    return gif.trailer().bytes;
}

// Offsets past 32767, far to the right of and below the screen; read as
// signed numbers they would reach onto it from the left and from above.
Bytes farOffsets()
{
    GifBuilder gif = fourColourScreen(4, 4);
    gif.image(0, 0, 4, 4, Bytes(16, 0), 2);
    gif.image(65535, 0, 3, 2, Bytes(6, 1), 2);
    gif.image(0, 65534, 2, 4, Bytes(8, 2), 2);
    gif.image(40000, 40000, 1, 1, Bytes{3}, 2);
    return gif.trailer().bytes;
}

// Pages of no pixels between drawn ones.
Bytes emptyPages()
{
    GifBuilder gif = fourColourScreen(2, 2);
    gif.image(0, 0, 2, 2, Bytes{1, 1, 1, 1}, 2);
    gif.graphicControl(clearAfter(), 0, 0).image(0, 0, 0, 2, Bytes{}, 2);
    gif.graphicControl(restoreAfter(), 0, 0).image(1, 1, 1, 0, Bytes{}, 2);
    gif.image(1, 0, 1, 1, Bytes{2}, 2);
    return gif.trailer().bytes;
}

// A text page over an image, its background index transparent.
Bytes textOverImage()
{
    GifBuilder gif = fourColourScreen(40, 16);
    gif.graphicControl(keep(), 50, 0).image(0, 0, 40, 16, gradientIndices(40, 16, 4), 2);
    gif.graphicControl(keep(true), 120, 0).plainText(4, 4, 32, 8, 8, 8, 3, 0, "Hi!!");
    gif.image(0, 0, 2, 2, Bytes{1, 2, 1, 2}, 2);
    return gif.trailer().bytes;
}

} // namespace

std::vector<FrameFixture> frameFixtures()
{
    return {
        {"disposals", disposals(), 0, true},
        {"restores-in-a-row", restoresInARow(), 0, true},
        {"interlaced", interlaced(), 0, true},
        {"local-table", localTable(), 0, true},
        {"no-table", noTable(), 0, true},
        {"indices-past-the-table", indicesPastTheTable(), 0, true},
        {"below-the-screen", belowTheScreen(0), 0, true},
        {"below-the-screen-interlaced", belowTheScreen(0x40), 0, true},
        {"off-the-screen", offTheScreen(), 0, true},
        {"far-offsets", farOffsets(), 0, true},
        {"empty-pages", emptyPages(), 0, false},
        {"text-over-image", textOverImage(), 1, true},
    };
}

} // namespace zxtest
