/*
 * Fills one GifMetadataEdit with three changes, for the delay, the loop count and the comment, and
 * returns gifEditMetadata's result unchanged.
 */
#include "support/metadata_edit.h"

namespace zxtest {

int32_t setDelayLoopAndComment(const std::string& path, GifPageRange pages, uint16_t delayHundredths,
                               uint16_t loopCount, const std::string& comment)
{
    GifMetadataEdit edit{};
    // The edit borrows pages and the comment's bytes, which both live until the call returns.
    edit.pages = &pages;
    edit.pageRanges = 1;
    edit.delay = GifChange::set;
    edit.delayHundredths = delayHundredths;
    edit.loop = GifChange::set;
    edit.loopCount = loopCount;
    edit.comment = GifChange::set;
    edit.commentText = reinterpret_cast<const uint8_t*>(comment.data());
    edit.commentLength = uint32_t(comment.size());
    return gifEditMetadata(path.c_str(), edit);
}

} // namespace zxtest
