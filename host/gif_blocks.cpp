#include "host/gif_blocks.h"

#include <algorithm>
#include <cstring>

#include "host/errors.h"
#include "stream/walk.h"
#include "zxgif/kernel.h"

namespace zxgif {
namespace {

constexpr uint8_t kExtensionIntroducer = 0x21;
constexpr uint8_t kImageSeparator = 0x2C;
constexpr uint8_t kTrailer = 0x3B;
constexpr uint8_t kPlainTextLabel = 0x01;
constexpr uint8_t kCommentLabel = 0xFE;
constexpr uint8_t kApplicationLabel = 0xFF;
constexpr uint8_t kPlainTextHeaderBytes = 12;
constexpr uint32_t kHeaderBytes = 13;
constexpr uint32_t kImageDescriptorBytes = 9;
constexpr uint8_t kColorTableFlag = 0x80;
constexpr char kLoopingIdentifier[] = "NETSCAPE2.0";
constexpr uint8_t kLoopingIdentifierBytes = 11;
constexpr uint8_t kLoopSubBlockBytes = 3;

// Holds a kernel file handle and closes it on every way out.
struct KernelFile {
    int32_t handle;
    ~KernelFile()
    {
        if (handle >= 0)
            krnFileClose(handle);
    }
};

// Reads the blocks of one file. A short read ends the walk: the file ends
// early.
class BlockReader {
public:
    explicit BlockReader(int32_t file) : file_(file) {}

    bool read(void* bytes, uint32_t count) { return krnFileRead(file_, bytes, count) == int32_t(count); }
    bool byte(uint8_t& value) { return read(&value, 1); }
    bool skip(uint32_t count) { return krnFileSeek(file_, int32_t(count), KRN_SEEK_CUR) != KRN_SEEK_FAILED; }
    uint64_t position() { return krnFileSeek(file_, 0, KRN_SEEK_CUR); }

    // Skips a run of sub-blocks and its terminator, keeping the first keep
    // bytes of their data in kept and counting all of them in length.
    bool passSubBlocks(uint32_t keep = 0, std::string* kept = nullptr, uint32_t* length = nullptr)
    {
        uint32_t total = 0;
        for (;;) {
            uint8_t count = 0;
            if (!byte(count))
                return false;
            if (count == 0)
                return true;
            uint32_t wanted = kept ? std::min<uint32_t>(count, keep - std::min(keep, total)) : 0;
            char bytes[255];
            if (wanted > 0 && !read(bytes, wanted))
                return false;
            if (wanted > 0)
                kept->append(bytes, wanted);
            if (!skip(count - wanted))
                return false;
            total += count;
            if (length)
                *length = total;
        }
    }

private:
    int32_t file_;
};

HeadFacts readHead(const uint8_t header[kHeaderBytes])
{
    HeadFacts facts;
    facts.version.assign(reinterpret_cast<const char*>(header) + 3, 3);
    facts.screenWidth = header[6] | header[7] << 8;
    facts.screenHeight = header[8] | header[9] << 8;
    if (header[10] & kColorTableFlag) {
        facts.globalBits = (header[10] & 7) + 1;
        facts.background = header[11];
    }
    return facts;
}

// Reads an application extension after its label. It keeps the looping
// extension's count and passes over every other one.
bool passApplication(BlockReader& reader, HeadFacts& head)
{
    uint8_t size = 0;
    if (!reader.byte(size))
        return false;
    // The size byte is read as the identifier's length whatever it is, 0
    // too, as the filter's walks read it: a 0 there is not a terminator.
    char identifier[255];
    if (!reader.read(identifier, size))
        return false;
    uint8_t count = 0;
    bool looping = size == kLoopingIdentifierBytes &&
                   std::memcmp(identifier, kLoopingIdentifier, kLoopingIdentifierBytes) == 0;
    if (looping) {
        uint8_t loop[kLoopSubBlockBytes];
        if (!reader.byte(count))
            return false;
        if (count == 0)
            return true;
        if (count == kLoopSubBlockBytes && reader.read(loop, kLoopSubBlockBytes)) {
            head.loopCount = loop[1] | loop[2] << 8;
            return reader.passSubBlocks();
        }
        return reader.skip(count) && reader.passSubBlocks();
    }
    return reader.passSubBlocks();
}

void meetPage(BlockWalk& walk, int latestComment)
{
    walk.pages += 1;
    walk.commentOfPage.push_back(latestComment);
}

// Passes an image's descriptor, local colour table and data; returns the
// reason it could not, or an empty string.
std::string passImage(BlockReader& reader, BlockWalk& walk, int latestComment)
{
    uint8_t descriptor[kImageDescriptorBytes];
    if (!reader.read(descriptor, kImageDescriptorBytes))
        return "file ends early";
    meetPage(walk, latestComment);
    uint8_t packed = descriptor[8];
    uint32_t table = packed & kColorTableFlag ? 3u << ((packed & 7) + 1) : 0;
    if (!reader.skip(table + 1) || !reader.passSubBlocks()) {
        walk.failedPage = walk.pages;
        return "file ends early";
    }
    return "";
}

// Passes a plain text extension after its label, a page of its own.
std::string passPlainText(BlockReader& reader, BlockWalk& walk, int latestComment)
{
    uint8_t size = 0;
    if (!reader.byte(size))
        return "file ends early";
    if (size != kPlainTextHeaderBytes)
        return "damaged GIF file";
    meetPage(walk, latestComment);
    if (!reader.skip(size) || !reader.passSubBlocks()) {
        walk.failedPage = walk.pages;
        return "file ends early";
    }
    return "";
}

// Passes an extension after its introducer. A comment becomes the latest
// one, which the pages after it read.
std::string passExtension(BlockReader& reader, BlockWalk& walk, int& latestComment)
{
    uint8_t kind = 0;
    if (!reader.byte(kind))
        return "file ends early";
    if (kind == kPlainTextLabel)
        return passPlainText(reader, walk, latestComment);
    bool passed = false;
    if (kind == kCommentLabel) {
        CommentHead comment;
        comment.dataAt = reader.position();
        passed = reader.passSubBlocks(kCommentHeadBytes, &comment.head, &comment.length);
        latestComment = int(walk.comments.size());
        walk.comments.push_back(std::move(comment));
    } else if (kind == kApplicationLabel) {
        passed = passApplication(reader, walk.head);
    } else {
        passed = reader.passSubBlocks();
    }
    return passed ? "" : "file ends early";
}

// Walks the blocks after the head; returns the reason it stopped before the
// trailer, or an empty string at the trailer.
std::string walkFromHead(BlockReader& reader, BlockWalk& walk)
{
    int latestComment = -1;
    for (;;) {
        uint64_t at = reader.position();
        uint8_t label = 0;
        if (!reader.byte(label))
            return "file ends early";
        if (label == kTrailer || label == 0) {
            walk.complete = true;
            walk.trailerAt = at;
            return "";
        }
        std::string failure;
        if (label == kImageSeparator)
            failure = passImage(reader, walk, latestComment);
        else if (label == kExtensionIntroducer)
            failure = passExtension(reader, walk, latestComment);
        else
            failure = "damaged GIF file";
        if (!failure.empty())
            return failure;
    }
}

} // namespace

BlockWalk walkBlocks(const std::string& path)
{
    KernelFile file{krnFileOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_READ)};
    if (file.handle < 0)
        throw HostError(openFailure(path, file.handle));
    BlockReader reader(file.handle);
    BlockWalk walk;
    uint8_t header[kHeaderBytes] = {};
    bool headRead = reader.read(header, kHeaderBytes);
    if (std::memcmp(header, "GIF", 3) != 0)
        throw HostError("not a GIF file");
    if (!headRead)
        throw HostError("file ends early");
    walk.head = readHead(header);
    if (walk.head.globalBits && !reader.skip(3u << walk.head.globalBits))
        walk.failure = "file ends early";
    else
        walk.failure = walkFromHead(reader, walk);
    walk.fileSize = krnFileSeek(file.handle, 0, KRN_SEEK_END);
    return walk;
}

