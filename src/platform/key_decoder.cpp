#include "platform/key_decoder.h"

#include <cctype>
#include <string>
#include <vector>

#include "platform/cp850.h"

namespace kuv::platform {
namespace {

using namespace keys;

InputEvent Key(std::int16_t code) {
    InputEvent e;
    e.kind = InputEvent::Kind::Key;
    e.key = code;
    return e;
}

DecodedInput Done(InputEvent e, std::size_t length) { return {e, length, false}; }
DecodedInput Ignore(std::size_t length) { return {InputEvent{}, length, false}; }
DecodedInput Incomplete() { return {InputEvent{}, 0, true}; }

// A number in a sequence, one more digit: it saturates, so that a terminal
// (or anything else on the input) can send as many digits as it likes.
int Accumulate(int value, char digit) {
    constexpr int kLargest = 99999;
    return value >= kLargest / 10 ? kLargest : value * 10 + (digit - '0');
}

// xterm's modifier parameter: 1 + shift + 2 alt + 4 ctrl (+ 8 meta).
void ApplyModifiers(InputEvent& e, int param) {
    if (param < 2) return;
    int m = param - 1;
    e.shift = m & 1;
    e.leftAlt = (m & 2) || (m & 8);
    e.ctrl = m & 4;
}

// The scan code of Alt with a letter or digit, as the PC keyboard gives it.
std::int16_t AltScanCode(unsigned char c) {
    static const char* rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    static const int starts[] = {0x10, 0x1E, 0x2C};
    unsigned char upper = static_cast<unsigned char>(std::toupper(c));
    for (int r = 0; r < 3; ++r)
        for (int i = 0; rows[r][i]; ++i)
            if (rows[r][i] == upper) return static_cast<std::int16_t>((starts[r] + i) * 256);
    if (c >= '1' && c <= '9') return static_cast<std::int16_t>((0x78 + c - '1') * 256);
    if (c == '0') return static_cast<std::int16_t>(0x81 * 256);
    return 0;
}

// CSI number "~" keys.
std::int16_t TildeKey(int n, bool& shift) {
    switch (n) {
        case 1: case 7: return kHome;
        case 2: return kIns;
        case 3: return kDel;
        case 4: case 8: return kEnd;
        case 5: return kPgUp;
        case 6: return kPgDn;
        case 11: case 12: case 13: case 14: case 15: return FKey(n - 10);
        case 17: case 18: case 19: case 20: case 21: return FKey(n - 11);
        case 23: return kF11;
        case 24: return kF12;
        // F13 to F20 of the Linux console and rxvt are Shift+F3 to Shift+F10:
        // there Shift adds ten to a function key, so that Shift+F1 and
        // Shift+F2 send what F11 and F12 send.
        case 25: case 26: shift = true; return FKey(n - 22);
        case 28: case 29: shift = true; return FKey(n - 23);
        case 31: case 32: case 33: case 34: shift = true; return FKey(n - 24);
        default: return 0;
    }
}

std::int16_t LetterKey(char final) {
    switch (final) {
        case 'A': return kUp;
        case 'B': return kDown;
        case 'C': return kRight;
        case 'D': return kLeft;
        case 'H': return kHome;
        case 'F': return kEnd;
        case 'E': return kKeypadCentre;
        case 'P': return kF1;
        case 'Q': return FKey(2);
        case 'R': return FKey(3);
        case 'S': return FKey(4);
        case 'Z': return kShiftTab;
        default: return 0;
    }
}

DecodedInput DecodeMouseSgr(std::string_view params, char final, std::size_t length) {
    // "<b;x;y" then M (press) or m (release).
    std::vector<int> n;
    int v = 0;
    bool any = false;
    for (char c : params.substr(1)) {
        if (c == ';') {
            n.push_back(v);
            v = 0;
            any = false;
        } else if (c >= '0' && c <= '9') {
            v = Accumulate(v, c);
            any = true;
        }
    }
    if (any) n.push_back(v);
    if (n.size() != 3) return Ignore(length);
    InputEvent e;
    e.kind = InputEvent::Kind::Mouse;
    int b = n[0];
    if (b & (32 | 64)) return Done(InputEvent{InputEvent::Kind::Mouse}, length);  // motion, wheel
    int low = b & 3;
    e.button = low == 0 ? 1 : low == 2 ? 2 : 3;
    e.release = final == 'm';
    e.shift = b & 4;
    e.leftAlt = b & 8;
    e.ctrl = b & 16;
    e.col = n[1];
    e.row = n[2];
    return Done(e, length);
}

constexpr std::size_t kLongestParameters = 64;

DecodedInput DecodeCsi(std::string_view bytes, bool final) {
    // bytes starts with ESC [
    if (bytes.size() >= 3 && bytes[2] == '[') {  // Linux console F1..F5: ESC [ [ A..E
        if (bytes.size() < 4) return final ? Ignore(bytes.size()) : Incomplete();
        char c = bytes[3];
        if (c >= 'A' && c <= 'E') return Done(Key(FKey(c - 'A' + 1)), 4);
        return Ignore(4);
    }
    if (bytes.size() >= 3 && bytes[2] == 'M') {  // X10 mouse: ESC [ M b x y
        if (bytes.size() < 6) return final ? Ignore(bytes.size()) : Incomplete();
        InputEvent e;
        e.kind = InputEvent::Kind::Mouse;
        int b = static_cast<unsigned char>(bytes[3]) - 32;
        if ((b & 3) == 3) {
            e.release = true;
            e.button = 1;
        } else {
            e.button = (b & 3) == 0 ? 1 : (b & 3) == 2 ? 2 : 3;
        }
        e.col = static_cast<unsigned char>(bytes[4]) - 32;
        e.row = static_cast<unsigned char>(bytes[5]) - 32;
        return Done(e, 6);
    }
    std::size_t i = 2;
    // Parameters run up to the final byte; rxvt ends shifted keys with "$".
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) >= 0x20 &&
           static_cast<unsigned char>(bytes[i]) < 0x40 && bytes[i] != '$')
        ++i;
    // No key or mouse report runs this long: what came is not one, and
    // waiting for its end would only let it grow.
    if (i > kLongestParameters) return Ignore(i);
    if (i >= bytes.size()) return final ? Ignore(bytes.size()) : Incomplete();
    const char fin = bytes[i];
    const std::size_t length = i + 1;
    if (fin != '$' && (static_cast<unsigned char>(fin) < 0x40 || static_cast<unsigned char>(fin) > 0x7E))
        return Ignore(i);
    std::string_view params = bytes.substr(2, i - 2);
    if (!params.empty() && params[0] == '<' && (fin == 'M' || fin == 'm')) return DecodeMouseSgr(params, fin, length);

