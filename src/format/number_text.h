#pragma once
#include <cstdint>
#include <string>

namespace kuv::format {

// The number at the start of a text: leading blanks, tabs and line ends are
// skipped, then an optional sign, digits and a decimal point. 0 when the text
// does not start with a number.
double NumericValue(const std::string& text);
// The same, rounded to a whole number (halves to even).
double RoundedNumericValue(const std::string& text);

// Rounds half to even: the rule of every number the system shows.
double RoundHalfEven(double value);

// A non-negative whole number with leading zeros, cut to its last `width` digits.
std::string ZeroPad(double value, int width);

std::string FormatNumberSpec(double value, const std::string& spec);
// The shortest plain decimal text: 12.5 -> "12.5", -0.25 -> "-.25", 0 -> "".
std::string NumberText(double value);

// 0 when `text` is an acceptable number for a field with picture `mask`
// (digits and blanks; a point when the mask has one; a sign when it has one),
// -1 otherwise.
std::int16_t CheckNumberText(const std::string& text, const std::string& mask);

// The digits of |value| (shortest form, at most 15 significant digits) and how
// many of them are decimals: 12.5 -> {"125", 1}; 0 -> {"", 0}.
struct DecimalDigits {
    std::string digits;
    int decimals = 0;
};
DecimalDigits ShortestDecimal(double value);

// The decimal digits of a whole, non-negative value, without leading zeros
// ("" for 0).
std::string WholeDigits(double value);

}  // namespace kuv::format
