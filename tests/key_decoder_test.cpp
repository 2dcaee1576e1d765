/*
 * Checks DecodeInput, which takes the bytes read from a terminal and returns one InputEvent with
 * the number of bytes it used, or marks the result incomplete when more bytes could still change
 * what they mean. Each test passes a byte string and a flag saying whether input has ended. That
 * flag decides whether a lone Esc or an unfinished prefix is waited on or taken as it stands. The
 * cases cover cursor and function-key sequences with modifiers, Alt-prefixed keys, control bytes,
 * text mapped to code page 850, mouse reports, unknown and oversized sequences, and the
 * function-key strings that installed terminal descriptions publish, read through terminfo.
 */
#include <gtest/gtest.h>

#include "platform/key_decoder.h"

#include <curses.h>
#include <term.h>

using namespace kuv::platform;
namespace k = kuv::platform::keys;

namespace {

// One table row: the input bytes, the key code DecodeInput must report, and the Shift, Ctrl and
// left-Alt flags it must set; the flags are written as 0 or 1 and compared against the event's
// bools.
struct SequenceCase {
    const char* bytes;
    std::int16_t key;
    bool shift, ctrl, alt;
};

}  // namespace

// Several spellings of one key sit side by side, so every terminal's form must decode to the same
// code; FKey(n) gives the code of function key n where no named constant is used.
TEST(KeyDecoder, SequencesFromXtermTmuxAndTheLinuxConsole) {
    const SequenceCase cases[] = {
        {"\x1b[A", k::kUp, 0, 0, 0},         {"\x1bOA", k::kUp, 0, 0, 0},
        {"\x1b[B", k::kDown, 0, 0, 0},       {"\x1b[C", k::kRight, 0, 0, 0},
        {"\x1b[D", k::kLeft, 0, 0, 0},       {"\x1b[H", k::kHome, 0, 0, 0},
        {"\x1bOH", k::kHome, 0, 0, 0},       {"\x1b[1~", k::kHome, 0, 0, 0},
        {"\x1b[7~", k::kHome, 0, 0, 0},      {"\x1b[F", k::kEnd, 0, 0, 0},
        {"\x1b[4~", k::kEnd, 0, 0, 0},       {"\x1b[5~", k::kPgUp, 0, 0, 0},
        {"\x1b[6~", k::kPgDn, 0, 0, 0},      {"\x1b[2~", k::kIns, 0, 0, 0},
        {"\x1b[3~", k::kDel, 0, 0, 0},       {"\x1bOP", k::kF1, 0, 0, 0},
        {"\x1b[11~", k::kF1, 0, 0, 0},       {"\x1b[[A", k::kF1, 0, 0, 0},
        {"\x1b[[E", k::FKey(5), 0, 0, 0},    {"\x1bOS", k::FKey(4), 0, 0, 0},
        {"\x1b[15~", k::FKey(5), 0, 0, 0},   {"\x1b[17~", k::FKey(6), 0, 0, 0},
        {"\x1b[21~", k::kF10, 0, 0, 0},      {"\x1b[23~", k::kF11, 0, 0, 0},
        {"\x1b[24~", k::kF12, 0, 0, 0},      {"\x1b[1;2P", k::kF1, 1, 0, 0},
        {"\x1b[1;5P", k::kF1, 0, 1, 0},      {"\x1b[1;3P", k::kF1, 0, 0, 1},
        {"\x1b[21;2~", k::kF10, 1, 0, 0},    {"\x1b[24;3~", k::kF12, 0, 0, 1},
        {"\x1b[25~", k::FKey(3), 1, 0, 0},   {"\x1b[34~", k::kF10, 1, 0, 0},
        {"\x1b[Z", k::kShiftTab, 0, 0, 0},   {"\x1b[1;5H", k::kHome, 0, 1, 0},
        {"\x1b[1;5C", k::kRight, 0, 1, 0},   {"\x1b[1;5D", k::kLeft, 0, 1, 0},
        {"\x1bOd", k::kLeft, 0, 1, 0},       {"\x1b[5D", k::kLeft, 0, 1, 0},
        {"\x1b[11^", k::kF1, 0, 1, 0},       {"\x1b[2$", k::kIns, 1, 0, 0},
        {"\x1bx", k::kAltX, 0, 0, 1},        {"\x1bX", k::kAltX, 0, 0, 1},
        {"\x1b" "c", k::kAltC, 0, 0, 1},     {"\x1b" "f", k::kAltF, 0, 0, 1},
        {"\x1b" "e", k::kAltE, 0, 0, 1},     {"\x1b\x1b[A", k::kUp, 0, 0, 1},
        {"\r", k::kEnter, 0, 0, 0},          {"\n", k::kEnter, 0, 0, 0},
        {"\t", k::kTab, 0, 0, 0},            {"\x7f", k::kBackspace, 0, 0, 0},
        {"\x08", k::kBackspace, 0, 0, 0},    {"\x03", 3, 0, 0, 0},
        {"\x16", 22, 0, 0, 0},               {"a", 'a', 0, 0, 0},
        {"é", static_cast<std::int16_t>(0x82), 0, 0, 0}, {"€", k::kEuro, 0, 0, 0},
        {"Ç", static_cast<std::int16_t>(0x80), 0, 0, 0},
    };
    // Every row is decoded with more input possibly to come, so a complete sequence must be
    // recognised without help from the end-of-input flag.
    for (const SequenceCase& c : cases) {
        std::string bytes = c.bytes;
        DecodedInput d = DecodeInput(bytes, false);
        // substr(1) drops the leading Esc so the failure message shows printable bytes (for a
        // one-byte row it is empty); the ASSERT returns from the whole test, so rows after a
        // non-key result go unchecked.
        ASSERT_EQ(d.event.kind, InputEvent::Kind::Key) << "bytes " << bytes.substr(1);
        // The length must cover the whole string: no tail of a sequence is left to be read later
        // as typed text.
        EXPECT_EQ(d.length, bytes.size()) << bytes.substr(1);
        EXPECT_EQ(d.event.key, c.key) << bytes.substr(1);
        EXPECT_EQ(d.event.shift, c.shift) << bytes.substr(1);
        EXPECT_EQ(d.event.ctrl, c.ctrl) << bytes.substr(1);
        EXPECT_EQ(d.event.leftAlt, c.alt) << bytes.substr(1);
    }
}

