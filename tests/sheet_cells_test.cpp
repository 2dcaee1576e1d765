// What the spreadsheet device makes of a printed text: an amount in the
// session's picture, a date in its order and separator, or text.
#include <gtest/gtest.h>

#include "sheet_cells.h"

using namespace kuv::tools;
using Kind = CellValue::Kind;

namespace {

const SessionPictures kComma{',', '.', '/', "DMA"};      // 1.234,56 and 7/12/2026
const SessionPictures kApostrophe{'\'', '.', '-', "AMD"};  // the defaults' 1.234'56, 2026-12-07
const SessionPictures kPoint{'.', ',', '.', "MDA"};      // 1,234.56 and 12.7.2026

struct Case {
    const char* text;
    const SessionPictures& pictures;
    Kind kind;
    long long cents = 0;
    int year = 0, month = 0, day = 0;
};

const Case kCases[] = {
    // Amounts as the money formatter writes them, fill already cut.
    {"1.234,56", kComma, Kind::Amount, 123456},
    {"0,00", kComma, Kind::Amount, 0},
    {"12.345.678,90", kComma, Kind::Amount, 1234567890},
    {"****1.234,56", kComma, Kind::Amount, 123456},  // check protection
    {"-5,00", kComma, Kind::Amount, -500},
    {"***-5,00", kComma, Kind::Amount, -500},
    {"3,50-", kComma, Kind::Amount, -350},  // a sign behind
    {"+7,25", kComma, Kind::Amount, 725},
    {"1234,56", kComma, Kind::Amount, 123456},  // the plain form of an amount too wide for its mask
    {"1.234'56", kApostrophe, Kind::Amount, 123456},
    {"1,234.56", kPoint, Kind::Amount, 123456},
    // Not amounts: other pictures, codes, half groups, other decimals.
    {"1.234'56", kComma, Kind::Text},
    {"1.234,5", kComma, Kind::Text},
    {"1.234,567", kComma, Kind::Text},
    {"12.34,56", kComma, Kind::Text},
    {"1234.567,00", kComma, Kind::Text},
    {".234,56", kComma, Kind::Text},
    {"1.234", kComma, Kind::Text},
    {"001001", kComma, Kind::Text},
    {"- - - -", kComma, Kind::Text},
    {"-5,00-", kComma, Kind::Text},
    {"1,00 EUR", kComma, Kind::Text},
    {"C/ MAJOR, 14", kComma, Kind::Text},
    {"", kComma, Kind::Text},
    // Dates: a whole date in the session's order and separator.
    {"7/12/2026", kComma, Kind::Date, 0, 2026, 12, 7},
    {"07/01/2027", kComma, Kind::Date, 0, 2027, 1, 7},
    {"29/2/2024", kComma, Kind::Date, 0, 2024, 2, 29},
    {"2026-12-07", kApostrophe, Kind::Date, 0, 2026, 12, 7},
    {"12.7.2026", kPoint, Kind::Date, 0, 2026, 12, 7},
    {"29/2/2026", kComma, Kind::Text},  // no such day
    {"7/13/2026", kComma, Kind::Text},
    {"7/12/26", kComma, Kind::Text},  // the year as the suite prints it has four digits
    {"7/12", kComma, Kind::Text},
    {"7/12/2026/1", kComma, Kind::Text},
    {"2026-12-07", kComma, Kind::Text},
    {"7-12-2026", kApostrophe, Kind::Text},
};

}  // namespace

TEST(SheetCells, ReadsAmountsDatesAndText) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        const CellValue v = ReadCell(c.text, c.pictures);
        EXPECT_EQ(v.kind, c.kind);
        if (c.kind == Kind::Amount) {
            EXPECT_EQ(v.cents, c.cents);
        }
        if (c.kind == Kind::Date) {
            EXPECT_EQ(std::tie(v.year, v.month, v.day), std::tie(c.year, c.month, c.day));
        }
    }
}

TEST(SheetCells, DatesShowInTheSessionsOrderAndSeparator) {
    EXPECT_EQ(DateFormat(kComma), "d\\/m\\/yyyy");
    EXPECT_EQ(DateFormat(kApostrophe), "yyyy\\-m\\-d");
    EXPECT_EQ(DateFormat(kPoint), "m\\.d\\.yyyy");
}
