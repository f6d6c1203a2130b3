// The six exports: each hands its parameter block to the piece that serves it.
#include "decode/load.h"
#include "encode/save.h"
#include "stream/comment.h"
#include "edit/delete.h"
#include "stream/scan.h"
#include "zxgif/filter.h"

extern "C" {

ZXGIF_API int32_t DllMain(void*, uint32_t, void*) { return 1; }

ZXGIF_API int32_t fltInfo(InfoParams* params)
{
    return gifScanStream(params->File, &params->Options, params->FileInfo, params->State);
}

ZXGIF_API int32_t fltLoad(LoadParams* params) { return gifLoadPage(params); }

ZXGIF_API int32_t fltSave(SaveParams* params) { return gifSavePage(params); }

ZXGIF_API int32_t fltComment(CommentParams* params) { return gifReadComment(params); }

ZXGIF_API int32_t fltDeletePage(DeletePageParams* params) { return gifDeletePage(params); }
}
