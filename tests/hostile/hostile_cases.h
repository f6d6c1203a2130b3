// The tables of hostile files: recipes for files that take each entry point
// to the edge of what it handles, with the result each must give. The
// hostile suite checks the filter's results on them; the tool's test runs
// every one of them through every command.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/gif_builder.h"

namespace zxtest {

struct LoadCase {
    std::string name;
    std::function<Bytes()> file;
    int32_t result;
    Bytes indices; // checked when not empty and the result is 1
};

struct InfoCase {
    std::string name;
    std::function<Bytes()> file;
    int32_t page;
    int32_t result;
    int32_t reportedPage; // checked when the result is 1
};

// Loads of one page, and information calls, with their results.
std::vector<LoadCase> loadCases();
std::vector<InfoCase> infoCases();

// A file with one page of the given data after a two-entry global table.
Bytes onePage(uint16_t width, uint16_t height, int minCodeSize, const Bytes& codeBytes, int chunk = 255);
// Three pages with comments before the first two and after the last.
Bytes threePages();
// A table of 4096 - 258 entries each "0 0", filled by root codes, then two
// 12-bit codes read from the frozen table without a clear code.
Bytes frozenTable();
// Every code the one its own step defines: strings of 2, 3, ... indices,
// the longest 4091 long.
Bytes longestChains();
// An extension whose fixed block has the given size byte.
Bytes withBlockSize(uint8_t label, uint8_t size);

// Every file of both tables, named by its case.
struct HostileFile {
    std::string name;
    Bytes bytes;
};
std::vector<HostileFile> hostileFiles();

} // namespace zxtest
