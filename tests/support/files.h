// Temporary files and the shared corpus for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zxtest {

// A path in a folder of this test process's own, unique for every call.
std::string tempPath(const std::string& name);
std::vector<uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

// The shared corpus of real GIF files; tests skip when it is missing.
bool corpusAvailable();
std::string corpusPath(const std::string& name);
// Every *.gif of the corpus (artificial-gif/ included), sorted.
std::vector<std::string> corpusGifs();

} // namespace zxtest
