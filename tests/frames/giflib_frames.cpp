/*
 * Paints each image in turn onto one screen-sized canvas and keeps a copy of it per image.
 * Disposal runs after that copy, so it shapes only later frames. The canvas starts as zero bytes,
 * and drawn pixels get alpha 255.
 */
#include "giflib_frames.h"

#include <array>

namespace zxtest {

std::array<uint8_t, 3> giflibColour(const GiflibImage& image, int index)
{
    if (image.palette.empty())
        return {uint8_t(index), uint8_t(index), uint8_t(index)};
    size_t at = size_t(index) * 3;
    // In a table of two entries, 6 bytes, index 1 starts at 3 and fits; index 2 starts at 6 and
    // turns black.
    if (at + 2 >= image.palette.size())
        return {0, 0, 0};
    return {image.palette[at], image.palette[at + 1], image.palette[at + 2]};
}

std::vector<Bytes> giflibFrames(const GiflibFile& gif)
{
    const long width = gif.screenWidth, height = gif.screenHeight;
    Bytes canvas(size_t(width * height * 4), 0);
    std::vector<Bytes> frames;
    for (const GiflibImage& image : gif.images) {
        Bytes before = canvas;
        for (long y = 0; y < image.height; ++y)
            for (long x = 0; x < image.width; ++x) {
                long sx = image.left + x, sy = image.top + y;
                int index = image.indices[size_t(y * image.width + x)];
                if (sx >= width || sy >= height || index == image.transparent)
                    continue;
                std::array<uint8_t, 3> rgb = giflibColour(image, index);
                uint8_t* pixel = &canvas[size_t((sy * width + sx) * 4)];
                pixel[0] = rgb[0], pixel[1] = rgb[1], pixel[2] = rgb[2], pixel[3] = 255;
            }
        frames.push_back(canvas);
        // Clears the whole rectangle within the screen, even pixels skipped as transparent: left 1
        // and width 2 clear columns 1 and 2.
        if (image.disposal == 2) {
            for (long y = image.top; y < image.top + image.height && y < height; ++y)
                for (long x = image.left; x < image.left + image.width && x < width; ++x)
                    for (int c = 0; c < 4; ++c)
                        canvas[size_t((y * width + x) * 4 + c)] = 0;
        } else if (image.disposal == 3) {
            canvas = before;
        }
    }
    return frames;
}

} // namespace zxtest
