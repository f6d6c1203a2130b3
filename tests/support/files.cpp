#include "support/files.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace zxtest {

std::string tempPath(const std::string& name)
{
    static std::atomic<int> serial{0};
    static const fs::path dir = [] {
        fs::path d = fs::path(ZXGIF_BINARY_DIR) / "tmp" / std::to_string(getpid());
        fs::create_directories(d);
        return d;
    }();
    return (dir / (std::to_string(serial++) + "-" + name)).string();
}

std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

bool corpusAvailable() { return fs::is_directory(ZXGIF_CORPUS_DIR); }

std::string corpusPath(const std::string& name) { return (fs::path(ZXGIF_CORPUS_DIR) / name).string(); }

std::vector<std::string> corpusGifs()
{
    std::vector<std::string> out;
    if (!corpusAvailable())
        return out;
    for (auto& e : fs::recursive_directory_iterator(ZXGIF_CORPUS_DIR))
        if (e.is_regular_file() && e.path().extension() == ".gif")
            out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace zxtest
