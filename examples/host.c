/*
 * The shortest correct host of zxgif: walks the pages of a GIF with the page
 * cursor, loads each at 8 bits per pixel, writes it as OUTDIR/page-N.ppm and
 * prints its comment.
 *
 *   cc host.c $(pkg-config --cflags --libs zxgif) -o host && ./host in.gif outdir
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <zxgif/filter.h>
#include <zxgif/kernel.h>

/* What the row callback writes into: one page's pixels, one index a byte. */
struct Page {
    uint8_t* pixels;
    int32_t width;
};

static int32_t storeRow(struct FileInfo* info, struct BitmapDescriptor* bitmap, uint8_t* row,
                        uint32_t flags, int32_t rowNumber, int32_t rowCount, uintptr_t userData)
{
    struct Page* page = (struct Page*)userData;
    (void)info, (void)bitmap, (void)flags, (void)rowCount;
    memcpy(page->pixels + (size_t)rowNumber * (size_t)page->width, row, (size_t)page->width);
    return FLT_OK;
}

static int writePpm(const char* path, const struct Page* page, int32_t height,
                    PaletteHandle palette)
{
    PaletteEntry entries[256] = {{0}};
    krnPaletteHandleEntries(palette, entries, 256);
    FILE* out = fopen(path, "wb");
    if (!out)
        return 0;
    fprintf(out, "P6\n%d %d\n255\n", page->width, height);
    for (size_t i = 0; i < (size_t)page->width * (size_t)height; ++i) {
        const PaletteEntry* e = &entries[page->pixels[i]];
        uint8_t rgb[3] = {e->Red, e->Green, e->Blue};
        fwrite(rgb, 1, 3, out);
    }
    return fclose(out) == 0;
}

static void printComment(const char* name, int32_t pageNumber)
{
    CommentParams comment = {name, FLT_COMMENT_GIF, NULL, 0, pageNumber};
    int32_t length = fltComment(&comment); /* the length first */
    if (length <= 0)
        return;
    comment.Buffer = malloc((size_t)length);
    comment.BufferSize = (uint32_t)length;
    if (comment.Buffer && fltComment(&comment) == length)
        printf("  comment: %.*s\n", (int)length, (const char*)comment.Buffer);
    free(comment.Buffer);
}

/* Loads the page the cursor describes; 1 on success. */
static int loadPage(const char* name, const char* outDir, FileInfo* info, StreamState* state)
{
    BitmapDescriptor bitmap;
    memset(&bitmap, 0, sizeof bitmap);
    bitmap.Width = info->Width;
    bitmap.Height = info->Height;
    bitmap.BitsPerPixel = 8;
    bitmap.BytesPerLine = info->Width;

    struct Page page = {calloc((size_t)info->Width * (size_t)info->Height + 1, 1), info->Width};
    if (!page.pixels)
        return 0;
    LoadParams load;
    memset(&load, 0, sizeof load);
    load.FileName = name;
    load.Bitmap = &bitmap;
    load.Callback = storeRow;
    load.UserData = (uintptr_t)&page;
    load.FileInfo = info;
    load.State = state;
    load.Options.PageNumber = info->PageNumber;
    int32_t result = fltLoad(&load); /* AnyRowOrder 0: interlaced pages come top-down */

    char path[4096];
    snprintf(path, sizeof path, "%s/page-%d.ppm", outDir, info->PageNumber);
    int ok = result == FLT_OK && writePpm(path, &page, info->Height, bitmap.Palette);
    if (ok)
        printf("page %d: %d x %d at %d,%d, delay %d ms -> %s\n", info->PageNumber, info->Width,
               info->Height, bitmap.PageLeft, bitmap.PageTop, bitmap.Delay, path);
    else
        fprintf(stderr, "host: %s: page %d: load failed (%d)\n", name, info->PageNumber, result);
    krnFreePaletteHandle(bitmap.Palette);
    free(page.pixels);
    return ok;
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: host FILE.gif OUTDIR\n");
        return 2;
    }
    int32_t file = krnFileOpen(argv[1], KRN_OPEN_READ, KRN_PERMISSION_READ);
    if (file < 0) {
        fprintf(stderr, "host: %s: cannot open file\n", argv[1]);
        return 1;
    }
    StreamState state;
    memset(&state, 0, sizeof state);
    int failed = 0;
    for (int32_t page = 1;; ++page) {
        FileInfo info;
        memset(&info, 0, sizeof info);
        InfoParams params = {file, &info, &state, {page}};
        state.WantedPage = page;
        int32_t result = fltInfo(&params);
        if (result != FLT_OK) {
            fprintf(stderr, "host: %s: not a readable GIF (%d)\n", argv[1], result);
            failed = 1;
            break;
        }
        state.CursorPage = info.PageNumber;
        if (info.PageNumber < page) /* past the last page: the scanner reports the last one again */
            break;
        failed |= !loadPage(argv[1], argv[2], &info, &state);
        printComment(argv[1], page);
    }
    krnFreeBlock(state.Cursor);
    krnFileClose(file);
    return failed;
}
