#pragma once
#include <cstdint>
#include <string>

namespace kuv::format {

// Packed digits: each byte holds two decimal digits as 128 + their value.
// A packed date is the four bytes of YYYYMMDD, so packed dates compare in time
// order as byte strings; the empty date packs "00000000".
std::string PackDigits(const std::string& text);
std::string UnpackDigits(const std::string& bytes);

// DDMMYY, or DDMMYYYY outside the window of the current year -50 .. +49;
// empty for the empty date.
std::string DateToEditDigits(const std::string& date);
// Reads a typed date in day, month, year order ("7/12/26", "071226",
// "07.12.2026"); the empty date when it cannot be read. Not validated.
std::string ParseDateDigits(const std::string& text);
// -1 when the typed date is not a real date, 0 when it is.
std::int16_t IsBadDate(const std::string& text);

// style -1: YYYY-MM-DD; 0: numbers; 1: abbreviated month; 2 and up: long form
// in the session language. `parts` names the pieces shown: "D", "M", "A".
std::string DateToText(const std::string& date, int style, const std::string& parts);
// 1 = Monday ... 7 = Sunday (Julian calendar before 1582-10-05).
int DayOfWeek(const std::string& date);
// Days ("D"), months ("M") or whole years ("A") between two packed dates.
long DateDiff(const std::string& a, const std::string& b, const std::string& unit);

}  // namespace kuv::format
