/*
 * Turns a tool page number into the filter's image number by checking the page and its
 * predecessor, then counting image pages. The remove and insert functions differ only in the verb
 * of their messages.
 */
#include "host/image_ordinal.h"

#include "host/failures.h"
#include "host/host_error.h"

namespace zxgif {
namespace {

int imageOrdinal(const std::vector<PageFacts>& pages, int page, const char* edit)
{
    std::string name = "page " + std::to_string(page);
    if (page < 1 || size_t(page) > pages.size())
        throw HostError(noSuchPage(page, int(pages.size())));
    if (pages[size_t(page) - 1].text)
        throw HostError(name + " is a plain-text page; only image pages can be " + edit);
    // The vector starts at 0, so page - 2 is the preceding page; page 1 has none, hence the guard.
    if (page > 1 && pages[size_t(page) - 2].text)
        throw HostError(name + " follows a plain-text page, which would go with it; only image pages "
                               "that follow an image can be " + edit);
    // Counts images up to and including the page: for image, text, image, image, page 4 gives 3.
    int ordinal = 0;
    for (int n = 0; n < page; ++n)
        ordinal += pages[size_t(n)].text ? 0 : 1;
    return ordinal;
}

} // namespace

int imageToRemove(const std::vector<PageFacts>& pages, int page)
{
    return imageOrdinal(pages, page, "removed");
}

int imageToInsertBefore(const std::vector<PageFacts>& pages, int page)
{
    return imageOrdinal(pages, page, "moved");
}

void checkNewPageMovesAlone(const std::vector<PageFacts>& pages)
{
    if (!pages.empty() && pages.back().text)
        throw HostError("the file ends in a plain-text page, which would move with the new page; "
                        "a page can only be added at the end of it");
}

} // namespace zxgif
