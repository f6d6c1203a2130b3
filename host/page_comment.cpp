/*
 * Gets comment text from fltComment, whose result is a length, or a negative code that becomes a
 * HostError.
 */
#include "host/page_comment.h"

#include <climits>
#include <vector>

#include "host/failures.h"
#include "host/host_error.h"
#include "zxgif/filter.h"

namespace zxgif {
namespace {

// Most comments fit, so that one walk of the file serves; a longer one
// takes a second walk with a buffer of its length.
constexpr uint32_t kFirstBufferBytes = 4096;

// The length returned can exceed the buffer, so the caller must compare the two before it uses the
// bytes.
int32_t callComment(const std::string& path, int page, std::vector<char>& buffer)
{
    CommentParams params{path.c_str(), FLT_COMMENT_GIF, buffer.data(), uint32_t(buffer.size()), page};
    int32_t length = fltComment(&params);
    if (length < 0)
        throw HostError(describeResult(length, ResultSource::Stream));
    return length;
}

} // namespace

std::optional<std::string> readPageComment(const std::string& path, int page)
{
    std::vector<char> buffer(kFirstBufferBytes);
    int32_t length = callComment(path, page, buffer);
    if (length == 0)
        return std::nullopt;
    // A 5000-byte comment is over 4096, so the buffer grows to 5000 and the second call must
    // report 5000 again.
    if (uint32_t(length) > buffer.size()) {
        buffer.resize(uint32_t(length));
        length = callComment(path, page, buffer);
        if (uint32_t(length) != buffer.size())
            throw HostError("the file changed while it was read");
    }
    return std::string(buffer.data(), size_t(length));
}

bool fileHasComments(const std::string& path)
{
    // Without a buffer only the length matters; INT32_MAX asks past the last page, so the file's
    // last comment answers.
    CommentParams params{path.c_str(), FLT_COMMENT_GIF, nullptr, 0, INT32_MAX};
    int32_t length = fltComment(&params);
    if (length < 0)
        throw HostError(describeResult(length, ResultSource::Stream));
    return length > 0;
}

} // namespace zxgif
