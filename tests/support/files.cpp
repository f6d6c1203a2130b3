#include "support/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace zxtest {

namespace {

// The folder of this process's files, build/tmp/PID. It goes when the
// process ends with every test passed, and stays for a look otherwise; a
// child the process forked leaves it to its parent. A folder of this id
// found at the start was left by an earlier process of the same id whose
// tests failed: its files would stand where this one expects none.
struct ProcessFolder {
    fs::path path = fs::path(ZXGIF_BINARY_DIR) / "tmp" / std::to_string(getpid());
    pid_t owner = getpid();
    ProcessFolder()
    {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~ProcessFolder()
    {
        std::error_code ignored;
        if (getpid() == owner && ::testing::UnitTest::GetInstance()->Passed())
            fs::remove_all(path, ignored);
    }
};

} // namespace

std::string tempPath(const std::string& name)
{
    static std::atomic<int> serial{0};
    static const ProcessFolder folder;
    return (folder.path / (std::to_string(serial++) + "-" + name)).string();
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

std::string corpusPath(const std::string& name)
{
    const fs::path path = fs::path(ZXGIF_CORPUS_DIR) / name;
    if (!fs::exists(path))
        ADD_FAILURE() << path.string() << " is missing from the corpus";
    return path.string();
}

std::vector<std::string> corpusGifs()
{
    std::vector<std::string> out;
    std::error_code error;
    for (fs::recursive_directory_iterator e(ZXGIF_CORPUS_DIR, error), end; !error && e != end; e.increment(error))
        if (e->is_regular_file() && e->path().extension() == ".gif")
            out.push_back(e->path().string());
    if (out.empty())
        throw std::runtime_error("the corpus of GIF files is missing: " ZXGIF_CORPUS_DIR);
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace zxtest
