#pragma once
#include <string_view>
#include <vector>

#include "platform/terminal.h"

namespace kuv::platform {

// A grid of cells with a cursor and a colour pair, holding what the screen
// shows. Both terminal backends draw into one; the real one then copies it to
// the terminal.
class ScreenBuffer {
public:
    ScreenBuffer(int rows, int columns);

    int Rows() const { return rows_; }
    int Columns() const { return columns_; }
    // Keeps what fits of the old content.
    void Resize(int rows, int columns);

    void MoveCursor(int row, int col);
    int CursorRow() const { return row_; }
    int CursorColumn() const { return col_; }
    void SetColours(int foreground, int background);
    int Foreground() const { return colour_ & 15; }
    int Background() const { return colour_ >> 4; }
    void Write(std::string_view cp850);
    void WriteBlanks(int count);
    void Clear();
    Cell At(int row, int col) const;

private:
    void Put(unsigned char ch);
    void ScrollUp();

    int rows_, columns_;
    int row_ = 1, col_ = 1;
    // Writing the last column leaves the cursor there; the next character
    // wraps first (and scrolls at the bottom).
    bool pendingWrap_ = false;
    unsigned char colour_ = 7;
    std::vector<Cell> cells_;
};

}  // namespace kuv::platform