// A lone Esc is also how every sequence starts, so while input may continue it stays incomplete;
// only with end of input does it become the Esc key, using one byte.
TEST(KeyDecoder, EscAloneNeedsTheEndOfInput) {
    EXPECT_TRUE(DecodeInput("\x1b", false).incomplete);
    DecodedInput d = DecodeInput("\x1b", true);
    EXPECT_EQ(d.event.key, k::kEsc);
    EXPECT_EQ(d.length, 1u);
    // Two Esc presses in a row are two keys (once no sequence follows).
    EXPECT_TRUE(DecodeInput("\x1b\x1b", false).incomplete);
    // At end of input the first Esc is decoded alone, and the length of 1 leaves the second for
    // the next call.
    d = DecodeInput("\x1b\x1b", true);
    EXPECT_EQ(d.event.key, k::kEsc);
    EXPECT_EQ(d.length, 1u);
}

// Each prefix could still become a key: a CSI with or without parameters, an SS3 introducer, a
// UTF-8 lead byte, and an SGR mouse report without its final byte.
TEST(KeyDecoder, PartialSequencesWait) {
    for (const char* partial : {"\x1b[", "\x1b[1;5", "\x1bO", "\xc3", "\x1b[<0;1"})
        EXPECT_TRUE(DecodeInput(partial, false).incomplete) << partial + 1;
}

