// Hand-made LZW code streams for decoder tests: each code is packed at the
// width the decoder reads it at, so a test lists only codes.
#pragma once

#include <cstdint>
#include <vector>

#include "support/gif_builder.h"

namespace zxtest {

struct CodeStream {
    int minCodeSize;
    std::vector<std::pair<int, int>> codes; // code, width
    int nextCode;
    int width;
    bool literalNext = true; // the page's first code, or the code after a clear

    explicit CodeStream(int minCodeSize)
        : minCodeSize(minCodeSize), nextCode((1 << minCodeSize) + 2), width(minCodeSize + 1)
    {
    }

    // The width grows only when a code adds an entry, as the decoder's does.
    CodeStream& add(std::initializer_list<int> list)
    {
        int clear = 1 << minCodeSize;
        for (int code : list) {
            codes.push_back({code, width});
            if (code == clear) {
                nextCode = clear + 2;
                width = minCodeSize + 1;
                literalNext = true;
            } else if (literalNext) {
                literalNext = false;
            } else if (nextCode < 4096) {
                ++nextCode;
                if (nextCode >= (1 << width) && width < 12)
                    ++width;
            }
        }
        return *this;
    }
    Bytes bytes() const { return packCodes(codes); }
};

} // namespace zxtest
