// Every operation a host makes on a real multi-page file, under every fault
// the kernel can inject, at every index: the nth allocation, the nth read
// short or failing, the device failing after b bytes written, the nth sync
// to disk failing. One table of
// operations, one of fault kinds; each pair is one test, which first runs
// the operation clean to count what it uses, then once for each index.
//
// Whatever the fault: nothing leaks, the result is the clean one or a
// failure the operation documents, a success is the clean outcome exactly,
// and a file that existed before is, after a failed edit, the file it was,
// byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>

#include "edit/delete_pages.h"
#include "edit/metadata.h"
#include "gdi/testing.h"
#include "kernel/testing.h"
#include "stream/host.h"
#include "support/accounting.h"
#include "support/linux_accounting.h"
#include "support/files.h"
#include "support/gif_builder.h"
#include "support/giflib_oracle.h"
#include "support/metadata_edit.h"
#include "support/page_loader.h"
#include "support/save_host.h"

namespace zxtest {
namespace {

// What a host got from an operation, beyond its result: the pages'
// information, rows, comments; for a save, the release callbacks.
struct Outcome {
    int32_t result = 0;
    Bytes seen;
    int releases = 1;
};

void append(Bytes& out, const void* bytes, size_t count)
{
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    out.insert(out.end(), b, b + count);
}

// The files the operations work on, made once.
struct Files {
    std::string multiPage;   // muybridge.gif: 15 images
    std::string interlaced;  // hippopotamus.interlaced.gif
    std::string withText;    // muybridge.gif with a commented plain-text page at the end
    Page page;               // a page in muybridge's colours
};

const Files& files()
{
    static const Files f = [] {
        Files out;
        out.multiPage = corpusPath("muybridge.gif");
        out.interlaced = corpusPath("hippopotamus.interlaced.gif");
        Bytes bytes = readFile(out.multiPage);
        bytes.pop_back(); // the trailer
        GifBuilder tail;
        tail.comment("a comment of the text page, long enough for two sub-blocks: " + std::string(300, 'c'));
        tail.plainText(4, 4, 64, 16, 8, 8, 1, 0, "16 frames");
        tail.trailer();
        bytes.insert(bytes.end(), tail.bytes.begin(), tail.bytes.end());
        out.withText = tempPath("with-text.gif");
        writeFile(out.withText, bytes);
        out.page = gradientPage(48, 32, 256, 8);
        out.page.rgb = giflibRead(out.multiPage).globalPalette;
        out.page.delayMs = 100;
        return out;
    }();
    return f;
}

// Every page's information, walking with one StreamState that counts the
// pages; the total is left out, as a fault in the counting pass only loses it.
Outcome walkAll(const std::string& path)
{
    Outcome out;
    InfoHost host(path, FLT_STATE_COUNT_PAGES);
    WalkSeen walk = walkPages(host);
    out.result = walk.result;
    for (PageSeen& p : walk.pages) {
        p.info.TotalPages = 0;
        append(out.seen, &p.info, sizeof p.info);
    }
    if (walk.result != FLT_OK && host.state.Cursor != nullptr)
        ADD_FAILURE() << "a failed walk left its cursor";
    return out;
}

Outcome load(const std::string& path, int32_t page, bool anyRowOrder)
{
    Outcome out;
    LoadOptions options;
    options.anyRowOrder = anyRowOrder;
    LoadedPage loaded = loadPage(path, page, options);
    out.result = loaded.infoResult != FLT_OK ? loaded.infoResult : loaded.result;
    for (const DeliveredRow& row : loaded.rows) {
        append(out.seen, &row.number, sizeof row.number);
        append(out.seen, row.bytes.data(), row.bytes.size());
    }
    if (out.result == FLT_OK)
        append(out.seen, loaded.palette.data(), loaded.palette.size() * sizeof(PaletteEntry));
    return out;
}

Outcome comments(const std::string& path)
{
    Outcome out;
    for (int32_t page : {16, 8}) {
        int32_t result = FLT_OK;
        std::string text = commentText(path, page, &result);
        out.result = result < 0 ? result : FLT_OK;
        if (result < 0)
            break;
        append(out.seen, text.data(), text.size());
    }
    return out;
}

Outcome deletePage(const std::string& path, int32_t page)
{
    DeletePageParams params{path.c_str(), page};
    return {fltDeletePage(&params), {}, 1};
}

// Pages 2, 3 and 8 to 12 and the last one cut out in one pass.
Outcome deletePages(const std::string& path)
{
    const int32_t pages[] = {2, 3, 8, 9, 10, 11, 12, 15};
    return {gifDeletePages(path.c_str(), pages, uint32_t(std::size(pages))), {}, 1};
}

Outcome save(const std::string& path, uint32_t gifFlags, int32_t page, uint32_t saveFlags)
{
    SaveHost host(files().page);
    host.params.GifFlags = gifFlags;
    host.params.PageNumber = page;
    host.params.SaveFlags = saveFlags;
    Outcome out;
    out.result = host.saveTo(path);
    out.releases = host.releaseCalls;
    return out;
}

Outcome appendPage(const std::string& path)
{
    return save(path, 0, 0, FLT_SAVE_APPEND_ONLY);
}

// Delays overwritten, a comment added and the loop count changed: the file
// grows.
Outcome setMetadataGrowing(const std::string& path)
{
    return {setDelayLoopAndComment(path, {2, FLT_PAGE_LAST}, 50, 3, "a comment from page 2 on"), {}, 1};
}

// Every comment taken out and every page's disposal set: the file shrinks.
Outcome setMetadataShrinking(const std::string& path)
{
    GifMetadataEdit edit{};
    edit.comment = GifChange::remove;
    edit.disposal = GifChange::set;
    edit.disposalMethod = 2;
    return {gifEditMetadata(path.c_str(), edit), {}, 1};
}

enum class Target { reads, edits, creates };

struct Operation {
    const char* name;
    const std::string Files::*file; // the file it works on a copy of; none for a new file
    Target target;
    std::function<Outcome(const std::string&)> run;
    // Failures besides the fault's own code that a fault may cause.
    std::vector<int32_t> alsoFails = {};
    // A save whose page N a failed read hides: the page stays at the end,
    // result 0, and the file is the one an append makes.
    bool readCanHidePageN = false;
};

const Operation kOperations[] = {
    {"information of every page", &Files::multiPage, Target::reads, walkAll},
    {"load straight", &Files::multiPage, Target::reads, [](const std::string& p) { return load(p, 8, false); }},
    {"load interlaced collected", &Files::interlaced, Target::reads,
     [](const std::string& p) { return load(p, 1, false); }},
    {"load interlaced in file order", &Files::interlaced, Target::reads,
     [](const std::string& p) { return load(p, 1, true); }},
    {"load text", &Files::withText, Target::reads, [](const std::string& p) { return load(p, 16, false); }},
    {"comments", &Files::withText, Target::reads, comments},
    {"delete the middle page", &Files::multiPage, Target::edits,
     [](const std::string& p) { return deletePage(p, 8); }, {FLT_PAGE_NOT_FOUND}},
    {"delete the last page", &Files::multiPage, Target::edits,
     [](const std::string& p) { return deletePage(p, -1); }, {FLT_PAGE_NOT_FOUND}},
    {"delete pages in one pass", &Files::multiPage, Target::edits, deletePages, {FLT_PAGE_NOT_FOUND}},
    {"save a new file", nullptr, Target::creates, [](const std::string& p) { return save(p, 0, 1, 0); }},
    {"save at the end", &Files::multiPage, Target::edits, appendPage, {FLT_BAD_FORMAT}},
    {"insert before the middle page", &Files::multiPage, Target::edits,
     [](const std::string& p) { return save(p, FLT_GIF_INSERT, 8, 0); }, {FLT_BAD_FORMAT}, true},
    {"replace the middle page", &Files::multiPage, Target::edits,
     [](const std::string& p) { return save(p, FLT_GIF_REPLACE, 8, 0); }, {FLT_BAD_FORMAT}, true},
    {"set metadata, growing", &Files::multiPage, Target::edits, setMetadataGrowing},
    {"set metadata, shrinking", &Files::withText, Target::edits, setMetadataShrinking},
};

struct FaultKind {
    const char* name;
    int64_t KrnTestCounters::*uses; // what a clean run counts of it
    void (*arm)(int64_t index);
    int32_t code;
    bool writes; // only operations that write meet it
    int64_t first;
};

const FaultKind kFaultKinds[] = {
    {"allocation", &KrnTestCounters::allocations, [](int64_t n) { krnTestFailAllocation(n); },
     FLT_NO_MEMORY, false, 1},
    {"short read", &KrnTestCounters::reads, [](int64_t n) { krnTestShortRead(n, 0); }, FLT_READ_FAILED,
     false, 1},
    {"failed read", &KrnTestCounters::reads, [](int64_t n) { krnTestShortRead(n, 1); }, FLT_READ_FAILED,
     false, 1},
    // The device takes b bytes, then fails: every write meets the fault at
    // its first byte and at each byte after it.
    {"failing device", &KrnTestCounters::bytesWritten, [](int64_t b) { krnTestFailWritesAfter(b); },
     FLT_WRITE_FAILED, true, 0},
    // A disk that reports an error on the nth sync: of the journal before a
    // change, or of the edited file at close, where the edit cannot be made
    // to last and must not be reported as done.
    {"failing sync", &KrnTestCounters::syncs, [](int64_t n) { krnTestFailSync(n); }, FLT_WRITE_FAILED, true, 1},
};

struct Case {
    const Operation* operation;
    const FaultKind* fault;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.operation->name << ", " << c.fault->name;
}

std::vector<Case> allCases()
{
    std::vector<Case> cases;
    for (const Operation& op : kOperations)
        for (const FaultKind& fault : kFaultKinds)
            if (!fault.writes || op.target != Target::reads)
                cases.push_back({&op, &fault});
    return cases;
}

bool isPrefix(const Bytes& part, const Bytes& whole)
{
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

class Sweep : public testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        syncsBefore = krnTestSyncs(0); // thousands of edits: no waiting for the disk
        const Operation& op = *GetParam().operation;
        if (op.file)
            original = readFile(files().*op.file);
        KrnTestCounters counts{};
        clean = runOnCopy([] {}, &counts);
        cleanFile = lastFile;
        uses = counts.*GetParam().fault->uses;
        if (op.readCanHidePageN) {
            ASSERT_EQ(runOnCopy([] {}, nullptr, appendPage).result, FLT_OK);
            appendedFile = lastFile;
        }
    }
    void TearDown() override
    {
        krnTestReset();
        krnTestSyncs(syncsBefore);
    }

