// Writes the fuzz targets' seed inputs: each target's control bytes in
// front of the corpus files and of small fixtures that reach every kind of
// block (comments, looping, plain text, interlacing, several pages).
//
// Usage: make_seeds CORPUS_DIR OUT_DIR
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "support/gif_builder.h"

namespace fs = std::filesystem;
using zxtest::Bytes;
using zxtest::GifBuilder;

namespace {

// Control bytes each target reads before the file, a few requests each.
const std::vector<std::pair<std::string, std::vector<Bytes>>> kPrefixes = {
    {"info", {{0x01, 0x04, 0x81, 0x02, 0x01, 0x83}, {0x00, 0x00}}},
    {"load", {{0x07, 0x02, 0, 0, 0, 0, 0}, {0x00, 0x03, 0, 0, 0, 0, 0}, {0x03, 0x05, 3, 0xFE, 2, 1, 4}}},
    {"comment", {{0x04, 0x02}, {0x01, 0x00}}},
    {"delete", {{0x02, 0x01}, {0x81, 0x00}, {0x01, 0x00}}},
    // count of pages less 1, then the pages
    {"delete_pages", {{0x01, 0x01, 0x03}, {0x00, 0x02}, {0x02, 0x01, 0x02, 0x03}}},
    // fields, first and last page, delay, values, comment length and bytes
    {"metadata", {{0xFF, 0x02, 0x81, 0x10, 0x00, 0x0B, 0x02, 'h', 'i'}, {0x21, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
                  {0x80, 0x01, 0x01, 0x00, 0x00, 0x40, 0x01, 'x'}}},
    {"save", {{0x00, 0x02, 0x07, 0x10, 0x08, 0x00}, {0x09, 0x01, 0x07, 3, 3, 0x61}, {0x0A, 0x02, 0x07, 4, 4, 0x03}}},
    {"frames", {{0x00}, {0x0F}, {0x06}}},
};

// The packed bytes must agree with the blocks that follow them, as a flag for a colour table
// promises its entries.
std::vector<std::pair<std::string, Bytes>> fixtures()
{
    const Bytes small = zxtest::gradientIndices(8, 6, 256);
    std::vector<std::pair<std::string, Bytes>> out;
    // Three images on an 8 by 6 screen. 0xF7 has bit 7 set for a global table and 7 in its low
    // bits, so 2 << 7 = 256 entries follow. The second image has no graphic control of its own and
    // is interlaced through 0x40; the third covers only part of the screen and uses four colours.
    out.emplace_back("pages", GifBuilder()
                                  .header(8, 6, 0xF7)
                                  .colorTable(256)
                                  .loop(3)
                                  .comment("first")
                                  .graphicControl(0x09, 10, 2)
                                  .image(0, 0, 8, 6, small)
                                  .comment("second")
                                  .image(0, 0, 8, 6, small, 8, 0x40)
                                  .graphicControl(0x04, 20, 0)
                                  .image(1, 1, 4, 3, zxtest::gradientIndices(4, 3, 4), 2)
                                  .trailer()
                                  .bytes);
    // A grid of 40 by 16 in 8 by 8 cells has 5 * 2 = 10 places for a text of 11 characters. The
    // text block comes before the only image.
    out.emplace_back("text", GifBuilder()
                                 .header(40, 16, 0x80)
                                 .colorTable(2)
                                 .plainText(0, 0, 40, 16, 8, 8, 1, 0, "Hello, fuzz")
                                 .image(0, 0, 4, 4, zxtest::gradientIndices(4, 4, 2), 2)
                                 .trailer()
                                 .bytes);
    // No global table here: 0x81 announces a local one of 2 << 1 = 4 entries. It has to stand
    // between the descriptor and the image data, so the image is put together from its parts.
    out.emplace_back("local-table", GifBuilder()
                                        .header(4, 4, 0x00)
                                        .imageDescriptor(0, 0, 4, 4, 0x81)
                                        .colorTable(4)
                                        .imageData(2, zxtest::gradientIndices(4, 4, 4))
                                        .trailer()
                                        .bytes);
    return out;
}

Bytes readAll(const fs::path& path)
{
    // Stream buffer iterators skip no whitespace, so the bytes come through unchanged; a file that
    // cannot be opened gives an empty result.
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeSeed(const fs::path& dir, const std::string& name, const Bytes& prefix, const Bytes& file)
{
    // Nothing separates the two parts, so a prefix must be as long as what its target reads; any
    // shortfall would be taken from the file's first bytes.
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(prefix.data()), std::streamsize(prefix.size()));
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    std::vector<std::pair<std::string, Bytes>> files = fixtures();
    // directory_iterator does not descend, so the subfolder is listed by itself. A folder that is
    // absent is skipped, and the fixtures alone still make seeds.
    for (const fs::path& dir : {fs::path(argv[1]), fs::path(argv[1]) / "artificial-gif"}) {
        if (!fs::is_directory(dir))
            continue;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.path().extension() == ".gif" && fs::file_size(entry.path()) <= 64 * 1024)
                files.emplace_back(entry.path().stem().string(), readAll(entry.path()));
    }
    for (const auto& [target, prefixes] : kPrefixes) {
        fs::path dir = fs::path(argv[2]) / target;
        fs::create_directories(dir);
        // The prefix number keeps one file's seeds apart: three prefixes turn pages into pages-0,
        // pages-1 and pages-2. Files sharing a stem share these names, and the later one
        // overwrites.
        for (size_t p = 0; p < prefixes.size(); ++p)
            for (const auto& [name, bytes] : files)
                writeSeed(dir, name + "-" + std::to_string(p), prefixes[p], bytes);
    }
    return 0;
}
