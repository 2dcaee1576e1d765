/*
 * Runs an adding machine in a box at the foot of the screen. Calculator loads the saved
 * CalculatorState, then loops: it draws the box and passes each key to CalculatorRun::Key until a
 * key sets closed, and it saves the state again before returning the run's result. Key does all
 * the arithmetic. It keeps the running total in accumulator, the number being typed in display,
 * and the operator still waiting for its second number in pending, and it adds each step to a
 * 22-line tape whose newest line is index 22. CalculatorBox only reads the run and draws it,
 * resizing its window as the tape grows. Serialise and Parse write and read the same fields in the
 * same order.
 */
#include "console/calculator.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "console/field_editor.h"
#include "console/key_reader.h"
#include "console/style.h"
#include "console/windows.h"
#include "format/picture.h"
#include "locale/field_reader.h"
#include "platform/cp850.h"
#include "platform/files.h"
#include "platform/key_decoder.h"
#include "platform/terminal.h"
#include "session/session.h"

namespace kuv::console {

namespace {

namespace k = platform::keys;

constexpr int kTapeLines = 22;
// The topTape value that marks an empty tape; each taped line lowers topTape by one, never below
// 2.
constexpr int kEmptyTape = 23;
constexpr int kBoxWidth = 26;  // │, 22 for the value, a blank, the operator, │
// The rightmost column at which the whole box still fits within the form's width.
constexpr int kLastColumn = kFormColumns - kBoxWidth + 1;
constexpr int kBottomRow = 24, kDisplayRow = 23;
// Most digits a number may hold, integer and decimal digits together, whether typed or shown as a
// result.
constexpr int kMostDigits = 15;
constexpr std::int16_t kCtrlLeft = 0x7300, kCtrlRight = 0x7400;

double Power10(int n) { return std::pow(10.0, n); }

// The decimals a result needs: as many as its value has, at most 15 less its
// integer digits.
int DecimalsNeeded(double value) {
    const double magnitude = std::fabs(value);
    int integerDigits = 1;
    // With 12.5, two integer digits leave 13 decimals, printed as 12.5000000000000; the last
    // non-zero digit is one place after the point, so the answer is 1. For 100 the last non-zero
    // character is the point itself, giving 0; with 15 integer digits "%.0f" prints no point at
    // all.
    for (double v = magnitude; v >= 10 && integerDigits < kMostDigits; v /= 10) ++integerDigits;
    const int most = std::max(0, kMostDigits - integerDigits);
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", most, magnitude);
    std::string digits = text;
    const std::size_t point = digits.find('.');
    if (point == std::string::npos) return 0;
    std::size_t end = digits.find_last_not_of('0');
    return end <= point ? 0 : static_cast<int>(end - point);
}

// Rounds to hundredths, halves to even, as an adding machine does with the
// decimal digits it shows (a value that is half a hundredth in its decimal
// form counts as half, whatever its binary form).
double RoundHundredths(double value) {
    const double scaled = std::fabs(value) * 100;
    double whole = std::floor(scaled);
    const double dropped = scaled - whole;
    // The 1e-9 tolerance treats 2.345, whose scaled form falls just below 234.5, as a half, so it
    // stays 2.34 because 234 is even; 2.355 becomes 2.36. Rounding the magnitude and restoring the
    // sign afterwards makes negative values round the same way.
    if (std::fabs(dropped - 0.5) < 1e-9) {
        if (std::fmod(whole, 2) == 1) whole += 1;
    } else if (dropped > 0.5) {
        whole += 1;
    }
    return std::copysign(whole / 100, value);
}

std::string PlainNumber(double value) {
    char text[400];  // room for the largest value in plain digits
    // Fixed notation keeps exponents out of the state file; if the conversion fails, the field is
    // written as 0.
    auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    if (ec != std::errc()) return "0";
    return std::string(text, end);
}

bool ReadNumber(locale::FieldReader& reader, double& value) {
    if (reader.AtEnd()) return false;
    const std::string text = reader.Next();
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // The whole field must be a number: trailing text, an empty field, infinity or NaN all reject
    // it.
    return end && *end == '\0' && std::isfinite(value);
}

// A whole number, brought into low..high.
bool ReadWhole(locale::FieldReader& reader, int& value, int low, int high) {
    double v;
    if (!ReadNumber(reader, v) || v != std::floor(v)) return false;
    // A fraction is refused, not clamped; a whole number outside the range is clamped, so a
    // topTape of 40 reads as 23.
    value = static_cast<int>(std::clamp(v, static_cast<double>(low), static_cast<double>(high)));
    return true;
}

// A truth value: 0 is false and anything else true (the suite writes -1).
bool ReadFlag(locale::FieldReader& reader, bool& value) {
    double v;
    if (!ReadNumber(reader, v) || v != std::floor(v)) return false;
    value = v != 0;
    return true;
}

std::string Flag(bool value) { return value ? "-1" : "0"; }

// A text in quotes, its own quotes doubled.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        // Each quote is doubled, so a"b is written as "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    return out + '"';
}

// Where the box stands: a column it does not fit at (another program's box
// may be a column narrower), or none yet, is the right edge, where a new
// calculator opens.
int BoxColumn(int column) { return column < 1 || column > kLastColumn ? kLastColumn : column; }

}  // namespace

