// The LZW encoder: the hashing scheme of the Unix compress program as GIF
// uses it. Strings are (prefix code, pixel) pairs in an open-addressing hash
// with a secondary probe; codes grow to 12 bits and a clear code is sent only
// when all 4096 codes are taken. The output is fixed by the scheme, byte for
// byte, so every rule below (slot, probe, width, block size) is deliberate.
#include "encode/lzw_encode.h"

#include "zxgif/kernel.h"

namespace {

constexpr int32_t kBlockData = 254;              // data bytes of a full sub-block
constexpr int32_t kSubBlockBytes = 1 + kBlockData; // with its length byte
constexpr int32_t kFrameSubBlocks = 16;          // sub-blocks per file write of an image
constexpr int32_t kLastPass = 3;
constexpr int32_t kPassFirstRow[4] = {0, 4, 2, 1};
constexpr int32_t kPassStep[4] = {8, 8, 4, 2};

// One file write of finished sub-blocks. After a short write nothing more
// goes to the file, so a failure is never followed by bytes out of place.
bool writeFinished(int32_t file, const uint8_t* bytes, int32_t count, bool failed)
{
    if (failed || count == 0)
        return failed;
    return krnFileWrite(file, bytes, uint32_t(count)) != count;
}

// Codes packed least significant bit first into sub-blocks laid out in a
// frame as the file holds them, a length byte and then the data bytes. A
// full frame goes to the file in one write.
struct CodePacker {
    int32_t file;
    uint8_t* frame;
    uint8_t* frameEnd; // one past the room of the frame's last sub-block
    uint8_t* block;    // length byte of the sub-block being filled
    uint8_t* out;      // its next data byte
    uint64_t bits;     // bits not yet in a byte; those above bitCount are 0
    int32_t bitCount;
    bool failed;

    void putByte(uint8_t byte)
    {
        *out++ = byte;
        if (out != block + kSubBlockBytes)
            return;
        *block = kBlockData;
        block = out;
        if (block == frameEnd) {
            failed = writeFinished(file, frame, int32_t(block - frame), failed);
            block = frame;
        }
        out = block + 1;
    }

    void putBits(uint32_t code, int32_t width)
    {
        bits |= uint64_t(code) << bitCount;
        bitCount += width;
        while (bitCount >= 8) {
            putByte(uint8_t(bits));
            bits >>= 8;
            bitCount -= 8;
        }
    }

    // The last bits, with zero high bits, close the data; the sub-block
    // being filled is finished however short it is.
    void finish()
    {
        if (bitCount > 0)
            putByte(uint8_t(bits));
        bits = 0;
        bitCount = 0;
        if (out != block + 1) {
            *block = uint8_t(out - block - 1);
            block = out;
        }
        writeFinishedBlocks();
    }

    // Every finished sub-block to the file; the one being filled is dropped.
    void writeFinishedBlocks()
    {
        failed = writeFinished(file, frame, int32_t(block - frame), failed);
        block = frame;
        out = frame + 1;
    }

    int32_t blockLength() const { return int32_t(out - block - 1); }
};

// The code stream: the packer and the width rules.
struct CodeWriter {
    CodePacker packer;
    int32_t codeSize;
    int32_t maxCode;
    int32_t nextCode;
    int32_t clearPending;
    int32_t initCodeSize;
    int32_t maxBits;
    int32_t codeCeiling;
    int32_t clearCode;
    int32_t endCode;

