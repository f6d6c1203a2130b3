/*
 * Keeps a map from each held range's start to its end. Merging in add leaves the ranges neither
 * overlapping nor touching, so ends rise with starts. The queries rely on this: one search of the
 * map finds the neighbour that may reach in from the left, and a walk goes on from there where
 * more ranges matter.
 */
#include "kernel/ranges.h"

#include <iterator>

namespace zxkrn {

void RangeSet::add(Range range)
{
    if (range.empty())
        return;
    auto next = ranges_.upper_bound(range.start);
    // A range that only touches is merged too: with [0, 5) and [8, 10) held, adding [5, 8) takes
    // start 0 here, and the loop below takes end 10.
    if (next != ranges_.begin() && std::prev(next)->second >= range.start) {
        --next;
        range.start = next->first;
        if (next->second > range.end)
            range.end = next->second;
        next = ranges_.erase(next);
    }
    while (next != ranges_.end() && next->first <= range.end) {
        if (next->second > range.end)
            range.end = next->second;
        next = ranges_.erase(next);
    }
    ranges_[range.start] = range.end;
}

std::vector<Range> RangeSet::gapsIn(Range range) const
{
    std::vector<Range> gaps;
    int64_t at = range.start;
    auto next = ranges_.upper_bound(at);
    if (next != ranges_.begin() && std::prev(next)->second > at)
        at = std::prev(next)->second;
    for (; at < range.end; ++next) {
        int64_t end = next == ranges_.end() || next->first > range.end ? range.end : next->first;
        if (at < end)
            gaps.push_back({at, end});
        // The gap up to range.end is already added, and next can be neither read nor advanced.
        if (next == ranges_.end())
            break;
        at = next->second;
    }
    return gaps;
}

Range RangeSet::gapAround(int64_t position, Range within) const
{
    // A side with no neighbour is bounded by within.
    auto next = ranges_.upper_bound(position);
    int64_t start = next == ranges_.begin() ? within.start : std::prev(next)->second;
    int64_t end = next == ranges_.end() ? within.end : next->first;
    return intersection({start, end}, within);
}

std::vector<Range> RangeSet::partsIn(Range range) const
{
    std::vector<Range> parts;
    auto next = ranges_.upper_bound(range.start);
    // This earlier range may end before range.start; its part is then empty and dropped.
    if (next != ranges_.begin())
        --next;
    for (; next != ranges_.end() && next->first < range.end; ++next) {
        Range part = intersection({next->first, next->second}, range);
        if (!part.empty())
            parts.push_back(part);
    }
    return parts;
}

bool RangeSet::overlaps(Range range) const
{
    // Of the ranges starting before range.end, the last reaches furthest, so it alone decides.
    auto next = ranges_.lower_bound(range.end);
    return next != ranges_.begin() && std::prev(next)->second > range.start && !range.empty();
}

bool RangeSet::overlaps(const RangeSet& other) const
{
    // Walking the smaller set means fewer searches.
    const RangeSet& fewer = ranges_.size() <= other.ranges_.size() ? *this : other;
    const RangeSet& more = &fewer == this ? other : *this;
    for (const auto& [start, end] : fewer.ranges_)
        if (more.overlaps(Range{start, end}))
            return true;
    return false;
}

} // namespace zxkrn
