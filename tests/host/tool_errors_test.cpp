// Failures are one line, "zxgif: FILE: MESSAGE", and exit status 1; usage
// mistakes exit 2; nothing is left half-written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "png_oracle.h"
#include "support/files.h"
#include "support/gif_builder.h"
#include "support/os_faults.h"
#include "tool_runner.h"

namespace zxtest {
namespace {

namespace fs = std::filesystem;

// A GIF with exactly one page, so page 2 and up do not exist and the expected messages use the
// singular "1 page".
std::string goodGif()
{
    GifBuilder gif;
    return gif.header(2, 2, 0x80).colorTable(2).image(0, 0, 2, 2, Bytes(4, 1), 2).trailer().write("good.gif");
}

// A file that exists and can be read but has no picture signature. Tests also use its path as if
// it were a folder, to make creating something below it fail.
std::string textFile()
{
    std::string path = tempPath("notes.txt");
    writeFile(path, Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
    return path;
}

TEST(ToolErrors, FileFailuresNameTheFile)
{
    std::string missing = tempPath("missing.gif"), text = textFile(), gif = goodGif();
    std::string out = tempPath("out.png"), brokenPng = tempPath("broken.png"), gifOut = tempPath("out.gif");
    // The 8-byte PNG signature, then a chunk length of 13 and the type IHDR, but none of the 13
    // bytes. It passes as a PNG by its start and fails only once the header is read, which
    // separates "damaged" from "not a PNG file".
    Bytes pngStart{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    writeFile(brokenPng, pngStart);
    // Each command meets the same kinds of failure, so that the wording does not depend on the
    // command. Every row has at least two arguments, since the failure output below prints
    // args[1].
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"info", missing}, missing + ": no such file"},
        {{"info", text}, text + ": not a GIF file"},
        {{"info", fs::path(gif).parent_path().string()}, fs::path(gif).parent_path().string() + ": is a folder, not a file"},
        {{"comment", missing}, missing + ": no such file"},
        {{"comment", text}, text + ": not a GIF file"},
        {{"comment", gif, "--page", "2"}, gif + ": no page 2 (the file has 1 page)"},
        {{"extract", missing, "-o", out}, missing + ": no such file"},
        {{"extract", text, "-o", out}, text + ": not a GIF file"},
        {{"extract", gif, "--page", "5", "-o", out}, gif + ": no page 5 (the file has 1 page)"},
        {{"extract", gif, "--page", "2", "--composite", "-o", out}, gif + ": no page 2 (the file has 1 page)"},
        {{"delete", missing, "--page", "1"}, missing + ": no such file"},
        {{"delete", text, "--page", "1"}, text + ": not a GIF file"},
        {{"delete", gif, "--page", "3"}, gif + ": no page 3 (the file has 1 page)"},
        {{"set", missing, "--delay", "10"}, missing + ": no such file"},
        {{"set", text, "--loop", "0"}, text + ": not a GIF file"},
        {{"set", gif, "--pages", "2", "--delay", "10"}, gif + ": no page 2 (the file has 1 page)"},
        {{"add", missing, "-o", gifOut}, missing + ": no such file"},
        {{"add", text, "-o", gifOut}, text + ": not a PNG file"},
        {{"add", gif, "-o", gifOut}, gif + ": not a PNG file"},
    };
    for (const Case& c : cases) {
        ToolRun run = runTool(c.args);
        EXPECT_EQ(run.status, 1) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(run.err, "zxgif: " + c.err + "\n");
    }
    ToolRun damaged = runTool({"add", brokenPng, "-o", gifOut});
    EXPECT_EQ(damaged.status, 1);
    // rfind with position 0 can match only at the start, so this is a prefix test. The text after
    // "damaged PNG file: " is left open, and the newline count below still holds the message to
    // one line.
    EXPECT_EQ(damaged.err.rfind("zxgif: " + brokenPng + ": damaged PNG file: ", 0), 0u) << damaged.err;
    EXPECT_EQ(std::count(damaged.err.begin(), damaged.err.end(), '\n'), 1);
    // Every extract case above shared this output path and every add case the other one, so a
    // single check at the end covers all of them.
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(gifOut));
}

