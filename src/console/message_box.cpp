/*
 * Draws framed messages and a one-line notice. ShowMessage and ShowMessageLines lay text out in
 * 76-character lines and hand it to DrawMessage, which pushes a window sized to the longest
 * trimmed line and leaves it on the stack for the caller to pop. ShowNotice saves the cells of the
 * forms' last row in ConsoleState before writing over them. CloseNotice, which ReadKey calls on
 * the next key or release, paints those cells back.
 */
#include "console/message_box.h"

#include "console/state.h"
#include "console/style.h"
#include "console/windows.h"
#include "format/paragraph.h"
#include "format/text.h"
#include "platform/terminal.h"

namespace kuv::console {

namespace {

// The box around `text`, already laid out in lines of 76 characters.
void DrawMessage(int row, const std::string& text) {
    SetStyle("+rh");
    // Lines are counted as whole 76-byte slices of the laid-out text.
    const int lines = static_cast<int>(text.size() / 76);
    // Centred on row: 3 lines at row 12 give top = 12 - 2 - 2 = 8 and bottom = 12. A box that
    // cannot fit even from row 1 draws nothing.
    int top = std::max(row - (lines + 1) / 2 - 2, 1);
    int bottom = top + lines + 1;
    if (bottom > ScreenRows()) {
        bottom = ScreenRows();
        top = bottom - lines - 1;
        if (top < 1) {
            SetStyle("-");
            return;
        }
    }
    // Centred on columns 41 and 42: a 20-character line gives left = 41 - 10 - 2 = 29 and right =
    // 42 + 10 = 52.
    int left = 41, right = 42;
    for (int i = 0; i < lines; ++i) {
        const int length = static_cast<int>(format::TrimRight(text.substr(static_cast<std::size_t>(i) * 76, 76)).size());
        left = std::min(left, 41 - (length + 1) / 2 - 2);
        right = std::max(right, 42 + length / 2);
    }
    PushWindow(top, left, bottom, right);
    DrawFrame(1);
    for (int i = 0; i < lines; ++i) {
        Locate(i + 1, 2);
        platform::Screen().Write(format::TrimRight(text.substr(static_cast<std::size_t>(i) * 76, 76)));
    }
    SetStyle("-");
}

}  // namespace

// The text is laid out in place, so the caller gets the formatted version back.
void ShowMessage(int row, std::string& text) {
    format::FormatParagraph(text, 0, 76, "i");
    DrawMessage(row, text);
}

void ShowMessageLines(int row, const std::vector<std::string>& texts) {
    std::string laidOut;
    // Each text is laid out on its own so that it starts on a line of its own.
    for (std::string text : texts) {
        format::FormatParagraph(text, 0, 76, "i");
        laidOut += text;
    }
    DrawMessage(row, laidOut);
}

void ShowNotice(const std::string& text) {
    // Closing first puts back the cells under an earlier notice, so that they, and not that
    // notice, are what gets saved.
    CloseNotice();
    platform::Terminal& screen = platform::Screen();
    const int row = std::min(kFormRows, ScreenRows());
    const int width = std::min(kFormColumns, ScreenColumns());
    auto& state = ConsoleState;
    state.NoticeRow = row;
    state.NoticeCovered.clear();
    for (int c = 1; c <= width; ++c) state.NoticeCovered.push_back(screen.ReadCell(row, c));
    const int cursorRow = screen.CursorRow(), cursorColumn = screen.CursorColumn();
    SetStyle("+rh");
    std::string line = " " + text;
    // Padded or cut to the saved width so that it covers exactly the saved cells.
    line.resize(static_cast<std::size_t>(width), ' ');
    screen.MoveCursor(row, 1);
    screen.Write(line);
    SetStyle("-");
    screen.MoveCursor(cursorRow, cursorColumn);
}

void CloseNotice() {
    auto& state = ConsoleState;
    if (state.NoticeRow == 0) return;
    platform::Terminal& screen = platform::Screen();
    const int cursorRow = screen.CursorRow(), cursorColumn = screen.CursorColumn();
    const int fg = screen.Foreground(), bg = screen.Background();
    for (std::size_t i = 0; i < state.NoticeCovered.size(); ++i) {
        const platform::Cell cell = state.NoticeCovered[i];
        // The cell's colour holds the foreground in its low four bits and the background above
        // them: 0x1E gives foreground 14 and background 1.
        screen.SetColours(cell.colour % 16, cell.colour / 16);
        screen.MoveCursor(state.NoticeRow, static_cast<int>(i) + 1);
        screen.Write(std::string(1, static_cast<char>(cell.ch)));
    }
    screen.SetColours(fg, bg);
    screen.MoveCursor(cursorRow, cursorColumn);
    state.NoticeRow = 0;
    state.NoticeCovered.clear();
}

}  // namespace kuv::console
