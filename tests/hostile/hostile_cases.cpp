// The hostile files of the tables, each made by a recipe in code.
#include "hostile_cases.h"

#include "hostile_host.h"

namespace zxtest {

// A file with one page of the given data after a two-entry global table.
Bytes onePage(uint16_t width, uint16_t height, int minCodeSize, const Bytes& codeBytes, int chunk)
{
    // 0x80 flags a global table with size bits 0, which is 2 entries. The table stays that small
    // whatever the minimum code size, so a page's indices may lie past it. Screen and page have
    // the same size.
    return GifBuilder()
        .header(width, height, 0x80)
        .colorTable(2)
        .imageDescriptor(0, 0, width, height, 0)
        .raw({uint8_t(minCodeSize)})
        .subBlocks(codeBytes, chunk)
        .trailer()
        .bytes;
}

// A well-formed file, with comments before pages 1 and 2 and after page 3, that the information
// cases then spoil in one or two bytes.
Bytes threePages()
{
    const Bytes px = gradientIndices(4, 2, 4);
    return GifBuilder()
        .header(4, 2, 0x81)
        .colorTable(4)
        .comment("one")
        .image(0, 0, 4, 2, px, 2)
        .comment("two")
        .image(0, 0, 4, 2, px, 2)
        .image(0, 0, 4, 2, px, 2)
        .comment("after")
        .trailer()
        .bytes;
}

// A table of 4096 - 258 entries each "0 0", filled by root codes, then two
// 12-bit codes read from the frozen table without a clear code.
Bytes frozenTable()
{
    // With 8-bit roots, 256 is the clear code, 257 the end code and 258 the first free entry. The
    // first 0 after the clear defines nothing and the 3838 after it define one entry each. That
    // makes 3839 pixels; code 4000 adds two and code 9 one, hence the page 3842 wide in loadCases.
    CodeStream s(8);
    s.clear().code(0);
    while (s.nextCode < 4096)
        s.code(0);
    // The table is full here, so these codes must be read at 12 bits and define no further
    // entries.
    return s.code(4000).code(9).end().packed();
}

// Every code the one its own step defines: strings of 2, 3, ... indices,
// the longest 4091 long.
Bytes longestChains()
{
    // With 2-bit roots the first free entry is 6. Code 6 comes when only "0" has been read, so it
    // stands for "0 0"; 7 is one longer, and code c has c - 4 indices, up to 4091 for 4095.
    // Together with the first 0 that is 1 + 2 + ... + 4091 = 4091 x 2046 pixels, the size of the
    // page in loadCases.
    CodeStream s(2);
    s.clear().code(0);
    for (int c = 6; c < 4096; ++c)
        s.code(c);
    return s.end().packed();
}

// Each row gives a name, a recipe for the file, the status the load must end with and the indices
// it must deliver. An empty list goes with failures, but also with some pages that load: the
// chains, for one, have over eight million pixels.
std::vector<LoadCase> loadCases()
{
    // Codes are written as {code, bits}. At a minimum code size of 2, code 4 clears, 5 ends and 6
    // is the first free entry. So {4, 3}, {1, 3}, {6, 3}, {5, 3} gives 1, then entry 6, which that
    // very step defines as 1 1: three pixels of 1.
    std::vector<LoadCase> cases = {
        {"min code size 0", [] { return onePage(2, 1, 0, packCodes({{1, 1}, {0, 1}, {0, 1}, {2, 2}})); }, FLT_OK, {0, 0}},
        {"min code size 1", [] { return onePage(2, 1, 1, packCodes({{2, 2}, {1, 2}, {0, 2}, {3, 3}})); }, FLT_OK, {1, 0}},
        {"first code above the roots is the literal", [] { return onePage(1, 1, 2, packCodes({{7, 3}, {5, 3}})); }, FLT_OK, {7}},
        {"code equal to nextCode after a clear", [] { return onePage(3, 1, 2, packCodes({{4, 3}, {1, 3}, {6, 3}, {5, 3}})); }, FLT_OK, {1, 1, 1}},
        {"code above nextCode after a clear", [] { return onePage(3, 1, 2, packCodes({{4, 3}, {1, 3}, {7, 3}, {5, 3}})); }, FLT_OK, {1, 1, 1}},
        {"prefix chain that loops", [] { return onePage(10, 1, 2, packCodes({{4, 3}, {6, 3}, {6, 3}, {6, 3}})); }, FLT_LZW_OVERFLOW, {}},
        // Each clear code where the literal is due resets again; the data
        // end where the literal after the last one is due.
        {"only clear codes", [] { return onePage(4, 1, 2, packCodes(std::vector<std::pair<int, int>>(8, {4, 3}))); }, FLT_BAD_FORMAT, {}},
        {"clear codes in a row, then a literal", [] { return onePage(3, 1, 2, packCodes({{4, 3}, {4, 3}, {4, 3}, {2, 3}, {6, 3}, {5, 3}})); }, FLT_OK, {2, 2, 2}},
        {"clear codes in a row, then the end code", [] { return onePage(4, 1, 2, packCodes({{4, 3}, {1, 3}, {4, 3}, {4, 3}, {5, 3}})); }, FLT_OK, {1, 0, 0, 0}},
        {"clear codes that run out", [] { return onePage(4, 1, 2, packCodes({{4, 3}, {4, 3}})); }, FLT_READ_FAILED, {}},
        {"no clear code", [] { return onePage(2, 1, 2, packCodes({{1, 3}, {2, 3}, {5, 3}})); }, FLT_OK, {1, 2}},
        {"no end code", [] { return onePage(2, 1, 2, packCodes({{4, 3}, {1, 3}, {2, 3}})); }, FLT_OK, {1, 2}},
        {"data after the end code", [] { return onePage(2, 1, 2, packCodes({{4, 3}, {1, 3}, {2, 3}, {5, 3}, {3, 3}, {7, 3}, {1, 3}})); }, FLT_OK, {1, 2}},
        {"sub-blocks of one byte", [] { return onePage(16, 4, 2, lzwCompress(gradientIndices(16, 4, 4), 2), 1); }, FLT_OK, gradientIndices(16, 4, 4)},
        {"end code before the last pixel", [] { return onePage(4, 1, 2, packCodes({{4, 3}, {1, 3}, {5, 3}})); }, FLT_OK, {}},
        {"data ending while pixels are wanted", [] { return onePage(8, 1, 2, packCodes({{4, 3}, {1, 3}})); }, FLT_READ_FAILED, {}},
        {"missing terminator at the end of the file", [] {
             // Put together by hand because onePage closes its sub-blocks and adds a trailer. Here
             // the file stops at the last data byte: four codes of 3 bits fill 12 bits, so the
             // count byte says 2. The end code lies within them, and the page still loads.
             Bytes b = GifBuilder().header(2, 1, 0x80).colorTable(2).imageDescriptor(0, 0, 2, 1, 0).raw({2}).bytes;
             Bytes data = packCodes({{4, 3}, {1, 3}, {0, 3}, {5, 3}});
             b.push_back(uint8_t(data.size()));
             b.insert(b.end(), data.begin(), data.end());
             return b;
         }, FLT_OK, {1, 0}},
        {"12-bit codes from a full table without a clear", [] { return onePage(3842, 1, 8, frozenTable()); }, FLT_OK, {}},
        {"4091-long chains", [] { return onePage(4091, 2046, 2, longestChains()); }, FLT_OK, {}},
        {"minimum code size byte missing", [] { return GifBuilder().header(2, 1, 0x80).colorTable(2).imageDescriptor(0, 0, 2, 1, 0).bytes; }, FLT_READ_FAILED, {}},
        {"65535 x 65535 page with almost no data", [] { return onePage(65535, 65535, 8, packCodes({{256, 9}, {1, 9}})); }, FLT_READ_FAILED, {}},
        {"page N x 0", [] { return onePage(7, 0, 2, packCodes({{4, 3}, {5, 3}})); }, FLT_OK, {}},
        {"page 0 x N", [] { return onePage(0, 7, 2, packCodes({{4, 3}, {5, 3}})); }, FLT_OK, {}},
        {"page 0 x 0", [] { return onePage(0, 0, 2, packCodes({{4, 3}, {5, 3}})); }, FLT_OK, {}},
        // Collected delivery asks the kernel for storage of empty rows, which
        // it refuses; delivered straight, the same page gives its one row.
        {"interlaced page 0 x 1, collected", [] {
             // onePage cannot make this one: it passes no flags, while 0x40 marks the page as
             // interlaced, and it would make the screen as empty as the page.
             return GifBuilder().header(5, 5, 0x80).colorTable(2).imageDescriptor(0, 0, 0, 1, 0x40)
                 .raw({2}).subBlocks(packCodes({{0, 3}, {5, 3}})).trailer().bytes;
         }, FLT_BAD_FORMAT, {}},
    };
    // 11 is the largest size that can work: its clear code is 2048, and its codes start at the
    // full 12 bits. The indices stay below 4, so they fit at each size. The lambda copies m
    // because the file is made long after the loop has ended.
    for (int m = 2; m <= 11; ++m)
        cases.push_back({"min code size " + std::to_string(m) + " from an encoder",
                         [m] { return onePage(16, 16, m, lzwCompress(gradientIndices(16, 16, 4), m)); },
                         FLT_OK, gradientIndices(16, 16, 4)});
    // From 12 on the clear code would be 4096 or more, which no 12-bit code can hold, so the size
    // byte alone condemns the page and the data bytes do not matter.
    for (int m = 12; m <= 255; ++m)
        cases.push_back({"min code size " + std::to_string(m),
                         [m] { return onePage(4, 4, m, Bytes{0xFF, 0xFF, 0xFF, 0xFF}); },
                         FLT_BAD_FORMAT, {}});
    return cases;
}

// An extension whose fixed block has the given size byte. A graphic control
// extension's size byte is read as its first sub-block's count, so a size
// of 0 is its terminator; an application extension's is not.
Bytes withBlockSize(uint8_t label, uint8_t size)
{
    GifBuilder b;
    b.header(1, 1, 0x80).colorTable(2).raw({0x21, label, size});
    // Filled with 'A', so even at 11 bytes an application block does not carry the name
    // NETSCAPE2.0 and is not a loop count.
    b.raw(Bytes(size, 'A'));
    // A graphic control of size 0 has ended already; one more zero byte would stand where the next
    // block should start.
    if (size != 0 || label == 0xFF)
        b.raw({0x00});
    return b.image(0, 0, 1, 1, {0}, 2).trailer().bytes;
}

// The number after the recipe is the page asked for, and the status follows it. Some files that
// must give FLT_OK stop right after the image descriptor, so a page's facts have to come without
// reading its data.
std::vector<InfoCase> infoCases()
{
    // The limits are missed by one where that is possible: 0x87 promises 256 colours and 255
    // follow, and a plain-text block has 13 bytes where the format has 12.
    std::vector<InfoCase> cases = {
        {"signature GIG", [] { Bytes b = threePages(); b[2] = 'G'; return b; }, 1, FLT_BAD_FORMAT, 0},
        {"signature in lower case", [] { Bytes b = threePages(); b[0] = 'g'; return b; }, 1, FLT_BAD_FORMAT, 0},
        {"any version bytes", [] { Bytes b = threePages(); b[3] = '?'; b[5] = 0; return b; }, 1, FLT_OK, 1},
        {"colour table shorter than flagged", [] { return GifBuilder().header(1, 1, 0x87).colorTable(255).bytes; }, 1, FLT_READ_FAILED, 0},
        {"label 0x2B", [] { return GifBuilder().header(1, 1, 0).raw({0x2B}).bytes; }, 1, FLT_BAD_FORMAT, 0},
        {"trailer before any page", [] { return GifBuilder().header(1, 1, 0).trailer().bytes; }, 1, FLT_BAD_FORMAT, 0},
        {"screen and image of 65535 x 65535", [] { return GifBuilder().header(65535, 65535, 0).imageDescriptor(0, 0, 65535, 65535, 0).bytes; }, 1, FLT_OK, 1},
        {"image at left 65535 with width 65535", [] { return GifBuilder().header(10, 10, 0).imageDescriptor(65535, 65535, 65535, 1, 0).bytes; }, 1, FLT_OK, 1},
        {"plain text grid 65535 x 65535, cells 0", [] { return GifBuilder().header(10, 10, 0).plainText(0, 0, 65535, 65535, 0, 0, 1, 0, "x").trailer().bytes; }, 1, FLT_OK, 1},
        {"plain text block size 13", [] { return GifBuilder().header(10, 10, 0).raw({0x21, 0x01, 13}).raw(Bytes(13, 0)).raw({0}).trailer().bytes; }, 1, FLT_BAD_FORMAT, 0},
        {"looping sub-block of 5 bytes", [] { return GifBuilder().header(1, 1, 0).raw({0x21, 0xFF, 11}).raw(std::string("NETSCAPE2.0")).raw({5, 1, 2, 3, 4, 5, 0}).image(0, 0, 1, 1, {0}, 2).trailer().bytes; }, 1, FLT_BAD_FORMAT, 0},
        {"page past the end of a file without a trailer", [] { Bytes b = threePages(); b.pop_back(); return b; }, 9, FLT_READ_FAILED, 0},
    };
    // The sizes lie around the proper ones, 4 for a graphic control and 11 for an application
    // block, with the smallest and largest a byte can hold.
    for (uint8_t size : {0, 3, 5, 11, 12, 255}) {
        cases.push_back({"graphic control block size " + std::to_string(size), [size] { return withBlockSize(0xF9, size); }, 1, FLT_OK, 1});
        // A short application block is passed over, but one longer than 11 bytes is refused.
        cases.push_back({"application block size " + std::to_string(size), [size] { return withBlockSize(0xFF, size); }, 1,
                         size > 11 ? FLT_BAD_FORMAT : FLT_OK, 1});
    }
    return cases;
}

// Builds the files of both tables at once, for tests that need only the bytes. The prefix tells
// which table a name comes from.
std::vector<HostileFile> hostileFiles()
{
    std::vector<HostileFile> files;
    for (const LoadCase& c : loadCases())
        files.push_back({"load: " + c.name, c.file()});
    for (const InfoCase& c : infoCases())
        files.push_back({"information: " + c.name, c.file()});
    return files;
}

} // namespace zxtest
