#include "sheet_cells.h"

#include <vector>

#include "format/dates.h"
#include "format/picture.h"
#include "format/state.h"

namespace kuv::tools {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Stars, a sign, digits in groups of three, the decimal character, two
// decimals, a sign: what the money formatter writes, fill removed. More than
// fifteen digits are not a sum of money the suite keeps.
bool ReadAmount(std::string_view t, const SessionPictures& p, long long& cents) {
    std::size_t i = 0;
    const std::size_t n = t.size();
    while (i < n && t[i] == '*') ++i;
    bool negative = false, signed_ = false;
    if (i < n && (t[i] == '-' || t[i] == '+')) {
        negative = t[i] == '-';
        signed_ = true;
        ++i;
    }
    long long whole = 0;
    int digits = 0, group = 0;
    bool grouped = false;
    for (; i < n; ++i) {
        const char c = t[i];
        if (IsDigit(c)) {
            whole = whole * 10 + (c - '0');
            ++group;
            if (++digits > 13) return false;
        } else if (c == p.thousands && p.thousands != p.decimal) {
            if (group == 0 || (grouped ? group != 3 : group > 3)) return false;
            grouped = true;
            group = 0;
        } else {
            break;
        }
    }
    if (digits == 0 || (grouped && group != 3)) return false;
    if (i + 3 > n || t[i] != p.decimal || !IsDigit(t[i + 1]) || !IsDigit(t[i + 2])) return false;
    cents = whole * 100 + (t[i + 1] - '0') * 10 + (t[i + 2] - '0');
    i += 3;
    if (i < n && !signed_ && (t[i] == '-' || t[i] == '+')) {
        negative = t[i] == '-';
        ++i;
    }
    if (i != n) return false;
    if (negative) cents = -cents;
    return true;
}

bool IsLeapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeapYear(y) ? 29 : days[m - 1];
}

// The order's day, month and year letters, as the dates are shown.
std::string DateLetters(const std::string& order) {
    std::string letters;
    for (char c : order)
        if ((c == 'D' || c == 'M' || c == 'A') && letters.find(c) == std::string::npos)
            letters += c;
    return letters;
}

// Only a whole date (day, month and four-digit year) is a date to a
// spreadsheet; a day and month alone stay text.
bool ReadDate(std::string_view t, const SessionPictures& p, CellValue& value) {
    const std::string letters = DateLetters(p.dateOrder);
    if (letters.size() != 3 || IsDigit(p.dateSeparator)) return false;
    std::vector<std::string_view> pieces;
    for (std::size_t from = 0;;) {
        const std::size_t at = t.find(p.dateSeparator, from);
        pieces.push_back(
            t.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos || pieces.size() > 3) break;
        from = at + 1;
    }
    if (pieces.size() != 3) return false;
    int day = 0, month = 0, year = 0;
    for (std::size_t k = 0; k < 3; ++k) {
        const std::string_view piece = pieces[k];
        const std::size_t most = letters[k] == 'A' ? 4 : 2, least = letters[k] == 'A' ? 4 : 1;
        if (piece.size() < least || piece.size() > most) return false;
        int number = 0;
        for (char c : piece) {
            if (!IsDigit(c)) return false;
            number = number * 10 + (c - '0');
        }
        (letters[k] == 'D' ? day : letters[k] == 'M' ? month : year) = number;
    }
    if (year < 1900 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return false;
    value.kind = CellValue::Kind::Date;
    value.year = year;
    value.month = month;
    value.day = day;
    return true;
}

}  // namespace

SessionPictures CurrentPictures() {
    // The formatter loads its separators on first use: a format of each kind
    // makes sure they are there.
    format::FormatPicture("9.9", 0);
    format::DateToText(format::PackDigits("20260101"), 0, "DMA");
    SessionPictures p;
    p.decimal = format::FormatState.DecimalChar;
    p.thousands = format::FormatState.ThousandsChar;
    p.dateSeparator = format::FormatState.DateSeparator;
    p.dateOrder = format::FormatState.DateOrder;
    return p;
}

CellValue ReadCell(std::string_view text, const SessionPictures& pictures) {
    CellValue value;
    if (text.empty()) return value;
    if (ReadAmount(text, pictures, value.cents)) {
        value.kind = CellValue::Kind::Amount;
        return value;
    }
    if (IsDigit(text.front()) && ReadDate(text, pictures, value)) return value;
    return CellValue{};
}

std::string DateFormat(const SessionPictures& pictures) {
    std::string format;
    for (char letter : DateLetters(pictures.dateOrder)) {
        // A backslash keeps the separator as it is, whatever the
        // spreadsheet's own locale would put there.
        if (!format.empty()) format += std::string("\\") + pictures.dateSeparator;
        format += letter == 'D' ? "d" : letter == 'M' ? "m" : "yyyy";
    }
    return format.size() < 8 ? "dd/mm/yyyy" : format;  // no whole date is read then
}

}  // namespace kuv::tools
