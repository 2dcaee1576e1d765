#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "print/spool_reader.h"
#include "sheet_cells.h"

namespace kuv::tools {

// Where a text record landed, kept small: a long report has millions.
struct Placed {
    std::uint32_t record = 0;  // its line in the spool
    std::uint16_t line = 0, column = 0, size = 0;
};

// The places of a spool's text records, page by page, gathered while it is
// read: a printed line is several records, and a spreadsheet wants each in a
// cell of its own.
class RecordPlaces {
  public:
    // Gathers what the layout lays out from now on.
    void Listen(print::SpoolLayout& layout);
    std::vector<std::vector<Placed>>& Pages() { return pages_; }

  private:
    std::vector<std::vector<Placed>> pages_;
};

struct SheetCell {
    std::size_t column = 0;  // in the sheet, from 0
    std::string_view text;   // code page 850, without surrounding blanks
    CellValue value;
    bool alignRight = false;  // a text in a right-aligned column
};

// How a printed document becomes one sheet, from the spool alone:
// - the lines every page begins with (company, title, column headings),
//   alike on every page but for the page number, are the header, written
//   once; the piece of it with the page number belongs to no one page and is
//   left out;
// - every column where a record starts, over the whole spool, is a sheet
//   column, so that what a report prints at one column lines up on every
//   page; a column of texts that all end where every text of an earlier
//   column ends (a column of figures, right-aligned), on lines of their own,
//   is a heading over it and shares its sheet column; rules (lines of "-" or
//   "=") make no column;
// - sheet columns are as wide as the print columns they cover, and at least
//   as wide as the numbers they hold (a spreadsheet never lets a number run
//   into the next cell); the texts of a right-aligned column are aligned
//   right.
class SheetLayout {
  public:
    // Sorts each page's places into line and column order.
    SheetLayout(const print::PrintedDocument& document, RecordPlaces& places,
                const SessionPictures& pictures);
    std::size_t HeaderLines() const { return headerLines_; }
    std::size_t Columns() const { return widths_.size(); }
    // In characters of the spreadsheet's default font.
    double Width(std::size_t column) const { return widths_[column]; }
    // The lines of the longest page as the sheet prints it: the header and
    // the page's own lines.
    std::size_t LongestPrintedPage() const { return longestPage_; }
    // The cells of a line of a page, left to right, and the spool line of the
    // line's first record (0 when it has none).
    void Cells(std::size_t page, std::size_t line, std::vector<SheetCell>& cells,
               int& record) const;

  private:
    std::string_view TextOf(std::size_t page, const Placed& p) const;
    void FindHeader();
    void MapColumns();

    const print::PrintedDocument& document_;
    std::vector<std::vector<Placed>>& places_;
    std::vector<std::vector<std::uint32_t>>
        lineStarts_;  // per page: where each line's places begin
    SessionPictures pictures_;
    std::size_t headerLines_ = 0;
    std::vector<bool> headerVaries_;
    std::vector<int> sheetColumn_;    // of each print column
    std::vector<bool> rightAligned_;  // of each sheet column
    std::vector<double> widths_;
    std::size_t longestPage_ = 0;
};

}  // namespace kuv::tools
