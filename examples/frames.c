/*
 * Every frame of a GIF animation as a browser shows it, written as
 * OUTDIR/frame-NNN.ppm (PPM has no alpha: transparent pixels come out black).
 *
 *   cc frames.c $(pkg-config --cflags --libs zxgif) -o frames && ./frames in.gif outdir
 */
#include <stdio.h>

#include <zxgif/frames.h>

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: frames FILE.gif OUTDIR\n");
        return 2;
    }
    ZxgifDecoder* gif = NULL;
    ZxgifFrame frame;
    int32_t result = zxgifOpenFile(argv[1], ZXGIF_RGBA, &gif);
    while (result == ZXGIF_OK && (result = zxgifNextFrame(gif, NULL, 0, &frame)) == ZXGIF_OK) {
        char path[4096];
        snprintf(path, sizeof path, "%s/frame-%03d.ppm", argv[2], (int)frame.Page);
        FILE* out = fopen(path, "wb");
        if (!out) {
            perror(path);
            break;
        }
        fprintf(out, "P6\n%d %d\n255\n", (int)frame.Width, (int)frame.Height);
        for (int32_t i = 0; i < frame.Width * frame.Height; ++i)
            fwrite(frame.Pixels + 4 * i, 1, 3, out); /* red, green, blue; alpha left out */
        fclose(out);
        printf("frame %d: %d ms%s -> %s\n", (int)frame.Page, (int)frame.DelayMs, frame.IsText ? ", text" : "", path);
    }
    if (result != ZXGIF_END && result != ZXGIF_OK)
        fprintf(stderr, "frames: %s: %s\n", argv[1], zxgifErrorText(result));
    zxgifClose(gif);
    return result != ZXGIF_END;
}
