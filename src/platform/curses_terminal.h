#pragma once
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
class CursesTerminal : public Terminal {
public:
    // Starts curses on the process's standard input and output.
    static std::unique_ptr<CursesTerminal> Start();
    ~CursesTerminal() override;

    int Rows() override;
    int Columns() override;
    void MoveCursor(int row, int col) override { buffer_.MoveCursor(row, col); }
    int CursorRow() override { return buffer_.CursorRow(); }
    int CursorColumn() override { return buffer_.CursorColumn(); }
    void SetCursorShape(int percent) override;
    void SetColours(int fg, int bg) override { buffer_.SetColours(fg, bg); }
    int Foreground() override { return buffer_.Foreground(); }
    int Background() override { return buffer_.Background(); }
    void Write(std::string_view cp850) override { buffer_.Write(cp850); }
    void WriteBlanks(int count) override { buffer_.WriteBlanks(count); }
    void Clear() override { buffer_.Clear(); }
    Cell ReadCell(int row, int col) override { return buffer_.At(row, col); }
    InputEvent WaitInput(int timeoutMs = -1) override;
    bool MousePresent() override { return mousePresent_; }
    void SetMouseReporting(bool on) override;
    void Beep() override;
    void Flush() override;
    void Suspend() override;
    void Resume() override;
    void Shutdown() override;
    void CopyToClipboard(const std::string& utf8) override;

private:
    CursesTerminal();
    void EnterProgramModes();
    void LeaveProgramModes();
    void CheckResize();
    int Pair(int fg, int bg);
    int ReadByte(int timeoutMs);

    ScreenBuffer buffer_;
    std::string pending_;  // bytes read but not yet decoded
    std::map<std::pair<int, int>, int> pairs_;
    int cursorShape_ = 100;
    bool mousePresent_ = false;
    bool mouseOn_ = false;
    bool active_ = true;
    bool fullRedraw_ = true;
};

}  // namespace kuv::platform
