// Gives tests their files: a temporary name for each, whole files read and
// written, and the corpus of real GIF files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zxtest {

// A path in a folder of this test process's own, unique for every call.
std::string tempPath(const std::string& name);
// Read or write a whole file. They throw std::runtime_error when they
// cannot, which fails the running test.
std::vector<uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

// The corpus of real GIF files in tests/data/wuffs. A test that needs it
// fails when it is missing, never skips: corpusPath reports a missing file
// as a failure of the running test, and corpusGifs throws when the folder
// holds no GIF, which fails the test program.
std::string corpusPath(const std::string& name);
// Every *.gif of the corpus (artificial-gif/ included), sorted.
std::vector<std::string> corpusGifs();

} // namespace zxtest