TEST(KeyDecoder, UnknownSequencesAreIgnoredWhole) {
    // Each is a finished sequence with no key behind it: the result is Kind::None with a length
    // covering all of it, so the caller skips it in one step.
    for (const char* unknown : {"\x1b[99~", "\x1b[?1;2c", "\x1b[200~", "\x1bO2Z"}) {
        DecodedInput d = DecodeInput(unknown, false);
        EXPECT_EQ(d.event.kind, InputEvent::Kind::None) << unknown + 1;
        EXPECT_EQ(d.length, std::string(unknown).size()) << unknown + 1;
    }
    // A character outside code page 850 is dropped.
    DecodedInput d = DecodeInput("→", false);
    // The arrow is three UTF-8 bytes; all three are used even though no event results.
    EXPECT_EQ(d.event.kind, InputEvent::Kind::None);
    EXPECT_EQ(d.length, 3u);
}

// Keypad sequences report the digit with the keypad flag set; a doubled leading Esc, or a modifier
// 3 between O and the final byte, also sets left Alt.
TEST(KeyDecoder, KeypadDigitsAndAlt) {
    DecodedInput d = DecodeInput("\x1bOq", false);
    EXPECT_EQ(d.event.key, '1');
    EXPECT_TRUE(d.event.keypad);
    d = DecodeInput("\x1b\x1bOs", false);
    EXPECT_EQ(d.event.key, '3');
    EXPECT_TRUE(d.event.keypad);
    EXPECT_TRUE(d.event.leftAlt);
    d = DecodeInput("\x1bO3p", false);
    EXPECT_EQ(d.event.key, '0');
    EXPECT_TRUE(d.event.leftAlt);
}

TEST(KeyDecoder, MouseReleases) {
    DecodedInput d = DecodeInput("\x1b[<0;12;5m", false);
    ASSERT_EQ(d.event.kind, InputEvent::Kind::Mouse);
    EXPECT_TRUE(d.event.release);
    EXPECT_EQ(d.event.button, 1);
    EXPECT_EQ(d.event.col, 12);
    EXPECT_EQ(d.event.row, 5);
    d = DecodeInput("\x1b[<2;3;4M", false);
    EXPECT_FALSE(d.event.release);
    EXPECT_EQ(d.event.button, 2);
    // Each of the three bytes after ESC [ M is its value plus 32: '#' is 35, button code 3, a
    // release; '*' is 42, column 10; '%' is 37, row 5.
    d = DecodeInput("\x1b[M#*%", false);  // X10: release at column 10, row 5
    EXPECT_TRUE(d.event.release);
    EXPECT_EQ(d.event.col, 10);
    EXPECT_EQ(d.event.row, 5);
}

// Numbers longer than any key's come in without overflowing anything: the
// sequence is read (and ignored) whole.
TEST(KeyDecoder, HugeNumbersInSequencesSaturate) {
    // Each string carries a number too large for a 32-bit int, in the key number, the modifier,
    // the mouse button, an SS3 modifier or a bare parameter; each must be consumed whole and not
    // left incomplete.
    for (const std::string bytes : {"\x1b[999999999999~", "\x1b[1;99999999999999A", "\x1b[<999999999999;5;5M",
                                    "\x1bO99999999999999P", "\x1b[99999999999999999999999999999999$"}) {
        const DecodedInput d = DecodeInput(bytes, true);
        EXPECT_FALSE(d.incomplete) << bytes.substr(1);
        EXPECT_EQ(d.length, bytes.size()) << bytes.substr(1);
    }
}

// A sequence whose parameters never end (a paste of "ESC [" and digits) is
// dropped once it is longer than any key, not waited on as it grows.
TEST(KeyDecoder, AnEndlessSequenceIsDroppedNotWaitedOn) {
    // 1,002 bytes, longer than any key sequence, so the decoder stops waiting even though end of
    // input is not signalled.
    const std::string endless = "\x1b[" + std::string(1000, '7');
    const DecodedInput d = DecodeInput(endless, false);
    EXPECT_FALSE(d.incomplete);
    EXPECT_EQ(d.event.kind, InputEvent::Kind::None);
    EXPECT_EQ(d.length, endless.size());  // the whole run of parameters goes
    // A long sequence that is still a key's length is waited for.
    EXPECT_TRUE(DecodeInput("\x1b[1;5", false).incomplete);
}

