// The frames library as a program uses it: every frame of a file or of
// bytes in memory, and single pages, kept for comparing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/gif_builder.h"
#include "zxgif/frames.h"

namespace zxtest {

// A decoder closed when it goes out of scope.
using Decoder = std::unique_ptr<ZxgifDecoder, decltype(&zxgifClose)>;
Decoder openFile(const std::string& path, int32_t format = ZXGIF_RGBA, int32_t* result = nullptr);
Decoder openMemory(const Bytes& bytes, int32_t format = ZXGIF_RGBA, int32_t* result = nullptr);

// What a frame tells besides its pixels.
struct FrameFacts {
    int32_t page, delayMs, isText;
    bool operator==(const FrameFacts&) const = default;
};

struct FramesRead {
    int32_t openResult = 0;
    int32_t endResult = 0; // what ended the frames: ZXGIF_END, or a failure
    int32_t width = 0, height = 0;
    std::vector<Bytes> frames;
    std::vector<FrameFacts> facts;
    bool operator==(const FramesRead&) const = default;
};

// Steps the decoder through its frames from where it is, each copied out of
// the decoder's canvas (or, with ownBuffer, written into a buffer of the
// test's own).
FramesRead readFrames(ZxgifDecoder* decoder, bool ownBuffer = false);
FramesRead readFramesFromFile(const std::string& path, int32_t format = ZXGIF_RGBA);
FramesRead readFramesFromMemory(const Bytes& bytes, int32_t format = ZXGIF_RGBA);

// One page through zxgifLoadPage, its indices copied out.
struct PageRead {
    int32_t result = 0;
    ZxgifPage page{};
    Bytes indices;
};
PageRead readPage(ZxgifDecoder* decoder, int32_t page);

} // namespace zxtest
