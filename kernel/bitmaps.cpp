// Bitmap storage: Height rows of BytesPerLine bytes. The kernel enforces the
// order of use: allocate, access, put, release, access, get, release, free.
#include <cstdlib>
#include <cstring>

#include "kernel/faults.h"
#include "kernel/registry.h"
#include "zxgif/kernel.h"

namespace {

using zxkrn::accounting;

// A request for more storage than this comes from a file's claim, not from
// a page worth keeping, so the kernel refuses it as out of memory.
constexpr int64_t kMaxStorageBytes = INT32_MAX;

// Where a storage is in its order of use. Rows go in during the first access
// and come out during the second; free is allowed in every phase, so that a
// failing path needs that one call.
enum class Phase {
    allocated,
    filling,
    filled,
    reading,
    read
};

// The sizes are those the descriptor had at allocation: a host that edits
// its descriptor afterwards cannot move a row outside the storage.
struct Storage {
    int32_t height;
    int32_t bytesPerLine;
    Phase phase;
    uint8_t rows[1];
};

zxkrn::Registry& storages()
{
    static zxkrn::Registry instance;
    return instance;
}

Storage* storageOf(const BitmapDescriptor* bitmap)
{
    if (!bitmap || !bitmap->KernelStorage || !storages().contains(bitmap->KernelStorage))
        return nullptr;
    return static_cast<Storage*>(bitmap->KernelStorage);
}

// Returns the row's bytes, or nullptr when the storage is not in the phase
// given or the row and count do not fit it.
uint8_t* rowOf(const BitmapDescriptor* bitmap, Phase phase, const void* buffer, int32_t row,
               uint32_t byteCount)
{
    Storage* storage = storageOf(bitmap);
    if (!storage || storage->phase != phase || !buffer || row < 0 || row >= storage->height ||
        byteCount > static_cast<uint32_t>(storage->bytesPerLine))
        return nullptr;
    return storage->rows + static_cast<int64_t>(row) * storage->bytesPerLine;
}

// Moves the storage from one phase of its order of use to the next.
int32_t advance(BitmapDescriptor* bitmap, Phase from, Phase to)
{
    Storage* storage = storageOf(bitmap);
    if (!storage || storage->phase != from)
        return FLT_BAD_FORMAT;
    storage->phase = to;
    return 1;
}

} // namespace

extern "C" {

ZXKRN_API int32_t krnAllocateBitmapStorage(BitmapDescriptor* bitmap, int32_t one)
{
    if (!bitmap || one != 1 || bitmap->Height <= 0 || bitmap->BytesPerLine <= 0 ||
        storageOf(bitmap))
        return FLT_BAD_FORMAT;
    int64_t bytes = static_cast<int64_t>(bitmap->Height) * bitmap->BytesPerLine;
    if (bytes > kMaxStorageBytes || !zxkrn::allocationAllowed())
        return FLT_NO_MEMORY;
    auto* storage =
        static_cast<Storage*>(std::calloc(1, offsetof(Storage, rows) + static_cast<size_t>(bytes)));
    if (!storage)
        return FLT_NO_MEMORY;
    storage->height = bitmap->Height;
    storage->bytesPerLine = bitmap->BytesPerLine;
    storage->phase = Phase::allocated;
    storages().add(storage);
    bitmap->KernelStorage = storage;
    zxkrn::tally(accounting().liveBitmaps);
    return 1;
}

ZXKRN_API int32_t krnAccessBitmap(BitmapDescriptor* bitmap)
{
    if (advance(bitmap, Phase::allocated, Phase::filling) == 1)
        return 1;
    return advance(bitmap, Phase::filled, Phase::reading);
}

ZXKRN_API int32_t krnReleaseBitmap(BitmapDescriptor* bitmap)
{
    if (advance(bitmap, Phase::filling, Phase::filled) == 1)
        return 1;
    return advance(bitmap, Phase::reading, Phase::read);
}

ZXKRN_API int32_t krnPutBitmapRow(BitmapDescriptor* bitmap, const void* buffer, int32_t row,
                                  uint32_t byteCount)
{
    uint8_t* bytes = rowOf(bitmap, Phase::filling, buffer, row, byteCount);
    if (!bytes)
        return FLT_BAD_FORMAT;
    std::memcpy(bytes, buffer, byteCount);
    return 1;
}

ZXKRN_API int32_t krnGetBitmapRow(BitmapDescriptor* bitmap, void* buffer, int32_t row,
                                  uint32_t byteCount)
{
    const uint8_t* bytes = rowOf(bitmap, Phase::reading, buffer, row, byteCount);
    if (!bytes)
        return FLT_BAD_FORMAT;
    std::memcpy(buffer, bytes, byteCount);
    return 1;
}

// Frees the storage in any phase, accessed or not, so that a failing path
// needs only this one call.
ZXKRN_API int32_t krnFreeBitmap(BitmapDescriptor* bitmap)
{
    if (!bitmap || !bitmap->KernelStorage || !storages().remove(bitmap->KernelStorage))
        return FLT_BAD_FORMAT;
    std::free(bitmap->KernelStorage);
    bitmap->KernelStorage = nullptr;
    zxkrn::tally(accounting().liveBitmaps, -1);
    return 1;
}

} // extern "C"
