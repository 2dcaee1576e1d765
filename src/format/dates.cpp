/*
 * Converts between packed dates (four bytes holding YYYYMMDD as packed digits), the digits a
 * person types, and the texts shown in reports, and does calendar arithmetic on packed dates.
 * Typed dates go through SplitTypedDate and PieceValue. ParseDateDigits then packs them and
 * IsBadDate checks them; both move two-digit years into a window around the current year and leave
 * the day, month and year they read in FormatState. DateToText reads the separator and piece order
 * once from the session's Orvo.ini, keeps them in FormatState, and takes month names and joining
 * words from the session language. DateDiff and DayOfWeek use the Julian leap rule before 1582.
 */
#include "format/dates.h"

#include <array>
#include <cstdlib>

#include "format/number_text.h"
#include "format/state.h"
#include "platform/clock.h"
#include "platform/cp850.h"
#include "session/ini.h"
#include "session/session.h"

namespace kuv::format {
namespace {

struct Ymd {
    int year = 0, month = 0, day = 0;
};

// Reads the first four bytes as YYYYMMDD; a shorter date is filled with zeros on the right, so an
// empty string gives year, month and day 0.
Ymd Unpack(const std::string& date) {
    std::string digits = UnpackDigits(date.substr(0, 4));
    digits.resize(8, '0');
    return {std::atoi(digits.substr(0, 4).c_str()), std::atoi(digits.substr(4, 2).c_str()),
            std::atoi(digits.substr(6, 2).c_str())};
}

// ZeroPad keeps only the last digits of each part, so a year above 9999 loses its leading digits;
// 2026, 4, 7 packs "20260407" into four bytes.
std::string Pack(int year, int month, int day) {
    return PackDigits(ZeroPad(year, 4) + ZeroPad(month, 2) + ZeroPad(day, 2));
}

// Floor modulo and division for a positive b, so negative years still land right: FloorMod(-1, 4)
// is 3 and FloorDiv(-1, 4) is -1.
int FloorMod(long a, long b) { return static_cast<int>(((a % b) + b) % b); }
long FloorDiv(long a, long b) { return (a - FloorMod(a, b)) / b; }

// The value of a typed piece: its digits, blanks ignored. False when it does
// not fit a 16-bit number.
bool PieceValue(const std::string& piece, int& value) {
    // An empty or all-blank piece reads as 0, and the limit is tested after each digit, so a long
    // run of digits fails before v can overflow.
    long v = 0;
    for (char c : piece)
        if (c >= '0' && c <= '9') {
            v = v * 10 + (c - '0');
            if (v > 32767) return false;
        }
    value = static_cast<int>(v);
    return true;
}

// True for four or more characters between the first and last non-blank, inner blanks included:
// "2026" and " 2026" count, "26" does not, and an all-blank year does not.
bool WrittenWithFourDigits(const std::string& yearText) {
    std::size_t first = yearText.find_first_not_of(' ');
    if (first == std::string::npos) return false;
    std::size_t last = yearText.find_last_not_of(' ');
    return last - first + 1 > 3;
}

// ok stays false unless every piece was read; fourDigitYear stops the two-digit window from moving
// a year typed in full.
struct TypedDate {
    bool ok = false;
    int day = 0, month = 0, year = 0;
    bool fourDigitYear = false;
};

// A typed date is read in day, month, year order: either digits only
// (DDMMYY...) or three pieces between ".", "/" or "-".
TypedDate SplitTypedDate(const std::string& text) {
    TypedDate t;
    std::array<std::string, 3> pieces;
    int separators = 0;
    // Any other character, or a third separator, ends the read with ok false; separators may be
    // mixed, as in "7/12-26".
    for (char c : text) {
        if (c == '.' || c == '/' || c == '-') {
            if (++separators == 3) return t;
        } else if ((c >= '0' && c <= '9') || c == ' ') {
            pieces[static_cast<std::size_t>(separators)] += c;
        } else {
            return t;
        }
    }
    std::string dayText, monthText, yearText;
    // Digits only: the first two characters are the day, the next two the month and the rest the
    // year, so "071226" gives 7, 12, 26 and "0712" leaves the year 0. One separator is refused.
    if (separators == 0) {
        const std::string& s = pieces[0];
        dayText = s.substr(0, 2);
        monthText = s.size() > 2 ? s.substr(2, 2) : "";
        yearText = s.size() > 4 ? s.substr(4) : "";
    } else if (separators == 2) {
        dayText = pieces[0];
        monthText = pieces[1];
        yearText = pieces[2];
    } else {
        return t;
    }
    if (!PieceValue(dayText, t.day) || !PieceValue(monthText, t.month) ||
        !PieceValue(yearText, t.year))
        return t;
    t.fourDigitYear = WrittenWithFourDigits(yearText);
    t.ok = true;
    return t;
}

// HistoricalLeap applies the Julian every-fourth-year rule before 1582 (FloorMod keeps it right
// for negative years) and the Gregorian rule from then on.
bool GregorianLeap(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }
bool HistoricalLeap(int year) { return year < 1582 ? FloorMod(year, 4) == 0 : GregorianLeap(year); }

// 31 or 30 from the month number alone: for August (8 + 1) % 9 is 0 and (1 + 0) % 2 is 1, giving
// 31; for September 10 % 9 is 1 and (1 + 1) % 2 is 0, giving 30. February asks the leap rule
// passed in.
int DaysInMonth(int month, int year, bool (*leap)(int)) {
    if (month == 2) return leap(year) ? 29 : 28;
    return 30 + ((1 + (month + 1) % 9) % 2);
}

// A separator of 0 and an empty order mean not yet loaded, so each is read from the file only
// while FormatState lacks it. A blank or missing separator becomes "/", a blank order "DMA", and
// the order is padded or cut to three letters.
void LoadDateSettings() {
    if (FormatState.DateSeparator == 0) {
        std::string sep = session::ReadIniValue(session::Session.RootDir + "Orvo.ini", "Usuari",
                                                "DatCaracter");
        FormatState.DateSeparator = sep.empty() || sep[0] == ' ' ? '/' : sep[0];
    }
    if (FormatState.DateOrder.empty()) {
        std::string order =
            session::ReadIniValue(session::Session.RootDir + "Orvo.ini", "Usuari", "DatOrdre");
        if (order.find_first_not_of(' ') == std::string::npos) order = "DMA";
        order.resize(3, ' ');
        FormatState.DateOrder = order;
    }
}

// The order must match the rows of MonthNames, which is indexed by this value.
enum Language { kCatalan, kSpanish, kGalician, kAranese };

// Any code other than SPA, GLG and OCI falls back to Catalan.
Language SessionLanguage() {
    const std::string& idioma = session::Session.Idioma;
    if (idioma == "SPA") return kSpanish;
    if (idioma == "GLG") return kGalician;
    if (idioma == "OCI") return kAranese;
    return kCatalan;
}

const std::array<std::string, 12>& MonthNames(Language language) {
    static const std::array<std::array<std::string, 12>, 4> names = {{
        {"gener"_cp850, "febrer"_cp850, "març"_cp850, "abril"_cp850, "maig"_cp850, "juny"_cp850,
         "juliol"_cp850, "agost"_cp850, "setembre"_cp850, "octubre"_cp850, "novembre"_cp850,
         "desembre"_cp850},
        {"enero"_cp850, "febrero"_cp850, "marzo"_cp850, "abril"_cp850, "mayo"_cp850, "junio"_cp850,
         "julio"_cp850, "agosto"_cp850, "septiembre"_cp850, "octubre"_cp850, "noviembre"_cp850,
         "diciembre"_cp850},
        {"janeiro"_cp850, "fevereiro"_cp850, "março"_cp850, "abril"_cp850, "maio"_cp850,
         "junho"_cp850, "julho"_cp850, "agosto"_cp850, "setembro"_cp850, "outubro"_cp850,
         "novembro"_cp850, "dezembro"_cp850},
        {"gèr"_cp850, "hereuèr"_cp850, "març"_cp850, "abriu"_cp850, "mai"_cp850, "junh"_cp850,
         "junhsega"_cp850, "agost"_cp850, "seteme"_cp850, "octobre"_cp850, "noveme"_cp850,
         "deseme"_cp850},
    }};
    return names[language];
}

// The words put between pieces in the long form: before a month name starting with a consonant,
// before one starting with a vowel, and before the day or the year.
struct Joiners {
    const char* consonant;
    const char* vowel;
    const char* dayOrYear;
};

Joiners JoinersFor(Language language) {
    switch (language) {
        case kSpanish: return {" de ", " de ", " de "};
        case kGalician: return {" de ", " de ", " do "};
        case kAranese: return {" de ", " d'", " deth "};
        default: return {" de ", " d'", " del "};
    }
}

// Matches both cases of an ASCII letter, since adding 32 to an upper-case letter gives its lower
// case: 'M' also matches "m".
bool ContainsLetter(const std::string& text, char upperLetter) {
    for (char c : text)
        if (c == upperLetter || c == upperLetter + 32) return true;
    return false;
}

}  // namespace

// Blanks at the ends are trimmed, then zeros fill the left back to the original length and inner
// blanks become zeros, so " 7" packs like "07"; any other non-digit counts as 0. An odd length
// gets a 0 low digit in its last byte. "20260407" gives bytes 148, 154, 132, 135.
std::string PackDigits(const std::string& text) {
    const std::size_t length = text.size();
    std::size_t first = text.find_first_not_of(' ');
    std::string digits;
    if (first != std::string::npos) digits = text.substr(first, text.find_last_not_of(' ') - first + 1);
    digits.insert(0, length - digits.size(), '0');
    for (char& c : digits)
        if (c == ' ') c = '0';
    std::string packed;
    packed.reserve((length + 1) / 2);
    auto value = [](char c) { return c >= '0' && c <= '9' ? c - '0' : 0; };
    for (std::size_t i = 0; i < length; i += 2) {
        int high = value(digits[i]);
        int low = i + 1 < length ? value(digits[i + 1]) : 0;
        packed += static_cast<char>(128 + 10 * high + low);
    }
    return packed;
}

std::string UnpackDigits(const std::string& bytes) {
    std::string digits;
    digits.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        // The high bit is dropped and the rest taken modulo 100, so even a byte that is not packed
        // digits yields two digits; 154 gives "26".
        int v = (b & 0x7F) % 100;
        digits += static_cast<char>('0' + v / 10);
        digits += static_cast<char>('0' + v % 10);
    }
    return digits;
}

