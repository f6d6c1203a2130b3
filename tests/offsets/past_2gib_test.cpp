// A file whose second page starts more than 2 GiB into it, behind a comment
// of more than INT32_MAX bytes. Its twin has the same pages behind a short
// comment; giflib reads the twin as the oracle. Every call on the large file
// must see what it sees on the twin, and every edit must write the same
// bytes, only further on in the file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "stream/host.h"
#include "support/accounting.h"
#include "support/files.h"
#include "support/gif_builder.h"
#include "support/giflib_oracle.h"
#include "support/page_loader.h"
#include "support/save_host.h"
#include "png_oracle.h"
#include "tool_runner.h"

namespace zxtest {
namespace {

// 255 bytes in each of this many sub-blocks make a comment one sub-block
// longer than INT32_MAX bytes.
constexpr uint64_t kLongCommentSubBlocks = (uint64_t(INT32_MAX) + 1) / 255 + 1;
constexpr uint64_t kLongCommentBytes = 2 + 256 * kLongCommentSubBlocks + 1;
constexpr uint64_t kTwoGiB = uint64_t(1) << 31;
// What the edits and the undo journal may add on top of the file itself.
constexpr uint64_t kRoomForEdits = uint64_t(256) << 20;

// The bytes before and after the comment that tells the two files apart.
struct Pieces {
    Bytes head; // page 1 with its own comment
    Bytes tail; // page 2 with its control extension and local table, page 3 with its comment
};

Pieces pieces()
{
    Pieces p;
    GifBuilder head;
    head.header(24, 16, 0x83, 3).colorTable(16).comment("page one");
    head.image(0, 0, 12, 8, gradientIndices(12, 8, 16), 4);
    p.head = head.bytes;
    GifBuilder tail;
    tail.graphicControl(0x09, 37, 5); // disposal 2, transparent index 5
    tail.imageDescriptor(3, 2, 9, 11, 0x80 | 0x40 | 0x02).colorTable(8);
    tail.imageData(3, gradientIndices(9, 11, 8));
    tail.comment("page three, past two gigabytes");
    tail.image(1, 1, 5, 4, gradientIndices(5, 4, 16), 4).trailer();
    p.tail = tail.bytes;
    return p;
}

Bytes twinBytes(const Pieces& p)
{
    GifBuilder g;
    g.raw(p.head).comment("a short comment in place of the long one").raw(p.tail);
    return g.bytes;
}

// How much further on the large file's tail stands than the twin's.
uint64_t shiftOfTail(const Pieces& p) { return p.head.size() + kLongCommentBytes - (twinBytes(p).size() - p.tail.size()); }

bool writeAll(int fd, const uint8_t* bytes, size_t count)
{
    while (count > 0) {
        ssize_t put = ::write(fd, bytes, count);
        if (put <= 0)
            return false;
        bytes += put;
        count -= size_t(put);
    }
    return true;
}

// The head, a comment of kLongCommentSubBlocks full sub-blocks, the tail.
// Every 256 bytes of the comment hold a count byte, so no part of it can be
// a hole: the file takes its full size on the disk.
bool writeLargeFile(const std::string& path, const Pieces& p)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    constexpr uint64_t kSubBlocksAtOnce = 4096;
    Bytes run(256 * kSubBlocksAtOnce, 0);
    for (size_t k = 0; k < run.size(); k += 256)
        run[k] = 255;
    const uint8_t introducer[] = {0x21, 0xFE};
    const uint8_t terminator[] = {0};
    bool ok = writeAll(fd, p.head.data(), p.head.size()) && writeAll(fd, introducer, 2);
    for (uint64_t left = kLongCommentSubBlocks; ok && left > 0;) {
        uint64_t n = std::min(left, kSubBlocksAtOnce);
        ok = writeAll(fd, run.data(), size_t(256 * n));
        left -= n;
    }
    ok = ok && writeAll(fd, terminator, 1) && writeAll(fd, p.tail.data(), p.tail.size());
    return ::close(fd) == 0 && ok;
}

// The bytes of a file from an offset to its end.
Bytes tailFrom(const std::string& path, uint64_t offset)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    Bytes out;
    if (!f)
        return out;
    if (fseeko(f, off_t(offset), SEEK_SET) == 0) {
        uint8_t buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            out.insert(out.end(), buffer, buffer + n);
    }
    std::fclose(f);
    return out;
}

// What a host sees of a page: its facts, where the cursor puts it, and the
// page loaded through that cursor.
struct HostPage {
    FileInfo info{};
    uint32_t pageOffset = 0;
    uint32_t dataOffset = 0;
    uint32_t controlOffset = 0;
    int32_t loadResult = 0;
    BitmapDescriptor bitmap{};
    std::vector<uint8_t> indices;
    std::vector<PaletteEntry> palette;
};