// Every function and arrow key the terminal descriptions of xterm, rxvt, the
// Linux console and screen name decodes to the key the terminal means by it.
// Their numbering of function keys differs: xterm and screen give Shift+F1
// to F12 as F13 to F24 and Ctrl as F25 to F36; rxvt and the Linux console add
// ten for Shift (Shift+F1 is F11) and rxvt twenty-two for Ctrl.
TEST(KeyDecoder, AgreesWithTheTerminalDescriptions) {
    // What a terminal description's kfN entry should decode to.
    struct Meaning {
        std::int16_t key;
        bool shift, ctrl;
    };
    // Groups of twelve: n = 14 gives base 2, group 1, Shift+F2; n = 27 gives base 3, group 2,
    // Ctrl+F3; group 3 (n from 37 to 48) sets both.
    auto xtermNumbering = [](int n) -> Meaning {
        const int base = (n - 1) % 12 + 1, group = (n - 1) / 12;
        return {k::FKey(base), group == 1 || group == 3, group >= 2};
    };
    // For example, n = 15 gives Shift+F5, n = 23 gives Ctrl+F1, and n = 35 gives Ctrl+Shift+F3 (35
    // − 32).
    auto rxvtNumbering = [](int n) -> Meaning {
        if (n <= 12) return {k::FKey(n), false, false};
        if (n <= 22) return {k::FKey(n - 10), true, false};
        if (n <= 34) return {k::FKey(n - 22), false, true};
        return {k::FKey(n - 32), true, true};
    };
    // The unary + turns each capture-free lambda into a plain function pointer, so both fit the
    // one field type.
    const struct {
        const char* terminal;
        Meaning (*meaning)(int);
    } terminals[] = {{"xterm", +xtermNumbering}, {"screen", +xtermNumbering}, {"rxvt", +rxvtNumbering},
                     {"linux", +rxvtNumbering}};
    for (const auto& t : terminals) {
        int error = 0;
        // Loads the named terminal description into cur_term for tigetstr below; the test stops if
        // it cannot be loaded.
        ASSERT_EQ(setupterm(const_cast<char*>(t.terminal), -1, &error), OK) << t.terminal;
        int checked = 0;
        // kf1 to kf48 are tried; numbers a description leaves out are skipped, but at least twelve
        // must be found.
        for (int n = 1; n <= 48; ++n) {
            const std::string name = "kf" + std::to_string(n);
            const char* sequence = tigetstr(const_cast<char*>(name.c_str()));
            // tigetstr gives null for an absent capability and (char*)-1 for a name that is not a
            // string capability; both are skipped.
            if (!sequence || sequence == reinterpret_cast<char*>(-1)) continue;
            const Meaning m = t.meaning(n);
            // End of input is set because the description's string is the whole key, so a prefix
            // that is itself a key is not waited on.
            const DecodedInput d = DecodeInput(sequence, true);
            const std::string where = std::string(t.terminal) + " " + name;
            ASSERT_EQ(d.event.kind, InputEvent::Kind::Key) << where;
            EXPECT_EQ(d.event.key, m.key) << where;
            EXPECT_EQ(d.event.shift, m.shift) << where;
            EXPECT_EQ(d.event.ctrl, m.ctrl) << where;
            ++checked;
        }
        EXPECT_GE(checked, 12) << t.terminal;
        // kLFT and kRIT are the shifted left and right arrows; only the key and Shift are checked
        // for them.
        for (auto [capability, key] : {std::pair{"kLFT", k::kLeft}, std::pair{"kRIT", k::kRight}}) {
            const char* sequence = tigetstr(const_cast<char*>(capability));
            if (!sequence || sequence == reinterpret_cast<char*>(-1)) continue;
            const DecodedInput d = DecodeInput(sequence, true);
            EXPECT_EQ(d.event.key, key) << t.terminal << " " << capability;
            EXPECT_TRUE(d.event.shift) << t.terminal << " " << capability;
        }
        // Frees the description setupterm loaded before the next terminal's is loaded.
        del_curterm(cur_term);
    }
}
