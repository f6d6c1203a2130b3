// ZXGIF13N.dll as the imaging kernel meets it: loaded at run time, its entry
// points found by ordinal alone, and every operation run through them.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "support/accounting.h"
#include "support/files.h"
#include "support/gif_builder.h"
#include "support/page_loader.h"
#include "zxgif/filter.h"
#include "zxgif/kernel.h"

namespace {

using zxtest::Bytes;
using zxtest::GifBuilder;

using DllMainEntry = int32_t (*)(void*, uint32_t, void*);
using InfoEntry = int32_t (*)(InfoParams*);
using LoadEntry = int32_t (*)(LoadParams*);
using SaveEntry = int32_t (*)(SaveParams*);
using CommentEntry = int32_t (*)(CommentParams*);
using DeletePageEntry = int32_t (*)(DeletePageParams*);

// DllMain sits at ordinal 1 and the five operations at 100 to 104, so a table that starts at 1 and
// ends at 104 has 104 slots, 98 of them empty.
constexpr WORD kDllMain = 1, kInfo = 100, kLoad = 101, kSave = 102, kComment = 103, kDeletePage = 104;

// The module's export directory, read from its headers in memory.
const IMAGE_EXPORT_DIRECTORY* exportDirectory(HMODULE module)
{
    // A loaded module's handle is the address its image is mapped at. The offsets in its headers
    // count from there, so each one is added to this base.
    auto* base = reinterpret_cast<const uint8_t*>(module);
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    // A size of zero means that the module exports nothing, and the answer is then null.
    // exportNames reads the directory without a check, so a test has to rule out null before
    // calling it.
    return entry.Size ? reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress)
                      : nullptr;
}

// Ordinal to name of every export that has a name.
std::map<WORD, std::string> exportNames(HMODULE module)
{
    auto* base = reinterpret_cast<const uint8_t*>(module);
    const IMAGE_EXPORT_DIRECTORY* exports = exportDirectory(module);
    // The two arrays run in parallel: names[i] is the offset of a string, and ordinals[i] is that
    // export's index in the function table, counted from zero. Base turns the index into an
    // ordinal, so with Base 1 the index 99 becomes ordinal 100.
    auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    auto* ordinals = reinterpret_cast<const WORD*>(base + exports->AddressOfNameOrdinals);
    std::map<WORD, std::string> out;
    // The loop covers named exports only. One exported by ordinal alone has no entry here and
    // would be missing from the map.
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        out[WORD(exports->Base + ordinals[i])] = reinterpret_cast<const char*>(base + names[i]);
    return out;
}

template <typename Entry>
Entry byOrdinal(HMODULE module, WORD ordinal)
{
    // MAKEINTRESOURCEA puts the ordinal where a name pointer would go, and GetProcAddress takes a
    // value that small as an ordinal. An empty slot gives null, so the tests check the entry
    // before they call it.
    return reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal))));
}

// Loads the module afresh for each test. A failed load ends SetUp with a fatal failure, which
// makes GoogleTest skip the test body but still run TearDown, hence the null check there.
class FilterByOrdinal : public ::testing::Test {
protected:
    void SetUp() override
    {
        module = LoadLibraryA("ZXGIF13N.dll");
        ASSERT_NE(module, nullptr) << "LoadLibrary failed: " << GetLastError();
    }
    void TearDown() override
    {
        if (module)
            FreeLibrary(module);
    }
    HMODULE module = nullptr;
};

