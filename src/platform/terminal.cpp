#include "platform/terminal.h"

#include <signal.h>

#include <csignal>
#include <cstdlib>
#include <exception>
#include <new>
#include <unistd.h>

#include "platform/curses_terminal.h"
#include "platform/exit_cleanup.h"
#include "platform/process.h"

namespace kuv::platform {
namespace {

std::unique_ptr<Terminal>& Current() {
    static std::unique_ptr<Terminal> terminal;
    return terminal;
}

// Every way out gives the terminal back, removes the work files and ends the
// program being waited for.
void LeaveCleanly() {
    EndChildProgram();
    RemoveRegisteredFiles();
    ShutdownScreen();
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

void SetScreen(std::unique_ptr<Terminal> terminal) {
    static bool handlersInstalled = false;
    // Only a real terminal has modes to give back; an in-memory one (tests,
    // fuzzing) leaves fatal signals to whoever watches the process.
    const bool real = dynamic_cast<CursesTerminal*>(terminal.get()) != nullptr;
    Current() = std::move(terminal);
    if (real && !handlersInstalled) {
        handlersInstalled = true;
        std::atexit(ShutdownScreen);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
            // A hang-up or interrupt the starting shell ignores (nohup, a
            // background job) stays ignored; the program then ends when its
            // input goes away.
            struct sigaction current {};
            const bool ignorable = sig == SIGHUP || sig == SIGINT || sig == SIGQUIT;
            if (ignorable && ::sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
            std::signal(sig, OnEndSignal);
        }
        std::set_terminate(OnTerminate);
        std::set_new_handler(OnAllocationFailure);
    }
}

void ShutdownScreen() {
    if (Current()) Current()->Shutdown();
}

void EndWithoutTerminal() {
    LeaveCleanly();
    std::exit(1);
}

}  // namespace kuv::platform
