/*
 * Checks the date routines against fixed expectations: packing digit strings into bytes and back,
 * the editable digit form of a date and its parsing, validity across the 1582 calendar reform,
 * text in several styles and languages, weekday numbers and differences between dates. Dates
 * travel as packed eight-digit year-month-day strings built by the Date helper. The fixture resets
 * all shared state, fixes the clock's year at 2026 and points the session at an empty temporary
 * directory. Each test therefore starts from the default separators and order until it writes its
 * own Orvo.ini. The day, month and year parsing leaves in FormatState are checked as state shared
 * between calls.
 */
#include <gtest/gtest.h>

#include "format/dates.h"
#include "format/number_text.h"
#include "format/state.h"
#include "platform/clock.h"
#include "platform/cp850.h"
#include "session/session.h"
#include "support/temp_dir.h"

using namespace kuv;
using namespace kuv::format;

namespace {

// Pads each part before packing, so Date(2026, 12, 7) packs "20261207" and Date(75, 1, 1) keeps
// its leading zeros as "00750101".
std::string Date(int y, int m, int d) { return PackDigits(ZeroPad(y, 4) + ZeroPad(m, 2) + ZeroPad(d, 2)); }

class DatesTest : public ::testing::Test {
protected:
    // Every expectation below that depends on the current year assumes the 2026 fixed here.
    DatesTest() {
        test::ResetAllState();
        platform::Clock.fixedYear = 2026;
        session::Session.RootDir = dir_.SystemDir();  // no Orvo.ini: default separators
    }
    // Changes the language for month names and joining words; a test may switch it midway without
    // resetting anything else.
    void Language(const char* idioma) { session::Session.Idioma = idioma; }
    test::TempDir dir_;
};

}  // namespace

TEST(PackDigits, Cases) {
    // Eight digits pack into four bytes and unpack back; two arbitrary bytes still unpack to four
    // digits.
    EXPECT_EQ(PackDigits("20261207"), std::string("\x94\x9A\x8C\x87"));
    // The packed length is the input length halved and rounded up: " 7" and "a1" give one byte, "1
    // 2" and "123" give two.
    EXPECT_EQ(PackDigits(" 7"), "\x87");
    EXPECT_EQ(PackDigits("1 2"), "\x8A\x94");  // inner blank is 0: "102"
    EXPECT_EQ(PackDigits("123"), "\x8C\x9E");
    EXPECT_EQ(PackDigits("a1"), "\x81");
    EXPECT_EQ(PackDigits(""), "");
    EXPECT_EQ(UnpackDigits("\x94\x9A\x8C\x87"), "20261207");
    EXPECT_EQ(UnpackDigits("\xFF\x05"), "2705");
}

// Every four-digit string from 0000 to 9999 must survive packing and unpacking, so every pair of
// digits is tried in both bytes.
TEST(PackDigits, RoundTripsEveryPair) {
    for (int v = 0; v < 10000; ++v) {
        std::string digits = ZeroPad(v, 4);
        EXPECT_EQ(UnpackDigits(PackDigits(digits)), digits);
    }
}

// With the year fixed at 2026, years 1976 through 2075 come out as two digits, while 1975 and 2076
// keep all four; a zero or empty date gives no digits.
TEST_F(DatesTest, EditDigitsUseTwoDigitYearsInsideTheWindow) {
    EXPECT_EQ(DateToEditDigits(Date(2026, 12, 7)), "071226");
    EXPECT_EQ(DateToEditDigits(Date(1950, 1, 1)), "01011950");
    EXPECT_EQ(DateToEditDigits(Date(1976, 1, 1)), "010176");
    EXPECT_EQ(DateToEditDigits(Date(1975, 12, 31)), "31121975");
    EXPECT_EQ(DateToEditDigits(Date(2075, 1, 1)), "010175");
    EXPECT_EQ(DateToEditDigits(Date(2076, 1, 1)), "01012076");
    EXPECT_EQ(DateToEditDigits(PackDigits("00000000")), "");
    EXPECT_EQ(DateToEditDigits(""), "");
}

// Parts may be split by slash, dot or hyphen or typed run together, and trailing blanks are
// ignored. Two-digit years fall into 1976..2075, while four typed digits are taken as given, so
// "0075" stays year 75. No calendar check is made, so 31 April passes. Anything unreadable, from
// two parts to a five-digit year, gives the packed zero date.
TEST_F(DatesTest, ParseTypedDates) {
    struct {
        const char* typed;
        std::string expected;
    } cases[] = {
        {"7/12/26", Date(2026, 12, 7)},   {"07.12.2026", Date(2026, 12, 7)},
        {"071226", Date(2026, 12, 7)},    {"07122026", Date(2026, 12, 7)},
        {"07-12-26  ", Date(2026, 12, 7)}, {"1/1/75", Date(2075, 1, 1)},
        {"1/1/76", Date(1976, 1, 1)},     {"1/1/0075", Date(75, 1, 1)},
        {"31/04/2026", Date(2026, 4, 31)}, {"7/12", PackDigits("00000000")},
        {"7x12x26", PackDigits("00000000")}, {"1/2/3/4", PackDigits("00000000")},
        {"1/1/99999", PackDigits("00000000")}, {"", PackDigits("00000000")},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseDateDigits(c.typed), c.expected) << c.typed;
}

