/*
 * Checks WaitKey, which takes events from the fixture's in-memory terminal and turns them into
 * 16-bit key codes. Modified function and cursor keys fold into single codes, Alt with keypad
 * digits builds a character code, and mouse releases become a number. Ctrl+L triggers a redraw,
 * and type-ahead text is returned before queued keys. Tests push events onto term and read them
 * back through WaitKey. The pop-up test drives the Calculator callback registered in ConsoleState,
 * and the style tests check the kind, the stack and the colours that SetStyle leaves on
 * ConsoleState and term.
 */
#include "console/key_reader.h"

#include "console/style.h"
#include "platform/key_decoder.h"
#include "support/console_fixture.h"

using namespace kuv;
using namespace kuv::console;
namespace k = kuv::platform::keys;

namespace {
class KeyReaderTest : public test::ConsoleTest {
protected:
    // Queues one key flagged as coming from the keypad, with left Alt held unless told otherwise,
    // which is what the Alt-code entry reads.
    void PushKeypad(std::int16_t key, bool alt = true) {
        platform::InputEvent e;
        e.kind = platform::InputEvent::Kind::Key;
        e.key = key;
        e.keypad = true;
        e.leftAlt = alt;
        term->PushEvent(e);
    }
};
}  // namespace

// Folded codes have the new value in the high byte and zero in the low byte; those above 0x7FFF
// are cast to fit int16. With Shift, Ctrl and Alt all held, F1 gives 0x6800 rather than the Ctrl
// code 0x5E00 two rows up. Shift+Home and a letter come back unchanged.
TEST_F(KeyReaderTest, ModifierFolding) {
    struct {
        std::int16_t key;
        bool shift, ctrl, alt;
        std::int16_t expected;
    } cases[] = {
        {k::kF1, 0, 1, 0, 0x5E00},   {k::kF12, 0, 0, 1, static_cast<std::int16_t>(0x8C00)},
        {k::kF10, 1, 0, 0, 0x5D00},  {k::kF11, 1, 0, 0, static_cast<std::int16_t>(0x8700)},
        {k::kF11, 0, 1, 0, static_cast<std::int16_t>(0x8900)}, {k::kHome, 0, 1, 0, 0x7700},
        {k::kRight, 0, 1, 0, 0x7400}, {k::kLeft, 0, 1, 0, 0x7300},
        {k::kF1, 1, 1, 1, 0x6800},   // Alt is tested first
        {k::kAltE, 0, 0, 1, 0xD5},   {k::kHome, 1, 0, 0, k::kHome},
        {'a', 0, 0, 0, 'a'},
    };
    for (const auto& c : cases) {
        term->PushKey(c.key, c.shift, c.ctrl, c.alt);
        EXPECT_EQ(WaitKey(), c.expected) << std::hex << c.key;
    }
}

// With Alt held, the digits 1, 3 and 0 are combined as the decimal number 130 and returned as one
// code when Alt is let go.
TEST_F(KeyReaderTest, AltKeypadEntersACharacterByItsCode) {
    for (char d : {'1', '3', '0'}) PushKeypad(d);
    EXPECT_EQ(WaitKey(), 130);  // é
    // Keypad keys without NumLock send the arrows and page keys: 3, 8, 4.
    PushKeypad(k::kPgDn);
    PushKeypad(k::kUp);
    PushKeypad(k::kLeft);
    EXPECT_EQ(WaitKey(), 128);  // 384 modulo 256
    // An entry cut short by another key keeps that key for the next read.
    PushKeypad('6');
    PushKeypad('5');
    term->PushKey('x');
    EXPECT_EQ(WaitKey(), 65);
    EXPECT_EQ(WaitKey(), 'x');
    // The keypad without Alt types its digit.
    PushKeypad('7', false);
    EXPECT_EQ(WaitKey(), '7');
}

