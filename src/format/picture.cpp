/*
 * Turns numbers into fixed-width text through picture masks, and amounts in cents into text
 * through masks rewritten for the active currency. FormatPicture and FormatPictureInto measure the
 * mask with ShapeOf and pass it to FormatShapedPicture, which writes over the mask's length in two
 * right-to-left passes. FormatAmountInto first derives a currency picture through PictureFor,
 * which keeps the last eight derivations. Separators come from FormatState and are read from
 * Orvo.ini on the first format. The currency is FormatState.ActiveCurrency, set by SetCurrency, so
 * a SetCurrency call changes how later amounts come out.
 */
#include "format/picture.h"

#include <array>
#include <cmath>
#include <cstring>

#include "format/number_text.h"
#include "format/state.h"
#include "session/ini.h"
#include "session/session.h"

namespace kuv::format {
namespace {

// Reads the ini file only while DecimalChar is still 0, so it is read once until FormatState is
// reset. A missing or blank setting gives an apostrophe as the decimal mark and a point for
// thousands.
void LoadSeparators() {
    if (FormatState.DecimalChar != 0) return;
    const std::string file = session::Session.RootDir + "Orvo.ini";
    std::string decimal = session::ReadIniValue(file, "Usuari", "DecCaracter");
    std::string thousands = session::ReadIniValue(file, "Usuari", "MilCaracter");
    FormatState.DecimalChar = decimal.empty() || decimal[0] == ' ' ? '\'' : decimal[0];
    FormatState.ThousandsChar = thousands.empty() || thousands[0] == ' ' ? '.' : thousands[0];
}

// Each of these places consumes one digit. Once the digits run out, left of them a 9 shows '0', a
// Z a blank and a * a star.
bool IsDigitSlot(char c) { return c == '9' || c == 'Z' || c == 'z' || c == '*'; }

// What the digit position handled last (the one to the right) left behind.
enum class Fill { None, Blank, Star };

char FillChar(Fill f) { return f == Fill::Star ? '*' : ' '; }

// What a mask says before any value goes through it: whether it has a sign
// place, how many places follow its point (S) and how many of those are
// digits (D). Positions are 1-based as in the mask language.
struct MaskShape {
    bool hasSign = false;
    int S = 0, D = 0;
};

// Only the first point counts. D stops at the first place after it that is not a digit place, so
// ".-99" gives S = 3 but D = 0. For "ZZ9.99-", S is 3, D is 2 and hasSign is true.
MaskShape ShapeOf(std::string_view mask) {
    MaskShape shape;
    const int L = static_cast<int>(mask.size());
    auto at = [&](int k) { return mask[static_cast<std::size_t>(k - 1)]; };
    shape.hasSign = mask.find_first_of("-+") != std::string_view::npos;
    const std::size_t point = mask.find('.');
    if (point != std::string_view::npos && static_cast<int>(point) + 1 < L) {
        for (int k = static_cast<int>(point) + 2; k <= L; ++k)
            if (IsDigitSlot(at(k)) || at(k) == '-' || at(k) == '+') ++shape.S;
        if (shape.S > 0)
            for (int k = static_cast<int>(point) + 2; k <= L && IsDigitSlot(at(k)); ++k) ++shape.D;
    }
    return shape;
}

void FormatShapedPicture(std::string_view mask, const MaskShape& shape, double value, char* out);

}  // namespace

// An empty mask leaves `out` untouched.
void FormatPictureInto(std::string_view mask, double value, char* out) {
    if (mask.empty()) return;
    FormatShapedPicture(mask, ShapeOf(mask), value, out);
}

namespace {

void FormatShapedPicture(std::string_view mask, const MaskShape& shape, double value, char* out) {
    LoadSeparators();
    const char decimalChar = FormatState.DecimalChar;
    const char thousandsChar = FormatState.ThousandsChar;
    const int L = static_cast<int>(mask.size());
    if (L == 0) return;
    // Overwrites every position of the mask's length with '!'.
    auto bang = [&] { std::memset(out, '!', mask.size()); };
    if (!std::isfinite(value)) return bang();

    auto at = [&](int k) { return mask[static_cast<std::size_t>(k - 1)]; };
    const bool hasSign = shape.hasSign;
    int S = shape.S;
    const int D = shape.D;
    const bool negative = value < 0;

    // Scale and round half to even, then take the digits.
    static const double kPowers[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    // Scales so that the last D digits of the whole number are the decimals: with D = 2, 12.5
    // becomes 1250.
    const double scale = D < 16 ? kPowers[D] : std::pow(10.0, D);
    const double scaled = RoundHalfEven(std::fabs(value) * scale);
    // A value too large to scale has more integer digits than any mask.
    if (!std::isfinite(scaled)) return bang();
    // The digits of the scaled value, in a buffer of the caller's frame: an
    // amount is formatted for every slot of every receipt.
    char small[24];
    std::string large;
    std::string_view digits;
    // Whole values below 1e18 fit in unsigned long long and are written digit by digit from the
    // end of `small`. Zero and larger values go through WholeDigits.
    if (scaled >= 1 && scaled < 1e18) {
        auto whole = static_cast<unsigned long long>(scaled);
        char* d = small + sizeof small;
        do {
            *--d = static_cast<char>('0' + whole % 10);
            whole /= 10;
        } while (whole != 0);
        digits = std::string_view(d, static_cast<std::size_t>(small + sizeof small - d));
    } else {
        large = WholeDigits(scaled);
        digits = large;
    }
    const int N = static_cast<int>(digits.size());
    // p is the 1-based digit to place next, counted from the left. It starts S - D past the last
    // digit because each sign place after the point also takes one step of p without placing a
    // digit, and digitAt gives '0' beyond N. For "ZZ9.99-" with -12.5 the digits are "1250" and p
    // = 4 - 2 + 3 = 5. The sign takes p to 4, then the two 9s get '0' and '5'.
    int p = N - D + S;
    auto digitAt = [&](int i) { return i >= 1 && i <= N ? digits[static_cast<std::size_t>(i - 1)] : '0'; };
    // True when the digit at i and every digit to its right are zeros. Z places after the point
    // use it to blank trailing zeros.
    auto allZeroFrom = [&](int i) {
        for (int j = std::max(i, 1); j <= N; ++j)
            if (digits[static_cast<std::size_t>(j - 1)] != '0') return false;
        return true;
    };

    std::memcpy(out, mask.data(), mask.size());
    auto put = [&](int k, char c) { out[static_cast<std::size_t>(k - 1)] = c; };
    // Positions from L - S on are the point and what follows it, while S still holds its first
    // value. The first pass sets S to 0 at the point, so nothing further left is in the zone.
    auto inDecimalZone = [&](int k) { return k >= L - S; };

    // First pass: place the digits from the right.
    Fill fill = Fill::None;
    // Set when the digit place just to the right was blanked, so a point next to it shows the fill
    // character instead of the separator.
    bool spent = false;
    int k = L;
    // Runs only while digits remain. "ZZ9.99-" with -12.5 leaves " 12", the separator and "50-"
    // once the second pass blanks the first Z.
    for (; k >= 1 && p > 0; --k) {
        char c = at(k);
        switch (c) {
            case '9':
                put(k, digitAt(p--));
                fill = Fill::None;
                spent = false;
                break;
            case 'Z':
            case 'z':
                // Example: "ZZ9.ZZ" with 5 has digits "500". Both Zs after the point see only
                // zeros and turn blank, so the point turns blank too, and the result is "  5   ".
                if (inDecimalZone(k) && S > 0 && allZeroFrom(p)) {
                    put(k, ' ');
                    spent = true;
                } else {
                    put(k, digitAt(p));
                    spent = false;
                }
                fill = Fill::Blank;
                --p;
                break;
            case '*':
                put(k, digitAt(p--));
                fill = Fill::Star;
                spent = false;
                break;
            case '.':
                put(k, spent ? FillChar(fill) : decimalChar);
                S = 0;
                break;
            case ',':
                put(k, thousandsChar);
                break;
            case '-':
            case '+':
                put(k, negative ? '-' : (c == '+' ? '+' : ' '));
                // Only a sign in the decimal zone uses up a step of p, which is why p started S -
                // D past the digits. After the point S is 0, and a sign consumes nothing.
                if (S > 0) --p;
                break;
            default:
                break;
        }
    }

    // Overflow: the plain number right-aligned, or "!" when even that does not fit.
    const bool allUsed = k < 1;
    // Either digits remain unplaced, or a negative value without a sign place filled every
    // position and left no room for the minus.
    if (p > 0 || (negative && !hasSign && allUsed)) {
        std::string padded(digits);
        // Pads to at least D + 1 digits so the integer part is never empty: with D = 2, the digits
        // "5" become "005" and the integer part "0".
        if (static_cast<int>(padded.size()) <= D) padded.insert(0, static_cast<std::size_t>(D + 1) - padded.size(), '0');
        std::string integerDigits = padded.substr(0, padded.size() - static_cast<std::size_t>(D));
        std::string plain = (negative ? "-" : "") + integerDigits;
        // Only the sign and the integer part must fit, and decimals that do not fit are cut off
        // below. Example: "99.9" with 123.4 gives plain "123", which fits four places. It then
        // gains the separator and "4" and shows as "123" followed by the separator.
        if (static_cast<int>(plain.size()) > L) return bang();
        if (D > 0) plain += decimalChar + padded.substr(integerDigits.size());
        if (static_cast<int>(plain.size()) >= L) {
            std::memcpy(out, plain.data(), mask.size());
            return;
        }
        std::memset(out, ' ', mask.size() - plain.size());
        std::memcpy(out + (mask.size() - plain.size()), plain.data(), plain.size());
        return;
    }

    // Second pass: fill what is left of where the digits ran out.
    bool minusPending = negative && !hasSign;
    const bool exactlyZero = value == 0;
    for (; k >= 1; --k) {
        char c = at(k);
        switch (c) {
            case '9':
                if (minusPending && !inDecimalZone(k)) {
                    put(k, '-');
                    minusPending = false;
                } else {
                    put(k, '0');
                }
                fill = Fill::None;
                spent = false;
                break;
            case 'Z':
            case 'z':
                if (minusPending) {
                    put(k, '-');
                    minusPending = false;
                } else if (!inDecimalZone(k) || exactlyZero) {
                    put(k, ' ');
                    fill = Fill::Blank;
                    spent = true;
                } else {
                    put(k, '0');
                    fill = Fill::Blank;
                    spent = false;
                }
                break;
            case '*':
                if (minusPending) {
                    put(k, '-');
                    minusPending = false;
                } else {
                    put(k, inDecimalZone(k) ? '0' : '*');
                    fill = Fill::Star;
                    spent = false;
                }
                break;
            case ',':
                if (minusPending) {
                    put(k, '-');
                    minusPending = false;
                } else if (fill != Fill::None) {
                    put(k, FillChar(fill));
                } else {
                    put(k, thousandsChar);
                }
                break;
            case '.':
                put(k, spent ? FillChar(fill) : decimalChar);
                break;
            case '-':
            case '+':
                put(k, negative ? '-' : (c == '+' ? '+' : ' '));
                break;
            default:
                break;
        }
    }
}

}  // namespace

// The output starts as blanks of the mask's length; an empty mask gives an empty text.
std::string FormatPicture(const std::string& mask, double value) {
    std::string out(mask.size(), ' ');
    FormatPictureInto(mask, value, out.data());
    return out;
}

namespace {

// The picture an amount mask becomes in the active currency, for an amount
// that is zero or not, and how a value in cents is scaled for it.
struct AmountPicture {
    std::string picture;
    MaskShape shape;
    // The currency this picture was derived for; PictureFor matches on it.
    bool pesetas = false;
};

// Rebuilds the mask from what it asks for rather than from its layout: its length n, whether a 9
// stands before any point (or the amount is non-zero), grouping, the last Z or * as fill, and the
// last sign, which stays in front only at index 0. Every step keeps only the last n characters, so
// added places push whole places out on the left.
AmountPicture DeriveAmountPicture(std::string_view mask, bool nonZero, bool pesetas) {
    const std::size_t n = mask.size();
    int marks = 0;
    bool seenPoint = false, needNine = false, grouping = false;
    char fillLetter = 'Z';
    char leadingSign = 0, trailingSign = 0;
    for (std::size_t i = 0; i < n; ++i) {
        char c = mask[i];
        if (c == '.') {
            // marks counts the point and each 9 after it, one more than the 9 decimals asked for.
            ++marks;
            seenPoint = true;
        } else if (c == '9') {
            if (seenPoint) ++marks; else needNine = true;
        } else if (c == ',') {
            grouping = true;
        } else if (c == 'Z' || c == '*') {
            fillLetter = c;
        } else if (c == '-' || c == '+') {
            if (i == 0) {
                leadingSign = c;
                trailingSign = 0;
            } else {
                trailingSign = c;
                leadingSign = 0;
            }
        }
    }
    if (nonZero) needNine = true;

    auto lastN = [n](const std::string& s) { return s.size() > n ? s.substr(s.size() - n) : s; };
    std::string w(n, fillLetter);
    if (needNine) w = lastN(w + "9");
    // Puts a comma every three places from the right: with n = 7 and a 9 forced, "ZZZZZZ9" becomes
    // "ZZZ,ZZ9".
    if (grouping)
        for (long b = static_cast<long>(n) - 3; b >= 1; b -= 4)
            w = lastN(w.substr(0, static_cast<std::size_t>(b)) + "," + w.substr(static_cast<std::size_t>(b)));

    // Pesetas are whole units; euros get two decimals more.
    if (!pesetas) marks += marks == 0 ? 3 : 2;
    // Example: "ZZZZ9" for a non-zero euro amount has marks 3. Adding ".99" and keeping the last
    // five characters gives "Z9.99".
    if (marks > 0)
        w = lastN(w + "." + std::string(static_cast<std::size_t>(marks - 1), needNine ? '9' : 'Z'));
    // A trailing sign is appended and trimmed like the rest; a leading one overwrites the first
    // place.
    if (trailingSign)
        w = lastN(w + trailingSign);
    else if (leadingSign && !w.empty())
        w[0] = leadingSign;
    const MaskShape shape = ShapeOf(w);
    return {std::move(w), shape, pesetas};
}

// The pictures derived last: a report formats every amount through the same
// two or three masks, so each is worked out once, not once an amount.
struct RememberedPicture {
    std::string mask;
    bool nonZero = false;
    AmountPicture amount;
};

// Eight slots are refilled in turn. A hit needs the same mask, zero-ness and currency, and slots
// never filled are skipped by their empty picture. The returned reference holds only until eight
// further misses reuse its slot, so callers use it at once.
const AmountPicture& PictureFor(std::string_view mask, bool nonZero) {
    static std::array<RememberedPicture, 8> remembered;
    static std::size_t next = 0;
    const bool pesetas = FormatState.ActiveCurrency == "P";
    for (const RememberedPicture& r : remembered)
        if (r.nonZero == nonZero && r.amount.pesetas == pesetas && !r.amount.picture.empty() && r.mask == mask)
            return r.amount;
    RememberedPicture& slot = remembered[next];
    next = (next + 1) % remembered.size();
    slot.mask.assign(mask);
    slot.nonZero = nonZero;
    slot.amount = DeriveAmountPicture(mask, nonZero, pesetas);
    return slot.amount;
}

}  // namespace

void FormatAmountInto(std::string_view mask, double cents, char* out) {
    if (mask.empty()) return;
    const AmountPicture& p = PictureFor(mask, cents != 0);
    // The fixed euro rate, held in single precision as the suite always has.
    const double amount = p.pesetas ? cents / 100 * static_cast<double>(166.386f) : cents / 100;
    FormatShapedPicture(p.picture, p.shape, amount, out);
}

std::string FormatAmount(const std::string& mask, double cents) {
    std::string out(mask.size(), ' ');
    FormatAmountInto(mask, cents, out.data());
    return out;
}

// Only ASCII letters are upper-cased, and only the first non-blank character after a comma is
// kept. "a,p" makes pesetas both base and active, and "x," sets the alternate to the base. Without
// a comma, "p" with no alternate set falls back to the base.
void SetCurrency(const std::string& spec) {
    auto upper = [](char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); };
    const char first = spec.empty() ? 0 : upper(spec[0]);
    const std::size_t comma = spec.find(',');
    if (comma != std::string::npos) {
        std::string x;
        for (std::size_t i = comma + 1; i < spec.size(); ++i)
            if (spec[i] != ' ') {
                x = std::string(1, upper(spec[i]));
                break;
            }
        if (first == 'A') {
            FormatState.BaseCurrency = x.empty() ? "E" : x;
            FormatState.ActiveCurrency = FormatState.BaseCurrency;
        } else {
            FormatState.AltCurrency = x.empty() ? FormatState.BaseCurrency : x;
        }
    } else if (first == 'P') {
        FormatState.ActiveCurrency =
            FormatState.AltCurrency.empty() ? FormatState.BaseCurrency : FormatState.AltCurrency;
    } else {
        FormatState.ActiveCurrency = FormatState.BaseCurrency;
    }
}

}  // namespace kuv::format
