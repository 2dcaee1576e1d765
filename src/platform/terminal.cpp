#include "platform/terminal.h"

#include <signal.h>

#include <csignal>
#include <cstdlib>
#include <exception>
#include <new>
#include <unistd.h>

#include "platform/curses_terminal.h"
#include "platform/exit_cleanup.h"
#include "platform/message_screen.h"
#include "platform/process.h"

namespace kuv::platform {
namespace {

std::unique_ptr<Terminal>& Current() {
    static std::unique_ptr<Terminal> terminal;
    return terminal;
}

// Every way out gives the terminal back, removes the work files (and puts
// back those shared with the program that started this one) and ends the
// program being waited for.
void LeaveCleanly() {
    EndChildProgram();
    RemoveRegisteredFiles();
    RestoreRegisteredFiles();
    ShutdownScreen();
    LeaveMessageScreen();
}

extern "C" void OnEndSignal(int sig) {
    LeaveCleanly();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void OnTerminate() {
    LeaveCleanly();
    std::abort();
}

void OnAllocationFailure() {
    // The next allocation that fails throws, and ends as an uncaught exception does.
    std::set_new_handler(nullptr);
    LeaveCleanly();
}

}  // namespace

std::unique_ptr<Terminal> OpenRealTerminal() {
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) return nullptr;
    return CursesTerminal::Start();
}

Terminal& Screen() { return *Current(); }

bool HasScreen() { return Current() != nullptr; }

void LeaveCleanlyOnEveryWayOut() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    // The screen's holder is made first, so that it is destroyed after the
    // exit handler that still uses it has run.
    Current();
    std::atexit(ShutdownScreen);
    // Every signal whose default ends the program.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS,
                    SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPWR, SIGSTKFLT}) {
        // One the starting program ignores (nohup, a background job) stays
        // ignored; the program then ends when its input goes away.
        struct sigaction current {};
        if (::sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        std::signal(sig, OnEndSignal);
    }
    std::set_terminate(OnTerminate);
    std::set_new_handler(OnAllocationFailure);
}

void SetScreen(std::unique_ptr<Terminal> terminal) {
    // Only a real terminal has modes to give back; an in-memory one (tests,
    // fuzzing) leaves fatal signals to whoever watches the process.
    const bool real = dynamic_cast<CursesTerminal*>(terminal.get()) != nullptr;
    Current() = std::move(terminal);
    if (real) LeaveCleanlyOnEveryWayOut();
}

void ShutdownScreen() {
    if (Current()) Current()->Shutdown();
}

void EndWithoutTerminal() {
    LeaveCleanly();
    std::exit(1);
}

}  // namespace kuv::platform
