#pragma once
#include <sys/types.h>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/screen_buffer.h"
#include "platform/terminal.h"

namespace kuv::platform {

// The real terminal, on ncursesw. Everything is drawn into a screen buffer
// first and copied to the terminal when the program waits for input, so that
// reading a cell back, wrapping and scrolling behave exactly as in memory.
// Keys are read as raw bytes and decoded by DecodeInput.
class CursesTerminal final : public BufferedTerminal {
public:
    // Starts curses on the process's standard input and output.
    static std::unique_ptr<CursesTerminal> Start();
    ~CursesTerminal() override;

    int Rows() override;
    int Columns() override;
    void SetCursorShape(int percent) override;
    InputEvent WaitInput(int timeoutMs = -1) override;
    bool MousePresent() override { return mousePresent_; }
    void SetMouseReporting(bool on) override;
    void Beep() override;
    void Flush() override;
    void Suspend() override;
    void Resume() override;
    void Shutdown() override;
    void CopyToClipboard(const std::string& utf8) override;
    void Redraw() override;
    void SetMinimumSize(int minRows, int minColumns, const std::string& notice) override;

private:
    CursesTerminal();
    void EnterProgramModes();
    void LeaveProgramModes();
    void CheckResize();
    bool TooSmall() const;
    void ShowTooSmall();
    int Pair(int fg, int bg);
    int ReadByte(int timeoutMs);
    bool InputGone();
    void RedrawAfterStop();

    std::string pending_;  // bytes read but not yet decoded
    std::map<std::pair<int, int>, int> pairs_;
    int cursorShape_ = 100;
    bool mousePresent_ = false;
    bool mouseOn_ = false;
    bool active_ = true;
    bool fullRedraw_ = true;
    int minimumRows_ = 0, minimumColumns_ = 0;
    int emptyReads_ = 0;
    // Who started the program: once it is gone and the terminal has another
    // foreground job, the terminal is no longer this program's.
    pid_t startedBy_ = 0;
    std::string tooSmallNotice_;
};

}  // namespace kuv::platform
