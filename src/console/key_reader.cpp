/*
 * Turns terminal input into single key codes in the PC keyboard convention for the console's
 * widgets. ReadKey first drains the type-ahead string, then a pushed-back event, and only then
 * waits on the terminal, with mouse reporting switched on while it waits. It gathers Alt plus
 * keypad digits into a character code, folds modifiers into function-key codes and runs the Alt+X
 * and Alt+C pop-ups. KeyWaiting peeks by leaving what it finds in ConsoleState.PushedBack, which
 * NextEvent hands out first. KeyName turns codes back into names, including WaitKey's mouse codes.
 */
#include "console/key_reader.h"

#include <cstdio>

#include "console/message_box.h"
#include "console/state.h"
#include "platform/key_decoder.h"
#include "platform/terminal.h"

namespace kuv::console {
namespace {

using platform::InputEvent;
namespace k = platform::keys;

// A pause this long ends an Alt+keypad entry: terminals do not report the
// release of Alt.
constexpr int kDecimalEntryPauseMs = 1500;
// Ctrl+L as its control character; ReadKey answers it by repainting the screen.
constexpr std::int16_t kCtrlL = 12;

// The digit of a numeric keypad key, or -1.
int KeypadDigit(const InputEvent& e) {
    // Only keypad keys count; each cursor key is mapped to the digit printed on its key on a PC
    // keypad.
    if (e.kind != InputEvent::Kind::Key || !e.keypad) return -1;
    if (e.key >= '0' && e.key <= '9') return e.key - '0';
    switch (e.key) {
        case k::kIns: return 0;
        case k::kEnd: return 1;
        case k::kDown: return 2;
        case k::kPgDn: return 3;
        case k::kLeft: return 4;
        case k::kKeypadCentre: return 5;
        case k::kRight: return 6;
        case k::kHome: return 7;
        case k::kUp: return 8;
        case k::kPgUp: return 9;
        default: return -1;
    }
}

// The low-byte test keeps only extended codes (low byte 0) within the range.
bool IsF1ToF10(std::int16_t key) { return key >= k::kF1 && key <= k::kF10 && (key & 0xFF) == 0; }
bool IsF11OrF12(std::int16_t key) { return key == k::kF11 || key == k::kF12; }

// An event pushed back by KeyWaiting or by the Alt+keypad collector is returned before the
// terminal is asked.
InputEvent NextEvent(platform::Terminal& screen, int timeoutMs = -1) {
    auto& state = ConsoleState;
    if (state.PushedBack) {
        InputEvent e = *state.PushedBack;
        state.PushedBack.reset();
        return e;
    }
    return screen.WaitInput(timeoutMs);
}

// The flag makes the same hot key do nothing while its pop-up is open, and an unset pop-up does
// nothing. The pop-up's text replaces any pending type-ahead rather than adding to it.
void RunHotKey(bool& openFlag, const std::function<std::string()>& popUp) {
    if (openFlag || !popUp) return;
    openFlag = true;
    std::string result = popUp();
    openFlag = false;
    ConsoleState.TypeAhead = result;
}

}  // namespace

// Appends, so successive calls are delivered in call order.
void TypeAhead(const std::string& text) { ConsoleState.TypeAhead += text; }

// Polls with a zero timeout; an event found is kept in PushedBack so that the next ReadKey returns
// it instead of losing it.
bool KeyWaiting() {
    auto& state = ConsoleState;
    if (!state.TypeAhead.empty() || state.PushedBack) return true;
    InputEvent e = platform::Screen().WaitInput(0);
    if (e.kind == InputEvent::Kind::None) return false;
    state.PushedBack = e;  // ReadKey takes it next
    return true;
}

KeyRead ReadKey() {
    auto& state = ConsoleState;
    KeyRead result;
    // Type-ahead bytes come out one per call, ahead of any pushed-back event, and skip mouse
    // set-up and modifier folding.
    if (!state.TypeAhead.empty()) {
        result.key = static_cast<unsigned char>(state.TypeAhead[0]);
        state.TypeAhead.erase(0, 1);
        return result;
    }
    platform::Terminal& screen = platform::Screen();
    using Mouse = ConsoleStateRecord::Mouse;
    // The mouse is probed only on the first read; after that its state only switches between
    // PresentOff and PresentOn.
    if (state.MouseState == Mouse::NotSetUp)
        state.MouseState = screen.MousePresent() ? Mouse::PresentOff : Mouse::Absent;
    if (state.MouseState == Mouse::PresentOff) {
        screen.SetMouseReporting(true);
        state.MouseState = Mouse::PresentOn;
    }

    InputEvent e = NextEvent(screen);
    if (e.kind == InputEvent::Kind::Closed) platform::EndWithoutTerminal();  // nobody is there to answer
    // A notice stays until the user answers with a key (or a click).
    if (e.kind == InputEvent::Kind::Key || (e.kind == InputEvent::Kind::Mouse && e.release)) CloseNotice();

    // Takes up to three digits, waiting at most kDecimalEntryPauseMs for each next one. Key events
    // with code 0 are skipped. A timeout, or anything without left Alt, ends the code, and a
    // non-digit is pushed back. Only the low byte is kept: Alt+6,5 gives 65 ('A'), and Alt+2,5,6
    // gives 256 % 256 = 0, an empty read.
    if (e.leftAlt && KeypadDigit(e) >= 0) {
        // A character by its decimal code, typed on the keypad with Alt held.
        int value = 0, count = 0;
        for (;;) {
            int digit = e.leftAlt ? KeypadDigit(e) : -1;
            if (digit >= 0) {
                value = value * 10 + digit;
                if (++count == 3) break;
                e = NextEvent(screen, kDecimalEntryPauseMs);
                continue;
            }
            if (e.kind == InputEvent::Kind::None) break;
            if (e.kind == InputEvent::Kind::Key && e.key == 0) {
                e = NextEvent(screen, kDecimalEntryPauseMs);
                continue;
            }
            state.PushedBack = e;  // not part of the code: delivered next
            break;
        }
        e = InputEvent{};
        e.kind = InputEvent::Kind::Key;
        e.key = static_cast<std::int16_t>(value % 256);
    }

    // Only a plain Ctrl+L repaints. The empty KeyRead it returns makes WaitKey read again.
    if (e.kind == InputEvent::Kind::Key && e.key == kCtrlL && !e.leftAlt && !e.rightAlt) {
        // The screen painted again, as it stands; no key reaches the widget.
        screen.Redraw();
        return result;
    }
    if (e.kind == InputEvent::Kind::Key) {
        std::int16_t key = e.key;
        if (key == k::kAltE) key = k::kEuro;  // the euro sign's place in the code page
        if (e.leftAlt || e.rightAlt) {
            // Only one modifier folds, Alt before Ctrl before Shift. In the codes KeyName decodes,
            // F1 (0x3B00) becomes 0x6800 with Alt, 0x5E00 with Ctrl and 0x5400 with Shift; F11
            // (0x8500) becomes 0x8B00, 0x8900 and 0x8700.
            if (IsF1ToF10(key)) key = static_cast<std::int16_t>(key + 0x2D00);
            else if (IsF11OrF12(key)) key = static_cast<std::int16_t>(key + 0x600);
        } else if (e.ctrl) {
            if (IsF1ToF10(key)) key = static_cast<std::int16_t>(key + 0x2300);
            else if (IsF11OrF12(key)) key = static_cast<std::int16_t>(key + 0x400);
            else if (key == k::kHome) key = k::kCtrlHome;
            else if (key == k::kRight) key = k::kCtrlRight;
            else if (key == k::kLeft) key = k::kCtrlLeft;
        } else if (e.shift) {
            if (IsF1ToF10(key)) key = static_cast<std::int16_t>(key + 0x1900);
            else if (IsF11OrF12(key)) key = static_cast<std::int16_t>(key + 0x200);
        }
        result.key = key;
    } else if (e.kind == InputEvent::Kind::Mouse && state.MouseState == Mouse::PresentOn) {
        // Only releases of the left or right button are reported; presses, moves and other buttons
        // give an empty KeyRead.
        if (e.release && (e.button == 1 || e.button == 2)) {
            result.button = static_cast<std::int16_t>(e.button);
            result.row = static_cast<std::int16_t>(e.row);
            result.col = static_cast<std::int16_t>(e.col);
        }
    }

    // The hot key is still returned to the caller after its pop-up closes.
    if (result.key == k::kAltX) RunHotKey(state.CalculatorOpen, state.Calculator);
    if (result.key == k::kAltC) RunHotKey(state.CalendarOpen, state.Calendar);

    // Reporting goes off once something usable is delivered; the next ReadKey switches it on again
    // through PresentOff.
    if (state.MouseState == Mouse::PresentOn && (result.key > 0 || result.button != 0)) {
        screen.SetMouseReporting(false);
        state.MouseState = Mouse::PresentOff;
    }
    return result;
}

std::int16_t WaitKey() {
    for (;;) {
        KeyRead r = ReadKey();
        // Empty reads are skipped. Example: a left release at row 5, column 10 gives 10 * 256 + 1
        // * 64 + 5 = 2629.
        if (r.button != 0) return static_cast<std::int16_t>(r.col * 256 + r.button * 64 + r.row);
        if (r.key != 0) return r.key;
    }
}

// Tries the fixed table, then F1 to F10 with each offset ReadKey adds, then Alt+letter and
// Alt+digit by scan code, then control characters, then single bytes. What is left is named as a
// mouse code.
std::string KeyName(std::int16_t key) {
    const unsigned code = static_cast<std::uint16_t>(key);
    struct Named {
        unsigned code;
        const char* name;
    };
    static const Named names[] = {
        {0x4800, "Up"}, {0x5000, "Down"}, {0x4B00, "Left"}, {0x4D00, "Right"}, {0x4700, "Home"},
        {0x4F00, "End"}, {0x4900, "PgUp"}, {0x5100, "PgDn"}, {0x5200, "Ins"}, {0x5300, "Del"},
        {0x4C00, "Keypad 5"}, {0x0F00, "Shift+Tab"}, {0x7700, "Ctrl+Home"}, {0x7400, "Ctrl+Right"},
        {0x7300, "Ctrl+Left"}, {13, "Enter"}, {27, "Esc"}, {9, "Tab"}, {8, "Backspace"}, {32, "Space"},
        {0xD5, "\xD5 (Alt+E)"}, {0x8500, "F11"}, {0x8600, "F12"}, {0x8700, "Shift+F11"},
        {0x8800, "Shift+F12"}, {0x8900, "Ctrl+F11"}, {0x8A00, "Ctrl+F12"}, {0x8B00, "Alt+F11"},
        {0x8C00, "Alt+F12"}};
    for (const Named& n : names)
        if (n.code == code) return n.name;
    char buffer[32];
    for (int f = 1; f <= 10; ++f) {
        unsigned base = 0x3B00 + static_cast<unsigned>(f - 1) * 0x100;
        const char* prefix = nullptr;
        if (code == base) prefix = "";
        else if (code == base + 0x1900) prefix = "Shift+";
        else if (code == base + 0x2300) prefix = "Ctrl+";
        else if (code == base + 0x2D00) prefix = "Alt+";
        if (prefix) {
            std::snprintf(buffer, sizeof buffer, "%sF%d", prefix, f);
            return buffer;
        }
    }
    if ((code & 0xFF) == 0 && code != 0) {
        // The row starts are the scan codes of Q, A and Z, so Alt+S is 0x1F00 (0x1E + 1).
        static const char* rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
        static const unsigned starts[] = {0x10, 0x1E, 0x2C};
        unsigned scan = code >> 8;
        for (int r = 0; r < 3; ++r)
            for (unsigned i = 0; rows[r][i]; ++i)
                if (starts[r] + i == scan) return std::string("Alt+") + rows[r][i];
        // Scan codes 0x78 to 0x80 are Alt+1 to Alt+9, and 0x81 is Alt+0.
        if (scan >= 0x78 && scan <= 0x81) return std::string("Alt+") + static_cast<char>(scan == 0x81 ? '0' : '1' + scan - 0x78);
        return "extended key";
    }
    if (code < 32) {
        // Example: code 1 gives '@' + 1, so "Ctrl+A". Codes 8, 9, 13 and 27 were already named by
        // the table.
        std::snprintf(buffer, sizeof buffer, "Ctrl+%c", static_cast<char>('@' + code));
        return buffer;
    }
    if (code < 256) return std::string(1, static_cast<char>(code));
    return "mouse";
}

}  // namespace kuv::console
