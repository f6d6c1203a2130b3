// zxgif set: each command line edits a giflib-written file in place, and
// must give the bytes giflib writes for the same change made the long way
// on the list of blocks (support/giflib_model.h names them). Mistakes on
// the command line and requests a file cannot take leave it untouched.
#include <gtest/gtest.h>

#include <functional>

#include "support/files.h"
#include "support/gif_builder.h"
#include "support/giflib_model.h"
#include "support/giflib_oracle.h"
#include "tool_runner.h"

namespace zxtest {
namespace {

// One command line, without "set" and the file, and the same change made by hand on the blocks of
// a fresh metadataAnimation().
struct SetCase {
    std::vector<std::string> options;
    std::function<void(GifModel&)> longWay;
};

// The edits count blocks from 0 as they stand before the change. Block 0 is the loop count, 1 and
// 7 are comments, and 2, 4, 8 and 10 are the graphic controls of pages 1, 2, 4 and 5. Page 3
// starts at block 6 and has no graphic control, so an option that needs one there inserts it.
const SetCase kCases[] = {
    {{"--delay", "700"},
     [](GifModel& m) {
         // 700 ms are 70 hundredths of a second. Byte 0 of the sub-block holds the flags and byte
         // 1 the low byte of the delay, so everything else in the block stays as it was.
         for (size_t b : {2, 4, 8, 10})
             m.blocks[b].subBlocks[0][1] = 70;
         // Inserted after the loop, because it moves blocks 8 and 10 one place on.
         insertBefore(m, 6, controlBlock(0, 70, -1));
     }},
    {{"--pages", "2,4", "--delay", "40", "--input", "yes"},
     [](GifModel& m) {
         // The block is rebuilt whole, so it repeats what must survive the edit: page 2 keeps its
         // transparent index 3, while page 4 has none.
         m.blocks[4] = controlBlock(0, 4, 3, true);
         m.blocks[8] = controlBlock(0, 4, -1, true);
     }},
    {{"--pages", "last", "--disposal", "1", "--input", "no"}, [](GifModel& m) { m.blocks[10] = controlBlock(1, 30, -1); }},
    {{"--pages", "3", "--transparent", "7"}, [](GifModel& m) { insertBefore(m, 6, controlBlock(0, 0, 7)); }},
    {{"--pages", "2-last", "--transparent", "none"}, [](GifModel& m) { m.blocks[4].subBlocks[0][0] = 0; }},
    {{"--loop", "5"}, [](GifModel& m) { m.blocks[0] = loopBlock(5); }},
    {{"--loop", "none"}, [](GifModel& m) { m.blocks.erase(m.blocks.begin()); }},
    {{"--pages", "2", "--comment", "second"},
     [](GifModel& m) {
         insertBefore(m, 6, commentBlock("made by giflib")); // page 3 keeps the comment it read
         // Inserted after the one for page 3: working from the back keeps index 4 pointing at page
         // 2.
         insertBefore(m, 4, commentBlock("second"));
     }},
    {{"--comment", "none", "--pages", "1-5"},
     [](GifModel& m) {
         // The later comment goes first; erasing block 1 before it would move it to index 6.
         m.blocks.erase(m.blocks.begin() + 7);
         m.blocks.erase(m.blocks.begin() + 1);
     }},
    {{"--pages=1-2,5", "--delay=0", "--loop=0", "--comment=réglé"},
     [](GifModel& m) {
         // Pages 1, 2 and 5 get the delay. Block 0 is left alone, so --loop=0 is expected to
         // change nothing here.
         m.blocks[2].subBlocks[0][1] = 0;
         m.blocks[4].subBlocks[0][1] = 0;
         m.blocks[10].subBlocks[0][1] = 0;
         // The replaced block serves pages 1 and 2, since a comment holds until another takes its
         // place. Page 5 needs a block of its own, or it would go on with page 4's.
         m.blocks[1] = commentBlock("réglé");
         insertBefore(m, 10, commentBlock("réglé"));
         insertBefore(m, 6, commentBlock("made by giflib")); // page 3 is not chosen
     }},
};

std::string joined(const std::vector<std::string>& words)
{
    std::string out;
    for (const std::string& w : words)
        out += (out.empty() ? "" : " ") + w;
    return out;
}

// The model is written once before and once after the long way. Comparing whole files also catches
// a change that nobody asked for.
TEST(ToolSet, EachCommandLineGivesTheFileGiflibWritesTheLongWay)
{
    for (const SetCase& c : kCases) {
        SCOPED_TRACE(joined(c.options));
        GifModel model = metadataAnimation();
        const std::string path = writeWithGiflib(model, "set");
        c.longWay(model);
        const Bytes expected = readFile(writeWithGiflib(model, "long-way"));
        std::vector<std::string> args = {"set", path};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolRun run = runTool(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out + run.err, "");
        EXPECT_EQ(readFile(path), expected);
        EXPECT_TRUE(giflibRead(path).ok);
    }
}

TEST(ToolSet, EditsEveryFileGivenAndCutsWhatStandsAfterTheTrailer)
{
    GifModel model = metadataAnimation();
    const std::string first = writeWithGiflib(model, "first");
    const std::string second = writeWithGiflib(model, "second");
    Bytes trailing = readFile(second);
    trailing.insert(trailing.end(), 1000, 0x47);
    writeFile(second, trailing);
    // Changed only after both inputs are written, so it shapes the expected file alone.
    model.blocks[0] = loopBlock(1);
    const Bytes expected = readFile(writeWithGiflib(model, "long-way"));

    const ToolRun run = runTool({"set", first, second, "--loop", "1", "--jobs", "2"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile(first), expected);
    EXPECT_EQ(readFile(second), expected);
}

// Status 2 is for a command line that is wrong for any file, 1 for a request that this file cannot
// meet. Several values are the first past their field: 655360 ms are 65536 hundredths, one more
// than 16 bits hold, and a disposal has three bits, so 8 is too many.
TEST(ToolSet, MistakesAndRequestsTheFileCannotTakeLeaveItUntouched)
{
    const std::string path = writeWithGiflib(metadataAnimation(), "untouched");
    const Bytes before = readFile(path);
    struct Refusal {
        std::vector<std::string> options;
        int status;
        std::string message;
    } refusals[] = {
        {{}, 2, "nothing to set"},
        {{"--delay", "25"}, 2, "25 ms is not a whole number of hundredths"},
        {{"--delay", "655360"}, 2, "--delay"},
        {{"--disposal", "8"}, 2, "--disposal"},
        {{"--transparent", "256"}, 2, "--transparent"},
        {{"--input", "maybe"}, 2, "neither yes nor no"},
        {{"--loop", "65536"}, 2, "--loop"},
        {{"--comment", ""}, 2, "--comment none takes comments out"},
        {{"--pages", "2", "--loop", "3"}, 2, "the loop count is the file's"},
        {{"--pages", "3-2", "--delay", "10"}, 2, "runs backwards"},
        {{"--pages", "0", "--delay", "10"}, 2, "--pages"},
        {{"--pages", "6", "--delay", "10"}, 1, "no page 6 (the file has 5 pages)"},
        {{"--pages", "2,7-last", "--delay", "10"}, 1, "no page 7 (the file has 5 pages)"},
        {{"--pages", "5", "--transparent", "4"}, 1, "page 5 has 4 colours: --transparent 4 is none of them"},
        {{"--pages", "4", "--comment", "none"}, 1, "page 4 cannot go without a comment while page 3 has one"},
    };
    // The cases share one file, so after one that changes it the later ones fail their comparison
    // too.
    for (const Refusal& r : refusals) {
        std::vector<std::string> args = {"set", path};
        args.insert(args.end(), r.options.begin(), r.options.end());
        const ToolRun run = runTool(args);
        EXPECT_EQ(run.status, r.status) << joined(r.options) << ": " << run.err;
        EXPECT_NE(run.err.find(r.message), std::string::npos) << joined(r.options) << ": " << run.err;
        EXPECT_EQ(readFile(path), before) << joined(r.options);
    }
}

} // namespace
} // namespace zxtest
