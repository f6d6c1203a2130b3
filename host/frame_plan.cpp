#include "host/frame_plan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace zxgif {
namespace {

constexpr uint32_t kClear = 0; // a transparent pixel of a canvas

uint32_t colourOf(const PaletteEntry& e)
{
    return uint32_t(e.Red) | uint32_t(e.Green) << 8 | uint32_t(e.Blue) << 16 | 0xFF000000u;
}

// Maps each colour of a palette to its first index, leaving out the
// transparent index, in an open-addressed table.
class ColourIndex {
public:
    ColourIndex(const std::vector<PaletteEntry>& palette, int transparent)
    {
        keys_.fill(kClear);
        for (size_t i = 0; i < palette.size() && i < 256; ++i) {
            if (int(i) == transparent)
                continue;
            const uint32_t colour = colourOf(palette[i]);
            size_t slot = home(colour);
            while (keys_[slot] != kClear && keys_[slot] != colour)
                slot = (slot + 1) % kSlots;
            if (keys_[slot] == kClear) {
                keys_[slot] = colour;
                values_[slot] = uint8_t(i);
            }
        }
    }

    // Returns the index of an opaque colour, or -1 when the palette lacks it.
    int find(uint32_t colour) const
    {
        for (size_t slot = home(colour);; slot = (slot + 1) % kSlots) {
            if (keys_[slot] == colour)
                return values_[slot];
            if (keys_[slot] == kClear)
                return -1;
        }
    }

private:
    static constexpr size_t kSlots = 1024;
    static size_t home(uint32_t colour) { return (colour * 2654435761u) >> 22; }
    std::array<uint32_t, kSlots> keys_;
    std::array<uint8_t, kSlots> values_{};
};

// Finds the smallest rectangle that holds every pixel where shown differs
// from under. Returns false when one of them is transparent in shown but
// not under it, which no page can draw. Rows that agree are skipped whole.
bool changedRect(const Canvas& shown, const Canvas& under, Rect& rect)
{
    int left = shown.width, right = -1, top = -1, bottom = -1;
    const size_t rowBytes = size_t(shown.width) * sizeof(uint32_t);
    for (int y = 0; y < shown.height; ++y) {
        const uint32_t* s = shown.pixels.data() + size_t(y) * size_t(shown.width);
        const uint32_t* u = under.pixels.data() + size_t(y) * size_t(shown.width);
        if (std::memcmp(s, u, rowBytes) == 0)
            continue;
        for (int x = 0; x < shown.width; ++x) {
            if (s[x] == u[x])
                continue;
            if (s[x] == kClear)
                return false;
            left = std::min(left, x);
            right = std::max(right, x);
        }
        top = top < 0 ? y : top;
        bottom = y;
    }
    rect = right < 0 ? Rect{} : Rect{left, top, right - left + 1, bottom - top + 1};
    return true;
}

// How a page draws the pixels it leaves as they are.
enum class Fill {
    source,      // as the source's page has them: its own index, or transparent where it leaves them
    opaque,      // in their colour where the palette allows, else transparent
    transparent, // transparent where the page has a transparent index
    runs,        // as the pixel before them where either choice gives that, else transparent
    longRuns,    // transparent in runs of at least kLongRun staying pixels, else in their colour
    shortRuns,   // the same for runs of at least kShortRun
};

// The shortest runs of staying pixels that pay for turning transparent: a
// long one in a photo, where the pixels around it rarely repeat, and a
// short one in drawings. They were chosen on the corpus animations and a
// photo animation.
constexpr size_t kLongRun = 32;
constexpr size_t kShortRun = 6;

// A page's pixels over one canvas: the index of each pixel that changes,
// and the choices of each that stays.
struct PagePixels {
    Rect rect;
    std::vector<int16_t> drawn;  // the changed pixel's index, or -1 for one that stays
    std::vector<int16_t> colour; // a staying pixel's index in its colour, or -1
    std::vector<int16_t> own;    // the source page's opaque index there, or -1
    int transparent = -1;
};

// Returns the source page's index at a pixel of the screen where it draws
// one, or -1 where it leaves the pixel or does not reach it.
int sourceIndexAt(const SourcePage& source, int x, int y)
{
    const Rect& r = source.rect;
    if (!source.indices || x < r.left || y < r.top || x >= r.left + r.width || y >= r.top + r.height)
        return -1;
    const int index = source.indices[size_t(y - r.top) * size_t(r.width) + size_t(x - r.left)];
    return index == source.transparentIndex || size_t(index) >= source.palette.size() ? -1 : index;
}

// Chooses the page's transparent index: the smallest that no changed pixel
// needs, so that it adds as little as it can to the width of the data's
// codes. Returns -1 when every index is needed.
int transparentIndexFor(const SourcePage& source, const std::vector<int16_t>& drawn)
{
    std::array<bool, 256> needed{};
    for (int16_t index : drawn)
        if (index >= 0)
            needed[size_t(index)] = true;
    for (size_t i = 0; i < source.palette.size() && i < 256; ++i)
        if (!needed[i])
            return int(i);
    return -1;
}

// Works out the pixels of rect over under. Returns false when a changed
// pixel's colour is not in the source's palette.
bool pagePixels(const Canvas& shown, const Canvas& under, const SourcePage& source, const Rect& rect,
                PagePixels& out)
{
    const ColourIndex colours(source.palette, source.transparentIndex);
    out.rect = rect;
    const size_t count = size_t(rect.width) * size_t(rect.height);
    out.drawn.assign(count, -1);
    out.colour.assign(count, -1);
    out.own.assign(count, -1);
    size_t k = 0;
    for (int y = rect.top; y < rect.top + rect.height; ++y) {
        const size_t row = size_t(y) * size_t(shown.width);
        for (int x = rect.left; x < rect.left + rect.width; ++x, ++k) {
            const uint32_t pixel = shown.pixels[row + size_t(x)];
            const int own = sourceIndexAt(source, x, y);
            const int index = own >= 0          ? own
                              : pixel == kClear ? -1
                                                : colours.find(pixel);
            if (pixel == under.pixels[row + size_t(x)]) {
                out.colour[k] = int16_t(index);
                out.own[k] = int16_t(own);
            } else if (index < 0) {
                return false;
            } else {
                out.drawn[k] = int16_t(index);
            }
        }
    }
    out.transparent = transparentIndexFor(source, out.drawn);
    for (std::vector<int16_t>* choices : {&out.colour, &out.own})
        for (int16_t& c : *choices)
            if (c == out.transparent)
                c = -1; // that index is transparent on this page
    return true;
}

// Makes staying pixels transparent in runs of at least length, and draws
// them in their colour (the source's own index where it draws one) in
// shorter runs.
bool runPixels(const PagePixels& p, size_t length, std::vector<uint8_t>& indices)
{
    indices.resize(p.drawn.size());
    for (size_t k = 0; k < p.drawn.size();) {
        if (p.drawn[k] >= 0) {
            indices[k] = uint8_t(p.drawn[k]);
            ++k;
            continue;
        }
        size_t end = k;
        while (end < p.drawn.size() && p.drawn[end] < 0)
            ++end;
        const bool transparentRun = p.transparent >= 0 && end - k >= length;
        for (; k < end; ++k) {
            const int colour = p.own[k] >= 0 ? p.own[k] : p.colour[k];
            const int index = transparentRun || colour < 0 ? p.transparent : colour;
            if (index < 0)
                return false;
            indices[k] = uint8_t(index);
        }
    }
    return true;
}

// Chooses the index of staying pixel k under a fill that works pixel by
// pixel; before is the index chosen for the pixel before it, or -1. Returns
// -1 when the pixel has neither a colour nor a transparent index.
int stayingIndex(const PagePixels& p, Fill fill, size_t k, int before)
{
    const int colour = p.colour[k], transparent = p.transparent;
    if (fill == Fill::source && p.own[k] >= 0)
        return p.own[k];
    if (fill == Fill::opaque)
        return colour >= 0 ? colour : transparent;
    if (fill == Fill::runs && (before == colour || before == transparent) && before >= 0)
        return before;
    return transparent >= 0 ? transparent : colour;
}

// Fills in the indices of the page under a fill. Returns false when a
// staying pixel has neither a colour nor a transparent index to keep it.
bool fillPixels(const PagePixels& p, Fill fill, std::vector<uint8_t>& indices)
{
    if (fill == Fill::longRuns || fill == Fill::shortRuns)
        return runPixels(p, fill == Fill::longRuns ? kLongRun : kShortRun, indices);
    indices.resize(p.drawn.size());
    int before = -1;
    for (size_t k = 0; k < p.drawn.size(); ++k) {
        const int index = p.drawn[k] >= 0 ? p.drawn[k] : stayingIndex(p, fill, k, before);
        if (index < 0)
            return false;
        indices[k] = uint8_t(index);
        before = index;
    }
    return true;
}

// Returns the transparent index when the page's indices use it, else -1.
// An unused transparent index is dropped, since a reader takes one past
// the palette for index 0.
int usedTransparency(const std::vector<uint8_t>& indices, int transparent)
{
    const bool used = transparent >= 0 &&
                      std::find(indices.begin(), indices.end(), uint8_t(transparent)) != indices.end();
    return used ? transparent : -1;
}

bool staysAnywhere(const PagePixels& p)
{
    return std::any_of(p.drawn.begin(), p.drawn.end(), [](int16_t index) { return index < 0; });
}

// Makes a single transparent pixel, the page of a frame that changes nothing.
bool placeholderPixel(const Canvas& shown, const SourcePage& source, PagePixels& out)
{
    const int left = std::clamp(source.shownRect.left, 0, std::max(shown.width - 1, 0));
    const int top = std::clamp(source.shownRect.top, 0, std::max(shown.height - 1, 0));
    out.rect = Rect{left, top, 1, 1};
    out.drawn = {-1};
    out.colour = {-1};
    out.own = {-1};
    out.transparent = 0;
    return shown.width > 0 && shown.height > 0;
}

void clearArea(Canvas& canvas, const Rect& rect)
{
    for (int y = rect.top; y < rect.top + rect.height; ++y)
        std::fill_n(canvas.pixels.begin() + long(size_t(y) * size_t(canvas.width) + size_t(rect.left)),
                    rect.width, kClear);
}

uint64_t area(const Rect& r) { return uint64_t(r.width) * uint64_t(r.height); }

// Pages this small are measured whatever the others change.
constexpr uint64_t kAlwaysMeasured = 256;

bool isKeep(int disposal) { return disposal != 2 && disposal != 3; }

bool contains(const Rect& outer, const Rect& inner)
{
    return inner.left >= outer.left && inner.top >= outer.top &&
           inner.left + inner.width <= outer.left + outer.width &&
           inner.top + inner.height <= outer.top + outer.height;
}

} // namespace

