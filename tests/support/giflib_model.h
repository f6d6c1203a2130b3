// GIF files as a list of blocks in file order, written by giflib's writer:
// a test edits the list the long way and has giflib write it again, which
// gives the file an edit in place must make, byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zxtest {

struct ModelBlock {
    enum Kind { extension, image } kind = image;
    // An extension: its label and its sub-blocks as they are written.
    int label = 0;
    std::vector<std::vector<uint8_t>> subBlocks;
    // An image: its rectangle, a local colour table (rgb triples; none when
    // empty) and one index a pixel, top row first.
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<uint8_t> localPalette;
    std::vector<uint8_t> indices;
};

struct GifModel {
    int width = 0, height = 0;
    int background = 0;
    std::vector<uint8_t> globalPalette; // rgb triples, a power of two of them
    std::vector<ModelBlock> blocks;
};

// Extensions as blocks of the model.
ModelBlock controlBlock(int disposal, int delayHundredths, int transparent, bool userInput = false);
ModelBlock commentBlock(const std::string& text); // in sub-blocks of 255 bytes
ModelBlock loopBlock(int count);
ModelBlock textBlock(int left, int top, int width, int height, const std::string& text);
// An image of the model whose pixels cycle through colors indices
// (gradientIndices).
ModelBlock imageBlock(int left, int top, int width, int height, int colors,
                      std::vector<uint8_t> localPalette = {});

// Five pages of 16 global colours with metadata of every kind, in blocks
// 0 to 11: a looping extension (0) and a comment (1) for the file; page 1
// with a control (2, 3); page 2 with a control and transparency (4, 5);
// page 3 with neither (6); a commented plain text page with a control (7,
// 8, 9); page 5 with a control and a local colour table (10, 11).
GifModel metadataAnimation();

// Puts block b at index of the model's blocks.
void insertBefore(GifModel& model, size_t index, const ModelBlock& b);

// Writes the model with giflib to a fresh temporary file and returns its
// path; fails the running test when giflib cannot.
std::string writeWithGiflib(const GifModel& model, const std::string& tag);

} // namespace zxtest
