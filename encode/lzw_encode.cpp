// The LZW encoder: the hashing scheme of the Unix compress program as GIF
// uses it. Strings are (prefix code, pixel) pairs in an open-addressing hash
// with a secondary probe; codes grow to 12 bits and a clear code is sent only
// when all 4096 codes are taken. The output is fixed by the scheme, byte for
// byte, so every rule below (slot, probe, width, block size) is deliberate.
#include "encode/lzw_encode.h"

#include "zxgif/kernel.h"

namespace {

constexpr int32_t kBlockCapacity = 254; // data bytes of a full sub-block
constexpr int32_t kLastPass = 3;
constexpr int32_t kPassFirstRow[4] = {0, 4, 2, 1};
constexpr int32_t kPassStep[4] = {8, 8, 4, 2};

// The encoder's working fields, held in locals while a page is compressed:
// the record itself sits beside the block that the byte stores write, so a
// compiler would otherwise reload every field after each stored byte.
struct CoderState {
    LzwEncoder* encoder; // its block and file
    int32_t codeSize;
    int32_t maxCode;
    int32_t nextCode;
    int32_t clearPending;
    int32_t maxBits;
    int32_t codeCeiling;
    int32_t initCodeSize;
    int32_t clearCode;
    int32_t endCode;
    uint32_t bitBuffer;
    int32_t bitCount;
    int32_t blockLength;
    int32_t writeFailed;
};

CoderState loadState(LzwEncoder* e)
{
    return {e,           e->codeSize,     e->maxCode,   e->nextCode,  e->clearPending,
            e->maxBits,  e->codeCeiling,  e->initCodeSize, e->clearCode, e->endCode,
            e->bitBuffer, e->bitCount,    e->blockLength, e->writeFailed};
}

void storeState(const CoderState& s)
{
    LzwEncoder* e = s.encoder;
    e->codeSize = s.codeSize;
    e->maxCode = s.maxCode;
    e->nextCode = s.nextCode;
    e->clearPending = s.clearPending;
    e->bitBuffer = s.bitBuffer;
    e->bitCount = s.bitCount;
    e->blockLength = s.blockLength;
    e->writeFailed = s.writeFailed;
}

// One sub-block: its length byte, then its bytes. After a short write
// nothing more goes to the file; the failure is kept for the caller.
void writeBlock(CoderState& s)
{
    if (!s.writeFailed) {
        const uint8_t length = uint8_t(s.blockLength);
        if (krnFileWrite(s.encoder->file, &length, 1) != 1 ||
            krnFileWrite(s.encoder->file, s.encoder->block, uint32_t(s.blockLength)) !=
                s.blockLength)
            s.writeFailed = 1;
    }
    s.blockLength = 0;
}

inline void putByte(CoderState& s, uint32_t byte)
{
    s.encoder->block[s.blockLength++] = uint8_t(byte);
    if (s.blockLength == kBlockCapacity)
        writeBlock(s);
}

inline void putCode(CoderState& s, int32_t code)
{
    s.bitBuffer &= (1u << s.bitCount) - 1u;
    s.bitBuffer |= uint32_t(code) << s.bitCount;
    s.bitCount += s.codeSize;
    while (s.bitCount >= 8) {
        putByte(s, s.bitBuffer & 0xFFu);
        s.bitBuffer >>= 8;
        s.bitCount -= 8;
    }

    // The width follows the code about to be assigned, or returns to the
    // start after a clear code.
    if (s.clearPending) {
        s.codeSize = s.initCodeSize;
        s.maxCode = (1 << s.codeSize) - 1;
        s.clearPending = 0;
    } else if (s.nextCode > s.maxCode) {
        ++s.codeSize;
        s.maxCode = s.codeSize == s.maxBits ? s.codeCeiling : (1 << s.codeSize) - 1;
    }

    // The end code takes the last bits out with zero high bits, and the
    // last, possibly short, sub-block with them.
    if (code == s.endCode) {
        if (s.bitCount > 0)
            putByte(s, s.bitBuffer & 0xFFu);
        s.bitBuffer = 0;
        s.bitCount = 0;
        if (s.blockLength > 0)
            writeBlock(s);
    }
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
// of the string matched so far. Returns 1, a row callback's failing result,
// or FLT_WRITE_FAILED (checked once per row: no row is fetched after a short
// write).
int32_t compressRows(CoderState& s, RowSource& src, int32_t width, int32_t* hashTable,
                     uint32_t* codeTable, int32_t hashSize)
{
    const int32_t maxBits = s.maxBits;
    const int32_t hashShift = hashShiftFor(hashSize);
    const uint8_t* row = src.row;
    int32_t prefix = row[0];
    int32_t column = 1;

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

            putCode(s, prefix);
            prefix = c;
            if (s.nextCode < s.codeCeiling) {
                codeTable[slot] = uint32_t(s.nextCode++);
                hashTable[slot] = key;
            } else {
                clearHashTable(hashTable, hashSize);
                s.clearPending = 1;
                s.nextCode = s.clearCode + 2;
                putCode(s, s.clearCode);
            }
        }

        if (s.writeFailed)
            return FLT_WRITE_FAILED;
        if (!hasNextRow(src))
            break;
        const int32_t result = fetchRow(src);
        if (result != FLT_OK)
            return result;
        column = 0;
    }

    putCode(s, prefix);
    putCode(s, s.endCode);
    return s.writeFailed ? FLT_WRITE_FAILED : FLT_OK;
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

    CoderState s = loadState(encoder);
    const int32_t width = hostBitmap->Width;
    const int32_t height = hostBitmap->Height;

    // An empty bitmap has no row to fetch: its data are a clear code and an
    // end code.
    if (width <= 0 || height <= 0) {
        putCode(s, s.clearCode);
        putCode(s, s.endCode);
        storeState(s);
        return s.writeFailed ? FLT_WRITE_FAILED : FLT_OK;
    }

    RowSource src{params, hostBitmap, saveBitmap, rowBuffer, saveFlags, data1, data2, palette,
                  height, (params->GifFlags & FLT_GIF_INTERLACED) != 0, 0, 0};
    int32_t result = fetchRow(src);
    if (result == FLT_OK) {
        clearHashTable(hashTable, encoder->hashSize);
        putCode(s, s.clearCode);
        result = compressRows(s, src, width, hashTable, codeTable, encoder->hashSize);
    }
    storeState(s);
    return result;
}

void lzwPutCode(LzwEncoder* encoder, int32_t code)
{
    CoderState s = loadState(encoder);
    putCode(s, code);
    storeState(s);
}
