// Files built for the stream tests, with the offsets of the blocks that the
// cursor points at, and small helpers for the kernel's test controls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/testing.h"
#include "support/gif_builder.h"

namespace zxtest {

// Where one page of a built file stands.
struct BuiltPage {
    uint32_t pageOffset = 0;    // its 0x2C byte, or the 0x21 of its plain text extension
    uint32_t dataOffset = 0;    // just after its descriptor or plain text header
    uint32_t controlOffset = 0; // block-size byte of its graphic control extension, 0 for none
    uint32_t nextOffset = 0;    // just after its data
};

struct BuiltFile {
    GifBuilder gif;
    std::vector<BuiltPage> pages;
    uint32_t pendingControl = 0;

    uint32_t at() const { return uint32_t(gif.bytes.size()); }
    BuiltFile& control(uint8_t packed = 0, uint16_t delay = 10)
    {
        pendingControl = at() + 2;
        gif.graphicControl(packed, delay, 0);
        return *this;
    }
    BuiltFile& image(uint16_t left, uint16_t top, uint16_t width, uint16_t height, uint8_t packed = 0,
                     int localEntries = 0)
    {
        BuiltPage p{at(), at() + 10, pendingControl, 0};
        gif.imageDescriptor(left, top, width, height, packed);
        if (localEntries)
            gif.colorTable(localEntries);
        gif.imageData(2, gradientIndices(width, height, 4));
        return page(p);
    }
    BuiltFile& text(uint16_t left, uint16_t top, uint16_t width, uint16_t height, const std::string& s)
    {
        BuiltPage p{at(), at() + 15, pendingControl, 0};
        gif.plainText(left, top, width, height, 8, 8, 1, 0, s);
        return page(p);
    }
    BuiltFile& page(BuiltPage p)
    {
        p.nextOffset = at();
        pages.push_back(p);
        pendingControl = 0;
        return *this;
    }
};

// Four pages of every kind: a global table of 4 entries, a looping
// extension, comments, graphic control extensions, a local table, an
// interlaced image and a plain text page.
inline BuiltFile mixedFile()
{
    BuiltFile f;
    f.gif.header(40, 30, 0x81, 2).colorTable(4).loop(7).comment("first");
    f.control(0x04, 20).image(1, 2, 10, 3);
    f.gif.comment("second");
    f.image(5, 6, 7, 8, 0x80 | 0x40 | 0x02, 8);
    f.text(3, 4, 16, 8, "hello");
    f.control(0x08, 30).image(0, 0, 40, 30);
    f.gif.trailer();
    return f;
}

// n small image pages, each after a graphic control extension.
inline GifBuilder manyPages(int n)
{
    GifBuilder g;
    g.header(4, 4, 0x80).colorTable(2);
    for (int i = 0; i < n; ++i)
        g.graphicControl(0, uint16_t(i), 0).imageDescriptor(0, 0, 1, 1, 0).raw({0x02, 0x02, 0x44, 0x01, 0x00});
    g.trailer();
    return g;
}

// Disarms every kernel control when the test ends, whatever happened.
struct KernelControls {
    KernelControls() { krnTestReset(); }
    ~KernelControls() { krnTestReset(); }
    KrnTestCounters counters() const
    {
        KrnTestCounters c{};
        krnTestCounters(&c);
        return c;
    }
};

} // namespace zxtest
