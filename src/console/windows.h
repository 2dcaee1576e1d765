#pragma once
#include <string>

namespace kuv::console {

// The window stack. Each push saves the covered screen area, the cursor and
// the window that was current into "WinPush.tmp" in the work directory (a
// file other programs of the suite share), and makes the area the current
// window; each pop paints the area back.
void PushWindow(int top, int left, int bottom, int right);
void PopWindow();

// Pushes on construction, pops at the end of the scope.
class WindowScope {
public:
    WindowScope(int top, int left, int bottom, int right) { PushWindow(top, left, bottom, right); }
    ~WindowScope() { PopWindow(); }
    WindowScope(const WindowScope&) = delete;
    WindowScope& operator=(const WindowScope&) = delete;
};

// Screen position of the current window's interior (1 without a window) and
// its last column (the screen's last without a window).
int WindowFirstRow();
int WindowFirstCol();
int WindowLastCol();

// Moves the cursor in window coordinates (screen coordinates without a window).
void Locate(int row, int col);
// Draws the current window's frame (0 blanks, 1 single, 2 double line) and
// blanks its interior; nothing without a window.
void DrawFrame(int style);

// The suite's screen: the terminal's visible size, at most 99 by 99.
int ScreenRows();
int ScreenColumns();

// The size the suite's forms are laid out for. Below it the terminal shows a
// notice (in the session's language) instead of the forms.
constexpr int kFormRows = 25, kFormColumns = 80;
void RequireScreenSize();

// Scrolls the screen rows top+1..bottom+1, columns left+1..right+1 up by
// `lines` (down when negative); the rows that come free are blank.
void ScrollWindow(int top, int left, int bottom, int right, int lines);

// The work file's name, for tests and tools.
std::string WindowStackFile();

}  // namespace kuv::console