// Walks the pages one after the other with one cursor, as examples/host.c
// does, loading each page through it at 8 bits per pixel.
std::vector<HostPage> walkAndLoad(const std::string& path)
{
    std::vector<HostPage> pages;
    InfoHost host(path);
    for (int32_t n = 1;; ++n) {
        HostPage p;
        if (host.info(n, p.info) != FLT_OK || p.info.PageNumber != n)
            break;
        p.pageOffset = host.cursor()->PageOffset;
        p.dataOffset = host.cursor()->DataOffset;
        p.controlOffset = host.cursor()->ControlOffset;
        LoadedPage loaded;
        loaded.bitmap.Width = p.info.Width;
        loaded.bitmap.Height = p.info.Height;
        loaded.bitmap.BitsPerPixel = 8;
        loaded.bitmap.BytesPerLine = bytesPerLine(p.info.Width, 8);
        p.loadResult = loadInto(path, n, loaded.bitmap, &host.state, p.info, {}, loaded.rows);
        collectLeftovers(loaded); // the palette; the cursor stays the host's
        p.bitmap = loaded.bitmap;
        p.indices = unpackedIndices(loaded);
        p.palette = loaded.palette;
        pages.push_back(p);
    }
    return pages;
}

std::vector<uint8_t> rgbOf(const std::vector<PaletteEntry>& palette)
{
    std::vector<uint8_t> rgb;
    for (const PaletteEntry& e : palette)
        rgb.insert(rgb.end(), {e.Red, e.Green, e.Blue});
    return rgb;
}

// Every page of the large file as the same page of the twin, loaded with
// giflib's indices and palette, at the twin's offsets moved by the shift
// where they lie behind the long comment.
// Names the offsets past 2 GiB in the test's output after each stage.
void expectSamePages(const char* stage, const std::string& large, const std::string& twin, uint64_t shift,
                     uint64_t shiftFrom)
{
    const std::vector<HostPage> got = walkAndLoad(large);
    const std::vector<HostPage> want = walkAndLoad(twin);
    const GiflibFile oracle = giflibRead(twin);
    ASSERT_TRUE(oracle.ok) << "giflib error " << oracle.error;
    ASSERT_EQ(want.size(), oracle.images.size());
    ASSERT_EQ(got.size(), want.size());
    auto moved = [&](uint32_t offset) { return offset >= shiftFrom ? offset + shift : uint64_t(offset); };
    for (size_t k = 0; k < got.size(); ++k) {
        SCOPED_TRACE("page " + std::to_string(k + 1) + " at byte " + std::to_string(got[k].pageOffset));
        const HostPage& g = got[k];
        const HostPage& w = want[k];
        EXPECT_EQ(g.pageOffset, moved(w.pageOffset));
        EXPECT_EQ(g.dataOffset, moved(w.dataOffset));
        EXPECT_EQ(g.controlOffset, w.controlOffset ? moved(w.controlOffset) : 0);
        EXPECT_EQ(std::memcmp(&g.info, &w.info, sizeof g.info), 0) << "the same facts";
        EXPECT_EQ(g.loadResult, FLT_OK);
        EXPECT_EQ(g.bitmap.PageLeft, oracle.images[k].left);
        EXPECT_EQ(g.bitmap.PageTop, oracle.images[k].top);
        EXPECT_EQ(g.bitmap.Delay, oracle.images[k].delayCs * 10);
        EXPECT_EQ(g.bitmap.DisposalMethod, oracle.images[k].disposal);
        EXPECT_EQ(g.bitmap.TransparentColor, w.bitmap.TransparentColor);
        EXPECT_EQ(g.bitmap.Flags, w.bitmap.Flags);
        EXPECT_TRUE(g.indices == oracle.images[k].indices) << "giflib's indices";
        EXPECT_EQ(rgbOf(g.palette), oracle.images[k].palette) << "giflib's palette";
        if (g.pageOffset >= kTwoGiB)
            std::printf("%s: page %zu loaded from byte %u, %llu bytes past 2 GiB\n", stage, k + 1,
                        g.pageOffset, static_cast<unsigned long long>(g.pageOffset - kTwoGiB));
    }
}

int32_t appendPage(const std::string& path)
{
    Page page = gradientPage(7, 6, 16, 4);
    page.delayMs = 250;
    SaveHost h(page);
    h.params.SaveFlags = FLT_SAVE_APPEND_ONLY;
    h.setComment("appended past two gigabytes");
    return h.saveTo(path);
}

int32_t deletePage(const std::string& path, int32_t page)
{
    DeletePageParams params{path.c_str(), page};
    return fltDeletePage(&params);
}

