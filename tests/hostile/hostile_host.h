// A careful host for hostile files: each entry point called once, with the
// kernel's accounting checked around the call and everything the host is
// handed (cursor, palette handle) given back.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/gif_builder.h"
#include "zxgif/filter.h"

namespace zxtest {

// Codes and their widths, as a GIF encoder would emit them from minimum
// code size m: the width starts at m + 1 after a clear code and grows when
// the table reaches the current limit. Each code given is taken to add a
// table entry, except the clear code and the literal that follows it.
struct CodeStream {
    int minCodeSize;
    int width;
    int nextCode;
    int limit;
    bool afterClear = true;
    std::vector<std::pair<int, int>> codes;

    explicit CodeStream(int m);
    CodeStream& clear();
    CodeStream& code(int c);
    CodeStream& end();
    Bytes packed() const { return packCodes(codes); }
};

struct InfoSeen {
    int32_t result = 0;
    FileInfo info{};
};
InfoSeen infoOf(const std::string& path, int32_t page);

struct LoadSeen {
    int32_t result = 0;
    BitmapDescriptor bitmap{};
    int32_t rowsDelivered = 0;
    Bytes indices; // one byte a pixel, top row first, as delivered at 8 bits
};
// Loads the page at 8 bits per pixel with the host sizes an information
// call reports, or with the sizes given.
LoadSeen loadOf(const std::string& path, int32_t page, int32_t width = -1, int32_t height = -1);

int32_t commentLengthOf(const std::string& path, int32_t page);

// A file of count one-pixel pages, their indices 0, 1, 0, 1 ...
std::string manyPagesFile(int count, const std::string& tag);

} // namespace zxtest
