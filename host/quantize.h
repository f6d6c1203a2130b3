// A picture turned into a GIF page's palette and indices.
#pragma once

#include "host/png_read.h"

namespace zxgif {

// At most maxColors entries (2 to 256): a paletted PNG as it is when its
// indices fit; else the picture's distinct colours exactly when there are
// few enough; else a palette that libimagequant chooses. Pixels less than
// half opaque become one transparent entry. Throws HostError.
IndexedImage toIndexed(const PngPicture& picture, int maxColors);

} // namespace zxgif
