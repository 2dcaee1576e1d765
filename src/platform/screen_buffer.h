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
    // A new visible size. Cells outside it are kept, not lost: a screen made
    // smaller and then larger again shows what it showed before.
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

    std::size_t Index(int row, int col) const { return static_cast<std::size_t>((row - 1) * heldColumns_ + col - 1); }

    int rows_, columns_;             // visible
    int heldRows_, heldColumns_;     // kept: the largest seen
    int row_ = 1, col_ = 1;
    // Writing the last column leaves the cursor there; the next character
    // wraps first (and scrolls at the bottom).
    bool pendingWrap_ = false;
    unsigned char colour_ = 7;
    std::vector<Cell> cells_;
};

}  // namespace kuv::platform

namespace kuv::platform {

// A terminal whose screen is a ScreenBuffer: both backends draw into one and
// read it back; they differ in how input arrives and how the buffer is shown.
class BufferedTerminal : public Terminal {
public:
    BufferedTerminal(int rows, int columns) : buffer_(rows, columns) {}
    void MoveCursor(int row, int col) override { buffer_.MoveCursor(row, col); }
    int CursorRow() override { return buffer_.CursorRow(); }
    int CursorColumn() override { return buffer_.CursorColumn(); }
    void SetColours(int fg, int bg) override { buffer_.SetColours(fg, bg); }
    int Foreground() override { return buffer_.Foreground(); }
    int Background() override { return buffer_.Background(); }
    void Write(std::string_view cp850) override { buffer_.Write(cp850); }
    void WriteBlanks(int count) override { buffer_.WriteBlanks(count); }
    void Clear() override { buffer_.Clear(); }
    Cell ReadCell(int row, int col) override { return buffer_.At(row, col); }

protected:
    ScreenBuffer buffer_;
};

}  // namespace kuv::platform