    std::vector<int> n;
    int v = 0;
    bool any = false;
    for (char c : params) {
        if (c == ';') {
            n.push_back(any ? v : 0);
            v = 0;
            any = false;
        } else if (c >= '0' && c <= '9') {
            v = Accumulate(v, c);
            any = true;
        } else {
            return Ignore(length);  // private parameters: a report, not a key
        }
    }
    if (any) n.push_back(v);

    InputEvent e;
    bool shift = false;
    std::int16_t code = 0;
    int modifier = n.size() >= 2 ? n[1] : 0;
    if (fin == '~' || fin == '$' || fin == '^' || fin == '@') {
        code = n.empty() ? 0 : TildeKey(n[0], shift);
        if (fin == '$') shift = true;  // rxvt: shifted
        if (fin == '^') e.ctrl = true;  // rxvt: with Ctrl
        if (fin == '@') e.ctrl = shift = true;
    } else if (fin >= 'a' && fin <= 'd' && n.empty()) {
        // rxvt: Shift with an arrow.
        static const std::int16_t arrows[] = {kUp, kDown, kRight, kLeft};
        code = arrows[fin - 'a'];
        shift = true;
    } else {
        code = LetterKey(fin);
        // Old xterm: ESC [ 5 A with the modifier as the only parameter.
        if (n.size() == 1 && n[0] >= 2 && fin != 'Z') modifier = n[0];
    }
    if (code == 0) return Ignore(length);
    e.kind = InputEvent::Kind::Key;
    e.key = code;
    ApplyModifiers(e, modifier);
    e.shift = e.shift || shift;
    return Done(e, length);
}

