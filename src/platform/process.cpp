/*
 * Runs other programs for this one. The program name and arguments are converted, the screen is
 * suspended around posix_spawnp and a blocking wait, and then resumed. While the wait lasts, the
 * child's pid sits in a sig_atomic_t, so signal handlers can end it through EndChildProgram or
 * stop it through StopChildProgram.
 */
#include "platform/process.h"

#include <signal.h>
#include <spawn.h>
#include <time.h>
#include <sys/wait.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/cp850.h"
#include "platform/native_path.h"
#include "platform/terminal.h"

extern char** environ;

namespace kuv::platform {

namespace {

// The program being waited for; read by signal handlers.
volatile sig_atomic_t runningChild = 0;

}  // namespace

std::string OwnDirectory() {
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    std::string dir(self, static_cast<std::size_t>(n));
    // Keeps everything up to and including the last slash: "/a/b/prog" gives "/a/b/".
    return dir.erase(dir.rfind('/') + 1);
}

void EndChildProgram() {
    const pid_t child = runningChild;
    if (child <= 0) return;
    ::kill(child, SIGTERM);
    // A moment to end cleanly (and give its terminal back), then for good.
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(child, nullptr, WNOHANG) != 0) {
            runningChild = 0;
            return;
        }
        struct timespec pause {0, 10'000'000};
        ::nanosleep(&pause, nullptr);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    runningChild = 0;
}

void StopChildProgram() {
    const pid_t child = runningChild;
    if (child <= 0) return;
    if (::kill(child, SIGTSTP) != 0) return;
    // The same one-second poll. WUNTRACED lets waitpid report a stopped child.
    for (int i = 0; i < 100; ++i) {
        int status = 0;
        const pid_t seen = ::waitpid(child, &status, WUNTRACED | WNOHANG);
        if (seen == child && WIFSTOPPED(status)) return;
        if (seen != 0) return;  // gone, or not ours to wait for
        struct timespec pause {0, 10'000'000};
        ::nanosleep(&pause, nullptr);
    }
}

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
        runningChild = pid;
        run.started = true;
        int status = 0;
        // Retries when a signal interrupts the wait, so the status read is the child's real one.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        runningChild = 0;
        // A child ended by a signal reports 128 plus its number, so SIGTERM (15) gives 143.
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
        // Splits on spaces only, with no quoting. Runs of blanks give no empty words, so "a  b c"
        // gives "a", "b", "c".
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