    // The width follows the code about to be assigned, or returns to the
    // start after a clear code.
    void put(int32_t code)
    {
        packer.putBits(uint32_t(code), codeSize);
        if (clearPending) {
            codeSize = initCodeSize;
            maxCode = (1 << codeSize) - 1;
            clearPending = 0;
        } else if (nextCode > maxCode) {
            ++codeSize;
            maxCode = codeSize == maxBits ? codeCeiling : (1 << codeSize) - 1;
        }
        if (code == endCode)
            packer.finish();
    }
};

CodeWriter loadWriter(const LzwEncoder& e, CodePacker packer)
{
    return {packer,         e.codeSize, e.maxCode,     e.nextCode,  e.clearPending,
            e.initCodeSize, e.maxBits,  e.codeCeiling, e.clearCode, e.endCode};
}

void storeWriter(const CodeWriter& w, LzwEncoder& e)
{
    e.codeSize = w.codeSize;
    e.maxCode = w.maxCode;
    e.nextCode = w.nextCode;
    e.clearPending = w.clearPending;
    e.bitBuffer = uint32_t(w.packer.bits);
    e.bitCount = w.packer.bitCount;
    e.writeFailed = w.packer.failed;
}

// The host's rows in GIF order: straight, or the four interlace passes.
struct RowSource {
    SaveParams* params;
    BitmapDescriptor* hostBitmap;
    BitmapDescriptor* saveBitmap;
    uint8_t* row;
    uint32_t saveFlags;
    uintptr_t data1;
    uintptr_t data2;
    PaletteInfo* palette;
    int32_t height;
    bool interlaced;
    int32_t next; // picture row fetched next
    int32_t pass;
};

bool hasNextRow(const RowSource& src) { return src.next < src.height; }

// Fetches row src.next into the row buffer as one index byte per pixel and
// works out the row after it. Returns 1 or the row callback's result.
int32_t fetchRow(RowSource& src)
{
    const int32_t r = src.next;
    const int32_t rowIndex = src.hostBitmap->RowOrder == 2 ? src.height - 1 - r : r;
    const int32_t result =
        src.params->RowCallback(src.hostBitmap, src.saveBitmap, src.row, rowIndex, 1,
                                src.saveFlags, src.data1, src.data2, src.palette);
    if (result != FLT_OK)
        return result;
    krnConvertRowDepth(src.row, src.saveBitmap->Width, src.saveBitmap->BitsPerPixel, 8, 1, 1,
                       src.palette->Palette, src.palette->Palette);

    if (!src.interlaced) {
        src.next = r + 1;
        return FLT_OK;
    }
    src.next = r + kPassStep[src.pass];
    while (src.next >= src.height && src.pass < kLastPass) {
        ++src.pass;
        src.next = kPassFirstRow[src.pass];
    }
    return FLT_OK;
}

// The slot of a string is (pixel << hashShift) XOR prefix, with hashShift
// 8 less the doublings that take the table to 65536 slots.
int32_t hashShiftFor(int32_t hashSize)
{
    int32_t doublings = 0;
    for (int64_t size = hashSize; size < 65536; size *= 2)
        ++doublings;
    return 8 - doublings;
}

void clearHashTable(int32_t* hashTable, int32_t hashSize)
{
    for (int32_t i = 0; i < hashSize; ++i)
        hashTable[i] = -1;
}

// Compresses every pixel after the first, row by row; prefix holds the code
// of the string matched so far. The writer is worked on as a local copy, so
// that its fields stay in registers while bytes are stored. Returns 1, a row
// callback's failing result, or FLT_WRITE_FAILED (looked at once a row: no
// row is fetched after a short write).
int32_t compressRows(CodeWriter& writer, RowSource& src, int32_t width, int32_t* hashTable,
                     uint32_t* codeTable, int32_t hashSize)
{
    CodeWriter w = writer;
    const int32_t maxBits = w.maxBits;
    const int32_t hashShift = hashShiftFor(hashSize);
    const uint8_t* row = src.row;
    int32_t prefix = row[0];
    int32_t column = 1;
    int32_t result = FLT_OK;

    for (;;) {
        for (; column < width; ++column) {
            const int32_t c = row[column];
            const int32_t key = (c << maxBits) + prefix;
            int32_t slot = (c << hashShift) ^ prefix;
            int32_t found = hashTable[slot];
            if (found == key) {
                prefix = int32_t(codeTable[slot]);
                continue;
            }
            // A probe ends at a match, an empty slot (-1) or key 0, the
            // string (0, 0): the new string then takes that slot.
            if (found >= 0) {
                const int32_t step = slot == 0 ? 1 : hashSize - slot;
                do {
                    slot -= step;
                    if (slot < 0)
                        slot += hashSize;
                    found = hashTable[slot];
                } while (found != key && found > 0);
                if (found == key) {
                    prefix = int32_t(codeTable[slot]);
                    continue;
                }
            }

            w.put(prefix);
            prefix = c;
            if (w.nextCode < w.codeCeiling) {
                codeTable[slot] = uint32_t(w.nextCode++);
                hashTable[slot] = key;
            } else {
                clearHashTable(hashTable, hashSize);
                w.clearPending = 1;
                w.nextCode = w.clearCode + 2;
                w.put(w.clearCode);
            }
        }

        if (w.packer.failed || !hasNextRow(src))
            break;
        result = fetchRow(src);
        if (result != FLT_OK)
            break;
        column = 0;
    }

    if (result == FLT_OK && !w.packer.failed) {
        w.put(prefix);
        w.put(w.endCode);
    } else {
        w.packer.writeFinishedBlocks(); // what they hold is the file's; the rest is not
    }
    writer = w;
    return w.packer.failed ? FLT_WRITE_FAILED : result;
}

} // namespace