struct FramePlanner::Step {
    bool shows = false; // a page was found
    PlannedPage page;
    size_t bytes = 0;
};

FramePlanner::FramePlanner(int width, int height, PageSize size, bool faithful)
    : width_(width), height_(height), size_(std::move(size)), faithful_(faithful)
{
}

// Finds the smallest page over under that shows the frame: it draws the
// rectangle that changes under each fill and measures each result.
FramePlanner::Step FramePlanner::plan(const Canvas& shown, const SourcePage& source, const Canvas& under,
                                      const Rect& rect, bool everyFill) const
{
    if (faithful_)
        return planFaithful(shown, source, rect);
    Step best;
    PagePixels pixels;
    const bool found = rect.width > 0 ? pagePixels(shown, under, source, rect, pixels)
                                      : placeholderPixel(shown, source, pixels);
    if (!found)
        return best;
    // Disposals are told apart by two fills; the page of the one chosen
    // tries them all.
    static constexpr Fill kAllFills[] = {Fill::source, Fill::shortRuns, Fill::longRuns,
                                         Fill::runs, Fill::opaque, Fill::transparent};
    const size_t tries = staysAnywhere(pixels) ? (everyFill ? std::size(kAllFills) : 2) : 1;
    std::vector<std::vector<uint8_t>> measured; // fills often agree: each page is measured once
    for (size_t t = 0; t < tries; ++t) {
        PlannedPage page{pixels.rect, {}, -1, 0};
        if (!fillPixels(pixels, kAllFills[t], page.indices) ||
            std::find(measured.begin(), measured.end(), page.indices) != measured.end())
            continue;
        measured.push_back(page.indices);
        page.transparentIndex = usedTransparency(page.indices, pixels.transparent);
        const size_t bytes = size_(page, source);
        if (!best.shows || bytes < best.bytes)
            best = Step{true, std::move(page), bytes};
    }
    return best;
}

