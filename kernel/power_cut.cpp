// The test control of a power loss (krnTestPowerCutAfterChanges). While it
// is armed, the kernel tells it of every write, cut and sync it makes; for
// each file changed since its last sync it keeps the bytes of every sector
// as they were at that sync, and the file's length then. At the cut, each
// such file is made what a disk that loses power could leave of it: a disk
// may write the sectors it was given in any order, so each one holds its
// new bytes, its old ones, or noise where it was written, drawn one by one.
// This file is built into the tests' kernel only (ZXKRN_TESTING).
#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "kernel/faults.h"
#include "kernel/ranges.h"
#include "kernel/system.h"

namespace zxkrn {
namespace {

constexpr int64_t kSectorBytes = 512;

// A file changed since its last sync.
struct ChangedFile {
    FileStatus identity;
    int writer = -1;                                 // a descriptor of its own, for the cut
    int64_t syncedLength = 0;                        // the length at the last sync
    std::map<int64_t, std::vector<uint8_t>> sectors; // by index: the bytes at the last sync (fewer at the end)
    RangeSet written;                                // the bytes written since
};

struct PowerCut {
    std::atomic<bool> armed{false};
    std::mutex mutex;
    uint32_t draw = 1;
    std::vector<ChangedFile> files;
};

PowerCut& powerCut()
{
    static PowerCut instance;
    return instance;
}

// Returns the next draw of the cut's generator (xorshift).
uint32_t nextDraw(PowerCut& cut)
{
    uint32_t& x = cut.draw;
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    return x;
}

// Stops following every file.
void forgetFiles(PowerCut& cut)
{
    for (ChangedFile& file : cut.files)
        if (file.writer >= 0)
            close(file.writer);
    cut.files.clear();
}

// Finds the followed file that descriptor has open; with add, follows it
// from now if it was not followed yet. nullptr when there is none.
ChangedFile* followed(PowerCut& cut, int descriptor, bool add)
{
    FileStatus status;
    if (!fileStatus(descriptor, status))
        return nullptr;
    for (ChangedFile& file : cut.files)
        if (sameFile(file.identity, status))
            return &file;
    if (!add)
        return nullptr;
    ChangedFile file;
    file.identity = status;
    file.syncedLength = status.size;
    file.writer = reopenForWriting(descriptor);
    if (file.writer < 0)
        return nullptr;
    cut.files.push_back(std::move(file));
    return &cut.files.back();
}

// Keeps the bytes of the sectors of [start, end) that were not changed
// since the last sync, before they change.
void keepSectors(ChangedFile& file, int descriptor, int64_t start, int64_t end)
{
    for (int64_t index = start / kSectorBytes; index * kSectorBytes < end; ++index) {
        if (file.sectors.count(index))
            continue;
        std::vector<uint8_t> bytes(kSectorBytes);
        ssize_t got = readAt(descriptor, bytes.data(), bytes.size(), index * kSectorBytes);
        bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
        file.sectors[index] = std::move(bytes);
    }
}

// Draws what one sector holds after the cut: its old bytes (zeros where
// the file had none), noise where it was written, or its new bytes.
void drawSector(PowerCut& cut, ChangedFile& file, int64_t index, const std::vector<uint8_t>& old, int64_t length)
{
    Range sector = intersection({index * kSectorBytes, (index + 1) * kSectorBytes}, {0, length});
    if (sector.empty())
        return;
    uint32_t draw = nextDraw(cut) % 8;
    // A sector that reaches past the file's present end was cut: it can
    // only come back as it was.
    bool cutOff = sector.end > file.identity.size;
    if (draw < 4 && !cutOff)
        return;
    std::vector<uint8_t> bytes(static_cast<size_t>(sector.length()), 0);
    std::memcpy(bytes.data(), old.data(), std::min(old.size(), bytes.size()));
    if (draw == 7 && !cutOff) {
        readAt(file.writer, bytes.data(), bytes.size(), sector.start);
        for (Range part : file.written.partsIn(sector))
            for (int64_t at = part.start; at < part.end; ++at)
                bytes[static_cast<size_t>(at - sector.start)] = static_cast<uint8_t>(nextDraw(cut));
    }
    writeAt(file.writer, bytes.data(), bytes.size(), sector.start);
}

// Draws the file's length and each of its sectors, and makes them so.
void cutFile(PowerCut& cut, ChangedFile& file)
{
    FileStatus now;
    if (!fileStatus(file.writer, now))
        return;
    file.identity.size = now.size;
    int64_t length = nextDraw(cut) % 2 ? file.syncedLength : now.size;
    if (length > now.size && ftruncate(file.writer, length) != 0)
        return;
    for (const auto& [index, old] : file.sectors)
        drawSector(cut, file, index, old, length);
    if (length < now.size)
        static_cast<void>(ftruncate(file.writer, length));
}

} // namespace

void armPowerCut(bool armed, uint32_t seed)
{
    PowerCut& cut = powerCut();
    std::lock_guard<std::mutex> lock(cut.mutex);
    forgetFiles(cut);
    cut.draw = seed ? seed : 1;
    cut.armed.store(armed, std::memory_order_release);
}

void beforeDiskWrite(int descriptor, int64_t offset, int64_t count)
{
    PowerCut& cut = powerCut();
    if (!cut.armed.load(std::memory_order_acquire) || count <= 0)
        return;
    std::lock_guard<std::mutex> lock(cut.mutex);
    if (ChangedFile* file = followed(cut, descriptor, true)) {
        keepSectors(*file, descriptor, offset, offset + count);
        file->written.add({offset, offset + count});
    }
}

void beforeDiskCut(int descriptor, int64_t length)
{
    PowerCut& cut = powerCut();
    FileStatus status;
    if (!cut.armed.load(std::memory_order_acquire) || !fileStatus(descriptor, status))
        return;
    std::lock_guard<std::mutex> lock(cut.mutex);
    if (ChangedFile* file = followed(cut, descriptor, true))
        keepSectors(*file, descriptor, length, status.size);
}

void afterDiskSync(int descriptor)
{
    PowerCut& cut = powerCut();
    FileStatus status;
    if (!cut.armed.load(std::memory_order_acquire) || !fileStatus(descriptor, status))
        return;
    std::lock_guard<std::mutex> lock(cut.mutex);
    if (ChangedFile* file = followed(cut, descriptor, false)) {
        file->syncedLength = status.size;
        file->sectors.clear();
        file->written.clear();
    }
}

bool cutPower()
{
    PowerCut& cut = powerCut();
    if (!cut.armed.load(std::memory_order_acquire))
        return false;
    std::lock_guard<std::mutex> lock(cut.mutex);
    for (ChangedFile& file : cut.files)
        cutFile(cut, file);
    return true;
}

} // namespace zxkrn