std::string whereWalkStopped(const BlockWalk& walk, const std::string& reason)
{
    if (walk.failedPage > 0)
        return "page " + std::to_string(walk.failedPage) + ": " + reason;
    if (walk.pages > 0)
        return "after page " + std::to_string(walk.pages) + ": " + reason;
    return reason;
}

std::string whereFilterStopped(const BlockWalk& walk, int page, const std::string& reason)
{
    return walk.complete ? "page " + std::to_string(page) + ": " + reason : whereWalkStopped(walk, reason);
}

std::optional<CommentHead> commentOfPage(const BlockWalk& walk, int page)
{
    if (page < 1 || page > walk.pages)
        return std::nullopt;
    int index = walk.commentOfPage[size_t(page) - 1];
    if (index < 0 || walk.comments[size_t(index)].length == 0)
        return std::nullopt;
    return walk.comments[size_t(index)];
}

std::string readComment(const std::string& path, const CommentHead& comment)
{
    if (comment.length <= comment.head.size())
        return comment.head;
    KernelFile file{krnFileOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_READ)};
    if (file.handle < 0)
        throw HostError(openFailure(path, file.handle));
    BlockReader reader(file.handle);
    std::string text;
    const bool read = comment.dataAt <= UINT32_MAX && gifSeekTo(file.handle, uint32_t(comment.dataAt)) &&
                      reader.passSubBlocks(comment.length, &text);
    if (!read || text.size() != comment.length)
        throw HostError("cannot read a comment of the file");
    return text;
}

void cutAfterTrailer(const std::string& path, int pages)
{
    BlockWalk walk = walkBlocks(path);
    if (!walk.complete || walk.pages != pages || walk.trailerAt + 1 >= walk.fileSize)
        return;
    KernelFile file{krnFileOpen(path.c_str(), KRN_OPEN_READ_WRITE, KRN_PERMISSION_WRITE)};
    if (file.handle < 0)
        throw HostError(openForUpdateFailure(path, file.handle));
    // The trailer may stand past 2 GiB, beyond one signed seek.
    const uint64_t end = walk.trailerAt + 1;
    bool cut = end <= UINT32_MAX && gifSeekTo(file.handle, uint32_t(end)) &&
               krnFileWrite(file.handle, &end, 0) == 0;
    int32_t closed = krnFileClose(file.handle);
    file.handle = -1;
    if (!cut || closed != 0)
        throw HostError("cannot cut the bytes after the trailer");
}

} // namespace zxgif
