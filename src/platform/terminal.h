#pragma once
// What the console widgets need of a text terminal, and nothing more. Two
// backends: ncursesw for real terminals and an in-memory grid for tests.
// Text is code page 850; rows and columns count from 1.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kuv::platform {

struct Cell {
    unsigned char ch = ' ';
    unsigned char colour = 7;  // foreground + 16 * background, console colour numbers
};

// One input event: a key in the PC keyboard convention (before the key
// reader's modifier folding) or a mouse event.
struct InputEvent {
    // Resize: the terminal changed its size (and shows the screen again).
    // Closed: the terminal hung up or the input ended; nothing more comes.
    enum class Kind { None, Key, Mouse, Resize, Closed };
    Kind kind = Kind::None;
    std::int16_t key = 0;     // character code 1..255 or scan code * 256
    bool keypad = false;      // the key came from the numeric keypad
    bool shift = false, ctrl = false, leftAlt = false, rightAlt = false;
    int button = 0;           // mouse: 1 left, 2 right, 3 middle
    bool release = false;     // mouse: a button was released
    int row = 0, col = 0;     // mouse position
};

class Terminal {
public:
    virtual ~Terminal() = default;

    virtual int Rows() = 0;
    virtual int Columns() = 0;
    // A coordinate outside the screen leaves that coordinate as it was.
    virtual void MoveCursor(int row, int col) = 0;
    virtual int CursorRow() = 0;
    virtual int CursorColumn() = 0;
    // 0 hides the cursor; 10..99 shows it at that share of the cell.
    virtual void SetCursorShape(int percent) = 0;
    // A number of 16 or more keeps that half of the current pair.
    virtual void SetColours(int foreground, int background) = 0;
    virtual int Foreground() = 0;
    virtual int Background() = 0;
    // Writes at the cursor; wraps at the right edge and scrolls past the bottom.
    virtual void Write(std::string_view cp850) = 0;
    virtual void WriteBlanks(int count) = 0;
    virtual void Clear() = 0;
    virtual Cell ReadCell(int row, int col) = 0;
    // Blocks for the next event; with timeoutMs >= 0 gives a None event when
    // nothing came in that time.
    virtual InputEvent WaitInput(int timeoutMs = -1) = 0;
    virtual bool MousePresent() = 0;
    virtual void SetMouseReporting(bool on) = 0;
    virtual void Beep() = 0;
    // Shows what was drawn (the in-memory terminal has nothing to do).
    virtual void Flush() = 0;
    // Gives the terminal to a child program and takes it back, fully redrawn.
    virtual void Suspend() = 0;
    virtual void Resume() = 0;
    // Gives the terminal back clean for good.
    virtual void Shutdown() = 0;
    // Hands text to the desktop's clipboard through the terminal, where it can.
    virtual void CopyToClipboard(const std::string& /*utf8*/) {}
    // Paints the whole screen again from what was drawn (Ctrl+L).
    virtual void Redraw() {}
    // Below this size the terminal shows `notice` (code page 850) instead of
    // the screen, and keys are refused until it is large enough again.
    virtual void SetMinimumSize(int /*rows*/, int /*columns*/, const std::string& /*notice*/) {}
};

// The real terminal when standard input and output are one; nothing otherwise.
std::unique_ptr<Terminal> OpenRealTerminal();

// The process's terminal. Set once at start (or by a test).
Terminal& Screen();
void SetScreen(std::unique_ptr<Terminal> terminal);
bool HasScreen();
// From now on every way out (a signal that ends the program, an exception
// nobody catches, an allocation that fails) gives the terminal back, removes
// the registered work files and ends the program being waited for. Setting a
// real terminal as the screen does it; a program without one calls it itself.
void LeaveCleanlyOnEveryWayOut();
// Restores the real terminal; safe to call more than once and from a signal
// handler's exit path.
void ShutdownScreen();
// Ends the program when its terminal is gone: the work files removed, the
// program it waits for ended, exit status 1.
[[noreturn]] void EndWithoutTerminal();

}  // namespace kuv::platform
