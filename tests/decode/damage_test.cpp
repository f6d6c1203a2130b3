// Damaged files and failing kernels: the load gives a result code, never a
// crash, and gives back everything it took.
#include <gtest/gtest.h>

#include <random>

#include "lzw_streams.h"
#include "support/page_loader.h"
#include "support/accounting.h"
#include "support/files.h"
#include "support/gif_builder.h"
#include "kernel/testing.h"
#include "stream/cursor.h"
#include "zxgif/kernel.h"

using namespace zxtest;

namespace {

// The results a load of a damaged file may end with. A code outside this set, FLT_OPEN_FAILED for
// one, fails the truncation test.
bool isFailureOrOk(int32_t result)
{
    return result == FLT_OK || result == FLT_READ_FAILED || result == FLT_BAD_FORMAT ||
           result == FLT_LZW_OVERFLOW || result == FLT_NO_MEMORY;
}

// Each fifth index is drawn at random and the four after it repeat it: for n = 7, places 0 and 5
// are drawn, 1 to 4 copy place 0 and 6 copies place 5. The data so mix runs with changes, and the
// fixed seed gives the same file on each run.
Bytes noisyIndices(size_t n, int colors, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = uint8_t(i % 5 == 0 ? rng() % uint32_t(colors) : out[i ? i - 1 : 0]);
    return out;
}

// Two pages: an interlaced one with a local table and a graphic control
// extension, and a plain one, in small sub-blocks.
Bytes twoPages()
{
    GifBuilder b;
    // The low three bits of the packed byte give the table size as 2 to the power of bits + 1: 3
    // here stands for the 16 global colours, and the 2 in the first image's descriptor for its 8
    // local ones.
    b.header(24, 20, 0x80 | 3).colorTable(16);
    b.graphicControl(0x05, 10, 3);
    b.imageDescriptor(0, 0, 24, 20, 0x80 | 0x40 | 2).colorTable(8);
    b.imageData(3, noisyIndices(24 * 20, 8, 1), 40);
    b.image(2, 2, 9, 7, noisyIndices(9 * 7, 16, 2), 4);
    return b.trailer().bytes;
}

// The rows that a load of page delivered must be rows of the whole file's.
void expectRowsOf(const LoadedPage& page, const LoadedPage& whole)
{
    // Rows are matched by number and not by place, since a load that failed may hold just some of
    // them. A load that delivered no row passes.
    for (const DeliveredRow& r : page.rows) {
        auto match = std::find_if(whole.rows.begin(), whole.rows.end(),
                                  [&](const DeliveredRow& w) { return w.number == r.number; });
        ASSERT_NE(match, whole.rows.end());
        EXPECT_EQ(r.bytes, match->bytes) << "row " << r.number;
    }
}

} // namespace

TEST(Damage, TruncationAtEveryByte)
{
    Bytes whole = twoPages();
    std::string wholePath = tempPath("whole.gif");
    writeFile(wholePath, whole);
    for (bool straight : {true, false}) {
        LoadedPage full[2] = {loadPage(wholePath, 1, {.anyRowOrder = straight}),
                              loadPage(wholePath, 2, {.anyRowOrder = straight})};
        ASSERT_EQ(full[0].result, FLT_OK);
        ASSERT_EQ(full[1].result, FLT_OK);
        // The cut runs from an empty file to one that lacks just its last byte. Both pages are
        // tried at each cut, so a cut inside page 2 also shows that page 1 still gives correct
        // rows.
        for (size_t cut = 0; cut < whole.size(); ++cut) {
            std::string path = tempPath("cut.gif");
            writeFile(path, Bytes(whole.begin(), whole.begin() + long(cut)));
            for (int32_t page = 1; page <= 2; ++page) {
                SCOPED_TRACE("cut at " + std::to_string(cut) + ", page " + std::to_string(page));
                Accounting accounting;
                LoadedPage loaded = loadPage(path, page, {.anyRowOrder = straight});
                // A cut before or inside the page's description already fails the information
                // call, so there is no load to judge.
                if (loaded.infoResult != FLT_OK)
                    continue;
                EXPECT_TRUE(isFailureOrOk(loaded.result)) << loaded.result;
                expectRowsOf(loaded, full[page - 1]);
                accounting.expectBalanced();
            }
        }
    }
}

TEST(Damage, InvalidAndLoopingCodesInAWholeFile)
{
    struct Case {
        const char* name;
        std::vector<int> codes;
        int32_t result;
    };
    // With minimum code size 2 the roots are 0 to 3, 4 is the clear code, 5 the end code and 6 the
    // first free entry. The page has 4 x 4 = 16 pixels: 16 indices without an end code are enough,
    // 15 are a failed read, while an end code that comes early still gives FLT_OK.
    const Case cases[] = {
        {"code beyond nextCode", {4, 1, 9, 7, 1, 5}, FLT_OK},
        {"looping chains", {4, 7, 6, 7, 6}, FLT_LZW_OVERFLOW},
        {"clear codes only", {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}, FLT_READ_FAILED},
        {"end code first", {5, 5}, FLT_OK},
        {"no end code", {4, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0}, FLT_OK},
        {"one index short", {4, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3}, FLT_READ_FAILED},
    };
    for (const Case& c : cases) {
        for (bool straight : {true, false}) {
            SCOPED_TRACE(c.name);
            CodeStream s(2);
            for (int code : c.codes)
                s.add({code});
            GifBuilder b;
            b.header(4, 4, 0x80 | 1).colorTable(4);
            b.imageDescriptor(0, 0, 4, 4, kInterlaceFlag).raw({2}).subBlocks(s.bytes());
            std::string path = b.trailer().write("codes.gif");
            Accounting accounting;
            LoadedPage page = loadPage(path, 1, {.anyRowOrder = straight});
            EXPECT_EQ(page.result, c.result);
            // The trailer is the file's last byte, so size - 1 is the place just after the page's
            // data. The cursor must get there whatever the result, or the next page would be
            // looked for inside the codes.
            EXPECT_EQ(page.nextOffset, readFile(path).size() - 1);
            accounting.expectBalanced();
        }
    }
}