// add extends an output that already exists, so the output's own content has to be checked as well
// as the input's. The PNG is valid here, which leaves the output as the only possible cause of the
// failure.
TEST(ToolErrors, AddToAFileThatIsNotAGifLeavesItAlone)
{
    std::string text = textFile();
    Bytes before = readFile(text);
    std::string png = tempPath("pixel.png");
    writeRgbaPngFile(png, 1, 1, {1, 2, 3, 255});
    ToolRun run = runTool({"add", png, "-o", text});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "zxgif: " + text + ": not a GIF file\n");
    EXPECT_EQ(readFile(text), before);
}

TEST(ToolErrors, UnwritableOutputIsNamed)
{
    // A path component that is a regular file makes the system refuse the path whoever runs the
    // test, root included, which permission bits would not do.
    std::string out = textFile() + "/page.png"; // a folder that is a file
    ToolRun run = runTool({"extract", goodGif(), "-o", out});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("zxgif: " + out + ": cannot write", 0), 0u) << run.err;
    // With --all the output is a folder the tool has to make itself, so the same obstacle shows up
    // at an earlier step and under another message.
    std::string folder = textFile() + "/pages";
    run = runTool({"extract", goodGif(), "--all", "-o", folder});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("zxgif: " + folder + ": cannot make the folder", 0), 0u) << run.err;
}

// Exit status 2 is kept for mistakes in the command line, apart from status 1 for files that fail.
// Only the first line of the message is compared in full; after it there must be a hint beginning
// "Try 'zxgif".
TEST(ToolErrors, UsageMistakesExitTwo)
{
    std::string gif = goodGif();
    // Names such as a.png and b.gif are never created. A row that uses them still has to exit with
    // 2, so the arguments must be judged before a file is opened. The first row has no arguments
    // at all, which is why failures print firstLine and not args[0].
    struct Case {
        std::vector<std::string> args;
        std::string firstLine;
    } cases[] = {
        {{}, "zxgif: no command given"},
        {{"frobnicate"}, "zxgif: unknown command 'frobnicate'"},
        {{"info"}, "zxgif: info: no file given"},
        {{"info", gif, "--colour"}, "zxgif: info: unknown option --colour"},
        {{"info", gif, "--json=yes"}, "zxgif: info: --json takes no value"},
        {{"info", gif, "--jobs", "0"}, "zxgif: info: --jobs expects a number from 1 to 1024, not '0'"},
        {{"comment", gif, gif}, "zxgif: comment: one file at a time, 2 given"},
        {{"comment", gif, "--page"}, "zxgif: comment: --page needs a value (N)"},
        {{"extract", gif}, "zxgif: extract: no output given (-o OUT)"},
        {{"extract", gif, "--page", "1", "--all", "-o", "x"}, "zxgif: extract: --page and --all exclude each other"},
        {{"extract", gif, "--format", "jpeg", "-o", "x"}, "zxgif: extract: --format is png or raw, not 'jpeg'"},
        {{"extract", gif, "--page", "two", "-o", "x"},
         "zxgif: extract: --page expects a number from 1 to 2147483647, not 'two'"},
        {{"add", "a.png"}, "zxgif: add: no output given (-o OUT.gif)"},
        {{"add", "a.png", "-o", "b.gif", "--before", "1", "--replace", "1"},
         "zxgif: add: --before and --replace exclude each other"},
        {{"add", "a.png", "-o", "b.gif", "--disposal", "8"}, "zxgif: add: --disposal expects a number from 0 to 7, not '8'"},
        {{"add", "a.png", "-o", "b.gif", "--position", "3"}, "zxgif: add: --position expects two numbers as X,Y, not '3'"},
        {{"delete", gif}, "zxgif: delete: which page? (--page N or --page last, or --pages RANGE)"},
    };
    for (const Case& c : cases) {
        ToolRun run = runTool(c.args);
        EXPECT_EQ(run.status, 2) << c.firstLine;
        // When the output has no newline, find returns npos and substr then gives the whole text,
        // so a one-line message still compares correctly.
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.firstLine);
        EXPECT_NE(run.err.find("Try 'zxgif"), std::string::npos);
    }
}

} // namespace
} // namespace zxtest