    // The operation on a fresh copy of its file (or on no file), with the
    // fault armed; the file it leaves in lastFile.
    Outcome runOnCopy(const std::function<void()>& arm, KrnTestCounters* counts = nullptr,
                      const std::function<Outcome(const std::string&)>& run = {})
    {
        const Operation& op = *GetParam().operation;
        const std::string path = tempPath("sweep.gif");
        if (op.file)
            writeFile(path, original);
        krnTestReset();
        gdiTestReset();
        arm();
        Outcome out = (run ? run : op.run)(path);
        if (counts)
            krnTestCounters(counts);
        krnTestReset();
        lastFile = op.target == Target::reads || !std::filesystem::exists(path) ? Bytes{} : readFile(path);
        journalLeft = std::filesystem::exists(path + ".zxundo");
        std::filesystem::remove(path);
        return out;
    }

    void expectSound(const Outcome& got, int64_t index)
    {
        const Operation& op = *GetParam().operation;
        const FaultKind& fault = *GetParam().fault;
        SCOPED_TRACE(testing::Message() << fault.name << " at " << index);
        EXPECT_EQ(got.releases, 1) << "the release callback, once";
        EXPECT_FALSE(journalLeft) << "closing the file ends its journal";
        if (got.result == clean.result) {
            EXPECT_EQ(got.seen, clean.seen) << "a success sees what the clean run saw";
            EXPECT_EQ(lastFile, cleanFile) << "a success makes the clean run's file";
            return;
        }
        if (op.readCanHidePageN && got.result == 0) {
            EXPECT_EQ(lastFile, appendedFile) << "a hidden page N: the page stays at the end";
            return;
        }
        const bool documented = got.result == fault.code ||
                                std::find(op.alsoFails.begin(), op.alsoFails.end(), got.result) != op.alsoFails.end();
        EXPECT_TRUE(documented) << "result " << got.result;
        EXPECT_TRUE(isPrefix(got.seen, clean.seen)) << "a failure delivers part of the clean outcome";
        if (op.target == Target::edits) {
            EXPECT_EQ(lastFile, original) << "a failed edit leaves the file as it was";
        }
    }

    int32_t syncsBefore = 1;
    Bytes original, cleanFile, appendedFile, lastFile;
    bool journalLeft = false;
    Outcome clean;
    int64_t uses = 0;
};

TEST_P(Sweep, EveryIndexLeavesNothingBehindAndNothingHalfDone)
{
    const FaultKind& fault = *GetParam().fault;
    // An operation that takes no memory, or reads nothing, runs whole with
    // the fault armed at its first index.
    const int64_t last = fault.first + std::max<int64_t>(uses, 1) - 1;
    for (int64_t index = fault.first; index <= last; ++index) {
        Accounting accounting;
        GraphicsAccounting graphics;
        const Outcome got = runOnCopy([&] { fault.arm(index); });
        expectSound(got, index);
        accounting.expectBalanced();
        graphics.expectBalanced();
        if (HasFailure())
            break;
    }
}

std::string caseName(const testing::TestParamInfo<Case>& info)
{
    std::string name = std::string(info.param.operation->name) + "_" + info.param.fault->name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(OperationsAndFaults, Sweep, testing::ValuesIn(allCases()), caseName);

} // namespace
} // namespace zxtest
