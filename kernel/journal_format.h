// The undo journal's bytes on disk. Numbers are 8 bytes, little-endian.
//
//   header  "ZXUNDO\0\2", the header's length, the file's device, identity
//           and birth (see FileStatus and fileBirth), a random nonce of 16
//           bytes, the file's length when the edit began, sample bytes of
//           the file as it was then (sampleSpots), a check of all that
//   record  kind, at, length, from, a check of the original bytes (40
//           bytes); for a kept record the file's bytes [at, at + length) as
//           they were; a check of the record seeded with the header's
//
// A kept record holds the original bytes of [at, at + length); a copy
// record says that they are (or, once the move it follows gets there, will
// be) in the file at [from, from + length), which does not overlap them, and
// carries their check, so that a roll-back copies them only when they are
// there and whole. The nonce seeds every check, so no record of another
// journal checks in this one; a record that does not check was cut short
// while it was written, before the change it was written for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zxkrn {

inline constexpr const char* kJournalSuffix = ".zxundo";

inline constexpr int64_t kNonceBytes = 16;
inline constexpr int64_t kRecordHeadBytes = 40;
inline constexpr int64_t kRecordTailBytes = 8; // the record's check
// Offsets are the kernel's: files of up to 4 GiB.
inline constexpr int64_t kLargestFile = int64_t(0xFFFFFFFF);

enum class RecordKind : uint64_t {
    kept = 1,
    copy = 2
};

// A check of bytes: 64 bits fed in pieces of any size.
class Check {
public:
    explicit Check(uint64_t seed);
    void add(const uint8_t* bytes, size_t count);
    uint64_t value() const;

private:
    void addBlock(const uint8_t* block);
    uint64_t lanes_[4];
    uint8_t pending_[32];
    size_t pendingCount_ = 0;
    uint64_t total_ = 0;
};

void putNumber(uint8_t* out, uint64_t value);
uint64_t getNumber(const uint8_t* in);

// Lists where the header samples the file: up to 32 spots of 32 bytes spread
// over it, or the whole file when it is 1 KiB or less.
struct Spot {
    int64_t offset;
    int64_t length;
};
std::vector<Spot> sampleSpots(int64_t fileLength);

struct JournalHeader {
    uint64_t device = 0;
    uint64_t identity = 0;
    uint64_t birth = 0;
    uint8_t nonce[kNonceBytes] = {};
    int64_t originalLength = 0;
    std::vector<uint8_t> samples; // the bytes at sampleSpots(originalLength), in order
    uint64_t check = 0;           // set by encodeHeader and decodeHeader
};

// Returns the header's bytes and sets header.check.
std::vector<uint8_t> encodeHeader(JournalHeader& header);

enum class HeaderVerdict {
    whole,
    cutShort,     // a beginning of a header of ours, or nothing: made, never written
    notOurs,      // the bytes of some other file
    otherVersion, // ours, but of a layout this kernel does not read
    impossible,   // ours, naming a file (header.device, identity, birth) of a length no file has
};

// Reads a header from the first size bytes of the journal, and stores the
// header's length in headerBytes.
HeaderVerdict decodeHeader(const uint8_t* bytes, int64_t size, JournalHeader& header, int64_t& headerBytes);

// The most bytes a header can take (its fixed fields, 1 KiB of samples and
// its check), so that a reader knows how much to read.
inline constexpr int64_t kLargestSamples = 1024;
inline constexpr int64_t kLargestHeader = 64 + kLargestSamples + 8;

struct RecordHead {
    RecordKind kind;
    int64_t at;
    int64_t length;
    int64_t from;   // a copy record's copy
    uint64_t bytes; // a copy record's check of the original bytes (bytesCheck)
};

// A copy record checks the bytes it stands for with a Check of this seed.
inline constexpr uint64_t kBytesCheckSeed = 0x5A58554E444F0002u;

void encodeRecordHead(const RecordHead& head, uint8_t* out);
// Returns false when the kind is unknown.
bool decodeRecordHead(const uint8_t* in, RecordHead& head);

} // namespace zxkrn