// The callback runs when Alt+X is read. Inside it, a second Alt+X is returned as a plain key and
// does not open the callback again (opened stays 1). The string it returns is then given back one
// character per WaitKey call, ahead of the z queued earlier.
TEST_F(KeyReaderTest, HotKeyPopUpTypesItsResult) {
    int opened = 0;
    ConsoleState.Calculator = [&] {
        ++opened;
        // Alt+X inside the calculator does not open another one.
        term->PushKey(k::kAltX);
        EXPECT_EQ(WaitKey(), k::kAltX);
        return std::string("12");
    };
    term->PushKey(k::kAltX);
    EXPECT_EQ(WaitKey(), k::kAltX);  // the hot key itself comes back, for the caller to ignore
    term->PushKey('z');
    EXPECT_EQ(WaitKey(), '1');
    EXPECT_EQ(WaitKey(), '2');
    EXPECT_EQ(WaitKey(), 'z');
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(ConsoleState.CalculatorOpen);
    // Without a pop-up registered Alt+C is just a key.
    term->PushKey(k::kAltC);
    EXPECT_EQ(WaitKey(), k::kAltC);
}

// onEmpty runs when the terminal has nothing queued: it checks that reporting is on during the
// wait, queues one release and removes itself, so it fires once. The expected code packs the three
// arguments as 12*256 + 2*64 + 5 = 3205.
TEST_F(KeyReaderTest, MouseReleaseBecomesACodeAndReportingIsOnlyLiveWhileWaiting) {
    term->onEmpty = [](platform::MemoryTerminal& t) {
        EXPECT_TRUE(t.mouseReporting);
        t.PushMouseRelease(5, 12, 2);
        t.onEmpty = nullptr;
    };
    EXPECT_EQ(WaitKey(), 12 * 256 + 2 * 64 + 5);
    EXPECT_FALSE(term->mouseReporting);
    // Without a mouse, nothing is switched on.
    ResetConsoleState();
    term->mousePresent = false;
    term->PushKey('a');
    EXPECT_EQ(WaitKey(), 'a');
    EXPECT_FALSE(term->mouseReporting);
}

// Ctrl+L is code 12: it is consumed, the terminal's redraw count goes up, and the next key is what
// WaitKey returns.
TEST_F(KeyReaderTest, CtrlLRedrawsTheScreenAndTypesNothing) {
    term->PushKey(12);
    term->PushKey('a');
    EXPECT_EQ(WaitKey(), 'a');
    EXPECT_EQ(term->redraws, 1);
}

TEST_F(KeyReaderTest, TypeAheadComesFirst) {
    term->PushKey('b');
    TypeAhead("a");
    EXPECT_EQ(WaitKey(), 'a');
    EXPECT_EQ(WaitKey(), 'b');
}

// Each style string gives the kind shown; the rh row shows that r and h together give kind 2, the
// same as r alone.
TEST_F(KeyReaderTest, StylesPickKindsAndKeepAStack) {
    struct {
        const char* style;
        int kind;
    } cases[] = {{"h", 0}, {"n", 1}, {"r", 2}, {"rn", 3}, {"RUN", 4}, {"+ea", 0}, {"rh", 2}};
    for (const auto& c : cases) {
        SetStyle(c.style);
        EXPECT_EQ(ConsoleState.StyleKind, c.kind) << c.style;
    }
    ResetConsoleState();
    // n and then +u leave foreground 0 on background 7; each "-" pops one level, so the first
    // brings back kind 1 with foreground 7.
    SetStyle("n");
    SetStyle("+u");
    EXPECT_EQ(term->Foreground(), 0);
    EXPECT_EQ(term->Background(), 7);
    SetStyle("-");
    EXPECT_EQ(ConsoleState.StyleKind, 1);
    EXPECT_EQ(term->Foreground(), 7);
    SetStyle("-");  // empty stack: kind 0
    EXPECT_EQ(ConsoleState.StyleKind, 0);
    std::string text = "+rh";
    // SetStyle changes its argument in place, to capitals.
    SetStyle(text);
    EXPECT_EQ(text, "+RH");
    // Blanks leave kind 2, set by "+RH" just above.
    SetStyle("   ");  // blank: nothing happens
    EXPECT_EQ(ConsoleState.StyleKind, 2);
}

TEST_F(KeyReaderTest, ColourOf16OrMoreKeepsThatHalf) {
    // Colors[1] is the pair used for kind 1 (style n); a foreground of 20, being 16 or more,
    // leaves the foreground already set (14), while the background 4 is applied.
    session::Session.Colors[1][0] = 20;
    session::Session.Colors[1][1] = 4;
    term->SetColours(14, 0);
    SetStyle("n");
    EXPECT_EQ(term->Foreground(), 14);
    EXPECT_EQ(term->Background(), 4);
}
