// The spreadsheet device: the report as one sheet of an XLSX workbook, with
// amounts as numbers and dates as dates, so that an office can sum and check
// it without retyping anything.
#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>

#include "devices.h"
#include "messages.h"
#include "platform/cp850.h"
#include "platform/files.h"
#include "sheet_layout.h"

namespace kuv::tools {

namespace {

// Landscape A4 with these margins (inches), as the PDF prints the report.
constexpr double kSideMargin = 0.4, kEndMargin = 0.5;
constexpr double kPrintableWidthPixels = (11.69 - 2 * kSideMargin) * 96;
constexpr double kPrintablePoints = (8.27 - 2 * kEndMargin) * 72;
constexpr double kRowPoints = 15;  // the spreadsheet's default row
constexpr std::uint8_t kPaperA4 = 9;

// The formats a cell can take: plain or emphasised, and by what it holds.
struct Formats {
    lxw_format* text[2][2] = {};  // [bold][aligned right]
    lxw_format* amount[2] = {};
    lxw_format* date[2] = {};
};

Formats MakeFormats(lxw_workbook* workbook, const std::string& dateFormat) {
    Formats f;
    for (int bold = 0; bold < 2; ++bold) {
        auto make = [&] {
            lxw_format* format = workbook_add_format(workbook);
            if (bold) format_set_bold(format);
            return format;
        };
        f.text[bold][0] = bold ? make() : nullptr;
        f.text[bold][1] = make();
        format_set_align(f.text[bold][1], LXW_ALIGN_RIGHT);
        f.amount[bold] = make();
        format_set_num_format(f.amount[bold], "#,##0.00");
        f.date[bold] = make();
        format_set_num_format(f.date[bold], dateFormat.c_str());
    }
    return f;
}

// Text in a cell: what the spool's reader left of control characters never
// reaches the workbook, where they are not allowed.
std::string CellText(std::string_view cp850) {
    std::string text(cp850);
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
    return platform::Cp850ToUtf8(text);
}

// The scale at which the widest row and the longest page fit the paper: the
// spool's pages stay the sheet's printed pages.
std::uint16_t PrintScale(const SheetLayout& layout) {
    double pixels = 0;
    for (std::size_t c = 0; c < layout.Columns(); ++c) pixels += layout.Width(c) * 7 + 5;
    const double rows =
        static_cast<double>(std::max<std::size_t>(layout.LongestPrintedPage(), 1)) * kRowPoints;
    const double fit =
        std::min({1.0, kPrintableWidthPixels / std::max(pixels, 1.0), kPrintablePoints / rows});
    return static_cast<std::uint16_t>(std::clamp(std::floor(fit * 100), 10.0, 100.0));
}

}  // namespace

bool WriteSheet(const print::PrintedDocument& document, RecordPlaces& places,
                const std::string& path, const std::string& spoolPath, std::string& error,
                const Progress& progress) {
    const SheetLayout layout(document, places, CurrentPictures());
    const std::size_t header = layout.HeaderLines();
    const std::size_t pages = document.pages.size();
    std::vector<SheetCell> cells;
    int record = 0;

    // A sheet has room for so many rows: a longer spool is refused at the
    // line that would not fit, before anything is written.
    std::size_t rows = 0;
    for (std::size_t p = 0; p < pages; ++p) {
        const std::size_t lines = document.pages[p].LineCount();
        const std::size_t first = p == 0 ? 0 : std::min(header, lines);
        if (rows + lines - first <= LXW_ROW_MAX) {
            rows += lines - first;
            continue;
        }
        for (std::size_t line = first + (LXW_ROW_MAX - rows); line < lines && record == 0; ++line)
            layout.Cells(p, line, cells, record);
        for (std::size_t q = p + 1; q < pages && record == 0; ++q)
            for (std::size_t line = 0; line < document.pages[q].LineCount() && record == 0; ++line)
                layout.Cells(q, line, cells, record);
        error = Text(Say::TooLongForSheet, {spoolPath, std::to_string(record)});
        return false;
    }

    platform::AsideFile file(path);
    if (file.Create() < 0) {
        error = Text(Say::CannotWrite, {path});
        return false;
    }
    // Rows go to the workbook's scratch file as they are written: memory does
    // not grow with the report.
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* workbook = workbook_new_opt(file.ScratchPath().c_str(), &options);
    if (!workbook) {
        error = Text(Say::CannotWrite, {path});
        return false;
    }
    const std::string sheetName = Text(Say::SheetName);
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, sheetName.c_str());
    const Formats formats = MakeFormats(workbook, DateFormat(CurrentPictures()));

    for (std::size_t c = 0; c < layout.Columns(); ++c)
        worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                             layout.Width(c), nullptr);
    worksheet_set_landscape(sheet);
    worksheet_set_paper(sheet, kPaperA4);
    worksheet_set_margins(sheet, kSideMargin, kSideMargin, kEndMargin, kEndMargin);
    worksheet_set_print_scale(sheet, PrintScale(layout));
    worksheet_set_footer(sheet, "&C&P / &N");
    if (header > 0) {
        // The header stays in view and heads every printed page.
        worksheet_freeze_panes(sheet, static_cast<lxw_row_t>(header), 0);
        worksheet_repeat_rows(sheet, 0, static_cast<lxw_row_t>(header - 1));
    }

    lxw_row_t row = 0;
    std::vector<lxw_row_t> breaks;
    for (std::size_t p = 0; p < pages; ++p) {
        const print::PrintedPage& page = document.pages[p];
        if (p > 0 && row > 0) breaks.push_back(row);
        for (std::size_t line = p == 0 ? 0 : header; line < page.LineCount(); ++line, ++row) {
            layout.Cells(p, line, cells, record);
            const int bold = page.Line(line).emphasised ? 1 : 0;
            for (const SheetCell& cell : cells) {
                const auto column = static_cast<lxw_col_t>(cell.column);
                switch (cell.value.kind) {
                    case CellValue::Kind::Amount:
                        worksheet_write_number(sheet, row, column,
                                               static_cast<double>(cell.value.cents) / 100,
                                               formats.amount[bold]);
                        break;
                    case CellValue::Kind::Date: {
                        lxw_datetime date = {
                            cell.value.year, cell.value.month, cell.value.day, 0, 0, 0};
                        worksheet_write_datetime(sheet, row, column, &date, formats.date[bold]);
                        break;
                    }
                    case CellValue::Kind::Text:
                        worksheet_write_string(sheet, row, column, CellText(cell.text).c_str(),
                                               formats.text[bold][cell.alignRight ? 1 : 0]);
                        break;
                }
            }
        }
        if (progress) progress(static_cast<int>(p + 1), static_cast<int>(pages));
    }
    // Spreadsheets keep at most so many breaks; past them the program breaks
    // the pages itself.
    if (breaks.size() > LXW_BREAKS_MAX) breaks.resize(LXW_BREAKS_MAX);
    if (!breaks.empty()) {
        breaks.push_back(0);
        worksheet_set_h_pagebreaks(sheet, breaks.data());
    }

    const lxw_error closed = workbook_close(workbook);
    if (closed != LXW_NO_ERROR || !file.Commit()) {
        error = Text(Say::CannotWrite, {path}) +
                (closed != LXW_NO_ERROR ? std::string(" (") + lxw_strerror(closed) + ")" : "");
        return false;
    }
    return true;
}

}  // namespace kuv::tools