DecodedInput DecodeSs3(std::string_view bytes, bool final) {
    // ESC O [modifier digit] final
    std::size_t i = 2;
    int modifier = 0;
    while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9') modifier = Accumulate(modifier, bytes[i++]);
    if (i >= bytes.size()) return final ? Done(Key(AltScanCode('O')), 2) : Incomplete();
    const char fin = bytes[i];
    const std::size_t length = i + 1;
    InputEvent e;
    if (fin >= 'p' && fin <= 'y') {  // application keypad digits
        e = Key(static_cast<std::int16_t>('0' + (fin - 'p')));
        e.keypad = true;
    } else if (fin >= 'a' && fin <= 'd') {  // rxvt Ctrl+arrows
        static const std::int16_t arrows[] = {kUp, kDown, kRight, kLeft};
        e = Key(arrows[fin - 'a']);
        e.ctrl = true;
    } else if (fin == 'M') {
        e = Key(kEnter);
        e.keypad = true;
    } else if (fin == 'j' || fin == 'k' || fin == 'm' || fin == 'n' || fin == 'o') {
        static const char symbols[] = {'*', '+', 0, '-', '.', '/'};
        e = Key(static_cast<std::int16_t>(symbols[fin - 'j']));
        e.keypad = true;
    } else {
        std::int16_t code = LetterKey(fin);
        if (code == 0 || fin == 'Z') return Ignore(length);
        e = Key(code);
        e.keypad = fin == 'E';
    }
    ApplyModifiers(e, modifier);
    return Done(e, length);
}

DecodedInput DecodeCharacter(std::string_view bytes, bool final) {
    unsigned char b = static_cast<unsigned char>(bytes[0]);
    if (b < 0x80) {
        if (b == 0) return Ignore(1);
        if (b == 0x7F) return Done(Key(kBackspace), 1);
        if (b == '\n') return Done(Key(kEnter), 1);
        return Done(Key(static_cast<std::int16_t>(b)), 1);
    }
    int extra = (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    if (extra < 0) return Ignore(1);
    if (bytes.size() < static_cast<std::size_t>(1 + extra)) return final ? Ignore(bytes.size()) : Incomplete();
    std::size_t pos = 0;
    char32_t c = DecodeUtf8(bytes.substr(0, static_cast<std::size_t>(1 + extra)), pos);
    int code = UnicodeToCp850(c);
    if (code <= 0) return Ignore(pos);  // no code page 850 character: ignored
    return Done(Key(static_cast<std::int16_t>(code)), pos);
}

}  // namespace

DecodedInput DecodeInput(std::string_view bytes, bool final) {
    if (bytes.empty()) return Incomplete();
    if (bytes[0] != '\x1b') return DecodeCharacter(bytes, final);
    if (bytes.size() == 1) return final ? Done(Key(kEsc), 1) : Incomplete();
    const char next = bytes[1];
    if (next == '[') return DecodeCsi(bytes, final);
    if (next == 'O') return DecodeSs3(bytes, final);
    if (next == '\x1b') {
        // Alt with a key that sends a sequence, or two Esc presses.
        if (bytes.size() == 2 && !final) return Incomplete();
        if (bytes.size() >= 3 && (bytes[2] == '[' || bytes[2] == 'O')) {
            DecodedInput inner = DecodeInput(bytes.substr(1), final);
            if (inner.incomplete) return inner;
            if (inner.event.kind == InputEvent::Kind::Key) inner.event.leftAlt = true;
            inner.length += 1;
            return inner;
        }
        return Done(Key(kEsc), 1);
    }
    // Alt with a character.
    DecodedInput inner = DecodeCharacter(bytes.substr(1), final);
    if (inner.incomplete) return inner;
    inner.length += 1;
    if (inner.event.kind != InputEvent::Kind::Key) return inner;
    std::int16_t code = inner.event.key;
    std::int16_t scan = code >= 0 && code < 128 ? AltScanCode(static_cast<unsigned char>(code)) : 0;
    if (scan != 0) {
        inner.event.key = scan;
    } else if (code == kBackspace || code == kEnter || code == kTab) {
        // Alt with an editing key: the key itself.
    } else {
        return Ignore(inner.length);
    }
    inner.event.leftAlt = true;
    return inner;
}

}  // namespace kuv::platform