TEST_F(FilterByOrdinal, ExportsTheSixEntryPointsAtTheirOrdinalsAndNothingElse)
{
    const std::map<WORD, std::string> expected = {{kDllMain, "DllMain"}, {kInfo, "fltInfo"},
                                                  {kLoad, "fltLoad"},     {kSave, "fltSave"},
                                                  {kComment, "fltComment"},
                                                  {kDeletePage, "fltDeletePage"}};
    const IMAGE_EXPORT_DIRECTORY* exports = exportDirectory(module);
    ASSERT_NE(exports, nullptr);
    EXPECT_EQ(exports->Base, 1u);
    // The last ordinal is the base plus the slot count less one: 1 + 104 - 1 = 104. Empty slots
    // count too.
    EXPECT_EQ(exports->Base + exports->NumberOfFunctions - 1, DWORD(kDeletePage));

    // Every slot of the table, and the ordinals on either side of it.
    for (DWORD ordinal = 1; ordinal <= exports->Base + exports->NumberOfFunctions + 16; ++ordinal) {
        // An empty slot within the table and an ordinal past its end both give null. Comparing
        // with the expected map both ways catches a missing entry as well as an extra one; the
        // loop runs on to ordinal 121.
        bool filled = GetProcAddress(module, MAKEINTRESOURCEA(ordinal)) != nullptr;
        EXPECT_EQ(filled, expected.count(WORD(ordinal)) == 1) << "ordinal " << ordinal;
    }
    EXPECT_EQ(exportNames(module), expected);
    // A name and its ordinal must lead to the same address, so a host may look an entry up either
    // way.
    for (const auto& [ordinal, name] : expected)
        EXPECT_EQ(GetProcAddress(module, name.c_str()), GetProcAddress(module, MAKEINTRESOURCEA(ordinal)))
            << name;
}

TEST_F(FilterByOrdinal, DllMainReportsSuccessForEveryReason)
{
    auto dllMain = byOrdinal<DllMainEntry>(module, kDllMain);
    ASSERT_NE(dllMain, nullptr);
    // These are direct calls, not the loader's, so the module stays mapped after the detach
    // reasons and FreeLibrary in TearDown still has a valid handle.
    for (uint32_t reason : {DLL_PROCESS_ATTACH, DLL_THREAD_ATTACH, DLL_THREAD_DETACH, DLL_PROCESS_DETACH})
        EXPECT_EQ(dllMain(module, reason, nullptr), 1) << "reason " << reason;
}

// Two 4 × 2 image pages, the first with a comment, then a plain-text page.
Bytes firstIndices() { return {0, 1, 2, 3, 3, 2, 1, 0}; }
// Each row holds one value, and neither row equals a row of the first page, so a wrong page or
// swapped rows would show in the load test.
Bytes secondIndices() { return {1, 1, 1, 1, 2, 2, 2, 2}; }

GifBuilder twoPages()
{
    GifBuilder gif;
    // In a GIF screen descriptor the high bit of 0x81 announces a global colour table, and its low
    // three bits, here 1, give the size 2^(1+1) = 4, which is the number of colours added next.
    // The callers add the trailer.
    gif.header(4, 2, 0x81).colorTable(4);
    gif.comment("first page");
    gif.image(0, 0, 4, 2, firstIndices(), 2);
    gif.image(0, 0, 4, 2, secondIndices(), 2);
    return gif;
}

TEST_F(FilterByOrdinal, InformationOnTheHostsOpenHandle)
{
    auto info = byOrdinal<InfoEntry>(module, kInfo);
    ASSERT_NE(info, nullptr);
    std::string path = twoPages().trailer().write("info");
    zxtest::Accounting accounting;
    int32_t file = krnFileOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_READ);
    ASSERT_GE(file, 0);
    // One state serves both calls on the same handle. The host names the page it wants before each
    // call and afterwards notes in CursorPage the page that was reached.
    StreamState state{};
    FileInfo facts{};
    for (int32_t page : {1, 2}) {
        state.WantedPage = page;
        InfoParams params{file, &facts, &state, FileOptions{page}};
        ASSERT_EQ(info(&params), FLT_OK);
        state.CursorPage = facts.PageNumber;
        EXPECT_EQ(facts.PageNumber, page);
        EXPECT_EQ(facts.Width, 4);
        EXPECT_EQ(facts.Height, 2);
        EXPECT_EQ(facts.BitsPerPixel, 2);
    }
    EXPECT_EQ(facts.Palette[3].Red, 3);
    EXPECT_EQ(facts.Palette[3].Green, 252);
    // The cursor block hangs on the state after the calls and is the host's to free. It must go,
    // and the file be closed, before the balance is checked.
    krnFreeBlock(state.Cursor);
    EXPECT_EQ(krnFileClose(file), 0);
    accounting.expectBalanced();
}

