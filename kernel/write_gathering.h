// Gathers small writes into large ones. The byte shifter moves a tail
// along the file in pieces of a kilobyte; written one by one they cost a
// system call each. Writes that follow one another (each beginning where
// the last ended, or, as a tail moved up is written back first, ending
// where the last began) wait here and reach the file as one write of the
// same bytes at the same place, before anything else touches that part of
// the file, and before the undo journal reads or syncs the file.
#pragma once

#include <cstdint>

#include "kernel/ranges.h"

namespace zxkrn {

class GatheredWrites {
public:
    GatheredWrites() = default;
    GatheredWrites(const GatheredWrites&) = delete;
    GatheredWrites& operator=(const GatheredWrites&) = delete;
    ~GatheredWrites();

    // Takes count bytes meant for offset at. Returns false, and takes
    // nothing, when they do not follow the waiting bytes, do not fit, or no
    // memory can be had.
    bool take(int64_t at, const uint8_t* bytes, int64_t count);
    // Tells whether count bytes meant for offset at follow the waiting ones.
    bool follows(int64_t at, int64_t count) const { return at == start_ + length_ || at + count == start_; }
    // Returns the part of the file the waiting bytes are for, which is
    // empty when no bytes wait.
    Range waiting() const { return {start_, start_ + length_}; }
    const uint8_t* bytes() const { return buffer_ + head_; }
    // Forgets the waiting bytes once they are written.
    void clear() { length_ = 0; }

private:
    static constexpr int64_t kCapacity = int64_t(1) << 20;
    uint8_t* buffer_ = nullptr;
    int64_t head_ = 0; // where the waiting bytes begin in the buffer
    int64_t start_ = 0;
    int64_t length_ = 0;
};

} // namespace zxkrn