std::string CalculatorStateFile() {
    // The terminal's own directory; a terminal without one keeps it in the work directory.
    const std::string& dir = session::Session.TermDir.empty() ? session::Session.TempDir : session::Session.TermDir;
    return dir + "KUVCALC.TMP";
}

std::string CalculatorState::Serialise() const {
    // Line one holds column, topTape, display and accumulator; line two the three flags and
    // decimals; line three lastKey and pending; then one line per tape entry 1 to 22, in the order
    // Parse reads them.
    std::string out = std::to_string(column) + "," + std::to_string(topTape) + "," + PlainNumber(display) + "," +
                      PlainNumber(accumulator) + "\r\n";
    out += Flag(cleared) + "," + Flag(entering) + "," + Flag(decimalMode) + "," + std::to_string(decimals) + "\r\n";
    out += Quoted(lastKey) + "," + Quoted(pending) + "\r\n";
    for (int i = 1; i <= kTapeLines; ++i) {
        const TapeLine& line = tape[static_cast<std::size_t>(i)];
        out += PlainNumber(line.value) + "," + Flag(line.decimalMode) + "," + std::to_string(line.decimals) + "," +
               Quoted(line.op) + "\r\n";
    }
    return out;
}

bool CalculatorState::Parse(const std::string& text, CalculatorState& state) {
    // The output is emptied first, and s is copied over it only after every field has been read,
    // so a failure at any point leaves an empty calculator.
    state = CalculatorState{};
    CalculatorState s;
    locale::FieldReader reader(text, true);
    // The chain stops at the first bad field. The AtEnd check after decimals makes a file that
    // ends there fail instead of reading lastKey past its end.
    bool ok = ReadWhole(reader, s.column, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()) &&
              ReadWhole(reader, s.topTape, 2, kEmptyTape) && ReadNumber(reader, s.display) &&
              ReadNumber(reader, s.accumulator) && ReadFlag(reader, s.cleared) && ReadFlag(reader, s.entering) &&
              ReadFlag(reader, s.decimalMode) && ReadWhole(reader, s.decimals, 0, kMostDigits) && !reader.AtEnd();
    s.column = BoxColumn(s.column);
    if (ok) s.lastKey = reader.Next();
    ok = ok && !reader.AtEnd();
    if (ok) s.pending = reader.Next();
    // lastKey holds at most an operator or "%", and pending holds one operator, so longer text
    // marks the file as damaged.
    ok = ok && s.lastKey.size() <= 2 && s.pending.size() <= 1;
    for (int i = 1; ok && i <= kTapeLines; ++i) {
        TapeLine& line = s.tape[static_cast<std::size_t>(i)];
        ok = ReadNumber(reader, line.value) && ReadFlag(reader, line.decimalMode) &&
             ReadWhole(reader, line.decimals, 0, kMostDigits) && !reader.AtEnd();
        if (ok) line.op = reader.Next();
        // An unused line may hold no operator at all.
        ok = ok && line.op.size() <= 1;
        // A blank operator keeps the tape line at full width, because the box prints op between
        // the value and the border.
        if (line.op.empty()) line.op = " ";
    }
    if (!ok) return false;
    state = s;
    return true;
}

