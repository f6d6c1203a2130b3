// The metadata editor against files built the long way: each case edits a
// giflib-written file in place, and the same change made on the list of
// blocks, written by giflib again, must give the same bytes. Comments are
// checked as a host reads them: the pages chosen read the new comment and
// every other page what it read before.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <optional>

#include "edit/metadata.h"
#include "kernel/testing.h"
#include "stream/host.h"
#include "support/accounting.h"
#include "support/files.h"
#include "support/gif_builder.h"
#include "support/giflib_model.h"
#include "support/giflib_oracle.h"

namespace zxtest {
namespace {

// Two pages, the first with two graphic control extensions: readers differ
// on which holds, the filter taking the last.
GifModel twoControls()
{
    // Starts from the common model for all that is not a block, and replaces the whole block list.
    // The two controls differ in disposal, delay and index, so an edit that misses one shows.
    GifModel m = metadataAnimation();
    m.blocks = {controlBlock(1, 10, -1), controlBlock(2, 20, 5), imageBlock(0, 0, 8, 6, 16),
                imageBlock(0, 0, 4, 4, 16)};
    return m;
}

// Three pages and no extensions at all.
GifModel bare()
{
    GifModel m = metadataAnimation();
    m.blocks = {imageBlock(0, 0, 8, 6, 16), imageBlock(0, 0, 4, 4, 16), imageBlock(1, 1, 4, 4, 16)};
    return m;
}

// What a case asks of the editor, in the tool's terms.
struct Ask {
    // An empty list means every page. The defaults here let a case name only the fields it
    // changes; an optional without a value leaves its field alone.
    std::vector<GifPageRange> pages = {};
    std::optional<int> delay = {}, disposal = {}, transparent = {}, userInput = {}, loop = {}; // -1: none
    std::optional<std::string> comment = {}; // "": none
};

// The result points into the Ask, at its page ranges and its comment, so the Ask must outlive the
// edit. A temporary passed within the same call expression lives long enough; an edit kept in a
// variable needs an Ask that stays.
GifMetadataEdit editFor(const Ask& a)
{
    GifMetadataEdit e{};
    e.pages = a.pages.data();
    e.pageRanges = uint32_t(a.pages.size());
    // No value keeps the field, a negative one removes it, and any other sets it, 0 included: a
    // delay of 0 is written.
    auto change = [](const std::optional<int>& v) {
        return !v ? GifChange::keep : *v < 0 ? GifChange::remove : GifChange::set;
    };
    e.delay = change(a.delay);
    // For a removal the -1 is cast as well, here to 65535 and for the index to 255. The expected
    // files show that such a number must not reach the file.
    e.delayHundredths = uint16_t(a.delay.value_or(0));
    e.disposal = change(a.disposal);
    e.disposalMethod = uint8_t(a.disposal.value_or(0));
    e.transparency = change(a.transparent);
    e.transparentIndex = uint8_t(a.transparent.value_or(0));
    // A flag has no removal: 1 sets it, 0 clears it, and no value keeps it.
    e.userInput = a.userInput ? GifChange::set : GifChange::keep;
    e.userInputWanted = a.userInput.value_or(0) == 1;
    e.loop = change(a.loop);
    e.loopCount = uint16_t(a.loop.value_or(0));
    if (a.comment) {
        e.comment = a.comment->empty() ? GifChange::remove : GifChange::set;
        e.commentText = reinterpret_cast<const uint8_t*>(a.comment->data());
        e.commentLength = uint32_t(a.comment->size());
    }
    return e;
}

struct SetCase {
    const char* name;
    GifModel (*base)();
    Ask ask;
    std::function<void(GifModel&)> longWay;
    int bytesOverwritten = -1; // for an edit in place: the bytes that differ afterwards
};

// A sub-block holds at most 255 bytes, so this comment needs three of them: 255, 255 and 90. It
// stands before the table because the table copies it while being initialised.
const std::string kLong(600, 'x');

// The cases address the blocks of metadataAnimation by index. Block 0 is the looping extension, 1
// and 7 are comments, and 2, 4, 8 and 10 are the controls of pages 1, 2, 4 and 5. Page 3 has no
// control and starts at block 6. Inserting or erasing shifts the indices behind it, so such
// changes go from the back to the front.
const SetCase kCases[] = {
    {"delay on every page", metadataAnimation, {.delay = 70},
     [](GifModel& m) {
         // Byte 1 of a control is the low byte of its delay, which is enough for 70. The insertion
         // for page 3 comes last, as it would shift blocks 8 and 10.
         for (size_t b : {2, 4, 8, 10})
             m.blocks[b].subBlocks[0][1] = 70;
         insertBefore(m, 6, controlBlock(0, 70, -1));
     }},
    {"disposal and user input on pages 1 to 2", metadataAnimation, {.pages = {{1, 2}}, .disposal = 3, .userInput = 1},
     [](GifModel& m) {
         // Delays 10 and 20 and page 2's index 3 are what the file held already. Disposal and user
         // input share the flags byte, so one byte changes in each control.
         m.blocks[2] = controlBlock(3, 10, -1, true);
         m.blocks[4] = controlBlock(3, 20, 3, true);
     },
     2},
    {"transparency on a page without control", metadataAnimation, {.pages = {{3, 3}}, .transparent = 7},
     [](GifModel& m) { insertBefore(m, 6, controlBlock(0, 0, 7)); }},
    {"transparency off keeps the index byte", metadataAnimation, {.pages = {{2, FLT_PAGE_LAST}}, .transparent = -1},
     [](GifModel& m) { m.blocks[4].subBlocks[0][0] = 0; }, 1},
    {"the last page by name", metadataAnimation, {.pages = {{FLT_PAGE_LAST, FLT_PAGE_LAST}}, .delay = 5, .disposal = 1},
     [](GifModel& m) { m.blocks[10] = controlBlock(1, 5, -1); }, 2},
    {"every control of a page", twoControls, {.pages = {{1, 1}}, .delay = 30, .transparent = -1},
     [](GifModel& m) {
         // The first control changes in its delay only, the second in its delay and in the
         // transparency flag, which makes the 3 bytes.
         m.blocks[0] = controlBlock(1, 30, -1);
         m.blocks[1] = controlBlock(2, 30, -1);
         m.blocks[1].subBlocks[0][3] = 5; // the index byte stays
     },
     3},
    {"loop count", metadataAnimation, {.loop = 5}, [](GifModel& m) { m.blocks[0] = loopBlock(5); }, 1},
    {"no looping", metadataAnimation, {.loop = -1}, [](GifModel& m) { m.blocks.erase(m.blocks.begin()); }},
    {"looping added", bare, {.loop = 3}, [](GifModel& m) { insertBefore(m, 0, loopBlock(3)); }},
    {"a comment on every page", metadataAnimation, {.comment = "edited"},
     [](GifModel& m) {
         m.blocks[1] = commentBlock("edited");
         m.blocks[7] = commentBlock("edited");
     }},
    {"a comment on a page that reads the file's", metadataAnimation, {.pages = {{3, 3}}, .comment = "third"},
     [](GifModel& m) { insertBefore(m, 6, commentBlock("third")); }},
    {"the page after keeps the comment it read", metadataAnimation, {.pages = {{2, 2}}, .comment = "second"},
     [](GifModel& m) {
         // Page 3 read the file's first comment through page 2, so that comment has to be repeated
         // in front of page 3 once page 2 has its own.
         insertBefore(m, 6, commentBlock("made by giflib"));
         insertBefore(m, 4, commentBlock("second"));
     }},
    {"a long comment on page 1 only", metadataAnimation, {.pages = {{1, 1}}, .comment = kLong},
     [](GifModel& m) {
         m.blocks[1] = commentBlock(kLong);
         insertBefore(m, 4, commentBlock("made by giflib"));
     }},
    {"no comments", metadataAnimation, {.comment = ""},
     [](GifModel& m) {
         m.blocks.erase(m.blocks.begin() + 7);
         m.blocks.erase(m.blocks.begin() + 1);
     }},
    {"no comment on the first page only", metadataAnimation, {.pages = {{1, 1}}, .comment = ""},
     [](GifModel& m) {
         // Removing the comment from page 1 alone means moving it in front of page 2, which still
         // has to read it.
         insertBefore(m, 4, commentBlock("made by giflib"));
         m.blocks.erase(m.blocks.begin() + 1);
     }},
    {"a comment of the same length in place", metadataAnimation, {.pages = {{1, 3}}, .comment = "MADE BY GIFLIB"},
     [](GifModel& m) { m.blocks[1] = commentBlock("MADE BY GIFLIB"); }, 12},
    // Page 3 read none; it reads page 2's comment now.
    {"a comment added to a file without any", bare, {.pages = {{2, 2}}, .comment = "from two on"},
     [](GifModel& m) { insertBefore(m, 1, commentBlock("from two on")); }},
    {"everything at once", metadataAnimation,
     {.pages = {{2, 4}}, .delay = 4, .loop = -1, .comment = "three pages"},
     [](GifModel& m) {
         // Pages 2 and 4 have controls to change, while page 3 needs a new one. Page 3 reads the
         // comment put before page 2, and page 4 the one replaced in block 7.
         m.blocks[4].subBlocks[0][1] = 4;
         m.blocks[8].subBlocks[0][1] = 4;
         m.blocks[7] = commentBlock("three pages");
         insertBefore(m, 10, commentBlock("a page of text")); // page 5 reads it still
         insertBefore(m, 6, controlBlock(0, 4, -1));
         insertBefore(m, 4, commentBlock("three pages"));
         m.blocks.erase(m.blocks.begin());
     }},
};

// gtest allows only letters, digits and underscores, so the names must still differ after the
// replacement. The cast keeps isalnum defined for negative chars.
std::string caseName(const testing::TestParamInfo<SetCase>& info)
{
    std::string name = info.param.name;
    std::replace_if(name.begin(), name.end(), [](char c) { return !isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

std::vector<std::string> pageComments(const std::string& path, int pages)
{
    std::vector<std::string> out;
    for (int p = 1; p <= pages; ++p)
        out.push_back(commentText(path, p));
    return out;
}

// Ranges include both ends, and FLT_PAGE_LAST is resolved against the page count: with 5 pages, 2
// to FLT_PAGE_LAST chooses 2, 3, 4 and 5.
bool chosen(const Ask& a, int page, int pages)
{
    if (a.pages.empty())
        return true;
    for (const GifPageRange& r : a.pages) {
        const int first = r.first == FLT_PAGE_LAST ? pages : r.first;
        const int last = r.last == FLT_PAGE_LAST ? pages : r.last;
        if (page >= first && page <= last)
            return true;
    }
    return false;
}

class SetMetadata : public testing::TestWithParam<SetCase> {
protected:
    // Clears the kernel's test state even when an ASSERT has ended the test early.
    void TearDown() override { krnTestReset(); }
};

TEST_P(SetMetadata, GivesTheFileGiflibWritesTheLongWay)
{
    const SetCase& c = GetParam();
    GifModel model = c.base();
    const std::string path = writeWithGiflib(model, "edited");
    const Bytes before = readFile(path);
    // A plain-text extension, label 0x01, counts as a page here just as an image does.
    const int pages = int(std::count_if(model.blocks.begin(), model.blocks.end(), [](const ModelBlock& b) {
        return b.kind == ModelBlock::image || b.label == 0x01;
    }));
    const std::vector<std::string> commentsBefore = pageComments(path, pages);
    // Changes the model only after the file to edit has been written from it; the next line writes
    // the expected file under another name.
    c.longWay(model);
    const Bytes expected = readFile(writeWithGiflib(model, "long-way"));

    Accounting accounting;
    krnTestReset();
    EXPECT_EQ(gifEditMetadata(path.c_str(), editFor(c.ask)), FLT_OK);
    const KrnTestCounters counts = accounting.now();
    accounting.expectBalanced();
    EXPECT_EQ(readFile(path), expected);
    // One pass: every byte of the result is written once at most, but for
    // the zeros the file first grows by.
    const int64_t growth = std::max<int64_t>(0, int64_t(expected.size()) - int64_t(before.size()));
    EXPECT_LE(counts.bytesWritten, int64_t(expected.size()) + growth);

    const GiflibFile back = giflibRead(path);
    EXPECT_TRUE(back.ok) << "giflib error " << back.error;
    std::vector<std::string> commentsAfter = pageComments(path, pages);
    for (int p = 1; p <= pages; ++p) {
        // An unchosen page must read what it read before. If that was nothing, it now reads what
        // the page before it reads: in the bare file with a comment set on page 2, page 1 stays
        // empty and page 3 gets page 2's text.
        std::string wanted = commentsBefore[size_t(p - 1)];
        if (c.ask.comment && chosen(c.ask, p, pages))
            wanted = *c.ask.comment;
        else if (wanted.empty() && p > 1)
            wanted = commentsAfter[size_t(p - 2)]; // a comment holds until the next one
        EXPECT_EQ(commentsAfter[size_t(p - 1)], wanted) << "page " << p;
    }
    if (c.bytesOverwritten >= 0) {
        ASSERT_EQ(expected.size(), before.size());
        // Adds 1 for each position where the files differ, which needs the equal sizes asserted
        // above. "MADE BY GIFLIB" against "made by giflib" gives 12, as 2 of the 14 characters are
        // spaces.
        const auto changed = std::inner_product(before.begin(), before.end(), expected.begin(), 0,
                                                std::plus<>(), std::not_equal_to<>());
        EXPECT_EQ(changed, c.bytesOverwritten) << "an edit in place changes only its fields' bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SetMetadata, testing::ValuesIn(kCases), caseName);

class SetMetadataEdges : public BalancedTest {};

TEST_F(SetMetadataEdges, NothingToChangeWritesNothing)
{
    const std::string path = writeWithGiflib(metadataAnimation(), "unchanged");
    const Bytes before = readFile(path);
    // Each ask names what the file already holds. Page 3 has no control, so switching transparency
    // and user input off there must not create one; pages 2 and 3 already read the first comment.
    const Ask asks[] = {
        {.pages = {{2, 2}}, .delay = 20, .transparent = 3},
        {.loop = 0},
        {.pages = {{3, 3}}, .transparent = -1, .userInput = 0},
        {.pages = {{2, 3}}, .comment = "made by giflib"},
        {.pages = {{4, 4}}, .comment = "a page of text"},
    };
    for (const Ask& a : asks) {
        krnTestReset();
        EXPECT_EQ(gifEditMetadata(path.c_str(), editFor(a)), FLT_OK);
        KrnTestCounters counts{};
        krnTestCounters(&counts);
        EXPECT_EQ(counts.writes, 0);
        EXPECT_EQ(readFile(path), before);
    }
}

TEST_F(SetMetadataEdges, BytesAfterTheTrailerAreCutOff)
{
    GifModel model = metadataAnimation();
    const std::string path = writeWithGiflib(model, "trailing");
    Bytes bytes = readFile(path);
    // The edit itself replaces one delay value by another, so the file shrinks by the added bytes
    // alone.
    bytes.insert(bytes.end(), 43910, 0x5A);
    writeFile(path, bytes);
    model.blocks[2] = controlBlock(1, 99, -1);
    EXPECT_EQ(gifEditMetadata(path.c_str(), editFor({.pages = {{1, 1}}, .delay = 99})), FLT_OK);
    EXPECT_EQ(readFile(path), readFile(writeWithGiflib(model, "trimmed")));
}

TEST_F(SetMetadataEdges, RefusalsLeaveTheFileAsItWas)
{
    const std::string path = writeWithGiflib(metadataAnimation(), "refused");
    const Bytes before = readFile(path);
    struct Refusal {
        Ask ask;
        int32_t result;
        int32_t page;
    };
    // The page reported is the first that fails: 4 to 9 in a file of 5 pages names 6. Removing a
    // comment is refused where the page before is not chosen and its comment would show through,
    // so 2 to 5 names page 2.
    const Refusal refusals[] = {
        {{.pages = {{6, 6}}, .delay = 1}, FLT_PAGE_NOT_FOUND, 6},
        {{.pages = {{4, 9}}, .delay = 1}, FLT_PAGE_NOT_FOUND, 6},
        {{.pages = {{0, 2}}, .delay = 1}, FLT_PAGE_NOT_FOUND, 0},
        // Page 2 reads page 1's comment, and page 4 page 3's.
        {{.pages = {{2, 2}}, .comment = ""}, kGifEarlierCommentShows, 2},
        {{.pages = {{4, 4}}, .comment = ""}, kGifEarlierCommentShows, 4},
        {{.pages = {{2, 5}}, .delay = 3, .comment = ""}, kGifEarlierCommentShows, 2},
    };
    for (const Refusal& r : refusals) {
        int32_t page = 0;
        // The file is not rewritten between refusals, so each one relies on the last having
        // changed nothing.
        EXPECT_EQ(gifEditMetadata(path.c_str(), editFor(r.ask), &page), r.result);
        EXPECT_EQ(page, r.page);
        EXPECT_EQ(readFile(path), before);
    }
    EXPECT_EQ(gifEditMetadata(tempPath("missing.gif").c_str(), editFor({.delay = 1})), FLT_FILE_OPEN_FAILED);

    // Page 1's control in sub-blocks of 1 and 2 bytes, which the loader
    // refuses too.
    Bytes damaged = before;
    const uint8_t introducer[3] = {0x21, 0xF9, 0x04};
    const auto control = std::search(damaged.begin(), damaged.end(), std::begin(introducer), std::end(introducer));
    ASSERT_NE(control, damaged.end());
    // The size byte 4 becomes 1 and covers the flags alone. The low delay byte, set to 2, then
    // serves as the size of a second sub-block with the high delay byte and the index. The
    // terminator still follows, so the chain of sub-blocks is intact and only its sizes are wrong.
    control[2] = 1;
    control[4] = 2;
    writeFile(path, damaged);
    EXPECT_EQ(gifEditMetadata(path.c_str(), editFor({.pages = {{1, 1}}, .delay = 1})), FLT_BAD_FORMAT);
    EXPECT_EQ(readFile(path), damaged);

    // Cut short before the trailer.
    Bytes cut(before.begin(), before.end() - 5);
    writeFile(path, cut);
    // The page list is empty, so the edit has to walk to the end of the file and meets the cut.
    EXPECT_EQ(gifEditMetadata(path.c_str(), editFor({.delay = 1})), FLT_READ_FAILED);
    EXPECT_EQ(readFile(path), cut);
}

// Every byte the edit grows the file by, on a full disk, with and without
// the undo journal: the file grows before anything moves.
TEST_F(SetMetadataEdges, AFullDiskAtEveryGrowingByteLeavesTheFileAsItWas)
{
    const std::string path = writeWithGiflib(metadataAnimation(), "full");
    const Bytes before = readFile(path);
    // Takes the last case of the table, so a case added behind it is used here instead; it must
    // make the file grow, as asserted below.
    const SetCase& everything = kCases[std::size(kCases) - 1];
    const GifMetadataEdit edit = editFor(everything.ask);
    EXPECT_EQ(gifEditMetadata(path.c_str(), edit), FLT_OK);
    const int64_t growth = int64_t(readFile(path).size()) - int64_t(before.size());
    ASSERT_GT(growth, 0);
    for (int journal = 0; journal <= 1; ++journal) {
        const int32_t journalBefore = krnFileJournal(journal);
        // The limit stays at least one byte below the final size, so each round has to fail: room
        // 0 allows no growth, and growth - 1 all but the last byte.
        for (int64_t room = 0; room < growth; ++room) {
            SCOPED_TRACE(testing::Message() << "room " << room << ", journal " << journal);
            writeFile(path, before);
            krnTestReset();
            krnTestLimitFileSize(int64_t(before.size()) + room);
            EXPECT_EQ(gifEditMetadata(path.c_str(), edit), FLT_WRITE_FAILED);
            // Lifts the size limit, so that neither the check nor the next writeFile runs under
            // it.
            krnTestReset();
            EXPECT_EQ(readFile(path), before);
        }
        // Puts back the setting that the first call returned. The checks in the loop do not return
        // early, so this line is reached after a failure too.
        krnFileJournal(journalBefore);
    }
}

} // namespace
} // namespace zxtest
