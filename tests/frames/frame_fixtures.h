// Small GIF files, built in code, each showing one thing compositing must
// get right.
#pragma once

#include <string>
#include <vector>

#include "support/gif_builder.h"

namespace zxtest {

struct FrameFixture {
    std::string name;
    Bytes bytes;
    int textPages;    // plain-text pages, which giflib does not show
    bool giflibReads; // giflib refuses pages of no pixels
};

std::vector<FrameFixture> frameFixtures();

} // namespace zxtest
