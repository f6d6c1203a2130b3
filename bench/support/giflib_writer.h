// GIF files written by giflib for the benchmarks to read.
#pragma once

#include <gif_lib.h>

#include <string>

namespace zxbench {

// A GIF89a file at path opened for writing, with a logical screen of width
// x height and a global table of 256 colours, entry i being colour(i).
// Throws when the file cannot be made.
GifFileType* startGiflibFile(const std::string& path, int width, int height, GifColorType (*colour)(int index));

// A graphic control extension: the disposal, the delay in hundredths of a
// second, the transparent index or NO_TRANSPARENT_COLOR.
void putGraphicControl(GifFileType* gif, int disposal, int delay, int transparentIndex);

// Closes the file; throws when giflib could not write all of it.
void finishGiflibFile(GifFileType* gif, const std::string& path);

} // namespace zxbench
