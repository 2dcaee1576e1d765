/*
 * Keeps the cells in a row-major vector sized for the largest screen seen, with the visible area
 * as a window at its top-left. Writing goes through Put, which stores a cell and advances the
 * cursor. Wrapping is deferred to the next character, so filling the last column does not scroll
 * at once.
 */
#include "platform/screen_buffer.h"

#include <algorithm>

namespace kuv::platform {

ScreenBuffer::ScreenBuffer(int rows, int columns)
    : rows_(std::max(rows, 1)), columns_(std::max(columns, 1)), heldRows_(rows_), heldColumns_(columns_),
      cells_(static_cast<std::size_t>(rows_ * columns_)) {}

void ScreenBuffer::Resize(int rows, int columns) {
    rows = std::max(rows, 1);
    columns = std::max(columns, 1);
    // The store only grows. Each dimension takes the larger of new and held, and the old cells are
    // copied row by row because the row stride changes.
    if (rows > heldRows_ || columns > heldColumns_) {
        const int heldRows = std::max(rows, heldRows_), heldColumns = std::max(columns, heldColumns_);
        std::vector<Cell> cells(static_cast<std::size_t>(heldRows * heldColumns));
        for (int r = 0; r < heldRows_; ++r)
            for (int c = 0; c < heldColumns_; ++c)
                cells[static_cast<std::size_t>(r * heldColumns + c)] = cells_[static_cast<std::size_t>(r * heldColumns_ + c)];
        cells_ = std::move(cells);
        heldRows_ = heldRows;
        heldColumns_ = heldColumns;
    }
    rows_ = rows;
    columns_ = columns;
    row_ = std::min(row_, rows_);
    col_ = std::min(col_, columns_);
    pendingWrap_ = false;
}

// Cells kept beyond the visible screen can be written too: a window opened
// on a larger screen gives back what it covered there.
void ScreenBuffer::MoveCursor(int row, int col) {
    if (row >= 1 && row <= heldRows_) row_ = row;
    if (col >= 1 && col <= heldColumns_) col_ = col;
    pendingWrap_ = false;
}

void ScreenBuffer::SetColours(int foreground, int background) {
    int fg = foreground >= 0 && foreground < 16 ? foreground : Foreground();
    int bg = background >= 0 && background < 16 ? background : Background();
    // An out-of-range value keeps the current one; foreground 14 on background 1 gives 14 + 16 =
    // 30.
    colour_ = static_cast<unsigned char>(fg + 16 * bg);
}

void ScreenBuffer::ScrollUp() {
    // Shifts only the visible rows, using the held width. Kept rows below stay put, and the freed
    // last visible row becomes blanks in the current colour.
    const auto visibleEnd = cells_.begin() + static_cast<std::ptrdiff_t>(rows_) * heldColumns_;
    std::move(cells_.begin() + heldColumns_, visibleEnd, cells_.begin());
    std::fill(visibleEnd - heldColumns_, visibleEnd, Cell{' ', colour_});
}

void ScreenBuffer::Put(unsigned char ch) {
    if (pendingWrap_) {
        pendingWrap_ = false;
        col_ = 1;
        // A wrap on the bottom visible row scrolls. On kept rows below it the cursor moves down
        // until the last held row, where it stays, and the next character overwrites that row.
        if (row_ == rows_)
            ScrollUp();
        else if (row_ < heldRows_)
            ++row_;
    }
    cells_[Index(row_, col_)] = Cell{ch, colour_};
    // The visible screen's edge wraps; beyond it (kept cells) the last kept column does.
    if (col_ == columns_ || col_ == heldColumns_)
        pendingWrap_ = true;
    else
        ++col_;
}

void ScreenBuffer::Write(std::string_view cp850) {
    for (char c : cp850) Put(static_cast<unsigned char>(c));
}

void ScreenBuffer::WriteBlanks(int count) {
    for (int i = 0; i < count; ++i) Put(' ');
}

void ScreenBuffer::Clear() {
    std::fill(cells_.begin(), cells_.end(), Cell{' ', colour_});
    row_ = col_ = 1;
    pendingWrap_ = false;
}

Cell ScreenBuffer::At(int row, int col) const {
    // Cells outside the visible screen read as blanks in the current colour, even kept ones.
    if (row < 1 || row > rows_ || col < 1 || col > columns_) return Cell{' ', colour_};
    return cells_[Index(row, col)];
}

}  // namespace kuv::platform