// 0 means a real date and -1 anything else. Century years are leap only when divisible by 400, and
// 5 to 14 October 1582 do not exist. 29/02/76 passes while 29/02/77 fails, because the two-digit
// year is placed in its century first.
TEST_F(DatesTest, BadDates) {
    struct {
        const char* typed;
        int expected;
    } cases[] = {
        {"29/02/2000", 0}, {"29/02/2024", 0}, {"29/02/1900", -1}, {"29/02/2100", -1},
        {"4/10/1582", 0},  {"15/10/1582", 0}, {"5/10/1582", -1},  {"14/10/1582", -1},
        {"31/04/2026", -1}, {"30/04/2026", 0}, {"7/12", -1},      {"0/1/2026", -1},
        {"1/13/2026", -1}, {"1/0/2026", -1},  {"31/12/2026", 0},  {"abc", -1},
        {"29/02/76", 0},   {"29/02/77", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(IsBadDate(c.typed), c.expected) << c.typed;
}

// The parsed parts stay in FormatState even when IsBadDate rejects the date, as 29/02/77 still
// leaves 1977.
TEST_F(DatesTest, ParsedValuesStay) {
    IsBadDate("29/02/77");
    EXPECT_EQ(FormatState.ParsedYear, 1977);
    ParseDateDigits("3/11/26");
    EXPECT_EQ(FormatState.ParsedDay, 3);
    EXPECT_EQ(FormatState.ParsedMonth, 11);
    EXPECT_EQ(FormatState.ParsedYear, 2026);
}

TEST_F(DatesTest, TextInStylesAndLanguages) {
    const std::string d = Date(2026, 12, 7);
    // Style 0 writes numbers padded to ten characters, style 1 uses the short month name, and
    // style 2 spells the date out with joining words. The letters, in either case, pick which
    // parts appear.
    EXPECT_EQ(DateToText(d, 0, "DMA"), "7/12/2026 ");
    EXPECT_EQ(DateToText(d, 1, "DMA"), "7/des/2026 ");
    EXPECT_EQ(DateToText(d, 2, "dma"), "7 de desembre del 2026");
    EXPECT_EQ(DateToText(d, 2, "MA"), "desembre del 2026");
    // The joining word is elided before a vowel: "d'abril" rather than "de abril".
    EXPECT_EQ(DateToText(Date(2026, 4, 5), 2, "DMA"), "5 d'abril del 2026");
    // Style -1 ignores the letters and always gives zero-padded year-month-day with hyphens. A
    // zero date becomes zeros in style -1, ten blanks in style 0 and nothing in style 2.
    EXPECT_EQ(DateToText(d, -1, "D"), "2026-12-07");
    EXPECT_EQ(DateToText(PackDigits("00000000"), -1, "DMA"), "0000-00-00");
    EXPECT_EQ(DateToText(PackDigits("00000000"), 0, "DMA"), std::string(10, ' '));
    EXPECT_EQ(DateToText(PackDigits("00000000"), 2, "DMA"), "");
    Language("SPA");
    EXPECT_EQ(DateToText(d, 2, "DMA"), "7 de diciembre de 2026");
    Language("GLG");
    EXPECT_EQ(DateToText(d, 2, "DMA"), "7 de dezembro do 2026");
    Language("OCI");
    EXPECT_EQ(DateToText(d, 2, "DMA"), "7 de deseme deth 2026");
    EXPECT_EQ(DateToText(Date(2026, 4, 5), 2, "DMA"), "5 d'abriu deth 2026");
    EXPECT_EQ(DateToText(Date(2026, 6, 1), 1, "M"), "jun");
    EXPECT_EQ(DateToText(Date(2026, 7, 1), 1, "M"), "jun");
    EXPECT_EQ(DateToText(Date(2026, 1, 1), 2, "M"), "g\x8Ar");  // gèr
}

TEST_F(DatesTest, OrderAndSeparatorFromSettingsAreReadOnce) {
    // The first call takes '-' (the first character of DatCaracter) and the order AMD. Rewriting
    // the file afterwards has no effect, since the values were read once.
    dir_.Write("Orvo.ini", "[Usuari]\r\nDatCaracter=-x\r\nDatOrdre=AMD\r\n");
    EXPECT_EQ(DateToText(Date(2026, 12, 7), 0, "DMA"), "2026-12-7 ");
    dir_.Write("Orvo.ini", "[Usuari]\r\nDatCaracter=.\r\nDatOrdre=DMA\r\n");
    EXPECT_EQ(DateToText(Date(2026, 12, 7), 0, "DMA"), "2026-12-7 ");
}

TEST_F(DatesTest, ShortOrderShowsNothingForItsBlanks) {
    // With no D in the order the day is dropped, but the text is still padded to ten characters:
    // "12/2026" plus three blanks.
    dir_.Write("Orvo.ini", "[Usuari]\r\nDatOrdre=MA\r\n");
    EXPECT_EQ(DateToText(Date(2026, 12, 7), 0, "DMA"), "12/2026   ");
}

TEST_F(DatesTest, EditDigitsParseBackForEveryDate) {
    // An ASSERT failing inside the lambda only returns from the lambda, so the loops go on.
    auto check = [](int y, int m, int d) {
        std::string date = Date(y, m, d);
        ASSERT_EQ(ParseDateDigits(DateToEditDigits(date)), date) << y << "-" << m << "-" << d;
    };
    // Only dates IsBadDate accepts are tried, which leaves out days such as 31 April or 29
    // February 1900. Every accepted date from 1900 to 2200 must parse back unchanged, including
    // the four-digit years outside the window.
    for (int y = 1900; y <= 2200; ++y)
        for (int m = 1; m <= 12; ++m)
            for (int d = 1; d <= 31; ++d)
                if (IsBadDate(ZeroPad(d, 2) + "/" + ZeroPad(m, 2) + "/" + ZeroPad(y, 4)) == 0) check(y, m, d);
    // Years every seven from 1 to 9999, most of them outside the two-digit window, must also
    // round-trip.
    for (int y = 1; y <= 9999; y += 7) check(y, 2, 28);
    EXPECT_EQ(ParseDateDigits(DateToEditDigits(PackDigits("00000000"))), PackDigits("00000000"));
}

namespace {

// An independent day count: the Julian day number, by the Julian calendar
// before the reform and by the Gregorian one from 1582-10-15 on.
long JulianDayNumber(int year, int month, int day, bool gregorian) {
    // a is 1 for January and February, which counts them as months 10 and 11 of the previous year
    // so the leap day comes last.
    long a = (14 - month) / 12;
    long y = year + 4800 - a;
    long m = month + 12 * a - 3;
    long jdn = day + (153 * m + 2) / 5 + 365 * y + y / 4;
    // The Gregorian branch drops the century leap days the 400 rule does not keep.
    return gregorian ? jdn - y / 100 + y / 400 - 32045 : jdn - 32083;
}

}  // namespace

// Monday is 1: 4 October 1582, the last Julian day, is a Thursday, and the next day, 15 October,
// is a Friday.
TEST_F(DatesTest, DayOfWeek) {
    EXPECT_EQ(DayOfWeek(Date(2026, 1, 1)), 4);
    EXPECT_EQ(DayOfWeek(Date(2026, 12, 7)), 1);
    EXPECT_EQ(DayOfWeek(Date(1582, 10, 4)), 4);
    EXPECT_EQ(DayOfWeek(Date(1582, 10, 15)), 5);
    for (int y = 1200; y <= 2400; y += 1)
        for (int m = 1; m <= 12; m += 1)
            for (int d : {1, 13, 28}) {
                // Dates are compared as yyyymmdd integers, so 15 October 1582 is 15821015.
                bool gregorian = y * 10000 + m * 100 + d >= 15821015;
                // 5 to 14 October 1582 never existed, so they have no expected weekday.
                if (!gregorian && y * 10000 + m * 100 + d >= 15821005) continue;
                // For 2026-01-01: a=1, y=6825 and m=10 give 2493138 before the branch and 2461042
                // after it. 2461042 mod 7 is 3, so 4 is expected.
                int expected = static_cast<int>(JulianDayNumber(y, m, d, gregorian) % 7) + 1;
                ASSERT_EQ(DayOfWeek(Date(y, m, d)), expected) << y << "-" << m << "-" << d;
            }
}

TEST_F(DatesTest, DateDiff) {
    // DateDiff counts without sign, so swapping the dates changes nothing. The unit letter is read
    // in either case: D for days, M for whole months, A for whole years. An unknown letter gives
    // 0.
    const std::string a = Date(2024, 2, 10), b = Date(2026, 1, 5);
    EXPECT_EQ(DateDiff(a, b, "D"), 695);
    EXPECT_EQ(DateDiff(b, a, "d"), 695);
    EXPECT_EQ(DateDiff(Date(2026, 3, 1), Date(2026, 3, 31), "D"), 30);
    EXPECT_EQ(DateDiff(a, b, "M"), 23);
    EXPECT_EQ(DateDiff(a, b, "A"), 1);
    // A year counts only once its day is reached, so 10 February to 9 February two years later is
    // 1.
    EXPECT_EQ(DateDiff(Date(2024, 2, 10), Date(2026, 2, 10), "A"), 2);
    EXPECT_EQ(DateDiff(Date(2024, 2, 10), Date(2026, 2, 9), "A"), 1);
    EXPECT_EQ(DateDiff(a, b, "X"), 0);
    // The ten days dropped in October 1582 are not taken off.
    EXPECT_EQ(DateDiff(Date(1582, 10, 1), Date(1582, 10, 20), "D"), 19);
}
