/*
 * Tests FormatParagraph, which lays text out in place as fixed-width lines joined end to end, and
 * ShowMessage, which pads a message into 76-column lines and opens a framed, reversed window over
 * the console. PopWindow closes that window and brings back what lay under it. The console fixture
 * gives the tests a terminal whose cells can be read back.
 */
#include "console/message_box.h"

#include "console/windows.h"
#include "format/paragraph.h"
#include "platform/cp850.h"
#include "support/console_fixture.h"

using namespace kuv;

TEST(FormatParagraph, Layouts) {
    struct {
        const char* text;
        // A positive indent moves the first line in, a negative one the lines after it: "AAA BBB"
        // at width 5 and indent -2 gives "AAA  " then "  BBB".
        int indent, width;
        // L pads each line to the width; A and B spread full lines and leave the last one unpadded
        // ("AB CD EF" at 7 gives "AB   CD" then "EF"); C centres; D and R align right after
        // trailing blanks are dropped; n pads with dashes; X leaves the text as it is.
        const char* mode;
        const char* expected;
    } cases[] = {
        {"ABC DEF GHI", 0, 7, "L", "ABC DEFGHI    "},
        {"ABC", 0, 8, "C", "  ABC   "},
        {"AB CD EF", 0, 7, "A", "AB   CDEF"},
        {"ABCDEFGHIJ", 0, 6, "L", "ABCDEFGHIJ  "},
        {"AAA BBB", -2, 5, "L", "AAA    BBB"},
        {"AAA BBB", 2, 5, "L", "  AAABBB  "},
        {"A\x1e" "BC DE", 0, 3, "L", "A\x1e" "BCDE "},
        {"AB", 0, 5, "n", "AB---"},
        {"AB", 0, 5, "D", "   AB"},
        {"AB", 0, 5, "R", "   AB"},
        {"AB", 0, 5, "X", "AB"},
        {"A B C D", 0, 6, "B", "A  B CD"},
        {"", 0, 5, "L", ""},
        {"AB   ", 0, 10, "D", "        AB"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        // The text is replaced in place; a 0x1E byte takes no room, so "A\x1eBC" fills a line of
        // width 3.
        format::FormatParagraph(text, c.indent, c.width, c.mode);
        EXPECT_EQ(text, c.expected) << c.text << " / " << c.mode;
    }
}

namespace {
class MessageBoxTest : public test::ConsoleTest {};
}  // namespace

TEST_F(MessageBoxTest, OneLineAtRow24) {
    std::string text = "FITXER BLOQUEJAT. ESPEREU UN MOMENT.";
    console::ShowMessage(24, text);
    // The 36 characters are padded to one full line of 76.
    EXPECT_EQ(text.size(), 76u);
    // For a one-line message the window runs from three rows above the given row (24 - 3 = 21)
    // down to the row just above it (23).
    EXPECT_EQ(console::ConsoleState.CurrentWindow.top, 21);
    EXPECT_EQ(console::ConsoleState.CurrentWindow.bottom, 23);
    // The text starts at column 23, after the frame at 21 and a blank at 22; the frame closes at
    // 60.
    EXPECT_EQ(Cells(22, 23, 58), "FITXER BLOQUEJAT. ESPEREU UN MOMENT.");
    EXPECT_EQ(Cells(21, 21, 21), "┌"_cp850);
    EXPECT_EQ(Cells(23, 60, 60), "┘"_cp850);
    EXPECT_EQ(term->ReadCell(22, 23).colour, 0x70);  // reverse: black on grey
    console::PopWindow();
    // Closing the window brings back the blank row that lay under it.
    EXPECT_EQ(Row(22), std::string(80, ' '));
}

TEST_F(MessageBoxTest, FortyCharactersAtRow12) {
    std::string text(40, 'x');
    console::ShowMessage(12, text);
    // 40 characters plus two blanks and two frame cells give 44 columns, 19 to 62; the top is
    // again three rows above the given row (12 - 3 = 9).
    EXPECT_EQ(console::ConsoleState.CurrentWindow.left, 19);
    EXPECT_EQ(console::ConsoleState.CurrentWindow.right, 62);
    EXPECT_EQ(console::ConsoleState.CurrentWindow.top, 9);
    console::PopWindow();
}

TEST_F(MessageBoxTest, LongTextWrapsOverLines) {
    std::string text;
    // 30 words of 8 characters make 240 characters, which wrap into four lines of 76 (304
    // characters).
    for (int i = 0; i < 30; ++i) text += "PARAULA ";
    console::ShowMessage(12, text);
    EXPECT_EQ(text.size(), 4u * 76u);
    // Four text rows and two frame rows span 6 rows, so bottom minus top is 5.
    EXPECT_EQ(console::ConsoleState.CurrentWindow.bottom - console::ConsoleState.CurrentWindow.top, 5);
    console::PopWindow();
}
