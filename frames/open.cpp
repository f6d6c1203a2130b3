// Opens a decoder on a named file or on bytes in memory, and closes it.
// Both kinds read through the kernel's file layer: bytes in memory become a
// memory file first, so the filter reads them as it reads any file.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "frames/decoder.h"
#include "frames/memory_file.h"
#include "frames/page_load.h"
#include "zxgif/kernel.h"

namespace {

bool knownPixelFormat(int32_t format) { return format == ZXGIF_RGBA || format == ZXGIF_BGRA; }

// Finds out why a named file could not be opened for reading.
int32_t openFailure(const char* path)
{
    struct stat status;
    if (stat(path, &status) != 0)
        return errno == ENOENT || errno == ENOTDIR ? ZXGIF_NO_SUCH_FILE
               : errno == EACCES                   ? ZXGIF_PERMISSION_DENIED
                                                   : ZXGIF_OPEN_FAILED;
    if (S_ISDIR(status.st_mode))
        return ZXGIF_IS_FOLDER;
    if (access(path, R_OK) != 0)
        return ZXGIF_PERMISSION_DENIED;
    return ZXGIF_OPEN_FAILED;
}

bool startsWithGifSignature(int32_t file)
{
    uint8_t signature[3] = {};
    return krnFileSeek(file, 0, KRN_SEEK_SET) == 0 && krnFileRead(file, signature, 3) == 3 &&
           std::memcmp(signature, "GIF", 3) == 0;
}

// Makes a decoder whose kernel blocks are taken and whose file is not yet
// open.
ZxgifDecoder* newDecoder(const char* name, int32_t pixelFormat, int memoryFile)
{
    auto* decoder = static_cast<ZxgifDecoder*>(krnMemAllocZeroed(sizeof(ZxgifDecoder), 1));
    if (!decoder)
        return nullptr;
    size_t nameBytes = std::strlen(name) + 1;
    decoder->name = nameBytes <= UINT32_MAX ? static_cast<char*>(krnMemAlloc(uint32_t(nameBytes))) : nullptr;
    if (!decoder->name) {
        krnMemFree(decoder);
        return nullptr;
    }
    std::memcpy(decoder->name, name, nameBytes);
    decoder->pixelFormat = pixelFormat;
    decoder->file = -1;
    decoder->memoryFile = memoryFile;
    decoder->nextPage = 1;
    decoder->framesEnded = ZXGIF_OK;
    return decoder;
}

// Reads the file's first page, which gives the screen's size and shows that
// the file is a GIF file whose pages can be found.
int32_t readFirstPage(ZxgifDecoder& decoder)
{
    FileInfo info;
    int32_t result = zxframes::seekPage(decoder, decoder.frameState, 1, info);
    if (result != ZXGIF_OK)
        return startsWithGifSignature(decoder.file) ? result : ZXGIF_NOT_GIF;
    decoder.screenWidth = int32_t(info.ScreenWidth);
    decoder.screenHeight = int32_t(info.ScreenHeight);
    return ZXGIF_OK;
}

// Opens name through the kernel for a new decoder in *out. memoryFile is
// the memory file that name stands for, or -1; the decoder owns it from here
// on, and closes it on failure too.
int32_t openDecoder(const char* name, int32_t pixelFormat, int memoryFile, ZxgifDecoder** out)
{
    ZxgifDecoder* decoder = newDecoder(name, pixelFormat, memoryFile);
    if (!decoder) {
        if (memoryFile >= 0)
            close(memoryFile);
        return ZXGIF_NO_MEMORY;
    }
    decoder->file = krnFileOpen(name, KRN_OPEN_READ, KRN_PERMISSION_READ);
    int32_t result = decoder->file < 0 ? (memoryFile >= 0 ? ZXGIF_MEMORY_FILE_FAILED : openFailure(name))
                                       : readFirstPage(*decoder);
    if (result != ZXGIF_OK) {
        zxgifClose(decoder);
        return result;
    }
    *out = decoder;
    return ZXGIF_OK;
}

} // namespace

extern "C" {

ZXGIF_FRAMES_API int32_t zxgifOpenFile(const char* path, int32_t pixelFormat, ZxgifDecoder** decoder)
{
    if (!decoder)
        return ZXGIF_INVALID_ARGUMENT;
    *decoder = nullptr;
    if (!path || !knownPixelFormat(pixelFormat))
        return ZXGIF_INVALID_ARGUMENT;
    return openDecoder(path, pixelFormat, -1, decoder);
}

ZXGIF_FRAMES_API int32_t zxgifOpenMemory(const void* data, size_t size, int32_t pixelFormat,
                                         ZxgifDecoder** decoder)
{
    if (!decoder)
        return ZXGIF_INVALID_ARGUMENT;
    *decoder = nullptr;
    if ((!data && size > 0) || !knownPixelFormat(pixelFormat))
        return ZXGIF_INVALID_ARGUMENT;
    int memoryFile = zxframes::makeMemoryFile(data, size);
    if (memoryFile < 0)
        return ZXGIF_MEMORY_FILE_FAILED;
    char name[zxframes::kMemoryFileNameBytes];
    zxframes::memoryFileName(memoryFile, name);
    return openDecoder(name, pixelFormat, memoryFile, decoder);
}

ZXGIF_FRAMES_API void zxgifClose(ZxgifDecoder* decoder)
{
    if (!decoder)
        return;
    krnFreeBlock(decoder->frameState.Cursor);
    krnFreeBlock(decoder->pageState.Cursor);
    if (decoder->file >= 0)
        krnFileClose(decoder->file);
    if (decoder->memoryFile >= 0)
        close(decoder->memoryFile);
    zxframes::freeCanvas(decoder->canvas);
    krnMemFree(decoder->indices);
    krnMemFree(decoder->name);
    krnMemFree(decoder);
}
}