namespace zxtest {
namespace {

// A script's mistakes are caught before any file is touched: an empty file
// name, an option given twice, options that exclude each other.
TEST(ToolErrors, RepeatedConflictingAndEmptyArgumentsExitTwo)
{
    std::string gif = goodGif();
    Bytes before = readFile(gif);
    // Short and long spellings count as one option, so -o with --output is a repeat and is
    // reported under the long name. Some rows put a good file beside a bad argument, such as
    // delete with gif and an empty name: the good file must not be edited before the bad one is
    // noticed.
    struct Case {
        std::vector<std::string> args;
        std::string firstLine;
    } cases[] = {
        {{"info", ""}, "zxgif: info: an empty file name"},
        {{"extract", "", "-o", "x.png"}, "zxgif: extract: an empty file name"},
        {{"delete", gif, "", "--page", "1"}, "zxgif: delete: an empty file name"},
        {{"extract", gif, "-o", ""}, "zxgif: extract: --output needs a file name, not an empty one"},
        {{"add", "a.png", "--output="}, "zxgif: add: --output needs a file name, not an empty one"},
        {{"delete", gif, "--page", "last", "--page", "2"}, "zxgif: delete: --page given twice"},
        {{"info", gif, "--json", "--json"}, "zxgif: info: --json given twice"},
        {{"extract", gif, "-o", "a", "--output", "b"}, "zxgif: extract: --output given twice"},
        {{"delete", gif, "--page", "1", "--pages", "2"}, "zxgif: delete: --page and --pages exclude each other"},
        {{"extract", gif, "--pages", "1", "--all", "-o", "x"}, "zxgif: extract: --pages and --all exclude each other"},
        {{"comment", gif, "--pages", "3-1"}, "zxgif: comment: --pages has a span that runs backwards: '3-1'"},
        {{"delete", gif, "--pages", "1,,2"}, "zxgif: delete: --pages expects pages such as 1,3-5,last, not '1,,2'"},
        {{"delete", gif, "--pages", "0"}, "zxgif: delete: --pages expects pages such as 1,3-5,last, not '0'"},
        {{"delete", "-", "--page", "1"}, "zxgif: delete: delete edits files in place; standard input cannot be edited"},
        {{"set", "-", "--delay", "100"}, "zxgif: set: set edits files in place; standard input cannot be edited"},
        {{"set", gif, "-", "--loop", "0"}, "zxgif: set: set edits files in place; standard input cannot be edited"},
        {{"optimize", "-"},
         "zxgif: optimize: optimize - reads standard input, which cannot be replaced: give -o OUT, or -o - for "
         "standard output"},
        {{"info", "-", gif, "-"}, "zxgif: info: - (standard input) given twice"},
        {{"extract", gif, "--max-memory", "lots", "-o", "x"},
         "zxgif: extract: --max-memory expects a size such as 512M or 4G, not 'lots'"},
    };
    for (const Case& c : cases) {
        ToolRun run = runTool(c.args);
        EXPECT_EQ(run.status, 2) << c.firstLine;
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.firstLine);
    }
    // One comparison after the loop is enough, because every row that names this file must leave
    // it alone and an edit by any of them would still show here.
    EXPECT_EQ(readFile(gif), before);
}

// The system's reason for a file that cannot be read or written is named:
// a loop of symbolic links, a FIFO (which is refused at once rather than
// waited on), a folder.
TEST(ToolErrors, TheSystemsReasonIsNamed)
{
    std::string loop = tempPath("loop.gif"), other = tempPath("other.gif");
    // Each link points to the other, so following either one never reaches a file. The first link
    // is created dangling, which the system allows, and the second closes the loop.
    fs::create_symlink(other, loop);
    fs::create_symlink(loop, other);
    std::string fifo = tempPath("fifo.gif");
    // Nothing ever opens the other end of this FIFO, so a plain blocking open for reading would
    // wait for ever.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string folder = fs::path(goodGif()).parent_path().string();
    std::string png = tempPath("pixel.png");
    writeRgbaPngFile(png, 1, 1, {1, 2, 3, 255});
    // The looping link is tried as input, as the file edited in place and as the output of add,
    // because these are different uses of a path and must all give the same reason.
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"info", loop}, loop + ": a loop of symbolic links"},
        {{"extract", loop, "-o", tempPath("x.png")}, loop + ": a loop of symbolic links"},
        {{"delete", loop, "--page", "1"}, loop + ": a loop of symbolic links"},
        {{"add", png, "-o", loop}, loop + ": a loop of symbolic links"},
        {{"add", loop, "-o", tempPath("new.gif")}, loop + ": a loop of symbolic links"},
        {{"info", fifo}, fifo + ": is a FIFO, not a file"},
        {{"comment", fifo}, fifo + ": is a FIFO, not a file"},
        {{"add", png, "-o", fifo}, fifo + ": is a FIFO, not a file"},
        {{"delete", folder, "--page", "1"}, folder + ": is a folder, not a file"},
    };
    for (const Case& c : cases) {
        ToolRun run = runTool(c.args);
        EXPECT_EQ(run.status, 1) << c.err;
        EXPECT_EQ(run.err, "zxgif: " + c.err + "\n");
    }
}