// Crops the source's page to the rectangle that changes, keeping its
// indices as they are; a page that clears its area keeps the source's
// rectangle. Over
// what the source's pages left, every changed pixel is one the source page
// draws, so the crop holds them all.
FramePlanner::Step FramePlanner::planFaithful(const Canvas& shown, const SourcePage& source,
                                              const Rect& changed) const
{
    Step step;
    const Rect& within = source.shownRect;
    if (changed.width > 0 && !contains(within, changed))
        return step;
    const Rect rect = source.disposal == 2 && within.width > 0 && within.height > 0 ? within : changed;
    if (rect.width == 0) {
        PagePixels pixels;
        if (!placeholderPixel(shown, source, pixels))
            return step;
        step.page = PlannedPage{pixels.rect, {uint8_t(pixels.transparent)}, pixels.transparent, 0};
    } else {
        const Rect& from = source.rect;
        step.page = PlannedPage{rect, {}, -1, 0};
        for (int y = rect.top; y < rect.top + rect.height; ++y) {
            const uint8_t* row =
                source.indices + size_t(y - from.top) * size_t(from.width) + size_t(rect.left - from.left);
            step.page.indices.insert(step.page.indices.end(), row, row + rect.width);
        }
        step.page.transparentIndex = usedTransparency(step.page.indices, source.transparentIndex);
    }
    step.shows = true;
    step.bytes = size_(step.page, source);
    return step;
}