std::string CalculatorRun::Format(double value, bool decimalMode, int decimals) {
    const std::string integer = "Z,ZZZ,ZZZ,ZZZ,ZZZ,ZZ9";
    const int decimalPart = decimalMode ? decimals + 1 : 0;
    // The integer mask loses one leading character for each decimal plus the point, so every mask
    // is 22 characters wide, the value's width in the box: with 2 decimals it is
    // "-ZZ,ZZZ,ZZZ,ZZZ,ZZ9.99". The cap of 20 always keeps the final 9.
    std::string mask = "-" + integer.substr(static_cast<std::size_t>(std::min(decimalPart, 20)));
    if (decimalMode) mask += "." + std::string(static_cast<std::size_t>(decimals), '9');
    return format::FormatPicture(mask, value);
}

std::string CalculatorRun::DisplayText() const {
    // A division by zero shows an error sign, never a number it is not.
    if (error) return std::string(21, ' ') + "E";
    return Format(state.display, state.decimalMode, state.decimals);
}

void CalculatorRun::Key(std::int16_t key) {
    CalculatorState& s = state;
    auto addTape = [&](double value, bool decimalMode, int decimals, char op) {
        if (s.topTape > 2 || s.topTape == 0) s.topTape = std::max(2, (s.topTape == 0 ? kEmptyTape : s.topTape) - 1);
        for (int i = 2; i <= kTapeLines; ++i) s.tape[static_cast<std::size_t>(i - 1)] = s.tape[static_cast<std::size_t>(i)];
        s.tape[kTapeLines] = {value, decimalMode, decimals, std::string(1, op)};
    };
    auto showResult = [&](double value) {
        s.display = value;
        // A result shows only the decimals it has: 8.50 shows as 8.5 with one decimal, and 8 shows
        // as a whole number.
        s.decimals = DecimalsNeeded(value);
        s.decimalMode = s.decimals > 0;
    };
    auto startEntry = [&] {
        // A digit or point typed while a number is under way extends it. After an operator, a
        // result or "%", it starts a new number from 0.
        if (s.entering && s.lastKey != "%") return;
        s.lastKey.clear();
        s.display = 0;
        s.decimalMode = false;
        s.decimals = 0;
        s.entering = true;
    };
    // Only single-byte keys are upper-cased, so the two-byte arrow and Alt codes pass through
    // unchanged.
    const int upper = key > 0 && key < 256 ? std::toupper(key) : key;
    if (key == k::kEsc) {
        // Esc leaves result empty, so nothing is typed into the field.
        closed = true;
        return;
    }
    if (key == k::kLeft || key == kCtrlLeft) {
        // The box wraps around: moving left from column 1 puts it at the right edge.
        s.column = s.column <= 1 ? kLastColumn : s.column - 1;
        return;
    }
    if (key == k::kRight || key == kCtrlRight) {
        s.column = s.column >= kLastColumn ? 1 : s.column + 1;
        return;
    }
    if (upper == 'F' || key == k::kAltF) {
        closed = true;
        if (error) return;
        // The typed digits carry two implied decimals, so 12.5 becomes 1250. Decimals beyond two
        // follow a point: 1.234 becomes 123.4, and 0.001 (scaled to 1, padded to 01) becomes 0.1.
        // Only the magnitude is typed.
        const int d = std::max(s.decimals, 2);
        // While a number is being typed, the display holds the value; otherwise the running total
        // does.
        const double v = s.entering ? s.display : s.accumulator;
        const double scaled = std::fabs(v) * Power10(d);
        // A value too large for a 64-bit integer at this scale, or a NaN, closes the calculator
        // with nothing typed.
        if (!(scaled < 1e18)) return;
        std::string digits = std::to_string(std::llround(scaled));
        if (d > 2) {
            if (digits.size() < static_cast<std::size_t>(d - 2) + 1) digits.insert(0, static_cast<std::size_t>(d - 1) - digits.size(), '0');
            digits.insert(digits.size() - static_cast<std::size_t>(d - 2), ".");
        }
        result = digits;
        return;
    }
    // Each C goes one step further. The first drops the number being typed; the next clears
    // display, total and pending and sets cleared; a C while cleared also wipes the tape.
    // Completing any operation resets cleared.
    if (upper == 'C') {
        if (error) {
            error = false;
            s.display = s.accumulator = 0;
            s.decimalMode = false;
            s.decimals = 0;
            s.entering = false;
            s.pending.clear();
            return;
        }
        if (s.entering) {
            // The entry is dropped and the running result shows again, with
            // its decimals as every result; what was pending stays.
            showResult(s.accumulator);
            s.entering = false;
        } else if (!s.cleared) {
            s.display = s.accumulator = 0;
            s.decimalMode = false;
            s.decimals = 0;
            s.lastKey.clear();
            s.pending.clear();
            s.cleared = true;
        } else {
            for (auto& line : s.tape) line = CalculatorState::TapeLine{};
            s.topTape = kEmptyTape;
        }
        return;
    }
    if (error) return;  // only a clear goes on from an error
    if (upper >= '0' && upper <= '9') {
        startEntry();
        const int digit = upper - '0';
        int integerDigits = 1;
        // Integer digits are counted on the display so that the 15-digit limit covers both parts;
        // a digit beyond the limit is ignored.
        for (double v = std::fabs(s.display); v >= 10; v /= 10) ++integerDigits;
        if (!s.decimalMode) {
            if (integerDigits >= kMostDigits) return;
            // The digit takes the number's sign, so after T, typing 5 on -1 gives -15.
            s.display = s.display * 10 + (s.display < 0 ? -digit : digit);
        } else {
            if (integerDigits + s.decimals >= kMostDigits) return;
            ++s.decimals;
            const double scale = Power10(s.decimals);
            // Scaling up and rounding keeps binary drift out: with 1.2 and one decimal, typing 5
            // gives round(120 + 5) / 100 = 1.25.
            s.display = std::round(s.display * scale + (s.display < 0 ? -digit : digit)) / scale;
        }
        return;
    }
    if (upper == '.') {
        startEntry();
        // A second point in the same number does nothing.
        if (!s.decimalMode) {
            s.decimalMode = true;
            s.decimals = 0;
        }
        return;
    }
    if (key == k::kBackspace) {
        // Removing a decimal truncates to the new count, so 1.25 with two decimals becomes 1.2;
        // when no decimal has been typed yet, only the point is removed.
        if (!s.decimalMode) {
            s.display = std::trunc(s.display / 10);
        } else if (--s.decimals < 0) {
            s.decimalMode = false;
            s.decimals = 0;
        } else {
            const double scale = Power10(s.decimals);
            s.display = std::trunc(s.display * scale) / scale;
        }
        // A number erased down to 0 no longer counts as being typed, so the next digit starts
        // afresh.
        s.entering = s.display != 0;
        return;
    }
    if (upper == 'T') {
        s.display = -s.display;
        return;
    }
    if (upper == '%') {
        addTape(s.display, s.decimalMode, s.decimals, '%');
        // After a pending + or -, the percent is taken of the running total: 200 + 10 % shows 20,
        // and the following = gives 220. Otherwise the value is divided by 100: 200 * 50 % shows
        // 0.5, and = gives 100.
        showResult(s.pending == "+" || s.pending == "-" ? s.accumulator / 100 * s.display : s.display / 100);
        // Still the number being entered: the next operator (or "=") completes
        // the pending one with it, "F" takes it, "C" drops it. A digit starts
        // a new number.
        s.entering = true;
        s.lastKey = "%";
        return;
    }
    if (upper == 'R') {
        // Display and total both become the rounded value, shown with two decimals and taped with
        // R.
        s.display = s.accumulator = RoundHundredths(s.display);
        s.decimalMode = true;
        s.decimals = 2;
        s.entering = false;
        addTape(s.display, true, 2, 'R');
        return;
    }
    const bool equals = upper == '=' || key == k::kEnter;
    if (!(upper == '+' || upper == '-' || upper == '*' || upper == '/' || equals)) return;
    // = with no new number typed does nothing, so pressing = again does not repeat the last
    // operation.
    if (equals && !s.entering) return;
    const char op = equals ? '=' : static_cast<char>(upper);
    // With no pending operator, the typed number becomes the total: 5 + 3 = tapes "5 +", "3 =" and
    // then the total "8 T".
    double total = s.accumulator;
    if (s.pending == "+") total += s.display;
    else if (s.pending == "-") total -= s.display;
    else if (s.pending == "*") total *= s.display;
    else if (s.pending == "/") total = s.display == 0 ? NAN : total / s.display;
    else total = s.display;
    addTape(s.display, s.decimalMode, s.decimals, op);
    if (!std::isfinite(total)) {
        // In the error state the total is kept but the pending operator is dropped; every key but
        // C, Esc and the box moves is then ignored.
        error = true;
        s.entering = false;
        s.pending.clear();
        return;
    }
    s.accumulator = total;
    showResult(total);
    s.entering = false;
    s.cleared = false;
    // After =, the display still shows the total, so an operator pressed next continues from it,
    // while a digit starts a new calculation.
    if (equals) {
        addTape(total, s.decimalMode, s.decimals, 'T');
        s.lastKey.clear();
        s.pending.clear();
    } else {
        s.lastKey = std::string(1, op);
        s.pending = std::string(1, op);
    }
}