struct Rows {
    std::vector<Bytes> bytes;
    std::vector<uint32_t> flags;
};

TEST_F(FilterByOrdinal, LoadingDeliversThePagesRows)
{
    auto load = byOrdinal<LoadEntry>(module, kLoad);
    ASSERT_NE(load, nullptr);
    std::string path = twoPages().trailer().write("load");
    zxtest::Accounting accounting;
    FileInfo facts{};
    BitmapDescriptor bitmap{};
    bitmap.Width = 4;
    bitmap.Height = 2;
    bitmap.BitsPerPixel = 8;
    // At 8 bits a row of 4 pixels takes 4 bytes, already a multiple of four, so the rows have no
    // padding.
    bitmap.BytesPerLine = 4;
    Rows rows;
    // Copies each row's pixels, so they can be compared once the load is over. The handler is a
    // named local, so it and the rows it captures outlive the load call.
    const zxtest::RowHandler keepRow = [&](const zxtest::RowCall& r) {
        rows.bytes.emplace_back(r.row, r.row + r.bitmap->Width);
        rows.flags.push_back(r.flags);
        return FLT_OK;
    };
    LoadParams params = zxtest::loadParams(path, 2, bitmap, nullptr, facts, false, keepRow);
    ASSERT_EQ(load(&params), FLT_OK);
    Bytes second = secondIndices();
    EXPECT_EQ(rows.bytes, (std::vector<Bytes>{Bytes(second.begin(), second.begin() + 4),
                                              Bytes(second.begin() + 4, second.end())}));
    ASSERT_EQ(rows.flags.size(), 2u);
    // A page of two rows has no middle row: one carries the first mark, the other the last, and
    // both the always mark.
    EXPECT_EQ(rows.flags[0], uint32_t(FLT_ROW_ALWAYS | FLT_ROW_FIRST));
    EXPECT_EQ(rows.flags[1], uint32_t(FLT_ROW_ALWAYS | FLT_ROW_LAST));
    // The load leaves a palette handle in the bitmap, and the host has to free it.
    krnFreePaletteHandle(bitmap.Palette);
    accounting.expectBalanced();
}

TEST_F(FilterByOrdinal, CommentOfAPage)
{
    auto comment = byOrdinal<CommentEntry>(module, kComment);
    ASSERT_NE(comment, nullptr);
    std::string path = twoPages().trailer().write("comment");
    zxtest::Accounting accounting;
    char text[32] = {};
    CommentParams params{path.c_str(), FLT_COMMENT_GIF, text, sizeof text, 1};
    ASSERT_EQ(comment(&params), 10);
    EXPECT_STREQ(text, "first page");
    // With a buffer of 5 the call still returns the full length, 10, but stores only "first".
    // Those five characters fill the buffer, so the zero that ends the string for the comparison
    // comes from this clearing.
    std::memset(text, 0, sizeof text);
    params.BufferSize = 5;
    EXPECT_EQ(comment(&params), 10);
    EXPECT_STREQ(text, "first");
    accounting.expectBalanced();
}

// A 4 × 2 page of four colours for fltSave, with its three callbacks.
struct SavedPage {
    // Two rows of four indices, one byte each; the second row starts at offset 4.
    Bytes indices = {3, 2, 1, 0, 0, 1, 2, 3};
    BitmapDescriptor host{};
    PaletteInfo palette{};
    int releases = 0;
};

SavedPage* savedPage = nullptr; // the release callback gets no host data

int32_t preparePage(BitmapDescriptor* host, BitmapDescriptor** save, int32_t, uint32_t*, int32_t, int32_t,
                    uintptr_t data1, uintptr_t, PaletteInfo** palette)
{
    // Hands back the host's own bitmap and the page's palette without a copy, so the SavedPage has
    // to live until the save returns.
    auto* page = reinterpret_cast<SavedPage*>(data1);
    *save = host;
    *palette = &page->palette;
    return 1;
}

