/*
 * Converts the undo journal's header and record heads to bytes and back, and computes the 64-bit
 * check that guards them. encodeHeader puts the fields at fixed offsets, then the samples, then a
 * check of everything before it. decodeHeader reads the same offsets and works out from
 * sampleSpots how many sample bytes must follow, so the samples given to encodeHeader must have
 * exactly that size. A change to Check, the spots or an offset makes journals already on disk
 * unreadable.
 */
#include "kernel/journal_format.h"

#include <cstring>

namespace zxkrn {
namespace {

constexpr uint8_t kMagic[8] = {'Z', 'X', 'U', 'N', 'D', 'O', 0, 2};
// A header of this layout starts with the magic's first seven bytes, then
// the version.
constexpr size_t kVersionAt = 7;
constexpr int64_t kFixedHeaderBytes = 64;
constexpr int64_t kCheckBytes = 8;
constexpr int64_t kSpotBytes = 32;
constexpr int64_t kSpots = kLargestSamples / kSpotBytes;

// The fractions of pi and of e serve as two odd constants with well mixed
// bits.
constexpr uint64_t kMixA = 0x243F6A8885A308D3u;
constexpr uint64_t kMixB = 0xB7E151628AED2A6Bu;

uint64_t rotate(uint64_t value, int bits)
{
    // bits must stay within 1 to 63, as a shift by 64 is undefined.
    return (value << bits) | (value >> (64 - bits));
}

uint64_t word(const uint8_t* bytes)
{
    uint64_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

} // namespace

Check::Check(uint64_t seed)
{
    // Counting from 1 keeps a lane from starting at zero when the seed is 0, and gives each lane
    // its own start.
    for (int i = 0; i < 4; ++i)
        lanes_[i] = seed + kMixA * static_cast<uint64_t>(i + 1);
}

// Four lanes of eight bytes each run side by side, so that the check keeps
// up with the disk.
void Check::addBlock(const uint8_t* block)
{
    for (int i = 0; i < 4; ++i)
        lanes_[i] = rotate(lanes_[i] + word(block + 8 * i) * kMixB, 29) * kMixA;
}

void Check::add(const uint8_t* bytes, size_t count)
{
    if (count == 0)
        return;
    total_ += count;
    if (pendingCount_ > 0) {
        // How the input is split does not alter the result. With 20 bytes pending and 50 given, 12
        // complete the block, the next 32 go straight in and 6 stay pending.
        size_t take = count < sizeof pending_ - pendingCount_ ? count : sizeof pending_ - pendingCount_;
        std::memcpy(pending_ + pendingCount_, bytes, take);
        pendingCount_ += take;
        bytes += take;
        count -= take;
        if (pendingCount_ < sizeof pending_)
            return;
        addBlock(pending_);
        pendingCount_ = 0;
    }
    for (; count >= sizeof pending_; bytes += sizeof pending_, count -= sizeof pending_)
        addBlock(bytes);
    std::memcpy(pending_, bytes, count);
    pendingCount_ = count;
}

uint64_t Check::value() const
{
    // The tail below is padded with zeros, so the total is what tells an input from the same one
    // with a zero byte more.
    uint64_t value = total_ * kMixA;
    for (int i = 0; i < 4; ++i)
        value ^= rotate(lanes_[i], 7 * i + 1);
    // Works on a copy, so that value() leaves the state alone and add() may go on after it.
    uint8_t tail[sizeof pending_] = {};
    std::memcpy(tail, pending_, pendingCount_);
    for (size_t at = 0; at < pendingCount_; at += 8)
        value = rotate(value ^ word(tail + at) * kMixB, 31) * kMixA;
    value ^= value >> 31;
    value *= kMixB;
    value ^= value >> 29;
    return value;
}

void putNumber(uint8_t* out, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t getNumber(const uint8_t* in)
{
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value |= static_cast<uint64_t>(in[i]) << (8 * i);
    return value;
}

std::vector<Spot> sampleSpots(int64_t fileLength)
{
    if (fileLength <= kLargestSamples)
        return fileLength > 0 ? std::vector<Spot>{{0, fileLength}} : std::vector<Spot>{};
    std::vector<Spot> spots;
    // The first spot starts at 0 and the last ends at the file's end: for 2048 bytes the offsets
    // are 0, 65, 130 and so on up to 2016. Above 1024 bytes the step is over 32, so spots never
    // overlap.
    for (int64_t i = 0; i < kSpots; ++i)
        spots.push_back({(fileLength - kSpotBytes) * i / (kSpots - 1), kSpotBytes});
    return spots;
}

std::vector<uint8_t> encodeHeader(JournalHeader& header)
{
    int64_t length = kFixedHeaderBytes + static_cast<int64_t>(header.samples.size()) + kCheckBytes;
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    uint8_t* out = bytes.data();
    std::memcpy(out, kMagic, sizeof kMagic);
    putNumber(out + 8, static_cast<uint64_t>(length));
    putNumber(out + 16, header.device);
    putNumber(out + 24, header.identity);
    putNumber(out + 32, header.birth);
    std::memcpy(out + 40, header.nonce, kNonceBytes);
    putNumber(out + 56, static_cast<uint64_t>(header.originalLength));
    if (!header.samples.empty())
        std::memcpy(out + kFixedHeaderBytes, header.samples.data(), header.samples.size());
    Check check(0);
    check.add(out, static_cast<size_t>(length - kCheckBytes));
    header.check = check.value();
    putNumber(out + length - kCheckBytes, header.check);
    return bytes;
}

HeaderVerdict decodeHeader(const uint8_t* bytes, int64_t size, JournalHeader& header, int64_t& headerBytes)
{
    int64_t magicHave = size < 8 ? size : 8;
    // Compares only what is there: 3 bytes are matched against the magic's first 3, and an empty
    // journal passes here to be cutShort below.
    if (std::memcmp(bytes, kMagic, static_cast<size_t>(magicHave < int64_t(kVersionAt) ? magicHave : kVersionAt)) != 0)
        return HeaderVerdict::notOurs;
    if (size <= int64_t(kVersionAt))
        return HeaderVerdict::cutShort;
    // Comes before any other field is read, since another version may lay them out differently.
    if (bytes[kVersionAt] != kMagic[kVersionAt])
        return HeaderVerdict::otherVersion;
    if (size < kFixedHeaderBytes + kCheckBytes)
        return HeaderVerdict::cutShort;
    headerBytes = static_cast<int64_t>(getNumber(bytes + 8));
    header.device = getNumber(bytes + 16);
    header.identity = getNumber(bytes + 24);
    header.birth = getNumber(bytes + 32);
    int64_t originalLength = static_cast<int64_t>(getNumber(bytes + 56));
    // An impossible length is reported only after the check agrees; until then it counts as having
    // no samples.
    bool possible = originalLength >= 0 && originalLength <= kLargestFile;
    int64_t sampleBytes = 0;
    for (const Spot& spot : sampleSpots(possible ? originalLength : 0))
        sampleBytes += spot.length;
    // For an original length of 100 the header must take 64 + 100 + 8 = 172 bytes.
    if (possible && headerBytes != kFixedHeaderBytes + sampleBytes + kCheckBytes)
        return HeaderVerdict::notOurs;
    // Still needed when the length is impossible, as the test above is skipped then; it keeps the
    // sizes below from going negative.
    if (headerBytes < kFixedHeaderBytes + kCheckBytes || headerBytes > kLargestHeader)
        return HeaderVerdict::notOurs;
    if (size < headerBytes)
        return HeaderVerdict::cutShort;
    Check check(0);
    check.add(bytes, static_cast<size_t>(headerBytes - kCheckBytes));
    // A header that does not check is one cut short by a crash before its
    // last bytes reached the disk: the file was not changed after it.
    if (check.value() != getNumber(bytes + headerBytes - kCheckBytes))
        return HeaderVerdict::cutShort;
    // By now device, identity and birth are set and checked, so the caller can name the file; the
    // nonce, samples and check are left as they were.
    if (!possible)
        return HeaderVerdict::impossible;
    std::memcpy(header.nonce, bytes + 40, kNonceBytes);
    header.originalLength = originalLength;
    header.samples.assign(bytes + kFixedHeaderBytes, bytes + kFixedHeaderBytes + sampleBytes);
    header.check = check.value();
    return HeaderVerdict::whole;
}

void encodeRecordHead(const RecordHead& head, uint8_t* out)
{
    putNumber(out, static_cast<uint64_t>(head.kind));
    putNumber(out + 8, static_cast<uint64_t>(head.at));
    putNumber(out + 16, static_cast<uint64_t>(head.length));
    putNumber(out + 24, static_cast<uint64_t>(head.from));
    putNumber(out + 32, head.bytes);
}

bool decodeRecordHead(const uint8_t* in, RecordHead& head)
{
    uint64_t kind = getNumber(in);
    // Tested before the cast, so head never holds an unknown kind and stays untouched on failure.
    if (kind != uint64_t(RecordKind::kept) && kind != uint64_t(RecordKind::copy))
        return false;
    head.kind = static_cast<RecordKind>(kind);
    head.at = static_cast<int64_t>(getNumber(in + 8));
    head.length = static_cast<int64_t>(getNumber(in + 16));
    head.from = static_cast<int64_t>(getNumber(in + 24));
    head.bytes = getNumber(in + 32);
    return true;
}

} // namespace zxkrn
