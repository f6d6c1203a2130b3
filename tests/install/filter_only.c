/*
 * A program that calls the filter's exports only, never the kernel's, so
 * that the kernel is not among the libraries it needs itself: it starts only
 * when the installed filter finds its kernel on its own.
 *
 *   filter_only FILE.gif WIDTH HEIGHT
 *
 * Loads page 1 at 8 bits per pixel into a bitmap of the size given, checks
 * the rows and the size that the load reports, and asks fltInfo about a
 * handle that was never opened (a read failure). Exit status 0 when all
 * is as expected. The palette handle the load makes is left to the end of
 * the process: freeing it is the kernel's service.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <zxgif/filter.h>

struct Rows {
    int32_t delivered;
    int32_t expectedNext;
    int inOrder;
};

static int32_t countRow(struct FileInfo* info, struct BitmapDescriptor* bitmap, uint8_t* row,
                        uint32_t flags, int32_t rowNumber, int32_t rowCount, uintptr_t userData)
{
    struct Rows* rows = (struct Rows*)userData;
    (void)info, (void)bitmap, (void)row, (void)flags, (void)rowCount;
    rows->inOrder &= rowNumber == rows->expectedNext;
    rows->expectedNext = rowNumber + 1;
    rows->delivered += 1;
    return FLT_OK;
}

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: filter_only FILE.gif WIDTH HEIGHT\n");
        return 2;
    }
    const int32_t width = atoi(argv[2]), height = atoi(argv[3]);

    FileInfo info;
    memset(&info, 0, sizeof info);
    BitmapDescriptor bitmap;
    memset(&bitmap, 0, sizeof bitmap);
    bitmap.Width = width;
    bitmap.Height = height;
    bitmap.BitsPerPixel = 8;
    bitmap.BytesPerLine = (width + 3) / 4 * 4;
    struct Rows rows = {0, 0, 1};
    LoadParams load;
    memset(&load, 0, sizeof load);
    load.FileName = argv[1];
    load.Bitmap = &bitmap;
    load.Callback = countRow;
    load.UserData = (uintptr_t)&rows;
    load.FileInfo = &info;
    load.Options.PageNumber = 1;
    int32_t loaded = fltLoad(&load);

    InfoParams never;
    memset(&never, 0, sizeof never);
    FileInfo unused;
    never.File = -1;
    never.FileInfo = &unused;
    int32_t refused = fltInfo(&never);

    printf("fltLoad: %d, page 1 of %d x %d, %d rows%s; fltInfo on no file: %d\n", loaded, info.Width,
           info.Height, rows.delivered, rows.inOrder ? " in order" : " OUT OF ORDER", refused);
    int ok = loaded == FLT_OK && info.Width == width && info.Height == height && rows.delivered == height &&
             rows.inOrder && refused == FLT_READ_FAILED;
    return ok ? 0 : 1;
}