std::string DateToEditDigits(const std::string& date) {
    Ymd d = Unpack(date);
    // Day and month both 0 is the empty date.
    if (d.day == 0 && d.month == 0) return {};
    const int now = platform::CurrentYear();
    // In 2026 the window is 1976 to 2075: 2075 shows as "75", while 1975 keeps four digits.
    const bool shortYear = d.year >= now - 50 && d.year <= now + 49;
    return ZeroPad(d.day, 2) + ZeroPad(d.month, 2) + ZeroPad(d.year, shortYear ? 2 : 4);
}

std::string ParseDateDigits(const std::string& text) {
    TypedDate t = SplitTypedDate(text);
    // An unreadable text clears the parsed fields and returns the empty date.
    if (!t.ok) {
        FormatState.ParsedDay = FormatState.ParsedMonth = FormatState.ParsedYear = 0;
        return PackDigits("00000000");
    }
    // Only a date with a day and a month has its short year moved into the current year -50 ..
    // +49. In 2026, "75" becomes 2075, while "76" gives 2076, which is over 2075 and so becomes
    // 1976.
    if (t.day > 0 && t.month > 0 && !t.fourDigitYear) {
        const int now = platform::CurrentYear();
        t.year += 100 * (now / 100);
        if (t.year > now + 49) t.year -= 100;
        if (t.year < now - 50) t.year += 100;
    }
    FormatState.ParsedDay = static_cast<std::int16_t>(t.day);
    FormatState.ParsedMonth = static_cast<std::int16_t>(t.month);
    FormatState.ParsedYear = static_cast<std::int16_t>(t.year);
    // Pack cuts each part to its width, so a typed day of 123 is stored as 23.
    return Pack(t.year, t.month, t.day);
}

