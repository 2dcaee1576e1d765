/*
 * Reads numbers from typed text and writes numbers as decimal text, rounding halves to even.
 * NumericValue takes the longest leading sign, digits and single point it finds. RoundHalfEven,
 * ShortestDecimal and WholeDigits produce digit strings, which ZeroPad and FormatNumberSpec
 * assemble; FormatNumberSpec works from a width.decimals spec with letter flags. CheckNumberText
 * looks only at which characters a typed number has and in what order.
 */
#include "format/number_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kuv::format {

double NumericValue(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
        ++i;
    std::string number;
    // One sign is allowed, right after the blanks. The exponent form is not read, so "1e3" gives
    // 1, and a second point ends the number, so "1.2.3" gives 1.2.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) number += text[i++];
    bool point = false;
    bool digits = false;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
        number += c;
    }
    // A text without a digit, such as "-" or ".", gives 0.
    if (!digits) return 0;
    return std::strtod(number.c_str(), nullptr);
}

double RoundHalfEven(double value) {
    double whole = std::trunc(value);
    double fraction = std::fabs(value - whole);
    // Only an exact half looks at parity: 2.5 gives 2, 3.5 gives 4, -3.5 gives -4. fmod keeps the
    // sign, so an odd negative whole gives -1, not 0, and still counts as odd.
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0))
        whole += value < 0 ? -1 : 1;
    return whole;
}

double RoundedNumericValue(const std::string& text) { return RoundHalfEven(NumericValue(text)); }

DecimalDigits ShortestDecimal(double value) {
    DecimalDigits result;
    value = std::fabs(value);
    // Zero, infinities and NaN give no digits, and the sign is dropped for every value.
    if (value == 0 || !std::isfinite(value)) return result;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.14e", value);  // 15 significant digits
    std::string mantissa;
    const char* p = buffer;
    // Mantissa digits are collected without the point and trailing zeros are dropped; the exponent
    // places the point. 0.25 prints as 2.5e-01, giving "25" with 0 integer digits and so 2
    // decimals; 1200 gives "12" with 4 integer digits, padded to "1200".
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') mantissa += *p;
    int exponent = *p == 'e' ? std::atoi(p + 1) : 0;
    while (mantissa.size() > 1 && mantissa.back() == '0') mantissa.pop_back();
    int integerDigits = exponent + 1;
    int length = static_cast<int>(mantissa.size());
    if (integerDigits >= length) {
        result.digits = mantissa + std::string(static_cast<std::size_t>(integerDigits - length), '0');
    } else {
        result.digits = mantissa;
        result.decimals = length - integerDigits;
    }
    return result;
}

std::string WholeDigits(double value) {
    value = std::fabs(value);
    // Values below 1, and NaN, give an empty string; any fraction is cut off.
    if (!(value >= 1)) return {};
    // Below 1e18 the value fits an unsigned long long. Larger doubles are whole numbers, so
    // printing them without decimals loses nothing, and the buffer holds the 309 digits of the
    // largest double.
    if (value < 1e18) {
        // The common case, without the cost of the C library's formatting.
        auto whole = static_cast<unsigned long long>(value);
        char digits[24];
        char* p = digits + sizeof digits;
        do {
            *--p = static_cast<char>('0' + whole % 10);
            whole /= 10;
        } while (whole != 0);
        return std::string(p, digits + sizeof digits);
    }
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.0f", value);
    return buffer;
}

std::string ZeroPad(double value, int width) {
    DecimalDigits d = ShortestDecimal(value);
    // The text keeps a point when there are decimals: 0.5 gives "5" with 1 decimal, widened to
    // "05" and then "0.5". The sign is lost.
    std::string text = d.digits;
    if (d.decimals > 0) {
        if (static_cast<int>(text.size()) <= d.decimals)
            text = std::string(static_cast<std::size_t>(d.decimals) - text.size() + 1, '0') + text;
        const std::size_t point = text.size() - static_cast<std::size_t>(d.decimals);
        text.insert(point, 1, '.');
    }
    if (text.empty()) text = "0";
    if (width <= 0) return {};
    std::size_t w = static_cast<std::size_t>(width);
    // Pads with zeros on the left and keeps the last width characters: ZeroPad(7, 2) is "07",
    // ZeroPad(2026, 2) is "26".
    if (text.size() < w) text = std::string(w - text.size(), '0') + text;
    return text.substr(text.size() - w);
}

