// Pages added to a file share its global colour table when they can: no
// local table is written for a page whose colours are all in it.
#pragma once

#include <vector>

#include "host/images.h"

namespace zxgif {

// Rewrites the image to the global table's indices when each of its
// colours is there (and, for a transparent image, an entry is left over
// for transparency); returns whether it did.
bool useGlobalPalette(IndexedImage& image, const std::vector<PaletteEntry>& global);

} // namespace zxgif
