#include "tool_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "support/files.h"

namespace zxtest {
namespace {

std::string readAll(const std::string& path)
{
    std::vector<uint8_t> bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// The child's side: its output files, its user, the go, the tool.
[[noreturn]] void startTool(std::vector<char*>& argv, const std::string& outPath, const std::string& errPath,
                            const ToolOptions& options, int go)
{
    int in = open("/dev/null", O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0), dup2(out, 1), dup2(err, 2);
    if (options.asNobody && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
        _exit(126);
    char byte;
    if (go >= 0 && read(go, &byte, 1) != 1)
        _exit(125);
    execv(argv[0], argv.data());
    _exit(127);
}

// Waits for the child for the time allowed, then kills it.
int waitFor(pid_t child, int seconds, bool& hung)
{
    int status = 0;
    for (int waited = 0; waitpid(child, &status, WNOHANG) == 0; waited += 10) {
        if (waited >= seconds * 1000) {
            hung = true;
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        usleep(10000);
    }
    return status;
}

} // namespace

ToolRun runTool(const std::vector<std::string>& args, const ToolOptions& options)
{
    std::string outPath = tempPath("stdout"), errPath = tempPath("stderr");
    std::vector<std::string> words{std::string(ZXGIF_BINARY_DIR) + "/zxgif"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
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
        if (go[1] >= 0)
            close(go[1]);
        startTool(argv, outPath, errPath, options, go[0]);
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
    return run;
}

} // namespace zxtest
