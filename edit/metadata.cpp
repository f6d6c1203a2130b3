// The metadata editor. A walk maps the file's blocks; the plan then lists
// every change as a splice (a field overwritten, a block added, replaced or
// taken out) before any byte is written, and the splicer makes them all
// with one move of the bytes between them.
#include "edit/metadata.h"

#include <algorithm>
#include <cstring>

#include "edit/block_map.h"
#include "edit/file_bytes.h"
#include "edit/kernel_array.h"
#include "edit/splice.h"
#include "stream/blocks.h"
#include "stream/walk.h"
#include "zxgif/filter.h"
#include "zxgif/kernel.h"

namespace {

constexpr uint32_t kSubBlockBytes = 255;

// Where splices at one offset go: insertions in front of what stands there,
// in the order of a page's blocks (the looping extension, a comment, the
// graphic control extension right before the page's own block).
enum class Rank : uint8_t {
    loopInsert,
    commentInsert,
    controlInsert,
    inPlace
};

struct PlannedSplice {
    GifSplice splice;
    Rank rank;
};

// The splices, and the kernel blocks that hold their longer new bytes.
struct Plan {
    KernelArray<PlannedSplice> splices;
    KernelArray<void*> blocks;
    Plan() = default;
    Plan(const Plan&) = delete;
    Plan& operator=(const Plan&) = delete;
    ~Plan()
    {
        for (void* block : blocks)
            krnMemFree(block);
    }
};

bool addSplice(Plan& plan, uint32_t offset, uint32_t removed, const uint8_t* bytes, uint32_t count,
               Rank rank)
{
    PlannedSplice p{{offset, removed, count, bytes, {}}, rank};
    if (count <= sizeof p.splice.small) {
        if (count > 0)
            std::memcpy(p.splice.small, bytes, count);
        p.splice.bytes = nullptr;
    }
    return plan.splices.push(p);
}

// A kernel block of size bytes that lives as long as the plan, or NULL.
uint8_t* planBlock(Plan& plan, uint32_t size)
{
    void* block = krnMemAlloc(size);
    if (block && !plan.blocks.push(block)) {
        krnMemFree(block);
        block = nullptr;
    }
    return static_cast<uint8_t*>(block);
}

// Overwrites the bytes of count at offset that differ between was and now,
// with one splice from the first that differs to the last.
bool overwriteChanged(Plan& plan, uint32_t offset, const uint8_t* was, const uint8_t* now,
                      uint32_t count)
{
    uint32_t first = 0;
    while (first < count && was[first] == now[first])
        ++first;
    if (first == count)
        return true;
    uint32_t last = count - 1;
    while (was[last] == now[last])
        --last;
    const uint32_t length = last - first + 1;
    return addSplice(plan, offset + first, length, now + first, length, Rank::inPlace);
}

// The pages the edit names, one flag a page.
struct Selection {
    uint8_t* chosen = nullptr;
    Selection() = default;
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;
    ~Selection() { krnMemFree(chosen); }
};

int32_t choosePages(const GifMetadataEdit& edit, uint32_t pageCount, Selection& selection,
                    int32_t* failedPage)
{
    selection.chosen = static_cast<uint8_t*>(krnMemAllocZeroed(pageCount, 1));
    if (!selection.chosen)
        return FLT_NO_MEMORY;
    if (edit.pageRanges == 0) {
        std::memset(selection.chosen, 1, pageCount);
        return FLT_OK;
    }
    for (uint32_t k = 0; k < edit.pageRanges; ++k) {
        const GifPageRange& r = edit.pages[k];
        const int64_t first = r.first == FLT_PAGE_LAST ? int64_t(pageCount) : r.first;
        const int64_t last = r.last == FLT_PAGE_LAST ? int64_t(pageCount) : r.last;
        if (first < 1 || last < first || last > int64_t(pageCount)) {
            *failedPage = first > int64_t(pageCount) || first < 1 ? r.first : int32_t(pageCount + 1);
            return FLT_PAGE_NOT_FOUND;
        }
        std::memset(selection.chosen + first - 1, 1, size_t(last - first + 1));
    }
    return FLT_OK;
}

// --- the graphic control extension ---

bool changesControl(const GifMetadataEdit& e)
{
    return e.delay != GifChange::keep || e.disposal != GifChange::keep ||
           e.transparency != GifChange::keep || e.userInput != GifChange::keep;
}

// The control block's four bytes (packed, delay, transparent index) as the
// edit leaves them; the packed byte's other bits stay.
void editControlBlock(const GifMetadataEdit& e, uint8_t block[kControlBlockBytes])
{
    uint8_t& packed = block[0];
    if (e.disposal == GifChange::set) {
        packed &= uint8_t(~(kControlDisposalMask << kControlDisposalShift));
        packed |= uint8_t((e.disposalMethod & kControlDisposalMask) << kControlDisposalShift);
    }
    if (e.userInput == GifChange::set) {
        packed = e.userInputWanted ? uint8_t(packed | kControlUserInput)
                                   : uint8_t(packed & ~kControlUserInput);
    }
    if (e.transparency == GifChange::set) {
        packed |= kControlTransparent;
        block[3] = e.transparentIndex;
    } else if (e.transparency == GifChange::remove) {
        packed &= uint8_t(~kControlTransparent);
    }
    if (e.delay == GifChange::set) {
        block[1] = uint8_t(e.delayHundredths);
        block[2] = uint8_t(e.delayHundredths >> 8);
    }
}

// The extension added to a page that has none: its fields say what a page
// without one means, but for those the edit sets. Returns false when they
// all still say so, and the page needs none.
bool newControlExtension(const GifMetadataEdit& e, uint8_t extension[8])
{
    const uint8_t fresh[8] = {kExtensionIntroducer, kGraphicControlLabel, kControlBlockBytes, 0, 0, 0, 0, 0};
    std::memcpy(extension, fresh, sizeof fresh);
    editControlBlock(e, extension + 3);
    return std::memcmp(extension, fresh, sizeof fresh) != 0;
}

// Overwrites the fields of the graphic control extension at offset.
// Returns FLT_BAD_FORMAT, when its block is not of 4 bytes, without a
// change.
int32_t editControlAt(int32_t file, Plan& plan, const GifMetadataEdit& edit, uint32_t offset)
{
    uint8_t was[1 + kControlBlockBytes]; // the block size, then the block
    if (gifReadAt(file, offset + 2, was, sizeof was) != FLT_OK)
        return FLT_READ_FAILED;
    if (was[0] != kControlBlockBytes)
        return FLT_BAD_FORMAT;
    uint8_t now[kControlBlockBytes];
    std::memcpy(now, was + 1, sizeof now);
    editControlBlock(edit, now);
    return overwriteChanged(plan, offset + 3, was + 1, now, sizeof now) ? FLT_OK : FLT_NO_MEMORY;
}

// A page without a graphic control extension gets one; one with them has
// each overwritten, so that readers that take the first of several see
// what the filter, which takes the last, sees. The page's own, the last,
// must be of 4 bytes, as the loader wants it; others that are not stay.
int32_t planControl(int32_t file, Plan& plan, const BlockMap& map, const GifMetadataEdit& edit,
                    const MappedPage& page)
{
    if (page.controls == 0) {
        uint8_t extension[8];
        if (!newControlExtension(edit, extension))
            return FLT_OK;
        return addSplice(plan, page.own, 0, extension, sizeof extension, Rank::controlInsert)
                   ? FLT_OK
                   : FLT_NO_MEMORY;
    }
    for (uint32_t k = page.firstControl; k < page.firstControl + page.controls; ++k) {
        const int32_t result = editControlAt(file, plan, edit, map.controls[k]);
        const bool own = k + 1 == page.firstControl + page.controls;
        if (result != FLT_OK && (own || result != FLT_BAD_FORMAT))
            return result;
    }
    return FLT_OK;
}

// --- the looping extension ---

constexpr uint32_t kLoopFieldsAt = 3 + kApplicationIdBytes + 1; // after introducer, label, size, identifier, count
constexpr uint32_t kLoopExtensionBytes = kLoopFieldsAt + kLoopSubBlockBytes + 1;

int32_t planLoops(Plan& plan, const BlockMap& map, const GifMetadataEdit& edit)
{
    if (edit.loop == GifChange::remove) {
        for (uint32_t k = 0; k < map.loops.size; ++k)
            if (!addSplice(plan, map.loops[k].offset, map.loops[k].length, nullptr, 0, Rank::inPlace))
                return FLT_NO_MEMORY;
        return FLT_OK;
    }
    const uint8_t fields[kLoopSubBlockBytes] = {kLoopBlockId, uint8_t(edit.loopCount),
                                                uint8_t(edit.loopCount >> 8)};
    for (uint32_t k = 0; k < map.loops.size; ++k)
        if (!overwriteChanged(plan, map.loops[k].offset + kLoopFieldsAt, map.loops[k].fields, fields,
                              kLoopSubBlockBytes))
            return FLT_NO_MEMORY;
    if (map.loops.size > 0)
        return FLT_OK;
    uint8_t* block = planBlock(plan, kLoopExtensionBytes);
    if (!block)
        return FLT_NO_MEMORY;
    block[0] = kExtensionIntroducer;
    block[1] = kApplicationLabel;
    block[2] = kApplicationIdBytes;
    std::memcpy(block + 3, kLoopingIdentifier, kApplicationIdBytes);
    block[kLoopFieldsAt - 1] = kLoopSubBlockBytes;
    std::memcpy(block + kLoopFieldsAt, fields, kLoopSubBlockBytes);
    block[kLoopExtensionBytes - 1] = 0;
    return addSplice(plan, map.headEnd, 0, block, kLoopExtensionBytes, Rank::loopInsert)
               ? FLT_OK
               : FLT_NO_MEMORY;
}

// --- comments ---

// A page's comment as the plan follows it: none, the edit's text, or
// comment `index` of the file.
struct CommentValue {
    enum Kind : uint8_t {
        none,
        text,
        original
    } kind;
    uint32_t index;
};

struct CommentPlanner {
    int32_t file;
    const BlockMap& map;
    const GifMetadataEdit& edit;
    Plan& plan;
    const uint8_t* textBlock = nullptr; // the edit's comment as a comment extension
    uint32_t textBlockLength = 0;
    uint32_t copiedIndex = kNoBlock; // the file's comment copied last, and its copy
    const uint8_t* copied = nullptr;
};

// Makes the comment extension that holds the edit's text.
int32_t buildTextBlock(CommentPlanner& c)
{
    const uint32_t length = c.edit.commentLength;
    const uint64_t total = 2 + uint64_t(length) + (uint64_t(length) + kSubBlockBytes - 1) / kSubBlockBytes + 1;
    if (total > UINT32_MAX)
        return FLT_NO_MEMORY;
    uint8_t* block = planBlock(c.plan, uint32_t(total));
    if (!block)
        return FLT_NO_MEMORY;
    uint8_t* out = block;
    *out++ = kExtensionIntroducer;
    *out++ = kCommentLabel;
    for (uint32_t done = 0; done < length;) {
        const uint32_t count = std::min(length - done, kSubBlockBytes);
        *out++ = uint8_t(count);
        std::memcpy(out, c.edit.commentText + done, count);
        out += count;
        done += count;
    }
    *out = 0;
    c.textBlock = block;
    c.textBlockLength = uint32_t(total);
    return FLT_OK;
}

// Whether the file's comment holds exactly the edit's text: its sub-blocks
// read and compared one at a time.
int32_t commentHoldsText(const CommentPlanner& c, const MappedComment& comment, bool* holds)
{
    *holds = false;
    if (comment.dataLength != c.edit.commentLength)
        return FLT_OK;
    if (!gifSeekTo(c.file, comment.offset + 2))
        return FLT_READ_FAILED;
    const uint32_t length = c.edit.commentLength;
    uint8_t piece[kSubBlockBytes];
    uint32_t done = 0;
    for (;;) {
        uint8_t count = 0;
        if (gifReadByte(c.file, &count) != FLT_OK)
            return FLT_READ_FAILED;
        if (count == 0)
            break;
        if (gifReadExact(c.file, piece, count) != FLT_OK)
            return FLT_READ_FAILED;
        if (count > length - done || std::memcmp(piece, c.edit.commentText + done, count) != 0)
            return FLT_OK;
        done += count;
    }
    *holds = done == length;
    return FLT_OK;
}

bool isEmpty(const CommentPlanner& c, CommentValue v)
{
    return v.kind == CommentValue::none ||
           (v.kind == CommentValue::original && c.map.comments[v.index].dataLength == 0);
}

// Whether two comments read the same. Two of the file's own comments count
// as the same only when they are one block or both empty: a copy too many
// costs bytes, never a wrong comment.
int32_t sameComment(const CommentPlanner& c, CommentValue a, CommentValue b, bool* same)
{
    if (isEmpty(c, a) || isEmpty(c, b)) {
        *same = isEmpty(c, a) && isEmpty(c, b);
        return FLT_OK;
    }
    if (a.kind == b.kind) {
        *same = a.kind == CommentValue::text || a.index == b.index;
        return FLT_OK;
    }
    const CommentValue& original = a.kind == CommentValue::original ? a : b;
    return commentHoldsText(c, c.map.comments[original.index], same);
}

// The comment extension that gives value, which is never empty (giflib
// fails a whole file on an empty extension): the edit's text, or a copy of
// the file's comment.
int32_t blockFor(CommentPlanner& c, CommentValue value, const uint8_t** bytes, uint32_t* length)
{
    if (value.kind == CommentValue::text) {
        *bytes = c.textBlock;
        *length = c.textBlockLength;
        return FLT_OK;
    }
    const MappedComment& comment = c.map.comments[value.index];
    if (c.copiedIndex != value.index) {
        uint8_t* copy = planBlock(c.plan, comment.length);
        if (!copy)
            return FLT_NO_MEMORY;
        if (gifReadAt(c.file, comment.offset, copy, comment.length) != FLT_OK)
            return FLT_READ_FAILED;
        c.copiedIndex = value.index;
        c.copied = copy;
    }
    *bytes = c.copied;
    *length = comment.length;
    return FLT_OK;
}

int32_t addComment(CommentPlanner& c, CommentValue value, uint32_t offset, uint32_t removed, Rank rank)
{
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
    const int32_t result = blockFor(c, value, &bytes, &length);
    if (result != FLT_OK)
        return result;
    return addSplice(c.plan, offset, removed, bytes, length, rank) ? FLT_OK : FLT_NO_MEMORY;
}

// A page with comments of its own reads the last of them. To read none it
// loses them all, since an earlier one would show through the last, and
// only after a page that reads none; else the last is replaced. *reads
// receives what the page reads after the edit.
int32_t planOwnComment(CommentPlanner& c, const MappedPage& page, CommentValue wanted,
                       CommentValue pageBefore, CommentValue* reads)
{
    const uint32_t lastIndex = page.firstComment + page.comments - 1;
    *reads = {CommentValue::original, lastIndex};
    bool same = false;
    int32_t result = sameComment(c, wanted, *reads, &same);
    if (result != FLT_OK || same)
        return result;
    *reads = wanted;
    if (isEmpty(c, wanted)) {
        if (!isEmpty(c, pageBefore))
            return kGifEarlierCommentShows;
        for (uint32_t k = page.firstComment; k <= lastIndex; ++k)
            if (!addSplice(c.plan, c.map.comments[k].offset, c.map.comments[k].length, nullptr, 0,
                           Rank::inPlace))
                return FLT_NO_MEMORY;
        return FLT_OK;
    }
    const MappedComment& last = c.map.comments[lastIndex];
    return addComment(c, wanted, last.offset, last.length, Rank::inPlace);
}

// A page without comments of its own reads the page before's; where that
// is not the comment it must read, one goes in front of its graphic control
// extension, or of its own block. It cannot read none after a page that
// reads a comment.
int32_t planInheritedComment(CommentPlanner& c, const MappedPage& page, CommentValue wanted,
                             CommentValue pageBefore, CommentValue* reads)
{
    *reads = pageBefore;
    bool same = false;
    int32_t result = sameComment(c, wanted, pageBefore, &same);
    if (result != FLT_OK || same)
        return result;
    if (isEmpty(c, wanted))
        return kGifEarlierCommentShows;
    *reads = wanted;
    const uint32_t at = page.control != kNoBlock ? page.control : page.own;
    return addComment(c, wanted, at, 0, Rank::commentInsert);
}

// Walks the pages in order, following the comment each reads before the
// edit and the comment the edit leaves it: the pages chosen read the edit's
// comment, and every other page reads what it read before, but for a page
// that read none after a page that now reads one, as a GIF cannot say "no
// comment" once a comment stands before.
int32_t planComments(int32_t file, Plan& plan, const BlockMap& map, const GifMetadataEdit& edit,
                     const uint8_t* chosen, int32_t* failedPage)
{
    CommentPlanner c{file, map, edit, plan};
    if (edit.comment == GifChange::set) {
        const int32_t result = buildTextBlock(c);
        if (result != FLT_OK)
            return result;
    }
    const CommentValue edited{edit.comment == GifChange::set ? CommentValue::text : CommentValue::none, 0};
    CommentValue readBefore{CommentValue::none, 0}; // what the page read before the edit
    CommentValue readAfter{CommentValue::none, 0};  // what the page before reads after it
    for (uint32_t p = 0; p < map.pages.size; ++p) {
        const MappedPage& page = map.pages[p];
        if (page.comments > 0)
            readBefore = {CommentValue::original, page.firstComment + page.comments - 1};
        CommentValue wanted = chosen[p] ? edited : readBefore;
        if (!chosen[p] && page.comments == 0 && isEmpty(c, readBefore))
            wanted = readAfter;
        const int32_t result = page.comments > 0 ? planOwnComment(c, page, wanted, readAfter, &readAfter)
                                                 : planInheritedComment(c, page, wanted, readAfter, &readAfter);
        if (result != FLT_OK) {
            *failedPage = int32_t(p + 1);
            return result;
        }
    }
    return FLT_OK;
}

// --- the plan and its application ---

int32_t planEdit(int32_t file, Plan& plan, const BlockMap& map, const GifMetadataEdit& edit,
                 const uint8_t* chosen, int32_t* failedPage)
{
    int32_t result = edit.loop != GifChange::keep ? planLoops(plan, map, edit) : FLT_OK;
    for (uint32_t p = 0; p < map.pages.size && result == FLT_OK; ++p)
        if (chosen[p] && changesControl(edit))
            result = planControl(file, plan, map, edit, map.pages[p]);
    if (result == FLT_OK && edit.comment != GifChange::keep)
        result = planComments(file, plan, map, edit, chosen, failedPage);
    if (result != FLT_OK)
        return result;
    // Nothing stays behind the trailer. A zero byte that ended the walk in
    // its place may be followed by blocks other readers take: they stay.
    if (map.trailerByte && map.fileEnd > map.trailer + 1 &&
        !addSplice(plan, map.trailer + 1, map.fileEnd - map.trailer - 1, nullptr, 0, Rank::inPlace))
        return FLT_NO_MEMORY;
    return FLT_OK;
}

int32_t applyPlan(int32_t file, Plan& plan)
{
    const uint32_t count = plan.splices.size;
    if (count == 0)
        return FLT_OK;
    std::sort(plan.splices.begin(), plan.splices.end(), [](const PlannedSplice& a, const PlannedSplice& b) {
        return a.splice.offset != b.splice.offset ? a.splice.offset < b.splice.offset : a.rank < b.rank;
    });
    auto* splices = static_cast<GifSplice*>(krnMemAlloc(count * uint32_t(sizeof(GifSplice))));
    auto* buffer = static_cast<uint8_t*>(krnMemAlloc(kSpliceBufferBytes));
    int32_t result = FLT_NO_MEMORY;
    if (splices && buffer) {
        for (uint32_t k = 0; k < count; ++k)
            splices[k] = plan.splices[k].splice;
        result = gifApplySplices(file, splices, count, buffer, kSpliceBufferBytes);
    }
    krnMemFree(buffer);
    krnMemFree(splices);
    return result;
}

int32_t editOpenFile(int32_t file, const GifMetadataEdit& edit, int32_t* failedPage)
{
    BlockMap map;
    const BlockMapWants wants{edit.comment != GifChange::keep, edit.loop != GifChange::keep, changesControl(edit)};
    int32_t result = gifMapBlocks(file, wants, &map);
    if (result != FLT_OK)
        return result;
    Selection selection;
    result = choosePages(edit, map.pages.size, selection, failedPage);
    if (result != FLT_OK)
        return result;
    Plan plan;
    result = planEdit(file, plan, map, edit, selection.chosen, failedPage);
    return result == FLT_OK ? applyPlan(file, plan) : result;
}

} // namespace

int32_t gifEditMetadata(const char* fileName, const GifMetadataEdit& edit, int32_t* page)
{
    int32_t failedPage = 0;
    if (!page)
        page = &failedPage;
    const int32_t file = krnFileOpen(fileName, KRN_OPEN_READ_WRITE, KRN_PERMISSION_WRITE);
    if (file < 0)
        return FLT_FILE_OPEN_FAILED;
    return gifCloseEdited(file, editOpenFile(file, edit, page));
}
