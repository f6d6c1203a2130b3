/* The public headers compile as C99, and a C host can call through them. */
#include <zxgif/filter.h>
#include <zxgif/frames.h>
#include <zxgif/kernel.h>

#include <stdio.h>

int main(void)
{
    InfoParams info = {0};
    LoadParams load = {0};
    SaveParams save = {0};
    CommentParams comment = {0};
    DeletePageParams remove = {0};
    (void)info, (void)load, (void)save, (void)comment, (void)remove;
    for (uint32_t reason = 0; reason < 4; ++reason)
        if (DllMain(NULL, reason, NULL) != 1) {
            fprintf(stderr, "DllMain(%u) did not return 1\n", reason);
            return 1;
        }
    /* A name that does not exist: the call fails cleanly through the C ABI. */
    comment.FileName = "/nonexistent/zxgif.gif";
    comment.CommentKind = FLT_COMMENT_GIF;
    if (fltComment(&comment) != FLT_OPEN_FAILED) {
        fprintf(stderr, "fltComment on a missing file did not give FLT_OPEN_FAILED\n");
        return 1;
    }
    /* The frames library too; its decoder pointer is set to NULL on failure. */
    ZxgifDecoder* decoder = (ZxgifDecoder*)&info;
    if (zxgifOpenFile(comment.FileName, ZXGIF_RGBA, &decoder) != ZXGIF_NO_SUCH_FILE || decoder != NULL) {
        fprintf(stderr, "zxgifOpenFile on a missing file did not give ZXGIF_NO_SUCH_FILE and NULL\n");
        return 1;
    }
    printf("%s: %s\n", comment.FileName, zxgifErrorText(ZXGIF_NO_SUCH_FILE));
    puts("1 passed, 0 failed");
    return 0;
}
