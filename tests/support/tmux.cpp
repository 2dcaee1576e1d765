/*
 * Drives a private tmux server for each session through the tmux command line. Every call uses the
 * session's own socket and no configuration file. A session starts one detached window, "main",
 * running the command wrapped so that it prints its exit code and then lingers. Keys, text,
 * queries, resizes and captures all target that window, and WaitFor polls captures until a
 * predicate holds. ProgramIds reads the ps table and climbs parent links to find matching
 * processes below the pane's shell.
 */
#include "support/tmux.h"

#include <signal.h>
#include <unistd.h>

#include <map>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace kuv::test {

std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    // Each single quote becomes '\'' (close, escaped quote, reopen), so it's becomes 'it'\''s'.
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

bool ProcessEnded(long pid) {
    // If signal 0 cannot be delivered, the process is treated as ended.
    if (::kill(static_cast<pid_t>(pid), 0) != 0) return true;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), {});
    // The state letter sits two characters after the last ')'. rfind is used because the command
    // name may itself contain ')'. A 'Z' marks a zombie that waits to be reaped.
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

std::string TmuxSession::Tmux(const std::string& arguments) {
    // 2>&1 returns tmux's error messages as output; -f /dev/null keeps the user's configuration
    // out.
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
    // The static counter makes the socket unique per session within a process, and the pid makes
    // it unique across processes.
    socket_ = "kuvtest-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    // The long sleep keeps the pane open after the command ends, so the EXIT line can still be
    // captured.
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

// -l sends the text literally instead of reading it as key names.
void TmuxSession::SendText(const std::string& utf8) { Tmux("send-keys -t main -l " + ShellQuote(utf8)); }

std::string TmuxSession::Query(const std::string& format) {
    std::string answer = Tmux("display-message -p -t main " + ShellQuote(format));
    while (!answer.empty() && answer.back() == '\n') answer.pop_back();
    return answer;
}

void TmuxSession::Resize(int width, int height) {
    Tmux("resize-window -t main -x " + std::to_string(width) + " -y " + std::to_string(height));
}

std::vector<long> TmuxSession::ProgramIds(const std::string& name) {
    // The pane's pid is the shell running the wrapped command, and it serves as the root of the
    // search below.
    std::string pane = Tmux("display-message -p -t main '#{pane_pid}'");
    while (!pane.empty() && (pane.back() == '\n' || pane.back() == ' ')) pane.pop_back();
    // The program may be a child of the pane's shell or further down.
    std::map<long, long> parents;
    std::map<long, std::string> names;
    FILE* ps = ::popen("ps -e -o pid=,ppid=,comm=", "r");
    char line[512];
    while (ps && std::fgets(line, sizeof line, ps)) {
        long pid = 0, ppid = 0;
        int used = 0;
        // %n records the offset past the pid, the parent pid and the blanks after them, so the
        // name is taken from there whole.
        if (std::sscanf(line, "%ld %ld %n", &pid, &ppid, &used) < 2) continue;
        std::string comm = line + used;  // names may hold blanks ("tmux: server")
        while (!comm.empty() && (comm.back() == '\n' || comm.back() == ' ')) comm.pop_back();
        parents[pid] = ppid;
        names[pid] = comm;
    }
    if (ps) ::pclose(ps);
    const long root = std::atol(pane.c_str());
    std::vector<long> found;
    for (const auto& [candidate, comm] : names) {
        if (comm != name) continue;
        // Climbs parent links until it meets the pane pid, reaches pid 1, or finds an unknown
        // parent (taken as 0). With pane 100, shell child 150 and program 170, the climb
        // 170→150→100 matches.
        for (long up = candidate; up > 1; up = parents.count(up) ? parents[up] : 0)
            if (up == root) {
                found.push_back(candidate);
                break;
            }
    }
    return found;
}

void TmuxSession::SignalProgram(const std::string& name, int signal) {
    const std::vector<long> programs = ProgramIds(name);
    // Throwing makes a test fail loudly when the program it means to signal is not running.
    if (programs.empty()) throw std::runtime_error("no such program to signal: " + name);
    for (long pid : programs) ::kill(static_cast<pid_t>(pid), signal);
}

// The destructor sends kill-server again later; that output is ignored.
void TmuxSession::Close() { Tmux("kill-server"); }

std::string TmuxSession::Capture() { return Tmux("capture-pane -t main -p"); }

bool TmuxSession::WaitFor(const std::function<bool(const std::string&)>& ready, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (ready(Capture())) return true;
        // Polls every 40 ms. There is no final check after the deadline, so false can come up to
        // one interval late.
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    return false;
}

bool TmuxSession::WaitForText(const std::string& text, double seconds) {
    return WaitFor([&](const std::string& screen) { return screen.find(text) != std::string::npos; }, seconds);
}

std::string TmuxSession::Line(const std::string& screen, int row) {
    std::size_t start = 0;
    // Row 1 starts at offset 0, and each later row skips one newline. A row past the end gives an
    // empty string.
    for (int r = 1; r < row; ++r) {
        start = screen.find('\n', start);
        if (start == std::string::npos) return {};
        ++start;
    }
    std::size_t end = screen.find('\n', start);
    return screen.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace kuv::test
