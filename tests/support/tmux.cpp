#include "support/tmux.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace kuv::test {

std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string TmuxSession::Tmux(const std::string& arguments) {
    std::string command = "tmux -L " + socket_ + " -f /dev/null " + arguments + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run tmux");
    std::string output;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    ::pclose(pipe);
    return output;
}

TmuxSession::TmuxSession(const std::string& command, int width, int height) {
    static int counter = 0;
    socket_ = "kuvtest-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    const std::string wrapped = command + "; echo EXIT=$?; sleep 600";
    Tmux("new-session -d -s main -x " + std::to_string(width) + " -y " + std::to_string(height) + " " +
         ShellQuote(wrapped));
}

TmuxSession::~TmuxSession() { Tmux("kill-server"); }

void TmuxSession::SendKeys(const std::vector<std::string>& keys) {
    std::string args = "send-keys -t main";
    for (const std::string& k : keys) args += " " + ShellQuote(k);
    Tmux(args);
}

void TmuxSession::SendText(const std::string& utf8) { Tmux("send-keys -t main -l " + ShellQuote(utf8)); }

void TmuxSession::Resize(int width, int height) {
    Tmux("resize-window -t main -x " + std::to_string(width) + " -y " + std::to_string(height));
}

void TmuxSession::SignalProgram(const std::string& name, int signal) {
    std::string pid = Tmux("display-message -p -t main '#{pane_pid}'");
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
    std::string command = "pkill -" + std::to_string(signal) + " -P " + pid + " " + ShellQuote(name);
    if (std::system(command.c_str()) != 0) throw std::runtime_error("no such program to signal: " + name);
}

std::string TmuxSession::Capture() { return Tmux("capture-pane -t main -p"); }

bool TmuxSession::WaitFor(const std::function<bool(const std::string&)>& ready, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (ready(Capture())) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    return false;
}

bool TmuxSession::WaitForText(const std::string& text, double seconds) {
    return WaitFor([&](const std::string& screen) { return screen.find(text) != std::string::npos; }, seconds);
}

std::string TmuxSession::Line(const std::string& screen, int row) {
    std::size_t start = 0;
    for (int r = 1; r < row; ++r) {
        start = screen.find('\n', start);
        if (start == std::string::npos) return {};
        ++start;
    }
    std::size_t end = screen.find('\n', start);
    return screen.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace kuv::test
