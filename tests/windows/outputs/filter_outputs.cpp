// filter_outputs OUT CORPUS: writes into the folder OUT what the filter
// makes from fixed inputs, through its exports only: new files at every
// depth and with every page option, pages added, inserted and replaced,
// pages deleted, and the first page of every corpus file loaded and saved
// again, or copied and cut out. OUT/results lists each operation's result;
// OUT/pages, for every page of every corpus file, what fltInfo, fltComment
// and fltLoad give. The Linux and the Windows builds must write the same
// bytes. The rows of plain-text pages are left out: their glyphs are the
// system font's.
#include <algorithm>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <string>
#include <vector>

#include "support/host_calls.h"
#include "support/save_host.h"
#include "zxgif/filter.h"
#include "zxgif/kernel.h"

namespace fs = std::filesystem;
using zxtest::Page;
using zxtest::SaveHost;

namespace {

// Holds the output folder and its two record files. The streams open in the constructor and do not
// create folders, so the folder must exist first. Binary mode keeps each line end a single byte on
// Windows, as the comparison between systems needs.
struct Output {
    fs::path folder;
    std::ofstream results;
    std::ofstream pages;
    explicit Output(const fs::path& f)
        : folder(f), results(f / "results", std::ios::binary), pages(f / "pages", std::ios::binary)
    {
    }
    std::string path(const std::string& name) const { return (folder / name).string(); }
    void record(const std::string& what, int32_t result) { results << what << ' ' << result << '\n'; }
};

// Sets the flags, page number and screen size anew on each call, so the defaults give a plain new
// file and nothing lingers from an earlier save with the same host.
int32_t save(SaveHost& host, const std::string& path, uint32_t gifFlags = 0, int32_t pageNumber = 0,
             uint32_t saveFlags = 0)
{
    host.params.GifFlags = gifFlags;
    host.params.PageNumber = pageNumber;
    host.params.SaveFlags = saveFlags;
    // The screen is larger than the page by unequal margins. A 37 × 23 page gets a 42 × 26 screen,
    // which still holds it at left 2 and top 1, where newFiles puts it.
    host.params.ScreenWidth = host.page.width + 5;
    host.params.ScreenHeight = host.page.height + 3;
    return host.saveTo(path);
}

void newFiles(Output& out)
{
    // Eight depths with three sets of flags give 24 files.
    for (int bits : {1, 2, 3, 4, 5, 6, 7, 8}) {
        for (uint32_t flags : {0u, uint32_t(FLT_GIF_INTERLACED | FLT_GIF_LOOPING), uint32_t(FLT_GIF_GLOBAL_PALETTE)}) {
            Page page = zxtest::gradientPage(37, 23, 1 << bits, bits);
            page.left = 2;
            page.top = 1;
            page.delayMs = 120;
            page.disposal = 2;
            // A one-bit page has only two colours and goes without a transparent one, marked by
            // -1; the deeper pages use index 1.
            page.transparent = bits > 1 ? 1 : -1;
            SaveHost host(page);
            host.setComment("a page at " + std::to_string(bits) + " bits");
            host.params.LoopCount = 3;
            // The flags go into the name as a number, so the three files of one depth do not
            // overwrite each other.
            std::string name = "new-" + std::to_string(bits) + "-" + std::to_string(flags) + ".gif";
            out.record(name, save(host, out.path(name), flags));
        }
    }
}

void editedFile(Output& out)
{
    // All the steps work on one file, each on what the step before left, so their order matters.
    // If all succeed, the page count runs 1, 2, 3, 3, 2.
    std::string path = out.path("edited.gif");
    // The shade changes both width and pixels, so the four pages can be told apart in the result.
    // With shade 3 the page is 22 wide and index 14 becomes (14 + 3) % 16 = 1.
    auto page = [](int shade) {
        Page p = zxtest::gradientPage(19 + shade, 11, 16, 4);
        for (uint8_t& index : p.indices)
            index = uint8_t((index + shade) % 16);
        return p;
    };
    SaveHost first(page(0)), second(page(1)), third(page(2)), fourth(page(3));
    out.record("edited new", save(first, path));
    out.record("edited append", save(second, path, 0, 0, FLT_SAVE_APPEND_ONLY));
    out.record("edited insert", save(third, path, FLT_GIF_INSERT, 1, FLT_SAVE_APPEND_ONLY));
    out.record("edited replace", save(fourth, path, FLT_GIF_REPLACE, 2, FLT_SAVE_APPEND_ONLY));
    DeletePageParams cut{path.c_str(), 1};
    out.record("edited delete", fltDeletePage(&cut));
}

std::vector<uint8_t> readBytes(const fs::path& path)
{
    // The stream buffer iterators take the bytes as they are, whitespace included. A file that
    // cannot be opened gives an empty vector.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct LoadedRows {
    // One byte per pixel, row after row without padding: pixel x of row y is at y * width + x.
    std::vector<uint8_t> indices;
    int32_t width = 0;
};

// The corpus file's first page, loaded at 8 bits and saved as a new file.
void loadAndSave(Output& out, const std::string& corpusFile, const std::string& name)
{
    FileInfo info{};
    StreamState state{};
    int32_t result = zxtest::pageInfo(corpusFile, 1, &state, info);
    // The cursor is freed before the result is looked at, so the early return below cannot leak
    // it.
    if (state.Cursor)
        krnFreeBlock(state.Cursor);
    out.record(name + " info", result);
    // The product is taken in 64 bits because two large GIF sides overflow 32: 65535 × 65535 is
    // 4294836225. The limit is 16777216 pixels, so 4096 × 4096 still passes.
    if (result != FLT_OK || info.Width <= 0 || info.Height <= 0 || info.Width * int64_t(info.Height) > (1 << 24))
        return;

    LoadedRows rows;
    rows.width = info.Width;
    rows.indices.assign(size_t(info.Width) * size_t(info.Height), 0);
    BitmapDescriptor bitmap = zxtest::pageBitmap(info, 8);
    // Places each row by its number, not by its order of arrival. The range check keeps the copy
    // inside the vector, and -99 reports a row outside the page. At width 37, row 2 starts at
    // offset 74.
    const zxtest::RowHandler keepRow = [&](const zxtest::RowCall& r) -> int32_t {
        if (r.number < 0 || r.number >= r.bitmap->Height)
            return -99;
        std::copy(r.row, r.row + rows.width, rows.indices.begin() + ptrdiff_t(r.number) * rows.width);
        return FLT_OK;
    };
    result = zxtest::loadRows(corpusFile, 1, bitmap, nullptr, info, false, keepRow);
    // The palette is taken off the bitmap even after a failed load. Its colours are not needed
    // here, as the new page gets them from info.
    zxtest::takePalette(bitmap);
    out.record(name + " load", result);
    if (result != FLT_OK)
        return;

    Page page;
    page.width = info.Width;
    page.height = info.Height;
    page.bits = 8;
    page.indices = rows.indices;
    // All 256 entries go along, however many colours the page uses, so any 8-bit index has a
    // colour.
    for (int k = 0; k < 256; ++k) {
        page.rgb.push_back(info.Palette[k].Red);
        page.rgb.push_back(info.Palette[k].Green);
        page.rgb.push_back(info.Palette[k].Blue);
    }
    SaveHost host(page);
    out.record(name + " save", save(host, out.path(name + ".saved.gif")));
}

// FNV-1a, 64-bit, of rows and palettes.
uint64_t checkOf(const uint8_t* bytes, size_t count, uint64_t check = 0xcbf29ce484222325u)
{
    for (size_t i = 0; i < count; ++i) {
        // The exclusive or comes before the multiplication, as FNV-1a requires, and the product
        // wraps at 64 bits. Passing an earlier result as check carries on from it, so two parts
        // hashed in turn give the same value as both in one piece.
        check ^= bytes[i];
        check *= 0x100000001b3u;
    }
    return check;
}

struct RowCheck {
    // The same start value as checkOf's default, so the rows are hashed as one continuous run.
    uint64_t check = 0xcbf29ce484222325u;
    int32_t rows = 0;
};

void recordInfo(Output& out, const std::string& name, int32_t page, int32_t result, const FileInfo& info)
{
    out.pages << name << " page " << page << " info " << result;
    // After a failure only the result code is written. The return to std::dec matters because the
    // stream would otherwise keep writing later numbers in hexadecimal.
    if (result == FLT_OK)
        out.pages << ' ' << info.Format << ' ' << info.Width << 'x' << info.Height << ' ' << info.BitsPerPixel
                  << ' ' << info.ImageSize << ' ' << info.Compression << ' ' << info.PageNumber << '/'
                  << info.TotalPages << " flags " << info.Flags << " loop " << info.LoopCount << " screen "
                  << info.ScreenWidth << 'x' << info.ScreenHeight << " background " << info.BackgroundColor
                  << " palette " << std::hex
                  << checkOf(reinterpret_cast<const uint8_t*>(info.Palette), sizeof info.Palette) << std::dec;
    out.pages << '\n';
}

void recordComment(Output& out, const std::string& file, int32_t page)
{
    // The returned length can exceed the buffer, so the hash stops at whichever is smaller: a
    // comment of 70000 bytes is hashed for its first 65536.
    std::vector<char> text(1 << 16);
    CommentParams params{file.c_str(), FLT_COMMENT_GIF, text.data(), uint32_t(text.size()), page};
    int32_t length = fltComment(&params);
    out.pages << " comment " << length;
    if (length > 0)
        out.pages << ' ' << std::hex
                  << checkOf(reinterpret_cast<const uint8_t*>(text.data()),
                             std::min(size_t(length), text.size()))
                  << std::dec;
}

void recordLoad(Output& out, const std::string& file, int32_t page, const FileInfo& info)
{
    BitmapDescriptor bitmap = zxtest::pageBitmap(info, 8);
    RowCheck seen;
    const zxtest::RowHandler checkRow = [&](const zxtest::RowCall& r) {
        seen.check = checkOf(r.row, size_t(r.bitmap->Width), seen.check);
        // Mixes the flags and row number into the hash, so the order and marking of the rows count
        // as well as their pixels. Shifts make the bytes the same on any machine: row 300 gives
        // 44, 1, 0. The other four bytes stay zero.
        uint8_t facts[8] = {uint8_t(r.flags), uint8_t(r.number), uint8_t(r.number >> 8),
                            uint8_t(r.number >> 16)};
        seen.check = checkOf(facts, sizeof facts, seen.check);
        seen.rows += 1;
        return FLT_OK;
    };
    FileInfo facts{};
    int32_t result = zxtest::loadRows(file, page, bitmap, nullptr, facts, false, checkRow);
    // A zeroed table of fixed size, so the hash covers the same number of bytes whatever the
    // colour count, which is written separately.
    PaletteEntry palette[256] = {};
    const std::vector<PaletteEntry> entries = zxtest::takePalette(bitmap);
    std::copy(entries.begin(), entries.end(), palette);
    const int32_t colours = int32_t(entries.size());
    out.pages << " load " << result << " rows " << seen.rows;
    // Pages whose compression reads "None" get their row count but no hash of the rows.
    if (std::strcmp(info.Compression, "None") != 0)
        out.pages << ' ' << std::hex << seen.check << std::dec;
    out.pages << " left " << bitmap.PageLeft << " top " << bitmap.PageTop << " delay " << bitmap.Delay
              << " transparent " << bitmap.TransparentColor << " disposal " << bitmap.DisposalMethod
              << " colours " << colours << ' ' << std::hex
              << checkOf(reinterpret_cast<const uint8_t*>(palette), sizeof palette) << std::dec;
}

// Every page of the corpus file, and the one after the last: its
// information, comment and rows.
void walkPages(Output& out, const std::string& corpusFile, const std::string& name)
{
    // Pages after the fortieth get only their information and comment, as do pages of more than
    // 16777216 pixels.
    constexpr int32_t kLoadedPages = 40;
    int32_t file = krnFileOpen(corpusFile.c_str(), KRN_OPEN_READ, KRN_PERMISSION_READ);
    StreamState state{};
    // The loop has no count to go by. In a file of three pages, asking for page 4 answers with
    // PageNumber 3; that answer is still recorded, and the mismatch ends the walk.
    for (int32_t page = 1;; ++page) {
        FileInfo info{};
        state.WantedPage = page;
        InfoParams params{file, &info, &state, FileOptions{page}};
        int32_t result = fltInfo(&params);
        state.CursorPage = info.PageNumber;
        recordInfo(out, name, page, result, info);
        // Beyond the last page the information is the last page's.
        if (result != FLT_OK || info.PageNumber != page)
            break;
        out.pages << name << " page " << page;
        recordComment(out, corpusFile, page);
        if (page <= kLoadedPages && int64_t(info.Width) * info.Height <= (1 << 24))
            recordLoad(out, corpusFile, page, info);
        out.pages << '\n';
    }
    // The cursor is kept for the whole walk and freed once, after the last call that uses the
    // state.
    if (state.Cursor)
        krnFreeBlock(state.Cursor);
    krnFileClose(file);
}

// The corpus file copied, and its first image page cut out of the copy.
void copyAndDelete(Output& out, const std::string& corpusFile, const std::string& name)
{
    std::vector<uint8_t> bytes = readBytes(corpusFile);
    std::string copy = out.path(name + ".cut.gif");
    // The stream is a temporary that is destroyed at the end of this statement, so the copy is
    // flushed and closed before the filter opens it.
    std::ofstream(copy, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                std::streamsize(bytes.size()));
    DeletePageParams cut{copy.c_str(), 1};
    out.record(name + " delete", fltDeletePage(&cut));
}

void corpus(Output& out, const fs::path& folder)
{
    std::vector<fs::path> files;
    for (auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == ".gif")
            files.push_back(entry.path());
    // Directory iteration has no fixed order, and the records follow the order of the files.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        // With forward slashes on both systems, "sub/a.gif" becomes "sub-a.gif", and the outputs
        // need no subfolders.
        std::string name = fs::relative(file, folder).generic_string();
        std::replace(name.begin(), name.end(), '/', '-');
        walkPages(out, file.string(), name);
        loadAndSave(out, file.string(), name);
        copyAndDelete(out, file.string(), name);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: filter_outputs OUT CORPUS\n");
        return 2;
    }
    fs::create_directories(argv[1]);
    Output out{fs::path(argv[1])};
    newFiles(out);
    editedFile(out);
    corpus(out, fs::path(argv[2]));
    // The exit code tells only whether the records were written. Errors from the filter go into
    // them as results and do not make the program fail.
    return out.results.good() && out.pages.good() ? 0 : 1;
}
