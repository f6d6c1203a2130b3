// The tool numbers pages as `info` shows them, text pages included; the
// filter's in-place edits count image pages only, and the range of image k
// runs from the end of image k-1, so that text pages before it go with it.
// These turn a tool page number into the filter's, or refuse an edit that
// would move or remove a page the user did not name.
#pragma once

#include <vector>

#include "host/gif_source.h"

namespace zxgif {

// Image number of page `page` for removing it (delete, replace). Throws
// HostError when the page is missing, is a text page, or follows one.
int imageToRemove(const std::vector<PageFacts>& pages, int page);

// Image number before which a new page goes so that it becomes page `page`.
// Throws HostError when that page is missing, is a text page, or follows one.
int imageToInsertBefore(const std::vector<PageFacts>& pages, int page);

// The filter writes a new page at the end of the file before moving it to
// its place, and its range starts at the end of the last image: a text page
// at the end of the file would move with it. Throws HostError then.
void checkNewPageMovesAlone(const std::vector<PageFacts>& pages);

} // namespace zxgif
