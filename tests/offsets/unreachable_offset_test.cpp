// A page cursor that names an offset the file cannot be positioned at: the
// information and load calls fail with FLT_READ_FAILED instead of reading on
// from wherever the file happened to be.
#include <gtest/gtest.h>

#include "stream/fixtures.h"
#include "stream/host.h"
#include "support/accounting.h"
#include "support/files.h"
#include "support/page_loader.h"

namespace zxtest {
namespace {

enum class Call { info, load };

struct UnreachableCase {
    const char* name;
    int32_t walkedTo;                 // the page the cursor holds
    uint32_t GifScanCursor::*offset;  // the offset spoiled
    Call call;
    int32_t page;                     // the page then asked for
};

const UnreachableCase kCases[] = {
    {"next page after a load", 3, &GifScanCursor::NextOffset, Call::info, 4},
    {"an earlier page", 3, &GifScanCursor::FirstPageOffset, Call::info, 1},
    {"a later page", 2, &GifScanCursor::PageOffset, Call::info, 4},
    {"the page's data", 2, &GifScanCursor::DataOffset, Call::load, 2},
    {"the page's control extension", 1, &GifScanCursor::ControlOffset, Call::load, 1},
};

void PrintTo(const UnreachableCase& c, std::ostream* out) { *out << c.name; }

// The kernel's failure value, which no seek reaches, and the last offset it
// can seek to, far past the end of the file.
const uint32_t kOffsets[] = {KRN_SEEK_FAILED, KRN_SEEK_FAILED - 1};

class UnreachableOffset : public testing::TestWithParam<std::tuple<UnreachableCase, uint32_t>> {};

TEST_P(UnreachableOffset, IsAReadFailure)
{
    const auto& [c, offset] = GetParam();
    const std::string path = mixedFile().gif.write("unreachable");
    Accounting accounting;
    {
        InfoHost host(path);
        FileInfo info{};
        ASSERT_EQ(host.info(c.walkedTo, info), FLT_OK);
        host.cursor()->*c.offset = offset; // NextOffset as a load would leave it
        if (c.call == Call::info) {
            EXPECT_EQ(host.info(c.page, info), FLT_READ_FAILED);
            EXPECT_EQ(host.cursor(), nullptr) << "the cursor is freed and cleared";
        } else {
            BitmapDescriptor bitmap{};
            bitmap.Width = info.Width;
            bitmap.Height = info.Height;
            bitmap.BitsPerPixel = 8;
            bitmap.BytesPerLine = bytesPerLine(info.Width, 8);
            std::vector<DeliveredRow> rows;
            EXPECT_EQ(loadInto(path, c.page, bitmap, &host.state, info, {}, rows), FLT_READ_FAILED);
            EXPECT_TRUE(rows.empty()) << "no row from the wrong place";
            if (bitmap.Palette)
                krnFreePaletteHandle(bitmap.Palette);
        }
    }
    accounting.expectBalanced();
}

INSTANTIATE_TEST_SUITE_P(Cursor, UnreachableOffset, testing::Combine(testing::ValuesIn(kCases), testing::ValuesIn(kOffsets)),
                         [](const auto& info) {
                             std::string name = std::get<0>(info.param).name;
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name + (std::get<1>(info.param) == KRN_SEEK_FAILED ? "_unreachable" : "_past_the_end");
                         });

} // namespace
} // namespace zxtest
