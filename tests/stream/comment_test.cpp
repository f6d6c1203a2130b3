// Comments: which comment a page gets, partial copies, failures, and the
// file closed on every path.
#include <gtest/gtest.h>


#include "stream/fixtures.h"
#include "stream/giflib_walk.h"
#include "stream/host.h"
#include "support/accounting.h"
#include "support/files.h"

namespace zxtest {
namespace {

// One byte of data is enough because the images built in these tests are all 1 by 1.
Bytes pixel() { return Bytes{0}; }

// A row pairs a file with the pages to ask it for. The page numbers may lie outside the file: 0
// and -4 are asked for as well as pages past the last.
struct Rule {
    const char* name;
    GifBuilder gif;
    std::vector<std::pair<int32_t, std::string>> pageComments; // "" for none
};

std::vector<Rule> rules()
{
    // Each row extends its own copy, GifBuilder(base), so blocks added for one row do not show up
    // in the next.
    GifBuilder base;
    base.header(4, 4, 0);
    std::vector<Rule> r;
    // The later of two comments wins. Pages 0 and -4 get the same answer as page 1, and page 2,
    // past the only image, gets the last comment seen.
    r.push_back({"two comments before page 1",
                 GifBuilder(base).comment("one").comment("two").image(0, 0, 1, 1, pixel()).trailer(),
                 {{1, "two"}, {0, "two"}, {-4, "two"}, {2, "two"}}});
    // Page 2 has no comment between it and page 1, so "A" still holds. Pages 3 and 99 do not
    // exist: the walk runs on to the trailer, passes "B" and returns that.
    r.push_back({"a page without its own comment gets the latest",
                 GifBuilder(base).comment("A").image(0, 0, 1, 1, pixel()).image(0, 0, 1, 1, pixel()).comment("B").trailer(),
                 {{1, "A"}, {2, "A"}, {3, "B"}, {99, "B"}}});
    r.push_back({"a comment after the last page is not that page's",
                 GifBuilder(base).image(0, 0, 1, 1, pixel()).comment("after").trailer(),
                 {{1, ""}, {2, "after"}}});
    r.push_back({"a plain text page counts",
                 GifBuilder(base).image(0, 0, 1, 1, pixel()).comment("C").plainText(0, 0, 8, 8, 8, 8, 1, 0, "hi").trailer(),
                 {{1, ""}, {2, "C"}, {3, "C"}}});
    r.push_back({"between a control extension and its image",
                 GifBuilder(base).image(0, 0, 1, 1, pixel()).graphicControl(0, 5, 0).comment("D").image(0, 0, 1, 1, pixel()).trailer(),
                 {{1, ""}, {2, "D"}}});
    r.push_back({"in front of the control extension, as a save writes it",
                 GifBuilder(base).comment("E").graphicControl(0, 5, 0).image(0, 0, 1, 1, pixel()).trailer(),
                 {{1, "E"}}});
    // The raw bytes are the extension introducer, the comment label and at once the terminator, so
    // the comment has no data sub-block at all.
    r.push_back({"an empty comment", GifBuilder(base).raw({0x21, 0xFE, 0x00}).image(0, 0, 1, 1, pixel()).trailer(),
                 {{1, ""}}});
    // The latest comment counts even when it is empty: page 1 must get length 0 and not fall back
    // to "F".
    r.push_back({"an empty comment replaces an earlier one",
                 GifBuilder(base).comment("F").raw({0x21, 0xFE, 0x00}).image(0, 0, 1, 1, pixel()).trailer(),
                 {{1, ""}}});
    // No trailer is written here. Page 2 lies past the end, so its "G" shows that the zero byte
    // ends the walk without an error.
    r.push_back({"a zero byte ends the file", GifBuilder(base).image(0, 0, 1, 1, pixel()).comment("G").raw({0x00}),
                 {{1, ""}, {2, "G"}}});
    // A sub-block's length byte holds at most 255, so these 520 bytes need three sub-blocks. A
    // different letter in each part makes a lost or misplaced part visible.
    std::string joined(255, 'a');
    joined += std::string(255, 'b') + std::string(10, 'c');
    r.push_back({"255, 255 and 10 bytes joined", GifBuilder(base).comment(joined).image(0, 0, 1, 1, pixel()).trailer(),
                 {{1, joined}}});
    return r;
}

TEST(Comment, WhichCommentAPageGets)
{
    for (Rule& rule : rules()) {
        SCOPED_TRACE(rule.name);
        std::string path = rule.gif.write("rule");
        for (auto& [page, want] : rule.pageComments) {
            SCOPED_TRACE(page);
            Accounting accounting;
            int32_t result = 0;
            EXPECT_EQ(commentText(path, page, &result), want);
            // A page without a comment gives length 0, not an error code.
            EXPECT_EQ(result, int32_t(want.size()));
            accounting.expectBalanced();
        }
    }
}

// Copies are cut to the buffer; the length is the comment's in full.
TEST(Comment, PartialCopies)
{
    std::string text = "a comment of some length";
    std::string path = GifBuilder().header(4, 4, 0).comment(text).image(0, 0, 1, 1, pixel()).trailer().write("partial");
    const int32_t length = int32_t(text.size());
    for (uint32_t size : {0u, 1u, 5u, uint32_t(text.size()), uint32_t(text.size()) + 10}) {
        SCOPED_TRACE(size);
        // The 40 bytes exceed the largest size passed below, 24 + 10 = 34, so the call is never
        // told of more room than there is, and an overrun lands on a '#'.
        std::vector<char> buffer(text.size() + 16, '#');
        Accounting accounting;
        EXPECT_EQ(readComment(path, 1, buffer.data(), size), length);
        accounting.expectBalanced();
        size_t copied = std::min<size_t>(size, text.size());
        EXPECT_EQ(std::string(buffer.data(), copied), text.substr(0, copied));
        // With size 5, positions 5 to 39 must still hold '#'. This also rules out a terminating
        // zero after the copied text.
        for (size_t i = copied; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], '#') << "written past the comment or the buffer size at " << i;
    }
    EXPECT_EQ(readComment(path, 1, nullptr, 1000), length) << "length only";
}

TEST(Comment, OtherKindsOpenNothing)
{
    KernelControls controls;
    // The path does not exist, so a result of 0 means the kind is turned down before the file is
    // opened. The same path with the default kind fails below.
    for (int32_t kind : {0, 1, 2, 4, -3}) {
        EXPECT_EQ(readComment("/nonexistent/file.gif", 1, nullptr, 0, kind), 0) << kind;
    }
    EXPECT_EQ(controls.counters().opens, 0);
    EXPECT_EQ(readComment("/nonexistent/file.gif", 1, nullptr, 0), FLT_OPEN_FAILED);
    krnTestFailOpen(1);
    // This file exists and is well formed, so the open failure expected next comes from the fault
    // set above.
    std::string path = GifBuilder().header(4, 4, 0).comment("x").image(0, 0, 1, 1, pixel()).trailer().write("open");
    EXPECT_EQ(readComment(path, 1, nullptr, 0), FLT_OPEN_FAILED);
}

TEST(Comment, BadFiles)
{
    // 0x81 announces a global table of 4 colours. The base is therefore 13 header bytes and 12
    // table bytes, and a tail added by the lambda below starts right where a block label belongs.
    GifBuilder base;
    base.header(4, 4, 0x81).colorTable(4);
    struct Case {
        const char* name;
        Bytes bytes;
        int32_t result;
    };
    auto with = [&](std::initializer_list<uint8_t> tail) { return GifBuilder(base).raw(tail).bytes; };
    // Input that stops too early gives FLT_READ_FAILED, and a wrong byte or a file without a page
    // gives FLT_BAD_FORMAT. A complete comment read before the damage does not rescue the call, as
    // in "label 0x2B" and "descriptor cut". The two results of 1 are the lengths of the comments
    // "v" and "k".
    const Case cases[] = {
        {"empty", {}, FLT_READ_FAILED},
        {"12 bytes", Bytes(base.bytes.begin(), base.bytes.begin() + 12), FLT_READ_FAILED},
        {"not GIF", Bytes{'G', 'I', 'E', '8', '9', 'a', 4, 0, 4, 0, 0, 0, 0, 0x3B}, FLT_BAD_FORMAT},
        {"any version", Bytes{'G', 'I', 'F', 'x', 'y', 'z', 4, 0, 4, 0, 0, 0, 0, 0x21, 0xFE, 1, 'v', 0, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0}, 1},
        {"header and trailer", with({0x3B}), FLT_BAD_FORMAT},
        {"header and zero byte", with({0x00}), FLT_BAD_FORMAT},
        {"label 0x2B", with({0x21, 0xFE, 1, 'x', 0, 0x2B}), FLT_BAD_FORMAT},
        {"plain text block size 13", with({0x21, 0x01, 13}), FLT_BAD_FORMAT},
        {"plain text header cut", with({0x21, 0x01, 12, 0, 0}), FLT_READ_FAILED},
        {"no extension label", with({0x21}), FLT_READ_FAILED},
        {"descriptor cut", with({0x21, 0xFE, 1, 'x', 0, 0x2C, 0, 0}), FLT_READ_FAILED},
        {"global table cut, nothing after", Bytes(base.bytes.begin(), base.bytes.end() - 2), FLT_READ_FAILED},
        {"comment cut", with({0x21, 0xFE, 9, 'x'}), FLT_READ_FAILED},
        // Extensions are skipped as sub-blocks: no size checks on them.
        {"odd application extension", with({0x21, 0xFF, 2, 'a', 'b', 0, 0x21, 0xFE, 1, 'k', 0, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0}), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = tempPath("bad.gif");
        writeFile(path, c.bytes);
        Accounting accounting;
        char buffer[8] = "#######";
        EXPECT_EQ(readComment(path, 1, buffer, sizeof buffer), c.result);
        // Asking for the length alone must walk the file just as far and give the same code.
        EXPECT_EQ(readComment(path, 1, nullptr, 0), c.result);
        if (c.result < 0) {
            EXPECT_STREQ(buffer, "#######") << "the buffer is written only on success";
        }
        accounting.expectBalanced();
    }
}

// Every allocation and every read of a comment call failing in turn: -1 or
// -7, the buffer untouched, the file closed, nothing leaked.
TEST(Comment, FaultSweep)
{
    // 600 bytes span three sub-blocks (255, 255 and 90), so faults can also strike partway through
    // the comment.
    std::string text(600, 'q');
    // The pages are image, plain text, image. Page 3 has no comment directly before it and gets
    // the 600 bytes, which replace "early" on the way.
    std::string path = GifBuilder()
                           .header(4, 4, 0x80)
                           .colorTable(2)
                           .comment("early")
                           .image(0, 0, 1, 1, pixel())
                           .comment(text)
                           .plainText(0, 0, 8, 8, 8, 8, 1, 0, "t")
                           .image(0, 0, 1, 1, pixel())
                           .trailer()
                           .write("comment-sweep");
    for (bool lengthOnly : {false, true}) {
        // Kind 0 fails an allocation, 1 cuts a read short and 2 makes a read fail outright.
        for (int kind = 0; kind < 3; ++kind) {
            for (int64_t n = 1;; ++n) {
                SCOPED_TRACE(testing::Message() << (lengthOnly ? "length" : "copy") << " fault " << kind << " at " << n);
                KernelControls controls;
                Accounting accounting;
                if (kind == 0)
                    krnTestFailAllocation(n);
                else
                    krnTestShortRead(n, kind == 2);
                std::vector<char> buffer(700, '#');
                int32_t result = readComment(path, 3, lengthOnly ? nullptr : buffer.data(), uint32_t(buffer.size()));
                KrnTestCounters c = controls.counters();
                accounting.expectBalanced();
                // The loop has no fixed bound and ends here. If a call makes 3 allocations, n = 4
                // never fires, so that round must return the full length, 600.
                if (n > (kind == 0 ? c.allocations : c.reads)) {
                    EXPECT_EQ(result, int32_t(text.size()));
                    break;
                }
                EXPECT_EQ(result, kind == 0 ? FLT_NO_MEMORY : FLT_READ_FAILED);
                EXPECT_EQ(buffer[0], '#');
                // Stopping at the first failure keeps the trace to one fault index and keeps a
                // broken call from failing again for each later n.
                if (HasFailure())
                    return;
            }
        }
    }
}

// The corpus: each page's comment as giflib's record reader sees it, and
// the last comment of the file for a page past the end.
TEST(CommentCorpus, MatchesGiflib)
{
    for (const std::string& path : corpusGifs()) {
        SCOPED_TRACE(path);
        GiflibWalk g = giflibWalk(path);
        if (!g.complete)
            continue; // cut files: the truncation tests cover them
        // Created after the giflib walk, so only the comment calls are counted.
        Accounting accounting;
        if (g.pages.empty()) {
            EXPECT_EQ(readComment(path, 1, nullptr, 0), FLT_BAD_FORMAT);
            continue;
        }
        for (size_t k = 0; k < g.pages.size(); ++k) {
            SCOPED_TRACE(k + 1);
            int32_t result = 0;
            // k counts from 0 and pages from 1. value_or treats a missing comment like an empty
            // one, since the call reports length 0 for both.
            EXPECT_EQ(commentText(path, int32_t(k + 1), &result), g.pages[k].comment.value_or(""));
            EXPECT_EQ(result, int32_t(g.pages[k].comment.value_or("").size()));
        }
        // One page past the end also takes in a comment behind the last image, which the loop
        // above must not have given to the last page.
        EXPECT_EQ(commentText(path, int32_t(g.pages.size() + 1)), g.lastComment.value_or(""));
        accounting.expectBalanced();
    }
}

} // namespace
} // namespace zxtest
