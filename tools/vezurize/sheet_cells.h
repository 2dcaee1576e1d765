#pragma once
#include <string>
#include <string_view>

namespace kuv::tools {

// How this session prints amounts and dates ("Orvo.ini"): what the
// spreadsheet device reads back into numbers and dates.
struct SessionPictures {
    char decimal = '\'';
    char thousands = '.';
    char dateSeparator = '/';
    std::string dateOrder = "DMA";  // "D" day, "M" month, "A" year
};
// The session's, as the formatter has them.
SessionPictures CurrentPictures();

// What a printed text holds, for a spreadsheet cell.
struct CellValue {
    enum class Kind { Text, Amount, Date } kind = Kind::Text;
    long long cents = 0;  // an amount, in hundredths
    int year = 0, month = 0, day = 0;
};

// Reads a text without its surrounding blanks: an amount in the session's
// picture (check-protection stars in front, thousands separators between
// groups of three, the decimal character and two decimals, a sign in front
// or behind), a whole date in the session's order and separator, or text.
CellValue ReadCell(std::string_view text, const SessionPictures& pictures);

// The spreadsheet's number format for dates shown in the session's order
// and separator ("d/m/yyyy").
std::string DateFormat(const SessionPictures& pictures);

}  // namespace kuv::tools