int32_t lzwEncodeImage(SaveParams* params, LzwEncoder* encoder, int32_t initCodeSize,
                       int32_t file, BitmapDescriptor* hostBitmap, BitmapDescriptor* saveBitmap,
                       uint8_t* rowBuffer, uint32_t saveFlags, uintptr_t data1, uintptr_t data2,
                       int32_t* hashTable, uint32_t* codeTable, PaletteInfo* palette)
{
    encoder->initCodeSize = initCodeSize;
    encoder->file = file;
    encoder->clearPending = 0;
    encoder->codeSize = initCodeSize;
    encoder->maxCode = (1 << initCodeSize) - 1;
    encoder->clearCode = 1 << (initCodeSize - 1);
    encoder->endCode = encoder->clearCode + 1;
    encoder->nextCode = encoder->clearCode + 2;
    encoder->blockLength = 0;
    encoder->writeFailed = 0;

    // The image's sub-blocks gather here and reach the file a frame at a
    // time; the record's own block serves single codes (lzwPutCode).
    uint8_t frame[kFrameSubBlocks * kSubBlockBytes];
    CodeWriter writer = loadWriter(
        *encoder, CodePacker{file, frame, frame + sizeof frame, frame, frame + 1,
                             encoder->bitBuffer & ((1u << encoder->bitCount) - 1u),
                             encoder->bitCount, false});

    const int32_t width = hostBitmap->Width;
    const int32_t height = hostBitmap->Height;
    int32_t result = FLT_OK;
    if (width <= 0 || height <= 0) {
        // An empty bitmap has no row to fetch: its data are a clear code and
        // an end code.
        writer.put(writer.clearCode);
        writer.put(writer.endCode);
    } else {
        RowSource src{params,  hostBitmap, saveBitmap, rowBuffer, saveFlags, data1,
                      data2,   palette,    height,     (params->GifFlags & FLT_GIF_INTERLACED) != 0,
                      0,       0};
        result = fetchRow(src);
        if (result == FLT_OK) {
            clearHashTable(hashTable, encoder->hashSize);
            writer.put(writer.clearCode);
            result = compressRows(writer, src, width, hashTable, codeTable, encoder->hashSize);
        }
    }
    storeWriter(writer, *encoder);
    encoder->blockLength = 0; // what was left of a failed image is not kept
    if (writer.packer.failed)
        return FLT_WRITE_FAILED;
    return result;
}

void lzwPutCode(LzwEncoder* encoder, int32_t code)
{
    uint8_t* block = encoder->block;
    CodeWriter writer = loadWriter(
        *encoder, CodePacker{encoder->file, block, block + kSubBlockBytes, block,
                             block + 1 + encoder->blockLength,
                             encoder->bitBuffer & ((1u << encoder->bitCount) - 1u),
                             encoder->bitCount, encoder->writeFailed != 0});
    writer.put(code);
    storeWriter(writer, *encoder);
    encoder->blockLength = writer.packer.blockLength();
}
