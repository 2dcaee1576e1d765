#include "platform/process.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include "platform/cp850.h"
#include "platform/native_path.h"
#include "platform/terminal.h"

extern char** environ;

namespace kuv::platform {

ProgramRun RunProgramAndWait(const std::string& program, const std::vector<std::string>& arguments) {
    ProgramRun run;
    std::vector<std::string> argv = {NativePath(program)};
    for (const std::string& a : arguments) argv.push_back(Cp850ToUtf8(a));
    std::vector<char*> pointers;
    for (std::string& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);

    const bool hasScreen = HasScreen();
    if (hasScreen) Screen().Suspend();
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0].c_str(), nullptr, nullptr, pointers.data(), environ);
    if (rc == 0) {
        run.started = true;
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } else {
        run.error = std::strerror(rc);
    }
    if (hasScreen) Screen().Resume();
    return run;
}

ProgramRun RunCommandLine(const std::string& commandLine) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < commandLine.size()) {
        std::size_t start = commandLine.find_first_not_of(' ', i);
        if (start == std::string::npos) break;
        std::size_t end = commandLine.find(' ', start);
        if (end == std::string::npos) end = commandLine.size();
        words.push_back(commandLine.substr(start, end - start));
        i = end;
    }
    if (words.empty()) return ProgramRun{false, -1, "empty command line"};
    std::string program = words.front();
    words.erase(words.begin());
    return RunProgramAndWait(program, words);
}

}  // namespace kuv::platform
