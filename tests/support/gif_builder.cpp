/*
 * Assembles GIF streams piece by piece for tests. The GifBuilder calls append to one shared byte
 * vector and return the builder, so call order is file order, and nothing checks that the pieces
 * agree with each other. Pixel indices pass through lzwCompress, which packs its codes with a
 * BitWriter, and then through subBlocks, which cuts the result into length-prefixed pieces.
 */
#include "support/gif_builder.h"

#include <map>

#include "support/files.h"

namespace zxtest {

namespace {

// Fewer than 8 bits wait in buffer between calls, so a code of up to 25 bits still fits.
struct BitWriter {
    Bytes out;
    uint32_t buffer = 0;
    int count = 0;
    // A code must have no bits above width, or they would mix with the next one. From empty,
    // put(256, 9) emits 0x00 and keeps one bit; put(5, 9) then makes buffer 11 and emits 0x0B.
    void put(int code, int width)
    {
        buffer |= uint32_t(code) << count;
        count += width;
        while (count >= 8) {
            out.push_back(uint8_t(buffer));
            buffer >>= 8;
            count -= 8;
        }
    }
    Bytes finish()
    {
        if (count > 0)
            out.push_back(uint8_t(buffer));
        buffer = 0;
        count = 0;
        return out;
    }
};

void putLittle16(Bytes& b, uint16_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

} // namespace

Bytes lzwCompress(const Bytes& indices, int minCodeSize)
{
    const int clear = 1 << minCodeSize;
    const int end = clear + 1;
    BitWriter w;
    // Maps a string's code and the index that follows it to the code of the longer string. Single
    // indices are their own codes, so each must be below clear.
    std::map<std::pair<int, int>, int> table;
    int width = minCodeSize + 1;
    int next = clear + 2;
    w.put(clear, width);
    if (indices.empty()) {
        w.put(end, width);
        return w.finish();
    }
    int prefix = indices[0];
    for (size_t i = 1; i < indices.size(); ++i) {
        int c = indices[i];
        auto it = table.find({prefix, c});
        if (it != table.end()) {
            prefix = it->second;
            continue;
        }
        w.put(prefix, width);
        if (next < 4096) {
            table[{prefix, c}] = next++;
            // A decoder adds each entry one code later than this loop does, so the width grows
            // only when next has passed the power of two. At minimum code size 2, codes stay 3
            // bits wide until entry 8 is added and next is 9.
            if (next > (1 << width) && width < 12)
                ++width;
        } else {
            w.put(clear, width);
            table.clear();
            width = minCodeSize + 1;
            next = clear + 2;
        }
        prefix = c;
    }
    w.put(prefix, width);
    // The last prefix adds no entry here, but on reading it the decoder adds its delayed one. With
    // next at 512 and width 9 it then expects 10 bits, so the end code must have them.
    if (next < 4096 && next == (1 << width) && width < 12)
        ++width;
    w.put(end, width);
    return w.finish();
}

Bytes packCodes(const std::vector<std::pair<int, int>>& codesAndWidths)
{
    BitWriter w;
    for (auto [code, width] : codesAndWidths)
        w.put(code, width);
    return w.finish();
}

GifBuilder& GifBuilder::header(uint16_t width, uint16_t height, uint8_t packed, uint8_t background,
                               const char* version)
{
    raw(std::string("GIF") + version);
    putLittle16(bytes, width);
    putLittle16(bytes, height);
    return raw({packed, background, 0});
}

GifBuilder& GifBuilder::colorTable(int entries)
{
    Bytes rgb;
    for (int k = 0; k < entries; ++k) {
        rgb.push_back(uint8_t(k));
        rgb.push_back(uint8_t(255 - k));
        rgb.push_back(uint8_t(k * 7));
    }
    return colorTable(rgb);
}

GifBuilder& GifBuilder::colorTable(const Bytes& rgb) { return raw(rgb); }

GifBuilder& GifBuilder::raw(std::initializer_list<uint8_t> b)
{
    bytes.insert(bytes.end(), b);
    return *this;
}

GifBuilder& GifBuilder::raw(const Bytes& b)
{
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
}

GifBuilder& GifBuilder::raw(const std::string& s)
{
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
}

GifBuilder& GifBuilder::subBlocks(const Bytes& data, int chunk)
{
    // chunk must be 1 to 255, as each length is one byte. 600 bytes at 255 become pieces of 255,
    // 255 and 90; empty data leaves just the terminator.
    for (size_t at = 0; at < data.size();) {
        size_t n = std::min<size_t>(size_t(chunk), data.size() - at);
        bytes.push_back(uint8_t(n));
        bytes.insert(bytes.end(), data.begin() + long(at), data.begin() + long(at + n));
        at += n;
    }
    bytes.push_back(0);
    return *this;
}

GifBuilder& GifBuilder::graphicControl(uint8_t packed, uint16_t delay, uint8_t transparentIndex)
{
    raw({0x21, 0xF9, 0x04, packed});
    putLittle16(bytes, delay);
    return raw({transparentIndex, 0x00});
}

GifBuilder& GifBuilder::comment(const std::string& text)
{
    raw({0x21, 0xFE});
    return subBlocks(Bytes(text.begin(), text.end()));
}

GifBuilder& GifBuilder::loop(uint16_t count)
{
    raw({0x21, 0xFF, 0x0B});
    raw(std::string("NETSCAPE2.0"));
    raw({0x03, 0x01});
    putLittle16(bytes, count);
    return raw({0x00});
}

GifBuilder& GifBuilder::imageDescriptor(uint16_t left, uint16_t top, uint16_t width,
                                        uint16_t height, uint8_t packed)
{
    bytes.push_back(0x2C);
    putLittle16(bytes, left);
    putLittle16(bytes, top);
    putLittle16(bytes, width);
    putLittle16(bytes, height);
    bytes.push_back(packed);
    return *this;
}

GifBuilder& GifBuilder::imageData(int minCodeSize, const Bytes& indices, int chunk)
{
    bytes.push_back(uint8_t(minCodeSize));
    return subBlocks(lzwCompress(indices, minCodeSize), chunk);
}

GifBuilder& GifBuilder::image(uint16_t left, uint16_t top, uint16_t width, uint16_t height,
                              const Bytes& indices, int minCodeSize, uint8_t packed)
{
    imageDescriptor(left, top, width, height, packed);
    return imageData(minCodeSize, indices);
}

GifBuilder& GifBuilder::plainText(uint16_t left, uint16_t top, uint16_t width, uint16_t height,
                                  uint8_t cellWidth, uint8_t cellHeight, uint8_t foreground,
                                  uint8_t background, const std::string& text)
{
    // 0x0C counts the twelve header bytes: four 16-bit values and four single bytes.
    raw({0x21, 0x01, 0x0C});
    putLittle16(bytes, left);
    putLittle16(bytes, top);
    putLittle16(bytes, width);
    putLittle16(bytes, height);
    raw({cellWidth, cellHeight, foreground, background});
    return subBlocks(Bytes(text.begin(), text.end()));
}

GifBuilder& GifBuilder::trailer() { return raw({0x3B}); }

std::string GifBuilder::write(const std::string& tag) const
{
    std::string path = tempPath(tag + ".gif");
    writeFile(path, bytes);
    return path;
}

Bytes gradientIndices(int width, int height, int colors)
{
    Bytes b(size_t(width) * size_t(height));
    // Values come in runs of three and shift by one each row: at width 8, pixel 9 gets 3 + 1 = 4.
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = uint8_t((i / 3 + i / size_t(width ? width : 1)) % size_t(colors));
    return b;
}

} // namespace zxtest