TEST(Damage, MinimumCodeSizes)
{
    struct Case {
        int minCodeSize;
        std::vector<int> codes;
        int32_t result;
        Bytes indices;
    };
    // The clear code is 1 << size, the end code follows it and the first free entry comes next.
    // Size 1: clear 2, then 1 and 0, then 4, the new entry {1, 0}, which gives 1, 0, 1, 0. Size
    // 11: 7, then 2050, an entry used while it is being made, {7, 7}; the end code leaves the
    // fourth pixel 0. Sizes 12 and 255 are refused.
    const Case cases[] = {
        {0, {1, 0, 0, 3, 2}, FLT_OK, {0, 0, 0, 0}},
        {1, {2, 1, 0, 4, 3}, FLT_OK, {1, 0, 1, 0}},
        {11, {2048, 7, 2050, 2049}, FLT_OK, {7, 7, 7, 0}},
        {12, {}, FLT_BAD_FORMAT, {}},
        {255, {}, FLT_BAD_FORMAT, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("minimum code size " + std::to_string(c.minCodeSize));
        Bytes data = {0x00};
        // The refused sizes have no codes, so their data are a single zero byte, there to be
        // skipped.
        if (!c.codes.empty()) {
            CodeStream s(c.minCodeSize);
            for (int code : c.codes)
                s.add({code});
            data = s.bytes();
        }
        GifBuilder b;
        b.header(2, 2, 0x80 | 1).colorTable(4);
        b.imageDescriptor(0, 0, 2, 2, 0).raw({uint8_t(c.minCodeSize)}).subBlocks(data);
        std::string path = b.trailer().write("min.gif");
        Accounting accounting;
        LoadedPage page = loadPage(path, 1);
        EXPECT_EQ(page.result, c.result);
        if (c.result == FLT_OK) {
            EXPECT_EQ(unpackedIndices(page), c.indices);
        }
        EXPECT_EQ(page.nextOffset, readFile(path).size() - 1);
        accounting.expectBalanced();
    }
}

// Every allocation and every read of one load made to fail in turn: page 1
// of twoPages() is interlaced and collected, page 2 delivered straight.
class FaultSweep : public testing::TestWithParam<int32_t> {};

TEST_P(FaultSweep, EveryAllocationAndReadOfALoad)
{
    const int32_t pageNumber = GetParam();
    std::string path = tempPath("sweep.gif");
    writeFile(path, twoPages());
    KrnTestCounters clean{};
    // The counters are reset in the beforeLoad hook, so that the calls counted here are numbered
    // the same way as the calls the faults below are armed against, which reset in the same hook.
    LoadedPage whole = loadPage(path, pageNumber, {.beforeLoad = [] { krnTestReset(); }});
    krnTestCounters(&clean);
    ASSERT_EQ(whole.result, FLT_OK);

    // Every allocation is needed; a read may also be one of the count bytes
    // of the data skipped after the last row, whose failure changes nothing.
    struct Fault {
        const char* name;
        int64_t count;
        std::function<void(int64_t)> arm;
        int32_t result;
    };
    const Fault faults[] = {
        {"allocation", clean.allocations, [](int64_t n) { krnTestFailAllocation(n); }, FLT_NO_MEMORY},
        {"short read", clean.reads, [](int64_t n) { krnTestShortRead(n, 0); }, FLT_READ_FAILED},
        {"failed read", clean.reads, [](int64_t n) { krnTestShortRead(n, 1); }, FLT_READ_FAILED},
    };
    for (const Fault& fault : faults) {
        ASSERT_GT(fault.count, 0);
        // Calls are numbered from 1, so n runs up to and including the count of the clean load,
        // and each of its calls is hit once per kind of fault.
        for (int64_t n = 1; n <= fault.count; ++n) {
            SCOPED_TRACE(std::string(fault.name) + " " + std::to_string(n));
            Accounting accounting;
            LoadedPage page = loadPage(path, pageNumber, {.beforeLoad = [&] {
                krnTestReset();
                fault.arm(n);
            }});
            // Disarms a fault the load did not meet, before anything else uses the kernel.
            krnTestReset();
            if (page.result != FLT_OK) {
                EXPECT_EQ(page.result, fault.result);
            }
            if (page.result != FLT_OK && pageNumber == 1) {
                EXPECT_TRUE(page.rows.empty()) << "a collected page delivers all or nothing";
            }
            // A fault that did no harm must not cost rows either: expectRowsOf accepts a partial
            // set, so the count is compared here.
            if (page.result == FLT_OK) {
                EXPECT_EQ(page.rows.size(), whole.rows.size());
            }
            expectRowsOf(page, whole);
            accounting.expectBalanced();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, FaultSweep, testing::Values(1, 2));
