#pragma once
#include <functional>
#include <string>
#include <vector>

namespace kuv::test {

// Runs a command in its own tmux server at a given size, for tests that need
// a real terminal. Tests wait for what the screen shows, never a fixed time.
class TmuxSession {
public:
    // `command` runs under sh; when it ends, "EXIT=<code>" is printed and
    // the pane stays so that the end can be read.
    TmuxSession(const std::string& command, int width = 80, int height = 25);
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // Key names as tmux knows them ("Up", "F5", "S-F5", "M-x", "Escape").
    void SendKeys(const std::vector<std::string>& keys);
    void SendText(const std::string& utf8);
    std::string Capture();
    // What tmux knows of the pane's terminal, by its format names:
    // "#{alternate_on} #{keypad_flag} #{mouse_any_flag}".
    std::string Query(const std::string& format);
    // The terminal's window made another size, as a user drags it.
    void Resize(int width, int height);
    // The programs of that name the pane's shell started, at any depth.
    std::vector<long> ProgramIds(const std::string& name);
    // Sends a signal to the programs the pane's shell started.
    void SignalProgram(const std::string& name, int signal);
    // The terminal goes away (as when its window is closed); the programs
    // in it get a hang-up and their terminal is gone.
    void Close();
    // Waits until the screen satisfies `ready` (up to `seconds`); true if it did.
    bool WaitFor(const std::function<bool(const std::string&)>& ready, double seconds = 15);
    bool WaitForText(const std::string& text, double seconds = 15);
    // Row `row` (1-based) of the last capture.
    static std::string Line(const std::string& screen, int row);

private:
    std::string Tmux(const std::string& arguments);
    std::string socket_;
};

std::string ShellQuote(const std::string& text);

// Whether a process has ended (or ended and waits to be reaped by whoever
// inherited it).
bool ProcessEnded(long pid);

}  // namespace kuv::test
