/*
 * Turns a fuzzer's input into a call on the library and judges what the call leaves behind. A
 * target takes its control bytes from the front, writes the remainder to the scratch file and
 * makes its call on that path or on a handle from openForReading. A Ledger must be built right
 * before the call under test, since check() compares the kernel's counts with those its
 * constructor took. Failed checks end in fail(), which prints the value and aborts the process.
 */
#include "fuzz/host.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "zxgif/kernel.h"

namespace zxfuzz {

namespace {

// Syncs only counted: a fuzzer's process cannot lose power, and a sync to
// disk for every execution that edits its file would cost more than the
// edit. The undo journal is still made, kept and removed as with syncs.
const bool syncsOff = [] {
    krnTestSyncs(0);
    return true;
}();

} // namespace

void fail(const char* what, long long value)
{
    // abort() runs no destructors, so the scratch folder and its file outlive a failure.
    std::fprintf(stderr, "zxgif fuzz: %s (%lld)\n", what, value);
    std::abort();
}

uint8_t Control::byte()
{
    if (size == 0)
        return 0;
    --size;
    return *data++;
}

uint16_t Control::word()
{
    // Low byte first, in a statement of its own because the operands of | have no fixed order:
    // 0x34 0x12 gives 0x1234.
    uint16_t low = byte();
    return uint16_t(low | (byte() << 8));
}

namespace {

// The folder of this process's fuzzed file, made with a name no one can
// guess, so that no file or link planted in the shared temporary folder is
// written; it goes with what is in it when the process exits.
struct ScratchFolder {
    std::string path;

    ScratchFolder()
    {
        const char* dir = std::getenv("TMPDIR");
        path = std::string(dir && *dir ? dir : "/tmp") + "/zxgif-fuzz-XXXXXX";
        // mkdtemp replaces the X's in place, so path holds the real name from here on.
        if (!mkdtemp(path.data()))
            fail("cannot make a folder for the fuzzed file");
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

} // namespace

const std::string& fuzzPath(const char* tag)
{
    // Both statics are set on the first call, so a later call with another tag still gets the
    // first path.
    static const ScratchFolder folder;
    static const std::string path = folder.path + "/" + tag + ".gif";
    return path;
}

void writeBytes(const std::string& path, const uint8_t* data, size_t size)
{
    // Truncating matters because the path is reused for each input: a shorter file must not keep
    // the tail of a longer one.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        fail("cannot create the fuzzed file");
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n <= 0)
            fail("cannot write the fuzzed file");
        data += n;
        size -= size_t(n);
    }
    ::close(fd);
}

Bytes readBytes(const std::string& path)
{
    Bytes out;
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        fail("cannot read the fuzzed file back");
    uint8_t chunk[65536];
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
        out.insert(out.end(), chunk, chunk + n);
    ::close(fd);
    return out;
}

int32_t openForReading(const std::string& path)
{
    int32_t file = krnFileOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_READ);
    if (file < 0)
        fail("cannot open the fuzzed file");
    return file;
}

Ledger::Ledger() { krnTestCounters(&base); }

void Ledger::check(const char* call, int64_t keptBlocks, int64_t keptFiles) const
{
    KrnTestCounters now{};
    krnTestCounters(&now);
    // The counts must match exactly, so a block too few fails as well: with 10 at the start and 2
    // kept, 12 passes and 11 reports -1.
    if (now.liveBlocks != base.liveBlocks + keptBlocks) {
        std::fprintf(stderr, "after %s:\n", call);
        fail("memory blocks left behind", now.liveBlocks - base.liveBlocks - keptBlocks);
    }
    if (now.openFiles != base.openFiles + keptFiles) {
        std::fprintf(stderr, "after %s:\n", call);
        fail("file handles left open", now.openFiles - base.openFiles - keptFiles);
    }
    if (now.liveBitmaps != base.liveBitmaps) {
        std::fprintf(stderr, "after %s:\n", call);
        fail("bitmap storage left behind", now.liveBitmaps - base.liveBitmaps);
    }
    if (now.livePalettes != base.livePalettes) {
        std::fprintf(stderr, "after %s:\n", call);
        fail("palette handles left behind", now.livePalettes - base.livePalettes);
    }
}

bool oneOf(int32_t result, std::initializer_list<int32_t> allowed)
{
    for (int32_t a : allowed)
        if (result == a)
            return true;
    return false;
}

void expectResult(const char* call, int32_t result, std::initializer_list<int32_t> allowed)
{
    if (!oneOf(result, allowed)) {
        std::fprintf(stderr, "%s:\n", call);
        fail("result outside the documented set", result);
    }
}

PageInfo askInfo(int32_t file, int32_t page, StreamState* state)
{
    PageInfo p{};
    p.info.TotalPages = -1;
    InfoParams params{};
    params.File = file;
    params.FileInfo = &p.info;
    params.State = state;
    params.Options.PageNumber = page;
    if (state)
        state->WantedPage = page;
    p.result = fltInfo(&params);
    p.pageNumberAfter = params.Options.PageNumber;
    // Only success moves CursorPage, and it takes the page reported rather than the one asked for.
    if (state && p.result == FLT_OK)
        state->CursorPage = p.info.PageNumber;
    return p;
}

int32_t countPages(const std::string& path)
{
    int32_t file = openForReading(path);
    FileInfo info{};
    info.TotalPages = -1;
    StreamState state{};
    state.Flags = FLT_STATE_COUNT_PAGES;
    state.WantedPage = 1;
    InfoParams params{};
    params.File = file;
    params.FileInfo = &info;
    params.State = &state;
    params.Options.PageNumber = 1;
    int32_t result = fltInfo(&params);
    // The cursor block is the caller's to free, whatever the result, or a Ledger around this call
    // would count it.
    if (state.Cursor)
        krnFreeBlock(state.Cursor);
    krnFileClose(file);
    return result == FLT_OK && info.TotalPages >= 1 ? info.TotalPages : -1;
}

uint32_t packedRowBytes(int32_t width, int32_t bitsPerPixel)
{
    if (width <= 0)
        return 0;
    // Rounds bits up to whole bytes: 10 pixels at 3 bits are 30 bits, so 4 bytes. The 64-bit
    // product cannot overflow for wide rows.
    if (bitsPerPixel >= 1 && bitsPerPixel <= 7)
        return uint32_t((uint64_t(width) * uint64_t(bitsPerPixel) + 7) / 8);
    return uint32_t(width);
}

} // namespace zxfuzz
