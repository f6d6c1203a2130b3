// The fuzz targets' host: the fuzzed file on disk, the control bytes that
// steer a target, and the kernel's accounting checked after every call.
// Every check that fails aborts, so that libFuzzer (or the seed runner)
// reports it as a crash with the input that caused it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "kernel/testing.h"
#include "zxgif/filter.h"

namespace zxfuzz {

using Bytes = std::vector<uint8_t>;

[[noreturn]] void fail(const char* what, long long value = 0);

// Control bytes taken from the front of the input; what remains is the file.
// Reading past the end gives zeros, so every input is a valid request.
struct Control {
    const uint8_t* data;
    size_t size;
    uint8_t byte();
    uint16_t word();
    // The input after the control bytes taken so far.
    const uint8_t* rest() const { return data; }
    size_t restSize() const { return size; }
};

// A path for the target's file in a private folder of this process, the
// same on every run of the target; the folder is removed when the process
// exits, so that nothing piles up in the temporary folder.
const std::string& fuzzPath(const char* tag);
void writeBytes(const std::string& path, const uint8_t* data, size_t size);
Bytes readBytes(const std::string& path);
// The fuzzed file opened through the kernel for reading.
int32_t openForReading(const std::string& path);

// The kernel's live counts when an input starts; check() aborts when more
// is live after a call than the host keeps.
struct Ledger {
    KrnTestCounters base{};
    Ledger();
    void check(const char* call, int64_t keptBlocks = 0, int64_t keptFiles = 0) const;
};

bool oneOf(int32_t result, std::initializer_list<int32_t> allowed);
void expectResult(const char* call, int32_t result, std::initializer_list<int32_t> allowed);

// One information call as a host makes it: WantedPage set before the call
// and CursorPage after a successful one, when there is a state.
struct PageInfo {
    int32_t result;
    FileInfo info;
    int32_t pageNumberAfter; // Options.PageNumber once the call returned
};
PageInfo askInfo(int32_t file, int32_t page, StreamState* state);

// Pages reported by the scanner's counting pass (FileInfo.TotalPages), or
// -1 when the file cannot be scanned.
int32_t countPages(const std::string& path);

// A sane host's row size: Width pixels packed at BitsPerPixel (one byte a
// pixel outside 1 to 7).
uint32_t packedRowBytes(int32_t width, int32_t bitsPerPixel);

} // namespace zxfuzz
