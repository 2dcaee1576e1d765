#pragma once
#include <array>
#include <string>

namespace kuv::console {

// An adding machine with a paper tape at the foot of the screen, opened by
// the key reader on Alt+X: immediate execution, percent, rounding, clearing,
// and "F" (or Alt+F) types the value into the field being edited. Returns
// the digits to type, or the empty text after Esc. Its state is kept in
// "KUVCALC.TMP" in the terminal's directory between uses.
std::string Calculator();

// The calculator's state, as the state file holds it.
struct CalculatorState {
    struct TapeLine {
        double value = 0;
        bool decimalMode = false;
        int decimals = 0;
        std::string op = " ";
    };
    int column = 0;   // left column of the box
    int topTape = 0;  // the oldest tape line shown (23: none)
    double display = 0, accumulator = 0;
    bool cleared = false, entering = false, decimalMode = false;
    int decimals = 0;
    std::string lastKey, pending;
    std::array<TapeLine, 23> tape{};  // 1 to 22

    // The state file's text (code page 850, CR LF; flags -1 for true and 0
    // for false, as every program of the suite writes them).
    std::string Serialise() const;
    // Reads a state file's text: false, and an empty calculator, when it is
    // damaged or short. Any flag that is not 0 is true, and a column or a
    // count out of the box's range is brought into it: the file may come
    // from another program of the suite, whose box may sit a column further.
    static bool Parse(const std::string& text, CalculatorState& state);
};

// What a sequence of keys does to a state, for the box and for tests: the
// value typed into the field when the keys end with "F", or nothing.
struct CalculatorRun {
    CalculatorState state;
    bool error = false;  // a division by zero, until a clear
    bool closed = false;
    std::string result;
    void Key(std::int16_t key);
    // The display line's text: the value with the mask the calculator uses.
    std::string DisplayText() const;
    static std::string Format(double value, bool decimalMode, int decimals);
};

std::string CalculatorStateFile();

}  // namespace kuv::console
