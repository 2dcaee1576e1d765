/*
 * Drives EditField through the fixture's memory terminal. Keys are queued on the terminal first,
 * and EditField reads them until the field ends. Edit then hands back the value, the cursor
 * position and the ending key. The field sits at row 3, column 5, and the screen checks depend on
 * that. InsertMode, field choices and KeySet exit keys stay set between Edit calls, and onEmpty
 * hooks let a test look at the screen while the editor still waits for a key.
 */
#include "console/field_editor.h"

#include "platform/clipboard.h"
#include "platform/cp850.h"
#include "platform/key_decoder.h"
#include "support/console_fixture.h"

using namespace kuv;
using namespace kuv::console;
namespace k = kuv::platform::keys;

namespace {

class FieldEditorTest : public test::ConsoleTest {
protected:
    // The clipboard is emptied and kept off the desktop, so copy and paste go through
    // ClipboardState.text, which ClipboardAndMouse reads and fills.
    FieldEditorTest() {
        platform::ClipboardState = {};
        platform::ClipboardState.useDesktop = false;
    }
    struct Result {
        std::string value;
        std::int16_t position, key;
    };
    // Edits `value` at row 3, column 5 with `keys`, ended by `last` (Enter by default).
    Result Edit(std::string value, std::vector<std::int16_t> keys, std::int16_t width = 0, std::int16_t position = 1,
                std::int16_t last = 13) {
        // The ending key goes in after all the others, so with the default 13 every queued key is
        // handled before the field closes, unless one of them ends it first.
        for (auto key : keys) term->PushKey(key);
        term->PushKey(last);
        std::int16_t row = 3, col = 5, key = 0;
        EditField(row, col, width, value, position, key);
        return {value, position, key};
    }
};

}  // namespace

// Insert shifts the rest right and drops one trailing blank: "AB   " plus X gives "XAB  " with the
// cursor on 2. A full "ABCDE" has no blank to drop, so the X is refused.
TEST_F(FieldEditorTest, InsertNeedsATrailingBlankOverwriteReplaces) {
    ConsoleState.InsertMode = true;
    Result r = Edit("AB   ", {'X'});
    EXPECT_EQ(r.value, "XAB  ");
    EXPECT_EQ(r.position, 2);
    EXPECT_EQ(Edit("ABCDE", {'X'}).value, "ABCDE");
    ConsoleState.InsertMode = false;
    EXPECT_EQ(Edit("ABCDE", {'X'}).value, "XBCDE");
    // Ins flips the mode for good, and the cursor shows it.
    term->onEmpty = [](platform::MemoryTerminal& t) {
        EXPECT_EQ(t.cursorShape, 50);
        t.onEmpty = nullptr;
        t.PushKey(13);
    };
    Edit("AB   ", {k::kIns});
    EXPECT_TRUE(ConsoleState.InsertMode);
    // Typing at the end does nothing.
    EXPECT_EQ(Edit("AB", {'C'}, 0, 3).value, "AB");
}

// Ctrl+Right from 1 on "UN DOS,TRES" stops at 4 and then 8, and Ctrl+Left from 10 stops at 8 and
// then 4, so both the space and the comma part words.
TEST_F(FieldEditorTest, EditingKeys) {
    struct Case {
        std::string value;
        std::vector<std::int16_t> keys;
        std::int16_t start;
        std::string expected;
        std::int16_t position;
    } cases[] = {
        {"ABCDE", {k::kBackspace}, 3, "ACDE ", 2},
        {"ABCDE", {k::kDel}, 3, "ABDE ", 3},
        {"ABCDE", {k::kCtrlHome}, 3, "     ", 1},
        {"ABCDE", {25}, 3, "     ", 1},
        {"AB   ", {k::kEnd}, 1, "AB   ", 3},
        {"AB   ", {k::kEnd, k::kHome}, 1, "AB   ", 1},
        {"ABC  ", {k::kRight, k::kRight, k::kLeft}, 1, "ABC  ", 2},
        {"UN DOS,TRES", {k::kCtrlRight}, 1, "UN DOS,TRES", 4},
        {"UN DOS,TRES", {k::kCtrlRight, k::kCtrlRight}, 1, "UN DOS,TRES", 8},
        {"UN DOS,TRES", {k::kCtrlLeft}, 10, "UN DOS,TRES", 8},
        {"UN DOS,TRES", {k::kCtrlLeft, k::kCtrlLeft}, 10, "UN DOS,TRES", 4},
    };
    for (const Case& c : cases) {
        Result r = Edit(c.value, c.keys, 0, c.start);
        EXPECT_EQ(r.value, c.expected) << c.value;
        EXPECT_EQ(r.position, c.position) << c.value;
    }
    // Ctrl+Left at the start and Ctrl+Right at the end end the field.
    EXPECT_EQ(Edit("AB", {k::kCtrlLeft}, 0, 1, 'z').key, k::kCtrlLeft);
    EXPECT_EQ(Edit("AB", {k::kCtrlRight}, 0, 3, 'z').key, k::kCtrlRight);
}

// With width 10 the 30 characters take rows 3 to 5. Down from position 5 lands on 15, one row on,
// and Down on the last row (25) ends the field, as Up does on the first.
TEST_F(FieldEditorTest, SeveralLines) {
    const std::string value = std::string(10, 'a') + std::string(10, 'b') + std::string(10, 'c');
    EXPECT_EQ(Row(3).substr(4, 10), std::string(10, ' '));
    Result r = Edit(value, {k::kDown}, 10, 5);
    EXPECT_EQ(r.position, 15);
    EXPECT_EQ(Row(3).substr(4, 10), std::string(10, 'a'));
    EXPECT_EQ(Row(5).substr(4, 10), std::string(10, 'c'));
    r = Edit(value, {}, 10, 25, k::kDown);
    EXPECT_EQ(r.key, k::kDown);
    EXPECT_EQ(Edit(value, {k::kUp}, 10, 15).position, 5);
    EXPECT_EQ(Edit(value, {}, 10, 5, k::kUp).key, k::kUp);
}