std::int16_t IsBadDate(const std::string& text) {
    TypedDate t = SplitTypedDate(text);
    if (!t.ok) return -1;
    // Only a year under 100 typed with fewer than four characters moves, into the current year -50
    // .. +50: in 2026 "76" stays 2076 and "77" becomes 1977.
    if (t.year < 100 && !t.fourDigitYear) {
        const int now = platform::CurrentYear();
        t.year += 100 * (now / 100);
        if (t.year - now > 50) t.year -= 100;
        if (now - t.year > 50) t.year += 100;
    }
    FormatState.ParsedDay = static_cast<std::int16_t>(t.day);
    FormatState.ParsedMonth = static_cast<std::int16_t>(t.month);
    FormatState.ParsedYear = static_cast<std::int16_t>(t.year);

    // As one number, YYYYMMDD orders like the date, so one range test covers 1582-10-05 to
    // 1582-10-14.
    const long stamp = t.year * 10000L + t.month * 100L + t.day;
    if (stamp > 15821004 && stamp < 15821015) return -1;  // dropped by the Gregorian reform
    if (t.month < 1 || t.month > 12 || t.day < 1) return -1;
    if (t.day > DaysInMonth(t.month, t.year, GregorianLeap)) return -1;
    return 0;
}

std::string DateToText(const std::string& date, int style, const std::string& parts) {
    LoadDateSettings();
    const Language language = SessionLanguage();
    const Ymd d = Unpack(date);

    // The ISO form ignores the order, separator and parts settings, and shows an empty date as
    // 0000-00-00.
    if (style == -1)
        return ZeroPad(d.year, 4) + "-" + ZeroPad(d.month, 2) + "-" + ZeroPad(d.day, 2);

    std::string text;
    // An empty date gives no pieces; styles 0 and 1 still pad it to the width below.
    if (d.day != 0 || d.month != 0) {
        const Joiners joiners = JoinersFor(language);
        bool first = true;
        // Pieces follow the configured order and appear only when parts names them, in either
        // case; other letters in the order are skipped. The day has no leading zero, the year four
        // digits.
        for (char letter : FormatState.DateOrder) {
            if (letter != 'D' && letter != 'M' && letter != 'A') continue;
            if (!ContainsLetter(parts, letter)) continue;
            std::string piece;
            if (letter == 'D') {
                piece = std::to_string(d.day);
            } else if (letter == 'A') {
                piece = ZeroPad(d.year, 4);
            } else if (style >= 1 && d.month >= 1 && d.month <= 12) {
                const std::string& name = MonthNames(language)[static_cast<std::size_t>(d.month - 1)];
                piece = style == 1 ? name.substr(0, 3) : name;
            } else {
                piece = std::to_string(d.month);
            }
            // Joiners go only between pieces: Catalan, order DMA, style 2 gives "7" + " d'" +
            // "abril" + " del " + "2026", that is "7 d'abril del 2026".
            if (!first) {
                if (style < 2) {
                    text += FormatState.DateSeparator;
                } else if (letter == 'M') {
                    // The initial is upper-cased before the test, and only A, E, I, O and U choose
                    // the vowel joiner.
                    unsigned char initial = platform::Cp850Upper(static_cast<unsigned char>(piece[0]));
                    bool vowel = std::string("AEIOU").find(static_cast<char>(initial)) != std::string::npos;
                    text += vowel ? joiners.vowel : joiners.consonant;
                } else {
                    text += joiners.dayOrYear;
                }
            }
            text += piece;
            first = false;
        }
    }
    // Fixed width for styles 0 and 1: 2 for the day, 2 or 3 for the month, 4 for the year, plus
    // one for each character of parts after the first. With "DMA" and style 0 that is 10, so
    // "7/4/2026" gets two trailing blanks; a longer text is cut.
    if (style == 0 || style == 1) {
        int width = (ContainsLetter(parts, 'M') ? style + 2 : 0) + (ContainsLetter(parts, 'A') ? 4 : 0) +
                    (ContainsLetter(parts, 'D') ? 2 : 0) + static_cast<int>(parts.size()) - 1;
        text.resize(static_cast<std::size_t>(std::max(width, 0)), ' ');
    }
    return text;
}

