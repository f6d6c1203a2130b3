/*
 * Runs the built zxgif in a child process whose three standard streams are files, and hands back
 * its exit status and what it wrote. runTool prepares the files and the argument list and forks;
 * the child redirects its streams, may give up root, may wait for a byte on a pipe, and then
 * becomes the tool. The parent polls until the child ends or its time is up, and reads the output
 * files only after that. When the status is 0, the command line is read once more to find the GIF
 * files the command wrote, and their ends are checked.
 */
#include "tool_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <stdexcept>

#include "support/files.h"
#include "support/trailer.h"

namespace zxtest {
namespace {

std::string readAll(const std::string& path)
{
    std::vector<uint8_t> bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// The child's side: its output files, its user, the go, the tool.
[[noreturn]] void startTool(std::vector<char*>& argv, const std::string& inPath, const std::string& outPath,
                            const std::string& errPath, const ToolOptions& options, int go)
{
    // Opened before the change of user below, so that the runner's rights decide whether these
    // files can be opened, not nobody's.
    int in = open(inPath.c_str(), O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0), dup2(out, 1), dup2(err, 2);
    // The order matters: once setuid has given up root, the calls that change the groups would be
    // refused.
    if (options.asNobody && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
        _exit(126);
    char byte;
    // Blocks until the parent has run beforeStart and sends its byte. If the pipe closes without
    // one, read returns 0 and the tool is never started.
    if (go >= 0 && read(go, &byte, 1) != 1)
        _exit(125);
    // execv returns only when it fails, so 127 means that the tool could not be started.
    execv(argv[0], argv.data());
    _exit(127);
}

// Waits for the child for the time allowed, then kills it.
int waitFor(pid_t child, int seconds, bool& hung)
{
    int status = 0;
    // Counts the sleeps of 10 ms, not the clock: 30 seconds are 3000 rounds, and a little longer
    // in real time.
    for (int waited = 0; waitpid(child, &status, WNOHANG) == 0; waited += 10) {
        if (waited >= seconds * 1000) {
            hung = true;
            kill(child, SIGKILL);
            // Reaps the killed child and fetches its status, which runTool turns into 128 + 9 =
            // 137.
            waitpid(child, &status, 0);
            break;
        }
        usleep(10000);
    }
    return status;
}

// The GIF files that the command named by args writes or edits in place:
// the output of add and optimize (optimize's file when it has none), and
// the files of delete and set, which are the words that are neither options
// nor an option's value.
std::vector<std::string> gifsWritten(const std::vector<std::string>& args)
{
    // The word after one of these is a value: in "set a.gif --delay 700" only a.gif is taken for a
    // file.
    static const std::set<std::string> takesValue{"--page", "--pages", "--jobs", "-j", "--delay", "--disposal",
                                                  "--transparent", "--input", "--loop", "--comment"};
    std::vector<std::string> written;
    if (args.empty())
        return written;
    const std::string& command = args[0];
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& word = args[i];
        bool output = (word == "-o" || word == "--output") && i + 1 < args.size();
        bool writesOutput = command == "add" || command == "optimize";
        if (writesOutput && output)
            written.push_back(args[i + 1]);
        else if (writesOutput && word.rfind("--output=", 0) == 0)
            written.push_back(word.substr(9));
        else if ((command == "delete" || command == "set") && word.rfind("-", 0) != 0 &&
                 !takesValue.count(args[i - 1]))
            written.push_back(word);
    }
    // In place, the file is found only as the first word after the command.
    if (command == "optimize" && written.empty() && args.size() > 1 && args[1].rfind("-", 0) != 0)
        written.push_back(args[1]);
    return written;
}

void expectEndsWithTrailer(const std::vector<std::string>& args)
{
    for (const std::string& path : gifsWritten(args)) {
        if (path != "-") {
            EXPECT_EQ(bytesAfterTrailer(path), 0) << path << ": bytes after the trailer, or no trailer";
        }
    }
}

} // namespace

ToolRun runTool(const std::vector<std::string>& args, const ToolOptions& options)
{
    std::string inPath = options.inputFile, outPath = tempPath("stdout"), errPath = tempPath("stderr");
    if (inPath.empty())
        writeFile(inPath = tempPath("stdin"), options.input);
    std::vector<std::string> words{std::string(ZXGIF_BINARY_DIR) + "/zxgif"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of words, so words must not grow or go away from here until the
    // child has called execv.
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    int go[2] = {-1, -1};
    if (options.beforeStart && pipe(go) != 0)
        throw std::runtime_error("pipe failed");
    pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        // With its own copy of the write end open, the child would never see the pipe close.
        if (go[1] >= 0)
            close(go[1]);
        startTool(argv, inPath, outPath, errPath, options, go[0]);
    }
    if (options.beforeStart) {
        close(go[0]);
        options.beforeStart(child);
        ssize_t sent = write(go[1], "g", 1);
        (void)sent;
        close(go[1]);
    }
    ToolRun run;
    int status = waitFor(child, options.seconds, run.hung);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = readAll(outPath);
    run.err = readAll(errPath);
    if (run.status == 0)
        expectEndsWithTrailer(args);
    return run;
}

} // namespace zxtest
