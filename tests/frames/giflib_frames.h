// Frames composited from what giflib decodes, by a compositor of the test's
// own: the rules the frames library documents, written out pixel by pixel.
#pragma once

#include <array>
#include <vector>

#include "support/gif_builder.h"
#include "support/giflib_oracle.h"

namespace zxtest {

// Four bytes a pixel, red first, one frame per image of gif.
std::vector<Bytes> giflibFrames(const GiflibFile& gif);

// The colour of index i of an image: its table (local, else global), black
// past the table, 256 greys from black to white when there is no table.
std::array<uint8_t, 3> giflibColour(const GiflibImage& image, int index);

} // namespace zxtest
