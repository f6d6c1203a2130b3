// The frame planner of `zxgif optimize`. For each frame of an animation, as
// the frames library composites it, it finds the smallest page that shows
// the same frame over what the pages before it left. It crops each page to the
// rectangle that changes, makes unchanged pixels transparent where that
// shortens the data, keeps each page's palette, and chooses every page's
// disposal by the page after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

#include "zxgif/filter.h"

namespace zxgif {

// A screen of composited pixels, four bytes each (red, green, blue, alpha)
// in one word, as the frames library makes them: a transparent pixel is 0.
struct Canvas {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

struct Rect {
    int left = 0, top = 0, width = 0, height = 0;
};

// What the planner needs of one page of the input: its palette, its
// transparent index (-1 for none), its disposal, its rectangle as the file
// has it with its indices, and that rectangle clipped to the screen.
struct SourcePage {
    std::vector<PaletteEntry> palette;
    int transparentIndex = -1;
    int disposal = 0;
    Rect rect;
    const uint8_t* indices = nullptr; // rect.width x rect.height
    Rect shownRect;
};

// One page of the output: fltSave writes it with the source page's palette.
struct PlannedPage {
    Rect rect;
    std::vector<uint8_t> indices; // rect.width x rect.height, top row first
    int transparentIndex = -1;
    int disposal = 0;
};

// Returns the bytes a page takes in a file, the planner's measure of its
// candidates.
using PageSize = std::function<size_t(const PlannedPage& page, const SourcePage& source)>;

// Thrown by the planner when its earlier choices leave no page that shows
// the next frame; planning again with faithful disposals always succeeds.
struct NoPageShowsTheFrame : std::runtime_error {
    NoPageShowsTheFrame() : std::runtime_error("no page shows the frame") {}
};

class FramePlanner {
public:
    // faithful: every page keeps its source's disposal and indices, cropped
    // to the rectangle that changes, but a page that clears its area
    // (disposal 2) keeps the source's rectangle, so that what each page
    // leaves is what the source's page left.
    FramePlanner(int width, int height, PageSize size, bool faithful);

    // Plans the page of the next frame, shown as the frames library
    // composites it from the source page. Returns the page planned before
    // it, now that its disposal is chosen; none for the first frame.
    // Throws NoPageShowsTheFrame.
    std::vector<PlannedPage> add(const Canvas& shown, const SourcePage& source);

    // Returns the last page, with its source's disposal, since no frame
    // follows it.
    PlannedPage finish();

private:
    struct Step;
    struct Choice;
    Step planFirst(const Canvas& shown, const SourcePage& source);
    std::vector<Choice> choicesFor(const Canvas& shown);
    Step plan(const Canvas& shown, const SourcePage& source, const Canvas& under, const Rect& changed,
              bool everyFill) const;
    Step planFaithful(const Canvas& shown, const SourcePage& source, const Rect& changed) const;
    int keptDisposal(const SourcePage& source) const;

    int width_, height_;
    PageSize size_;
    bool faithful_;
    bool started_ = false;
    Canvas shown_;     // the last frame
    Canvas underLast_; // what the last page was drawn over
    Canvas cleared_;   // the last frame with the last page's area cleared
    PlannedPage last_; // the last page planned, its disposal still open
    SourcePage lastSource_;
};

} // namespace zxgif