// An output that names a FIFO, a socket or a device, itself or through a
// link (/dev/stdout is one), is refused and stays what it was: the tool
// renames a finished file over its output, which as root would put a
// picture in the place of /dev/null.
TEST(ToolErrors, OutputThatIsNoFileIsRefusedAndKept)
{
    std::string gif = goodGif(), png = tempPath("pixel.png");
    writeRgbaPngFile(png, 1, 1, {1, 2, 3, 255});
    std::string fifo = tempPath("out.fifo"), toFifo = tempPath("fifo-link"), toNull = tempPath("null-link");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink(fifo, toFifo);
    fs::create_symlink("/dev/null", toNull);
    // The message names the path as given on the command line, while the reason describes what the
    // link leads to: the link to the FIFO is reported as a FIFO and the one to /dev/null as a
    // device.
    const std::vector<std::pair<std::string, std::string>> outputs{
        {fifo, "is a FIFO, not a file"}, {toFifo, "is a FIFO, not a file"}, {toNull, "is a device, not a file"}};
    const std::vector<std::vector<std::string>> commands{{"extract", gif, "--page", "1", "-o", "OUT"},
                                                         {"extract", gif, "--format", "raw", "-o", "OUT"},
                                                         {"optimize", gif, "-o", "OUT"},
                                                         {"add", png, "-o", "OUT"}};
    for (const auto& [output, reason] : outputs) {
        struct stat before;
        // lstat looks at the link itself. A rename over a link replaces the link and leaves its
        // target as it was, so stat would compare the target's inode and miss the replacement.
        ASSERT_EQ(lstat(output.c_str(), &before), 0);
        // The arguments are copied for each run because OUT is overwritten with the real path; a
        // reference would change the list for the next output.
        for (std::vector<std::string> args : commands) {
            std::replace(args.begin(), args.end(), std::string("OUT"), output);
            ToolRun run = runTool(args);
            EXPECT_EQ(run.status, 1) << args[0] << " -o " << output;
            EXPECT_EQ(run.err, "zxgif: " + output + ": " + reason + "\n");
            struct stat after;
            ASSERT_EQ(lstat(output.c_str(), &after), 0);
            // A file renamed into place brings its own inode number, so the same number before and
            // after means the directory entry was not replaced.
            EXPECT_EQ(after.st_ino, before.st_ino) << args[0] << " replaced " << output;
        }
    }
    EXPECT_EQ(fs::read_symlink(toNull), "/dev/null");
}

