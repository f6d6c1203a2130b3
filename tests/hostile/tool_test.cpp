// Every hostile file through every command of the tool (Linux only: it
// runs the tool in child processes). Run under the sanitizers (make asan
// builds the tool with them), a read outside a buffer or undefined
// behaviour is a report on stderr; here any outcome other than a clean
// success or a one-line failure of the file fails.
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>

#include "hostile_cases.h"
#include "support/files.h"
#include "host/tool_runner.h"

namespace zxtest {
namespace {

// A one-pixel PNG for the commands that add a page.
std::string smallPng()
{
    static const Bytes png{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
                           0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
                           0x00, 0x90, 0x77, 0x53, 0xDE, 0x00, 0x00, 0x00, 0x0C, 0x49, 0x44, 0x41, 0x54, 0x78,
                           0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0xC9, 0xFE, 0x92,
                           0xEF, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    std::string path = tempPath("pixel.png");
    writeFile(path, png);
    return path;
}

// Each command line, FILE standing for the hostile file (a fresh copy for
// the commands that edit it) and OUT for a fresh output.
const std::vector<std::vector<std::string>> kCommands{
    {"info", "FILE"},
    {"info", "--json", "FILE"},
    {"comment", "FILE", "--pages", "1-last"},
    {"extract", "FILE", "--all", "-o", "OUT"},
    {"extract", "FILE", "--all", "--format", "raw", "-o", "OUT"},
    {"extract", "FILE", "--all", "--composite", "-o", "OUT"},
    {"delete", "FILE", "--page", "1"},
    {"add", "PNG", "-o", "FILE"},
    {"add", "PNG", "-o", "FILE", "--before", "1"},
    {"add", "PNG", "-o", "FILE", "--replace", "1"},
    {"set", "FILE", "--delay", "10"},
    {"set", "FILE", "--loop", "0", "--comment", "x", "--transparent", "none"},
    {"optimize", "FILE", "-o", "OUT"},
    {"optimize", "FILE"},
};

std::string commandLine(const std::vector<std::string>& args)
{
    std::string line = "zxgif";
    for (const std::string& word : args)
        line += " " + word;
    return line;
}

// Status 0 or 1, and every line on stderr one of the tool's own.
void expectCleanOutcome(const ToolRun& run)
{
    EXPECT_TRUE(run.status == 0 || run.status == 1) << "status " << run.status << "\n" << run.err;
    std::istringstream lines(run.err);
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(line.rfind("zxgif: ", 0), 0u) << line;
}

// Each pair of file and command runs on one of a few threads: the table
// makes about four thousand runs of the tool, which under the sanitizers
// take minutes one after another.
TEST(HostileTool, EveryFileThroughEveryCommand)
{
    constexpr unsigned kThreads = 4;
    const std::string png = smallPng();
    const std::vector<HostileFile> files = hostileFiles();
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t job; (job = next.fetch_add(1)) < files.size() * kCommands.size();) {
            const HostileFile& file = files[job / kCommands.size()];
            std::vector<std::string> args = kCommands[job % kCommands.size()];
            std::string gif = tempPath("hostile.gif");
            writeFile(gif, file.bytes);
            for (std::string& word : args)
                word = word == "FILE" ? gif : word == "OUT" ? tempPath("out") : word == "PNG" ? png : word;
            SCOPED_TRACE(file.name);
            SCOPED_TRACE(commandLine(args));
            expectCleanOutcome(runTool(args));
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < kThreads; ++t)
        threads.emplace_back(worker);
    for (std::thread& thread : threads)
        thread.join();
}

} // namespace
} // namespace zxtest
