// Page deletion: the locator finds the page's bytes, the shifter moves the
// rest of the file down over them.
#include "edit/delete.h"

#include "edit/file_bytes.h"
#include "edit/locate.h"
#include "edit/shift.h"
#include "zxgif/kernel.h"

int32_t gifDeletePage(DeletePageParams* params)
{
    int32_t file = krnFileOpen(params->FileName, KRN_OPEN_READ_WRITE, KRN_PERMISSION_WRITE);
    if (file < 0)
        return FLT_FILE_OPEN_FAILED;
    uint32_t start = 0;
    uint32_t end = 0;
    int32_t result = FLT_PAGE_NOT_FOUND;
    if (gifLocatePage(file, params->PageNumber, &start, &end) == 1)
        result = gifShiftFileTail(file, end + 1, start);
    return gifCloseEdited(file, result);
}