namespace {

// The box: the tape above the display, at the foot of the screen.
class CalculatorBox {
public:
    explicit CalculatorBox(const CalculatorRun& run) : run_(run) {}
    // Destroying the box gives back the screen beneath its last window.
    ~CalculatorBox() {
        if (pushed_) PopWindow();
    }

    void Draw() {
        const CalculatorState& s = run_.state;
        const int firstShown = std::max(s.topTape, 3);
        const bool tapeEmpty = s.topTape >= kEmptyTape;
        // With an empty tape, the box is only the top border on row 22, the display and the bottom
        // border.
        const int top = tapeEmpty ? kDisplayRow - 1 : firstShown - 2;
        if (!pushed_ || top != top_ || s.column != column_) {
            // The screen under the old box comes back before the new one is drawn.
            if (pushed_) PopWindow();
            PushWindow(top, s.column, kBottomRow, s.column + kBoxWidth - 1);
            pushed_ = true;
            top_ = top;
            column_ = s.column;
        }
        platform::Terminal& screen = platform::Screen();
        SetStyle("n");
        auto border = [&](int row, const char* left, const char* right) {
            screen.MoveCursor(row, column_);
            std::string line = platform::Utf8ToCp850(left);
            for (int i = 0; i < kBoxWidth - 2; ++i) line += platform::Utf8ToCp850("─");
            screen.Write(line + platform::Utf8ToCp850(right));
        };
        const std::string bar = platform::Utf8ToCp850("│");
        border(top, "┌", "┐");
        for (int i = firstShown; !tapeEmpty && i <= kTapeLines; ++i) {
            const CalculatorState::TapeLine& line = s.tape[static_cast<std::size_t>(i)];
            screen.MoveCursor(i - 1, column_);
            // Border, 22-character value, a blank, the operator and border: exactly kBoxWidth
            // columns.
            screen.Write(bar + CalculatorRun::Format(line.value, line.decimalMode, line.decimals) + " " + line.op + bar);
        }
        if (!tapeEmpty) border(kDisplayRow - 1, "├", "┤");
        screen.MoveCursor(kDisplayRow, column_);
        // Two blanks take the place of the blank and operator on tape lines, so the display lines
        // up with them.
        screen.Write(bar + run_.DisplayText() + "  " + bar);
        border(kBottomRow, "└", "┘");
    }

private:
    const CalculatorRun& run_;
    bool pushed_ = false;
    int top_ = 0, column_ = 0;
};

}  // namespace

std::string Calculator() {
    KeySet("+e");
    SetStyle("+n");
    platform::Terminal& screen = platform::Screen();
    screen.SetCursorShape(0);
    CalculatorRun run;
    const std::string file = CalculatorStateFile();
    platform::WorkFileStatus status;
    // A state file is a few kilobytes: anything much larger is not one.
    if (auto text = platform::ReadWorkFile(file, status, 64 * 1024)) CalculatorState::Parse(*text, run.state);
    // A state that was never saved (column 0, topTape 0) opens at the right edge with an empty
    // tape.
    run.state.column = BoxColumn(run.state.column);
    if (run.state.topTape < 2) run.state.topTape = kEmptyTape;
    {
        CalculatorBox box(run);
        while (!run.closed) {
            box.Draw();
            run.Key(WaitKey());
        }
    }
    // The state is saved on every close, Esc included, so the tape and the total are still there
    // next time.
    platform::WriteFileAtomically(file, run.state.Serialise());
    screen.SetCursorShape(99);
    SetStyle("-");
    KeySet("-");
    return run.result;
}

}  // namespace kuv::console