// Returns the disposal a page keeps in faithful planning: the source's,
// except that clearing an area that lies off the screen becomes keeping
// the page, which leaves the same screen.
int FramePlanner::keptDisposal(const SourcePage& source) const
{
    const bool clearsNothing = source.shownRect.width == 0 || source.shownRect.height == 0;
    return source.disposal == 2 && clearsNothing ? 1 : source.disposal;
}

// A disposal the last page may take, and the canvas it leaves.
struct FramePlanner::Choice {
    int disposal;
    const Canvas* under;
    Rect changed; // where the frame differs from it
};

FramePlanner::Step FramePlanner::planFirst(const Canvas& shown, const SourcePage& source)
{
    underLast_ = Canvas{width_, height_, std::vector<uint32_t>(size_t(width_) * size_t(height_), kClear)};
    Rect changed;
    return changedRect(shown, underLast_, changed) ? plan(shown, source, underLast_, changed, true) : Step{};
}

// Lists what the last page may leave: itself (disposals 0 and 1, or the
// source's own value of that kind), its area cleared (2), or what was there
// before it (3); faithful planning keeps the source's choice. The source's own choice
// comes first, so that it wins a tie, and choices under which the frame
// cannot be drawn are left out.
std::vector<FramePlanner::Choice> FramePlanner::choicesFor(const Canvas& shown)
{
    const int own = keptDisposal(lastSource_);
    std::vector<Choice> choices;
    if (!faithful_ || isKeep(own))
        choices.push_back({isKeep(own) ? own : 1, &shown_, {}});
    if (!faithful_ || own == 2) {
        cleared_ = shown_;
        clearArea(cleared_, last_.rect);
        choices.push_back({2, &cleared_, {}});
    }
    if (!faithful_ || own == 3)
        choices.push_back({3, &underLast_, {}});
    std::stable_partition(choices.begin(), choices.end(),
                          [own](const Choice& c) { return c.disposal == own || (isKeep(c.disposal) && isKeep(own)); });
    std::erase_if(choices, [&](Choice& c) { return !changedRect(shown, *c.under, c.changed); });
    return choices;
}

std::vector<PlannedPage> FramePlanner::add(const Canvas& shown, const SourcePage& source)
{
    if (!started_) {
        Step first = planFirst(shown, source);
        if (!first.shows)
            throw NoPageShowsTheFrame();
        started_ = true;
        shown_ = shown;
        last_ = std::move(first.page);
        lastSource_ = source;
        return {};
    }
    const std::vector<Choice> choices = choicesFor(shown);
    // A choice that changes far more of the screen than another does not
    // make the smaller page: it is not measured.
    uint64_t least = UINT64_MAX;
    for (const Choice& c : choices)
        least = std::min(least, area(c.changed));
    Step best;
    size_t chosen = 0;
    for (size_t c = 0; c < choices.size(); ++c) {
        if (area(choices[c].changed) > 2 * least + kAlwaysMeasured)
            continue;
        Step step = plan(shown, source, *choices[c].under, choices[c].changed, choices.size() == 1);
        if (step.shows && (!best.shows || step.bytes < best.bytes)) {
            best = std::move(step);
            chosen = c;
        }
    }
    if (!best.shows)
        throw NoPageShowsTheFrame();
    if (choices.size() > 1)
        best = plan(shown, source, *choices[chosen].under, choices[chosen].changed, true);

    PlannedPage done = std::move(last_);
    done.disposal = choices[chosen].disposal;
    if (choices[chosen].under == &shown_)
        std::swap(underLast_, shown_);
    else if (choices[chosen].under == &cleared_)
        std::swap(underLast_, cleared_);
    shown_ = shown;
    last_ = std::move(best.page);
    lastSource_ = source;
    return {std::move(done)};
}

PlannedPage FramePlanner::finish()
{
    PlannedPage done = std::move(last_);
    done.disposal = lastSource_.disposal;
    return done;
}

} // namespace zxgif