int32_t releasePage(BitmapDescriptor*, BitmapDescriptor** save, uint32_t*, uintptr_t*, PaletteInfo** palette)
{
    // Nothing was allocated in preparePage, so releasing only counts the call and clears the
    // pointers. savedPage must be set before a save starts.
    savedPage->releases += 1;
    *save = nullptr;
    *palette = nullptr;
    return 1;
}

int32_t pageRow(BitmapDescriptor*, BitmapDescriptor* save, uint8_t* row, int32_t rowIndex, int32_t, uint32_t,
                uintptr_t data1, uintptr_t, PaletteInfo*)
{
    auto* page = reinterpret_cast<SavedPage*>(data1);
    std::memcpy(row, page->indices.data() + size_t(rowIndex) * 4, size_t(save->BytesPerLine));
    return 1;
}

TEST_F(FilterByOrdinal, SavingANewFileThenDeletingAPage)
{
    auto save = byOrdinal<SaveEntry>(module, kSave);
    auto deletePage = byOrdinal<DeletePageEntry>(module, kDeletePage);
    auto info = byOrdinal<InfoEntry>(module, kInfo);
    ASSERT_NE(save, nullptr);
    ASSERT_NE(deletePage, nullptr);
    std::string path = zxtest::tempPath("saved.gif");
    zxtest::Accounting accounting;

    SavedPage page;
    page.host.Width = 4;
    page.host.Height = 2;
    page.host.BitsPerPixel = 8;
    page.host.BytesPerLine = 4;
    // Entry k is (k, 2k, 3k), so entry 3 is (3, 6, 9) and mixed-up channels would show.
    for (int k = 0; k < 4; ++k)
        page.palette.Palette[k] = PaletteEntry{uint8_t(k), uint8_t(2 * k), uint8_t(3 * k), 0};
    page.palette.ColorsUsed = 4;
    CommentRecord noComment{};
    SaveParams params{};
    params.FileName = path.c_str();
    params.Bitmap = &page.host;
    params.BitsPerPixel = 8;
    params.CallbackData1 = reinterpret_cast<uintptr_t>(&page);
    params.PrepareCallback = preparePage;
    params.ReleaseCallback = releasePage;
    params.RowCallback = pageRow;
    params.Comment = &noComment;
    savedPage = &page;
    ASSERT_EQ(save(&params), FLT_OK); // a new file
    // The same parameters serve again; only this flag turns the second save into an addition to
    // the existing file.
    params.SaveFlags = FLT_SAVE_APPEND_ONLY;
    ASSERT_EQ(save(&params), FLT_OK); // a second page added at its end
    // The page is a local of this test, so the global pointer is cleared once the saves are done.
    savedPage = nullptr;
    EXPECT_EQ(page.releases, 2);

    auto pageCount = [&] {
        int32_t file = krnFileOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_READ);
        StreamState state{};
        state.Flags = FLT_STATE_COUNT_PAGES;
        state.WantedPage = 1;
        FileInfo facts{};
        InfoParams infoParams{file, &facts, &state, FileOptions{1}};
        int32_t result = info(&infoParams);
        krnFreeBlock(state.Cursor);
        krnFileClose(file);
        // A failed call returns its result code in place of a count, so the comparison fails and
        // shows the code.
        return result == FLT_OK ? facts.TotalPages : result;
    };
    EXPECT_EQ(pageCount(), 2);
    Bytes twoPageFile = zxtest::readFile(path);

    DeletePageParams cut{path.c_str(), -1};
    ASSERT_EQ(deletePage(&cut), FLT_OK);
    EXPECT_EQ(pageCount(), 1);
    Bytes onePageFile = zxtest::readFile(path);
    EXPECT_LT(onePageFile.size(), twoPageFile.size());
    // 0x3B is the GIF trailer, which must still end the file after the cut.
    EXPECT_EQ(onePageFile.back(), 0x3B);
    // One page is left, so page 2 no longer exists. The refused call must leave the file's bytes
    // as they were.
    cut.PageNumber = 2;
    EXPECT_EQ(deletePage(&cut), FLT_PAGE_NOT_FOUND);
    EXPECT_EQ(zxtest::readFile(path), onePageFile);
    accounting.expectBalanced();
}

} // namespace