// The large file exists for one test and is removed however it ends.
struct RemovedAtEnd {
    std::string path;
    ~RemovedAtEnd() { std::remove(path.c_str()); }
};

uint64_t freeBytesAt(const std::string& folder)
{
    struct statvfs s {};
    return statvfs(folder.c_str(), &s) == 0 ? uint64_t(s.f_bavail) * s.f_frsize : 0;
}

TEST(PastTwoGiB, LoadedWalkedCommentedAppendedToAndDeletedFrom)
{
    const Pieces p = pieces();
    const RemovedAtEnd large{tempPath("past-2gib.gif")};
    const std::string folder = std::filesystem::path(large.path).parent_path().string();
    const uint64_t size = p.head.size() + kLongCommentBytes + p.tail.size();
    if (freeBytesAt(folder) < size + kRoomForEdits)
        GTEST_SKIP() << "needs " << (size + kRoomForEdits) / 1000000 << " MB free in " << folder
                     << ", the disk has " << freeBytesAt(folder) / 1000000 << " MB";
    ASSERT_TRUE(writeLargeFile(large.path, p)) << "cannot write " << large.path;
    const std::string twin = tempPath("past-2gib-twin.gif");
    writeFile(twin, twinBytes(p));
    const uint64_t shift = shiftOfTail(p);
    const uint64_t tailAt = p.head.size() + kLongCommentBytes; // where the large file's tail starts
    const uint64_t twinTailAt = tailAt - shift;
    ASSERT_GT(tailAt, kTwoGiB);
    Accounting accounting;

    // Page 2 and everything after it lie past 2 GiB.
    expectSamePages("written", large.path, twin, shift, twinTailAt);

    // Comments: page 1's before the long one, page 2's too long for a
    // result, page 3's read from past 2 GiB.
    EXPECT_EQ(commentText(large.path, 1), "page one");
    uint8_t byte = 0;
    EXPECT_EQ(readComment(large.path, 2, nullptr, 0), FLT_NO_MEMORY) << "not a wrapped length";
    EXPECT_EQ(readComment(large.path, 2, &byte, 1), FLT_NO_MEMORY);
    EXPECT_EQ(commentText(large.path, 3), "page three, past two gigabytes");

    // Appending writes the twin's bytes over the trailer past 2 GiB.
    ASSERT_EQ(appendPage(twin), FLT_OK);
    ASSERT_EQ(appendPage(large.path), FLT_OK);
    EXPECT_TRUE(tailFrom(large.path, tailAt) == tailFrom(twin, twinTailAt)) << "the same bytes, further on";
    expectSamePages("appended", large.path, twin, shift, twinTailAt);
    EXPECT_EQ(commentText(large.path, 4), "appended past two gigabytes");

    // Deleting page 3 moves the appended page down past 2 GiB.
    ASSERT_EQ(deletePage(twin, 3), FLT_OK);
    ASSERT_EQ(deletePage(large.path, 3), FLT_OK);
    EXPECT_TRUE(tailFrom(large.path, tailAt) == tailFrom(twin, twinTailAt)) << "the same bytes, further on";
    expectSamePages("deleted", large.path, twin, shift, twinTailAt);
    EXPECT_EQ(std::filesystem::file_size(large.path), std::filesystem::file_size(twin) + shift);

    // The tool inserts a commented page before page 3 past 2 GiB and cuts
    // the copy the insert leaves behind the trailer (the runner checks that
    // nothing follows it); then it reads the comments of the pages there
    // from its own walk of the blocks.
    const std::string png = tempPath("past-2gib.png");
    writePalettedPngFile(png, 3, 2, {{0, 255, 0}, {1, 254, 7}}, {}, {0, 1, 0, 1, 0, 1});
    const std::string comment = "inserted past two gigabytes, longer than info shows of it";
    for (const std::string* path : {&twin, &large.path}) {
        const ToolRun run = runTool({"add", png, "-o", *path, "--before", "3", "--comment", comment},
                                    {.seconds = 300});
        EXPECT_EQ(run.status, 0) << *path << ": " << run.err;
    }
    EXPECT_TRUE(tailFrom(large.path, tailAt) == tailFrom(twin, twinTailAt)) << "the same bytes, further on";
    expectSamePages("inserted by the tool", large.path, twin, shift, twinTailAt);
    const std::string comments = "==> page 3 <==\n" + comment + "\n\n==> page 4 <==\nappended past two gigabytes\n";
    for (const std::string* path : {&twin, &large.path}) {
        const ToolRun run = runTool({"comment", *path, "--pages", "3-last"}, {.seconds = 300});
        EXPECT_EQ(run.status, 0) << *path << ": " << run.err;
        EXPECT_EQ(run.out, comments) << *path;
    }
    accounting.expectBalanced();
}

} // namespace
} // namespace zxtest
