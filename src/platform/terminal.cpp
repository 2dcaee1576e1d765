#include "platform/terminal.h"

#include <csignal>
#include <cstdlib>
#include <unistd.h>

#include "platform/curses_terminal.h"
#include "platform/exit_cleanup.h"

namespace kuv::platform {
namespace {

std::unique_ptr<Terminal>& Current() {
    static std::unique_ptr<Terminal> terminal;
    return terminal;
}

extern "C" void OnEndSignal(int sig) {
    // Give the terminal back and remove the work files before the program
    // goes; then end as the signal says.
    RemoveRegisteredFiles();
    ShutdownScreen();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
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
    Current() = std::move(terminal);
    if (!handlersInstalled) {
        handlersInstalled = true;
        std::atexit(ShutdownScreen);
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, OnEndSignal);
    }
}

void ShutdownScreen() {
    if (Current()) Current()->Shutdown();
}

}  // namespace kuv::platform