// Every command that writes a new file, run on a full disk, fails with the
// system's reason and leaves no file and no temporary behind; a file
// optimised in place stays as it was.
TEST(ToolErrors, OutputsOnAFullDiskNameTheReasonAndLeaveNothing)
{
    SmallFileSystem disk("64k");
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk.failure()
                     << "): the tool's outputs on a real full disk are not run";
    const std::string photo = corpusPath("hibiscus.regular.gif");
    const std::string animation = disk.path("in-place.gif");
    // The copy has to be written while there is still room. Once the disk is filled, the in-place
    // case needs this file to exist already and to come out unchanged.
    writeFile(animation, readFile(corpusPath("animated-red-blue.gif")));
    const Bytes before = readFile(animation);
    std::string png = tempPath("pixel.png");
    writeRgbaPngFile(png, 1, 1, {1, 2, 3, 255});
    ASSERT_TRUE(disk.fillUpTo(0));
    // A row without a third value takes the default reason, the system's text for ENOSPC. For
    // --all the failure must name the first page inside the folder, so making the folder itself is
    // expected to work even on the full disk.
    struct Case {
        std::vector<std::string> args;
        std::string failing; // the file the failure names
        std::string reason = "No space left on device";
    } cases[] = {
        {{"extract", photo, "--page", "1", "-o", disk.path("page.png")}, disk.path("page.png")},
        {{"extract", photo, "--page", "1", "--format", "raw", "-o", disk.path("page.raw")}, disk.path("page.raw")},
        {{"extract", photo, "--all", "-o", disk.path("pages")}, disk.path("pages/page-001.png")},
        {{"extract", photo, "--all", "--composite", "-o", disk.path("frames")}, disk.path("frames/page-001.png")},
        {{"optimize", animation}, animation},
        {{"optimize", corpusPath("animated-red-blue.gif"), "-o", disk.path("small.gif")}, disk.path("small.gif")},
        // The filter's result says only that a write failed.
        {{"add", png, "-o", disk.path("new.gif")}, disk.path("new.gif"), "cannot write file (disk full?)"},
    };
    for (const Case& c : cases) {
        ToolRun run = runTool(c.args);
        EXPECT_EQ(run.status, 1) << c.args[0];
        EXPECT_EQ(run.err.rfind("zxgif: " + c.failing + ": ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    }
    std::vector<std::string> left;
    // Only regular files count, so the folders made for --all may remain. What is left must be the
    // file that fills the disk and the animation; a partial output or a temporary would add a name
    // to the list.
    for (const auto& entry : fs::recursive_directory_iterator(disk.path("")))
        if (entry.is_regular_file())
            left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"filler", "in-place.gif"}));
    EXPECT_EQ(readFile(animation), before);
}

// A name of the longest length a folder takes is written like any other,
// although its temporary file's name cannot have the whole of it; an edit
// of a file whose journal's name would be too long goes on without one and
// says why.
TEST(ToolErrors, NamesAsLongAsTheSystemAllowsAreWrittenAndEdited)
{
    const std::string folder = fs::path(tempPath("longest")).string();
    fs::create_directories(folder);
    // Pads with n so that name and ending make 255 bytes together, the usual limit for one path
    // component: ".gif" gets 251 letters in front. Different endings give different names of equal
    // length.
    auto longest = [&](const std::string& ending) { return folder + "/" + std::string(255 - ending.size(), 'n') + ending; };
    const std::string gif = longest(".gif"), png = longest(".png");
    writeFile(gif, readFile(corpusPath("animated-red-blue.gif")));
    writeRgbaPngFile(png, 1, 1, {1, 2, 3, 255});
    const std::vector<std::vector<std::string>> writes{{"extract", gif, "--page", "1", "-o", longest(".1.png")},
                                                       {"extract", gif, "--page", "1", "--format", "raw", "-o", longest(".raw")},
                                                       {"add", png, "-o", longest(".new.gif")},
                                                       {"optimize", gif, "-o", longest(".small.gif")},
                                                       {"optimize", gif}};
    for (const std::vector<std::string>& args : writes) {
        ToolRun run = runTool(args);
        EXPECT_EQ(run.status, 0) << args[0] << "\n" << run.err;
        EXPECT_EQ(run.err, "");
        // With an -o option the output is the last argument. The two-argument optimize has none
        // and writes over its input, so there the GIF itself is checked.
        EXPECT_TRUE(fs::is_regular_file(args.size() > 2 ? args.back() : gif)) << args[0];
    }
    ToolRun set = runTool({"set", gif, "--delay", "500"});
    EXPECT_EQ(set.status, 0);
    // Adding ".zxundo" to 255 bytes gives 262, more than a name can have. The edit still succeeds
    // with status 0, so here text on standard error is a notice and not a failure.
    EXPECT_EQ(set.err, "zxgif: " + gif + ": edited without an undo journal: the name " + gif + ".zxundo is too long\n");
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        EXPECT_EQ(entry.path().filename().string().find(".zxgif-"), std::string::npos) << entry.path();
        ++files;
    }
    // Two files come from the test and four from the runs with -o. The in-place optimize and the
    // edit without a journal add none, so a seventh entry would be something left over.
    EXPECT_EQ(files, 6u);
}

