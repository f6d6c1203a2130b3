// save_pages OUT CORPUS: writes into the folder OUT the files that the
// filter makes from fixed inputs, through its exports only: new files at
// every depth and with every page option, pages added, inserted and
// replaced, pages deleted, and the first page of every corpus file loaded
// and saved again, or copied and cut out. OUT/results lists each
// operation's result. The Linux and the Windows builds must write the same
// bytes.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/save_host.h"
#include "zxgif/filter.h"
#include "zxgif/kernel.h"

namespace fs = std::filesystem;
using zxtest::Page;
using zxtest::SaveHost;

namespace {

// Opens the results file as it is built, so the folder has to be there already. Binary mode stops
// Windows from turning each line end into two bytes.
struct Output {
    fs::path folder;
    std::ofstream results;
    explicit Output(const fs::path& f) : folder(f), results(f / "results", std::ios::binary) {}
    std::string path(const std::string& name) const { return (folder / name).string(); }
    void record(const std::string& what, int32_t result) { results << what << ' ' << result << '\n'; }
};

int32_t save(SaveHost& host, const std::string& path, uint32_t gifFlags = 0, int32_t pageNumber = 0,
             uint32_t saveFlags = 0)
{
    // Everything that differs between saves is set here, so a call without the optional arguments
    // writes a plain new file. The screen exceeds the page by 5 and 3, leaving room for the offset
    // that newFiles gives its pages.
    host.params.GifFlags = gifFlags;
    host.params.PageNumber = pageNumber;
    host.params.SaveFlags = saveFlags;
    host.params.ScreenWidth = host.page.width + 5;
    host.params.ScreenHeight = host.page.height + 3;
    return host.saveTo(path);
}

void newFiles(Output& out)
{
    // Each depth is saved plain, then interlaced and looping, then with a global palette. The
    // flags' number in the file name keeps the three apart.
    for (int bits : {1, 2, 3, 4, 5, 6, 7, 8}) {
        for (uint32_t flags : {0u, uint32_t(FLT_GIF_INTERLACED | FLT_GIF_LOOPING), uint32_t(FLT_GIF_GLOBAL_PALETTE)}) {
            Page page = zxtest::gradientPage(37, 23, 1 << bits, bits);
            page.left = 2;
            page.top = 1;
            page.delayMs = 120;
            page.disposal = 2;
            // With only two colours at one bit, that page has no transparent index; -1 says so.
            page.transparent = bits > 1 ? 1 : -1;
            SaveHost host(page);
            host.setComment("a page at " + std::to_string(bits) + " bits");
            host.params.LoopCount = 3;
            std::string name = "new-" + std::to_string(bits) + "-" + std::to_string(flags) + ".gif";
            out.record(name, save(host, out.path(name), flags));
        }
    }
}

void editedFile(Output& out)
{
    std::string path = out.path("edited.gif");
    // Makes pages that differ in width and content: shade 2 gives a width of 21 and turns index 15
    // into (15 + 2) % 16 = 1.
    auto page = [](int shade) {
        Page p = zxtest::gradientPage(19 + shade, 11, 16, 4);
        for (uint8_t& index : p.indices)
            index = uint8_t((index + shade) % 16);
        return p;
    };
    SaveHost first(page(0)), second(page(1)), third(page(2)), fourth(page(3));
    // From here on each call changes the file left by the one before, so the page numbers given
    // depend on this order.
    out.record("edited new", save(first, path));
    out.record("edited append", save(second, path, 0, 0, FLT_SAVE_APPEND_ONLY));
    out.record("edited insert", save(third, path, FLT_GIF_INSERT, 1, FLT_SAVE_APPEND_ONLY));
    out.record("edited replace", save(fourth, path, FLT_GIF_REPLACE, 2, FLT_SAVE_APPEND_ONLY));
    DeletePageParams cut{path.c_str(), 1};
    out.record("edited delete", fltDeletePage(&cut));
}

std::vector<uint8_t> readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The target for keepRow, which reaches it through the load's user data. It must be sized before
// the load starts, because keepRow does not grow it.
struct LoadedRows {
    std::vector<uint8_t> indices;
    int32_t width = 0;
};

int32_t keepRow(FileInfo*, BitmapDescriptor* bitmap, uint8_t* row, uint32_t, int32_t rowNumber, int32_t,
                uintptr_t userData)
{
    auto* rows = reinterpret_cast<LoadedRows*>(userData);
    // A row number outside the bitmap would write beyond the vector, so it is refused with an
    // error code.
    if (rowNumber < 0 || rowNumber >= bitmap->Height)
        return -99;
    // Copies width pixels and leaves out the padding at the end of the row. Going by the row
    // number puts rows in place even if they arrive out of order.
    std::copy(row, row + rows->width, rows->indices.begin() + ptrdiff_t(rowNumber) * rows->width);
    return FLT_OK;
}

// The corpus file's first page, loaded at 8 bits and saved as a new file.
void loadAndSave(Output& out, const std::string& corpusFile, const std::string& name)
{
    int32_t file = krnFileOpen(corpusFile.c_str(), KRN_OPEN_READ, KRN_PERMISSION_READ);
    FileInfo info{};
    StreamState state{};
    state.WantedPage = 1;
    InfoParams infoParams{file, &info, &state, FileOptions{1}};
    int32_t result = fltInfo(&infoParams);
    // The file and the cursor are released before the result is examined, so a failed call leaves
    // nothing open. The load below goes by file name, not by this handle.
    krnFileClose(file);
    if (state.Cursor)
        krnFreeBlock(state.Cursor);
    out.record(name + " info", result);
    // Sizes of zero or less and pages above 16777216 pixels stop here, with their info line
    // already recorded. One factor is widened to 64 bits so that the product cannot overflow.
    if (result != FLT_OK || info.Width <= 0 || info.Height <= 0 || info.Width * int64_t(info.Height) > (1 << 24))
        return;

    LoadedRows rows;
    rows.width = info.Width;
    rows.indices.assign(size_t(info.Width) * size_t(info.Height), 0);
    BitmapDescriptor bitmap{};
    bitmap.Width = info.Width;
    bitmap.Height = info.Height;
    bitmap.BitsPerPixel = 8;
    // Rounds the row length up to a multiple of four: a width of 37 gives 40 bytes, and 40 stays
    // 40.
    bitmap.BytesPerLine = (info.Width + 3) / 4 * 4;
    LoadParams load{};
    load.FileName = corpusFile.c_str();
    load.Bitmap = &bitmap;
    load.Callback = keepRow;
    load.UserData = reinterpret_cast<uintptr_t>(&rows);
    load.FileInfo = &info;
    load.Options.PageNumber = 1;
    result = fltLoad(&load);
    // A palette may be set even when the load fails, so it is freed before the result decides
    // whether to go on.
    if (bitmap.Palette)
        krnFreePaletteHandle(bitmap.Palette);
    out.record(name + " load", result);
    if (result != FLT_OK)
        return;

    Page page;
    page.width = info.Width;
    page.height = info.Height;
    page.bits = 8;
    page.indices = rows.indices;
    // The indices are saved unchanged, so the palette is passed whole and in the same order, as
    // 256 triples or 768 bytes.
    for (int k = 0; k < 256; ++k) {
        page.rgb.push_back(info.Palette[k].Red);
        page.rgb.push_back(info.Palette[k].Green);
        page.rgb.push_back(info.Palette[k].Blue);
    }
    SaveHost host(page);
    out.record(name + " save", save(host, out.path(name + ".saved.gif")));
}

// The corpus file copied, and its first image page cut out of the copy.
void copyAndDelete(Output& out, const std::string& corpusFile, const std::string& name)
{
    std::vector<uint8_t> bytes = readBytes(corpusFile);
    std::string copy = out.path(name + ".cut.gif");
    // Writing and closing happen in this one statement, since the unnamed stream ends with it. The
    // deletion then works on a complete file, and the corpus file itself is not changed.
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
    // Sorting gives the results the same order from run to run, which directory iteration does not
    // promise.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        std::string name = fs::relative(file, folder).generic_string();
        // The path below the corpus folder becomes a flat file name: "a/b.gif" turns into
        // "a-b.gif".
        std::replace(name.begin(), name.end(), '/', '-');
        loadAndSave(out, file.string(), name);
        copyAndDelete(out, file.string(), name);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: save_pages OUT CORPUS\n");
        return 2;
    }
    // Must come before Output is built, since opening the results file does not create its folder.
    // A folder that already exists is no error.
    fs::create_directories(argv[1]);
    Output out{fs::path(argv[1])};
    newFiles(out);
    editedFile(out);
    corpus(out, fs::path(argv[2]));
    // Returns 1 only if the results could not be written; a filter call that failed is just a line
    // among them.
    return out.results.good() ? 0 : 1;
}
