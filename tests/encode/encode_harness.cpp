/*
 * Runs the LZW encoder on an index image held in memory and builds or takes apart the byte streams
 * the tests compare. encodeImage hands the encoder a save request whose row callback, serveRow,
 * finds the image through CallbackData1, logs the request and packs one row with packRow. The
 * encoder's output goes through a small buffer into a temporary file, which is read back once
 * closed. The remaining functions work on plain bytes: a GIF wrapped round encoded data,
 * sub-blocks joined or cut, and pixels without a repeated pair.
 */
#include "encode_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "support/files.h"
#include "support/gif_builder.h"
#include "zxgif/kernel.h"

namespace zxtest {

namespace {

// Packs one picture row at the image's depth, most significant bits first.
void packRow(const HostImage& image, int32_t pictureRow, uint8_t* out)
{
    const int32_t bits = image.bitsPerPixel;
    const size_t bytes = (size_t(image.width) * size_t(bits) + 7) / 8;
    // Pixels are ORed in below, so bits left from an earlier row in the same buffer would show
    // through.
    std::fill(out, out + bytes, uint8_t(0));
    const uint8_t* in = image.indices.data() + size_t(pictureRow) * size_t(image.width);
    for (int32_t x = 0; x < image.width; ++x) {
        const size_t bit = size_t(x) * size_t(bits);
        // Places the pixel in a 16-bit window that starts at out[bit / 8]. At 3 bits, pixel 2
        // starts at bit 6, so value 5 is shifted by 7 to 0x280: 0x02 goes to this byte and 0x80 to
        // the next. An index too large for the depth would spill into its neighbour's bits.
        const uint32_t field = uint32_t(in[x]) << (16 - bits - int(bit % 8));
        out[bit / 8] |= uint8_t(field >> 8);
        // Without this test the last pixel could touch the byte after the row.
        if (bit % 8 + size_t(bits) > 8)
            out[bit / 8 + 1] |= uint8_t(field);
    }
}

int32_t serveRow(BitmapDescriptor*, BitmapDescriptor*, uint8_t* row, int32_t rowIndex,
                 int32_t rowCount, uint32_t, uintptr_t data1, uintptr_t, PaletteInfo*)
{
    HostImage& image = *reinterpret_cast<HostImage*>(data1);
    EXPECT_EQ(rowCount, 1);
    EXPECT_TRUE(rowIndex >= 0 && rowIndex < image.height) << "rowIndex " << rowIndex;
    // The record is not cleared between runs, so an image encoded twice goes on counting from its
    // earlier fetches.
    const int32_t fetch = int32_t(image.rowIndexes.size());
    image.rowIndexes.push_back(rowIndex);
    if (fetch == image.failOnFetch)
        return image.failResult;
    // The expectation above does not stop the function, so this keeps packRow inside the indices.
    if (rowIndex < 0 || rowIndex >= image.height)
        return -1;
    packRow(image, image.bottomUp ? image.height - 1 - rowIndex : rowIndex, row);
    return FLT_OK;
}

// A small output buffer, not a whole number of sub-blocks, so that the
// image data of most tests take several writes that end inside a sub-block.
constexpr size_t kOutputBufferBytes = 700;

} // namespace

EncodeOutcome encodeImage(HostImage& image, int minCodeSize, bool interlaced)
{
    const auto tables = std::make_unique<LzwTables>();
    return encodeImage(image, minCodeSize, interlaced, *tables);
}

EncodeOutcome encodeImage(HostImage& image, int minCodeSize, bool interlaced, LzwTables& tables)
{
    BitmapDescriptor host{};
    host.Width = image.width;
    host.Height = image.height;
    host.BitsPerPixel = image.bitsPerPixel;
    host.RowOrder = image.bottomUp ? 2 : 0;
    BitmapDescriptor save = host;
    save.BytesPerLine = int32_t((size_t(image.width) * size_t(image.bitsPerPixel) + 7) / 8);
    host.BytesPerLine = save.BytesPerLine;

    PaletteInfo palette{};
    palette.ColorsUsed = 1 << image.bitsPerPixel;
    SaveParams params{};
    params.Bitmap = &host;
    params.BitsPerPixel = image.bitsPerPixel;
    params.GifFlags = interlaced ? FLT_GIF_INTERLACED : 0;
    params.RowCallback = serveRow;
    params.CallbackData1 = reinterpret_cast<uintptr_t>(&image);

    // One byte per pixel holds a packed row of any depth up to 8.
    Bytes row(size_t(std::max(image.width, 1)) + 8);
    LzwEncoder encoder{};
    encoder.maxBits = 12;
    encoder.codeCeiling = 4096;
    encoder.hashSize = kLzwHashSize;

    const std::string path = tempPath("lzw.bin");
    EncodeOutcome outcome;
    const int32_t file = krnFileOpen(path.c_str(), KRN_OPEN_CREATE, KRN_PERMISSION_WRITE);
    EXPECT_GE(file, 0);
    Bytes buffer(kOutputBufferBytes);
    OutputBuffer out = gifOutputStart(file, 0, buffer.data(), uint32_t(buffer.size()));
    // Codes start one bit wider than the minimum code size, to leave room for the clear and end
    // codes: 9 bits for size 8.
    const int32_t result = lzwEncodeImage(&params, &encoder, minCodeSize + 1, &out, &host, &save,
                                          row.data(), params.SaveFlags, params.CallbackData1,
                                          params.CallbackData2, &tables, &palette);
    const int32_t flushed = gifOutputFlush(out);
    // The flush runs even after a failed encode, but the encoder's own error takes precedence over
    // the flush result.
    outcome.result = result == FLT_OK ? flushed : result;
    krnFileClose(file);
    outcome.bytes = readFile(path);
    return outcome;
}

std::string wrapAsGif(const HostImage& image, int minCodeSize, bool interlaced,
                      const Bytes& imageData)
{
    const int depth = std::max(image.bitsPerPixel, 1);
    GifBuilder gif;
    gif.header(uint16_t(image.width), uint16_t(image.height), uint8_t(0x80 | (depth - 1)))
        .colorTable(1 << depth)
        .imageDescriptor(0, 0, uint16_t(image.width), uint16_t(image.height),
                         interlaced ? 0x40 : 0)
        .raw({uint8_t(minCodeSize)})
        .raw(imageData)
        .raw({0x00})
        .trailer();
    return gif.write("encoded.gif");
}

Bytes joinSubBlocks(const Bytes& blocks)
{
    Bytes data;
    for (size_t at = 0; at < blocks.size();) {
        const size_t length = blocks[at];
        EXPECT_NE(length, 0u) << "empty sub-block at " << at;
        EXPECT_LE(at + 1 + length, blocks.size()) << "sub-block at " << at << " runs past the end";
        // Stops after a failed expectation, before the insert could read beyond the input.
        if (length == 0 || at + 1 + length > blocks.size())
            break;
        data.insert(data.end(), blocks.begin() + long(at + 1), blocks.begin() + long(at + 1 + length));
        at += 1 + length;
    }
    return data;
}

Bytes splitSubBlocks(const Bytes& data, size_t chunk)
{
    Bytes blocks;
    // chunk must be 1 to 255: zero would never advance, and a larger one would not fit the length
    // byte. 300 bytes in chunks of 254 give blocks of 254 and 46.
    for (size_t at = 0; at < data.size(); at += chunk) {
        const size_t n = std::min(chunk, data.size() - at);
        blocks.push_back(uint8_t(n));
        blocks.insert(blocks.end(), data.begin() + long(at), data.begin() + long(at + n));
    }
    return blocks;
}

Bytes distinctPairPixels(size_t count)
{
    // The pairs (a, a), (a, b), (b, a) for every b > a, a run after run.
    Bytes pixels;
    for (int a = 0; a < 256 && pixels.size() < count; ++a) {
        pixels.push_back(uint8_t(a));
        for (int b = a + 1; b < 256 && pixels.size() < count; ++b) {
            pixels.push_back(uint8_t(a));
            pixels.push_back(uint8_t(b));
        }
    }
    // The inner loop adds two pixels at a time and can overshoot by one: a count of 4 collects 0 0
    // 1 0 2 and drops the 2. The sequence ends at 65536 pixels, so a larger count returns only
    // those.
    pixels.resize(std::min(pixels.size(), count));
    return pixels;
}

} // namespace zxtest