std::string FormatNumberSpec(double value, const std::string& spec) {
    int width = 0;
    int decimals = 0;
    bool hasPoint = false;
    std::string flags;
    // Digits before the point set the width and digits after it the decimals, capped at 1000 and
    // 300; every other character is an upper-cased flag, so "8.2s" is width 8, 2 decimals, flag S.
    for (char c : spec) {
        if (c >= '0' && c <= '9') {
            (hasPoint ? decimals : width) = (hasPoint ? decimals : width) * 10 + (c - '0');
            if (width > 1000) width = 1000;
            if (decimals > 300) decimals = 300;
        } else if (c == '.') {
            hasPoint = true;
        } else {
            flags += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        }
    }
    auto flag = [&](char f) { return flags.find(f) != std::string::npos; };

    std::string digits;
    // With a width or a point, the value is scaled to whole units of its last decimal and rounded
    // half to even; otherwise the shortest form sets the decimals.
    if (width > 0 || hasPoint) {
        digits = WholeDigits(RoundHalfEven(std::fabs(value) * std::pow(10.0, decimals)));
    } else {
        DecimalDigits d = ShortestDecimal(value);
        digits = d.digits;
        decimals = d.decimals;
    }
    // Leading zeros make the digits at least as long as the decimals: 0.05 with ".2" gives "5",
    // widened to "05", an empty integer part and ".05".
    if (static_cast<int>(digits.size()) < decimals)
        digits = std::string(static_cast<std::size_t>(decimals) - digits.size(), '0') + digits;
    std::string integerPart = digits.substr(0, digits.size() - static_cast<std::size_t>(decimals));
    std::string decimalPart = digits.substr(integerPart.size());

    // V leaves the point out, Z puts "0" before an empty integer part, and a width pads or cuts
    // the integer part to exactly that many digits.
    if (!flag('V') && !decimalPart.empty()) decimalPart = "." + decimalPart;
    if (flag('Z') && integerPart.empty()) integerPart = "0";
    if (width > 0) {
        std::size_t w = static_cast<std::size_t>(width);
        if (integerPart.size() < w) integerPart = std::string(w - integerPart.size(), '0') + integerPart;
        integerPart = integerPart.substr(integerPart.size() - w);
    }

    // S writes "+" for zero and positives, N writes "N" for negatives, and M writes "N" or a
    // blank; otherwise a negative gets "-". The tests run in that order, so S with N still marks a
    // negative "N".
    std::string sign;
    if (flag('S') && value >= 0)
        sign = "+";
    else if (flag('N') && value < 0)
        sign = "N";
    else if (flag('M'))
        sign = value < 0 ? "N" : " ";
    else if (value < 0)
        sign = "-";
    if (!sign.empty()) {
        // With a width the sign replaces the first digit, so the width holds: -12.5 with "5.2"
        // gives "00012", then "-0012.50".
        if (width > 0)
            integerPart[0] = sign[0];
        else
            integerPart = sign + integerPart;
    }
    return integerPart + decimalPart;
}

std::string NumberText(double value) { return FormatNumberSpec(value, ""); }

std::int16_t CheckNumberText(const std::string& text, const std::string& mask) {
    // Only the characters and their order are checked, not how many digits: a sign once and before
    // any digit or point, a point once, and blanks anywhere. An empty text passes.
    const bool pointAllowed = mask.find('.') != std::string::npos;
    const bool signAllowed = mask.find_first_of("-+") != std::string::npos;
    bool seenSign = false, seenDigit = false, seenPoint = false, error = false;
    for (char c : text) {
        if (c == '+' || c == '-') {
            if (!signAllowed || seenSign || seenDigit || seenPoint) error = true;
            seenSign = true;
        } else if (c == '.') {
            if (!pointAllowed || seenPoint) error = true;
            seenPoint = true;
        } else if (c >= '0' && c <= '9') {
            seenDigit = true;
        } else if (c != ' ') {
            error = true;
        }
    }
    return error ? -1 : 0;
}

}  // namespace kuv::format