// A letter picks the next label after the current one that starts with it, wrapping round: from B,
// 'a' gives C (Anna), from C it gives A, and 'z' leaves C.
TEST_F(FieldEditorTest, ChoicesWithMarksAndLetters) {
    SetFieldChoices("|S,S\xA1|N,No");
    term->onEmpty = [&](platform::MemoryTerminal& t) {
        EXPECT_EQ(Cells(3, 4, 7), "\x11No\x10");  // ◄ No ►
        EXPECT_EQ(t.ReadCell(3, 5).colour, 0x70);
        t.onEmpty = nullptr;
        t.PushKey(13);
    };
    EXPECT_EQ(Edit("N", {}).value, "N");
    EXPECT_EQ(Cells(3, 4, 7), " No ");  // marks gone on leaving
    EXPECT_EQ(Edit("N", {k::kRight}).value, "S");
    EXPECT_EQ(Edit("S", {k::kLeft}).value, "N");
    EXPECT_EQ(Edit("S", {'n'}).value, "N");
    EXPECT_EQ(Edit("S", {' '}).value, "N");
    EXPECT_EQ(Edit(" ", {k::kRight}).value, "S");
    SetFieldChoices("|A,\xB7lex|B,Bea|C,Anna");  // Àlex
    EXPECT_EQ(Edit("B", {'a'}).value, "C");
    EXPECT_EQ(Edit("C", {'a'}).value, "A");  // "a" finds "À" too
    EXPECT_EQ(Edit("C", {'z'}).value, "C");
    // Where no label starts with the letter, a code does: "S" answers "Òc".
    SetFieldChoices("|S,\xE3" "c|N,Non");
    EXPECT_EQ(Edit("N", {'s'}).value, "S");
    EXPECT_EQ(Edit("N", {'o'}).value, "S");
    EXPECT_EQ(Edit("S", {'n'}).value, "N");
    // Home and End move on the value as in a text field.
    SetFieldChoices("|AB,Two letters|A,One");
    EXPECT_EQ(Edit("A ", {k::kEnd}).position, 2);
    EXPECT_EQ(Edit("AB", {k::kEnd}).position, 3);
    EXPECT_EQ(Edit("AB", {k::kEnd, k::kHome}).position, 1);
    SetFieldChoices("");
}

// With this set, Tab ends the field but is reported as End, F5 is swallowed, and Esc still ends as
// itself.
TEST_F(FieldEditorTest, ExitKeySets) {
    KeySet("+ea", "1b,d=4f00");
    EXPECT_EQ(Edit("AB", {0x3F00 /* F5: ignored */}, 0, 1, k::kTab).key, k::kEnd);
    EXPECT_EQ(Edit("AB", {}, 0, 1, 27).key, 27);
    EXPECT_EQ(Edit("AB", {}, 0, 1, k::kF11).key, k::kF11);  // negative keys always end
    KeySet("+ea", ",3b00");
    EXPECT_EQ(Edit("AB", {13, k::kShiftTab}, 0, 1, k::kF1).key, k::kF1);
    KeySet("d", "3b00");
    KeySet("a", "4800");
    EXPECT_EQ(Edit("AB", {k::kF1}, 0, 1, k::kShiftTab).key, k::kUp);
    KeySet("-");
    EXPECT_EQ(ConsoleState.ExitKeys, (std::vector<std::int16_t>{27, 13}));
    KeySet("-");
    EXPECT_TRUE(ConsoleState.ExitKeys.empty());
    // With no set, every ending key ends; Ctrl+F4 and Alt+F4 are Esc.
    EXPECT_EQ(Edit("AB", {}, 0, 1, 0x6100).key, 27);
}

TEST_F(FieldEditorTest, HiddenInputNeverShowsTheText) {
    KeySet("H");
    term->onEmpty = [&](platform::MemoryTerminal& t) {
        EXPECT_EQ(Cells(3, 5, 10), "XXXXXX");
        t.onEmpty = nullptr;
        t.PushKey(13);
    };
    EXPECT_EQ(Edit("      ", {'s', 'e', 'c'}).value, "sec   ");
    EXPECT_EQ(Row(3).find("sec"), std::string::npos);
    KeySet("V");
}

// Key 3 copies the value without its surrounding blanks. Key 22 at position 2 keeps only x, y and
// z of the clipboard text and writes them over 234.
TEST_F(FieldEditorTest, ClipboardAndMouse) {
    EXPECT_EQ(Edit("  ABC  ", {3}).value, "  ABC  ");
    EXPECT_EQ(platform::ClipboardState.text, "ABC");
    platform::ClipboardState.text = " x\ty\x01z\x7F\xFF ";
    EXPECT_EQ(Edit("12345678", {22}, 0, 2).value, "1xyz5678");
    // A click inside moves the cursor; outside, it ends the field with its place.
    term->PushMouseRelease(3, 7);
    EXPECT_EQ(Edit("ABCDEF", {}, 0, 1, 'Z').value, "ABZDEF");
    term->PushMouseRelease(10, 20);
    EXPECT_EQ(Edit("ABCDEF", {}, 0, 1, 'Z').key, -(100 * 20 + 10));
}
