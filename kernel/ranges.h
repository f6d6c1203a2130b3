// Byte ranges of a file: Range is [start, end), and RangeSet holds disjoint
// ranges.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace zxkrn {

struct Range {
    int64_t start;
    int64_t end;
    int64_t length() const { return end - start; }
    bool empty() const { return end <= start; }
};

inline Range intersection(Range a, Range b)
{
    return {a.start > b.start ? a.start : b.start, a.end < b.end ? a.end : b.end};
}

// A set of disjoint ranges. Adding a range that touches a neighbour merges
// the two.
class RangeSet {
public:
    void add(Range range);
    // Returns the parts of range that the set does not hold, in order.
    std::vector<Range> gapsIn(Range range) const;
    // Returns the gap of the set around position, which the set must not
    // hold, cut to within.
    Range gapAround(int64_t position, Range within) const;
    // Returns the parts of range that the set holds, in order.
    std::vector<Range> partsIn(Range range) const;
    // Tells whether the set holds any byte of range, or any byte other holds.
    bool overlaps(Range range) const;
    bool overlaps(const RangeSet& other) const;
    bool empty() const { return ranges_.empty(); }
    void clear() { ranges_.clear(); }

private:
    std::map<int64_t, int64_t> ranges_; // start -> end
};

} // namespace zxkrn