// Standard input that does not start as a GIF does is refused at its first
// bytes: an endless stream is not copied into the temporary folder until
// the disk is full.
TEST(ToolErrors, StandardInputThatIsNoGifIsRefusedAtOnce)
{
    const std::vector<std::vector<std::string>> commands{{"info", "-"},
                                                         {"comment", "-"},
                                                         {"extract", "-", "--page", "1", "-o", tempPath("page.png")},
                                                         {"optimize", "-", "-o", "-"}};
    for (const std::vector<std::string>& args : commands) {
        // /dev/zero never ends, so a tool that read all its input first would not return. The
        // limit of 5 seconds turns that into a failed check instead of a test that hangs.
        ToolRun run = runTool(args, {.seconds = 5, .inputFile = "/dev/zero"});
        EXPECT_FALSE(run.hung) << args[0];
        EXPECT_EQ(run.status, 1) << args[0];
        EXPECT_EQ(run.err, "zxgif: -: not a GIF file\n");
    }
    // Fewer bytes than the signature are the filter's to judge.
    ToolRun shortInput = runTool({"info", "-"}, {.input = {'G', 'I'}});
    // Two bytes are too few to tell a GIF from anything else, so the wording is left open; the
    // command must only fail and say something.
    EXPECT_EQ(shortInput.status, 1);
    EXPECT_NE(shortInput.err, "");
}

// A file that the user running the tool may not write: as root the test
// runs the tool as nobody, as anyone else on a file without write
// permission.
TEST(ToolErrors, FileThatCannotBeWrittenIsNamed)
{
    GifBuilder builder;
    // Two pages are needed so that deleting page 1 would be allowed: with one page the command
    // would have a second reason to refuse.
    builder.header(2, 2, 0x80).colorTable(2).image(0, 0, 2, 2, Bytes(4, 1), 2).image(0, 0, 2, 2, Bytes(4, 0), 2);
    std::string gif = builder.trailer().write("two.gif");
    std::string png = tempPath("pixel.png");
    writeRgbaPngFile(png, 1, 1, {1, 2, 3, 255});
    ASSERT_EQ(chmod(gif.c_str(), 0444), 0);
    Bytes before = readFile(gif);
    std::vector<std::vector<std::string>> commands{
        {"delete", gif, "--page", "1"}, {"add", png, "-o", gif}, {"set", gif, "--delay", "50"}};
    for (const std::vector<std::string>& args : commands) {
        // Root may write to a file whatever its mode bits say, so under root the mode 0444 alone
        // would not stop the tool.
        ToolRun run = runTool(args, {.asNobody = geteuid() == 0});
        EXPECT_EQ(run.status, 1) << args[0];
        EXPECT_EQ(run.err, "zxgif: " + gif + ": not writable: permission denied\n");
        EXPECT_EQ(readFile(gif), before);
    }
}

} // namespace
} // namespace zxtest