long DateDiff(const std::string& a, const std::string& b, const std::string& unit) {
    // Packed dates compare in time order as bytes, so the earlier one is found without unpacking.
    const std::string& startDate = a <= b ? a : b;
    const std::string& endDate = a <= b ? b : a;
    const Ymd s = Unpack(startDate);
    const Ymd e = Unpack(endDate);
    const char u = unit.empty() ? 0 : static_cast<char>(platform::Cp850Upper(static_cast<unsigned char>(unit[0])));
    // An empty or longer unit gives 0, as does any letter but D, M and A; the letter may be in
    // either case.
    if (unit.size() != 1) return 0;
    switch (u) {
        case 'D': {
            // Whole years between the two, then the start year's months from the start month to
            // December (or to the month before the end month in the same year), then the end
            // year's months before the end month, minus the start day plus the end day: 30 Jan
            // 2026 to 2 Mar 2026 is 31 + 28 - 30 + 2 = 31.
            long days = 0;
            for (int y = s.year + 1; y < e.year; ++y) days += HistoricalLeap(y) ? 366 : 365;
            const int lastStartMonth = s.year == e.year ? e.month - 1 : 12;
            for (int m = s.month; m <= lastStartMonth; ++m) days += DaysInMonth(m, s.year, HistoricalLeap);
            if (s.year != e.year)
                for (int m = 1; m < e.month; ++m) days += DaysInMonth(m, e.year, HistoricalLeap);
            return days - s.day + e.day;
        }
        case 'M':
            // Calendar months with days ignored: 31 January to 1 February is 1.
            return 12L * (e.year - s.year) + e.month - s.month;
        case 'A': {
            long years = e.year - s.year;
            // One year less when the end's month and day come before the start's: 15 June 2000 to
            // 14 June 2026 is 25.
            if (e.month < s.month || (e.month == s.month && e.day < s.day)) --years;
            return years;
        }
        default:
            return 0;
    }
}

int DayOfWeek(const std::string& date) {
    const Ymd d = Unpack(date);
    // The first two packed bytes hold YYYY, so this is 1 January of the same year.
    const std::string jan1 = date.substr(0, 2) + PackDigits("0101");
    // DateDiff gives the days since 1 January; this -1 and the +1 below cancel.
    const long dayIndex = DateDiff(date, jan1, "D") - 1;
    const long y = d.year - 1;
    // Before 1582-10-05 a Julian count is used, with only the four-year leap term and its own
    // offset.
    if (date.substr(0, 4) < PackDigits("15821005"))
        return FloorMod(FloorMod(y + FloorDiv(y, 4), 7) + 6 + dayIndex, 7) + 1;
    // y + y/4 - y/100 + y/400 is, modulo 7, the days before the year (each 365-day year adds 1),
    // giving 0 for a year starting on Monday. For 2026, y = 2025: 2025 + 506 - 20 + 5 = 2516, and
    // 2516 mod 7 is 3, so 1 January 2026 gives 4, Thursday.
    return FloorMod(FloorMod(y + FloorDiv(y, 4) - FloorDiv(y, 100) + FloorDiv(y, 400), 7) + 1 + dayIndex, 7) + 1;
}

}  // namespace kuv::format
