// A file whose image data hold clear codes in a row (made by
// scripts/make-clear-codes), against giflib, whole and under failing reads
// and allocations.
#include <gtest/gtest.h>

#include "kernel/testing.h"
#include "support/accounting.h"
#include "support/giflib_oracle.h"
#include "support/page_loader.h"

using namespace zxtest;

namespace {

const std::string kPath = ZXGIF_SOURCE_DIR "/tests/data/clear-codes-in-a-row.gif";

// The rows a failed load delivered are rows of the page giflib decodes.
void expectRowsOfImage(const LoadedPage& page, const GiflibImage& image)
{
    for (const DeliveredRow& r : page.rows) {
        ASSERT_LT(r.number, image.height);
        auto begin = image.indices.begin() + r.number * image.width;
        EXPECT_EQ(std::vector<uint8_t>(r.bytes.begin(), r.bytes.begin() + image.width),
                  std::vector<uint8_t>(begin, begin + image.width))
            << "row " << r.number;
    }
}

} // namespace

TEST(ClearCodesInARow, EveryPageDecodesAsGiflibInBothDeliveries)
{
    GiflibFile gif = giflibRead(kPath);
    ASSERT_TRUE(gif.ok) << "giflib cannot read " << kPath << ": error " << gif.error;
    ASSERT_EQ(gif.images.size(), 3u);
    for (size_t i = 0; i < gif.images.size(); ++i) {
        for (bool straight : {false, true}) {
            SCOPED_TRACE("page " + std::to_string(i + 1) + (straight ? " straight" : " collected"));
            Accounting accounting;
            LoadedPage page = loadPage(kPath, int32_t(i + 1), {.anyRowOrder = straight});
            ASSERT_EQ(page.result, FLT_OK);
            EXPECT_EQ(unpackedIndices(page), gif.images[i].indices);
            accounting.expectBalanced();
        }
    }
}

TEST(ClearCodesInARow, EveryFailingReadOrAllocationIsReportedAndGivesEverythingBack)
{
    GiflibFile gif = giflibRead(kPath);
    ASSERT_TRUE(gif.ok) << "giflib cannot read " << kPath;
    for (size_t i = 0; i < gif.images.size(); ++i) {
        const int32_t pageNumber = int32_t(i + 1);
        // Reads: each one in turn short, then failing, until one load no
        // longer meets the fault. Allocations: each one failing.
        for (int kind = 0; kind < 3; ++kind) {
            int failuresSeen = 0;
            for (int64_t n = 1;; ++n) {
                SCOPED_TRACE("page " + std::to_string(pageNumber) + " fault " +
                             std::to_string(kind) + " at " + std::to_string(n));
                Accounting accounting;
                LoadedPage page = loadPage(kPath, pageNumber, {.beforeLoad = [kind, n] {
                                               krnTestReset();
                                               if (kind == 2)
                                                   krnTestFailAllocation(n);
                                               else
                                                   krnTestShortRead(n, kind);
                                           }});
                KrnTestCounters seen{};
                krnTestCounters(&seen);
                krnTestReset();
                accounting.expectBalanced();
                int64_t calls = kind == 2 ? seen.allocations : seen.reads;
                if (n > calls) {
                    ASSERT_EQ(page.result, FLT_OK);
                    EXPECT_EQ(unpackedIndices(page), gif.images[i].indices);
                    break;
                }
                const int32_t expected = kind == 2 ? FLT_NO_MEMORY : FLT_READ_FAILED;
                // A read after the last row only skips what is left of
                // the data, and may fail without harm.
                if (page.result == FLT_OK) {
                    EXPECT_EQ(unpackedIndices(page), gif.images[i].indices);
                } else {
                    EXPECT_EQ(page.result, expected);
                    expectRowsOfImage(page, gif.images[i]);
                    failuresSeen += 1;
                }
            }
            EXPECT_GT(failuresSeen, 0) << "page " << pageNumber << " fault " << kind;
        }
    }
}
