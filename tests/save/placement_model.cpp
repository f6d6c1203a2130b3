/*
 * Builds small GIFs with known index patterns and works out in memory the bytes that placing a
 * page should give. The model starts from a file with the new page already appended, cuts out the
 * replaced page if there is one, then copies the last page in front of page n. Page bounds come
 * from the filter's gifLocatePage, while pagesSeen reads through giflib instead.
 */
#include "placement_model.h"

#include "edit/locate.h"
#include "support/files.h"
#include "support/gif_builder.h"
#include "support/giflib_oracle.h"
#include "zxgif/kernel.h"

namespace zxtest {

namespace {

struct Range {
    bool found;
    // Meaningful only when found; end is the page's last byte, not one past it.
    uint32_t start, end;
};

Range locate(const Bytes& file, int page)
{
    const std::string path = tempPath("locate.gif");
    writeFile(path, file);
    const int32_t handle = krnFileOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_READ);
    Range r{};
    r.found = gifLocatePage(handle, page, &r.start, &r.end) == 1;
    krnFileClose(handle);
    return r;
}

// Page -1 is the last one, here the appended page. If it is page n itself, nothing moves.
void insertBefore(Bytes& file, int n)
{
    const Range page = locate(file, n);
    const Range last = locate(file, -1);
    if (!page.found || !last.found || page.start == last.start)
        return;
    const uint32_t length = last.end - last.start + 1;
    // Copied out first, because a vector cannot insert a range of its own elements.
    const Bytes moved(file.begin() + last.start, file.begin() + last.end + 1);
    file.insert(file.begin() + page.start, moved.begin(), moved.end());
    // The insert shifted the old copy up by length, so the trailer overwrites its first byte and
    // the rest stays behind it. With the last page at 200 to 249, the trailer goes to 250.
    file[last.start + length] = 0x3B;
}

} // namespace

std::vector<uint8_t> builderColors(int count)
{
    std::vector<uint8_t> rgb;
    for (int k = 0; k < count; ++k) {
        rgb.push_back(uint8_t(k));
        rgb.push_back(uint8_t(255 - k));
        rgb.push_back(uint8_t(k * 7));
    }
    return rgb;
}

Bytes patternOf(int k)
{
    Bytes b;
    // Values stay within 0 to 3, fitting 2 bits: k = 1 repeats 0, 1, 2, 1 and k = 0 gives twelve
    // zeros.
    for (int i = 0; i < 12; ++i)
        b.push_back(uint8_t((i + k) % 4 == 0 ? k % 4 : (i * k) % 4));
    return b;
}

std::string multiPageFile(int pages, bool trailingComment, const char* version)
{
    GifBuilder g;
    g.header(4, 3, 0x91, 0, version).colorTable(4);
    for (int k = 1; k <= pages; ++k)
        g.graphicControl(0x04, uint16_t(10 * k), 0).image(0, 0, 4, 3, patternOf(k), 2);
    if (trailingComment)
        g.comment("after the last image");
    return g.trailer().write("pages.gif");
}

Page newPage()
{
    Page p;
    p.width = 4;
    p.height = 3;
    p.bits = 2;
    p.indices = patternOf(0);
    p.rgb = builderColors(4);
    p.delayMs = 70;
    return p;
}

std::vector<Bytes> pagesSeen(const std::string& path)
{
    std::vector<Bytes> out;
    const GiflibFile f = giflibRead(path);
    if (!f.ok)
        return out;
    for (const GiflibImage& image : f.images)
        out.push_back(image.indices);
    return out;
}

Bytes plainOrderPlacement(const Bytes& appended, int n, bool replace)
{
    Bytes file = appended;
    if (replace) {
        const Range page = locate(file, n);
        const Range last = locate(file, -1);
        if (!page.found || page.start == last.start)
            return file;
        file.erase(file.begin() + page.start, file.begin() + page.end + 1);
    }
    // Bounds are located afresh here, since the cut moved the later pages down; the former page n
    // + 1 now answers to n.
    insertBefore(file, n);
    return file;
}

} // namespace zxtest
