/*
 * Tests of the spool writer. SpoolOpen starts vezurize.tmp in Session.TempDir with a DEVICE
 * record. Page, command, line and justification calls then each append a CR LF ended record, while
 * the global SpoolState tracks the column and the line count. The fixture points TempDir at its
 * own directory, and Records closes the spool before splitting the file back into records.
 */
#include "print/spool.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "platform/files.h"
#include "platform/terminal.h"

#include "session/session.h"
#include "support/temp_dir.h"

using namespace kuv;
using namespace kuv::print;

namespace {

class SpoolTest : public ::testing::Test {
protected:
    // The spool state is reset both here and in the destructor, so a spool left open by one test
    // cannot reach the next.
    SpoolTest() {
        test::ResetAllState();
        ResetSpoolState();
        session::Session.TempDir = dir.SystemDir();
    }
    ~SpoolTest() override { ResetSpoolState(); }
    // The records written, without their CR LF.
    std::vector<std::string> Records() {
        // Closing first makes sure everything written is in the file before it is read.
        SpoolClose();
        std::vector<std::string> records;
        std::string text = dir.Read("vezurize.tmp");
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t end = text.find("\r\n", pos);
            EXPECT_NE(end, std::string::npos) << "every record ends with CR LF";
            if (end == std::string::npos) break;
            records.push_back(text.substr(pos, end - pos));
            pos = end + 2;
        }
        return records;
    }
    test::TempDir dir;
};

}  // namespace

// The sign takes the first position, a blank for zero or more and '-' for less, then come the
// digits and a trailing blank: 66 gives " 66 ", -3 gives "-3 ".
TEST(SpoolNumber, SignDigitsBlank) {
    EXPECT_EQ(SpoolNumber(66), " 66 ");
    EXPECT_EQ(SpoolNumber(0), " 0 ");
    EXPECT_EQ(SpoolNumber(-3), "-3 ");
}

// Commas inside the text are written as they are ("A,B"). The line count sums the advances: 1 + 0
// + 2 - 1 = 2.
TEST_F(SpoolTest, RecordsAndBookkeeping) {
    ASSERT_TRUE(SpoolOpen("PDF"));
    SpoolPage(66);
    SpoolCommand("@e");
    SpoolLine(1, "ABC", 1);
    SpoolLine(85, "A,B", 0);
    SpoolLine(0, "", 2);
    SpoolLine(-2, "x", -1);
    EXPECT_EQ(Records(), (std::vector<std::string>{"DEVICEPDF", "PAGE 66 ", "*@e", " 1 ,ABC, 1 ", " 85 ,A,B, 0 ",
                                                   " 0 ,, 2 ", "-2 ,x,-1 "}));
    EXPECT_EQ(SpoolState.lineCount, 2);  // 1 + 2 - 1
}

// An advance of 0 moves the column along by the text's length, 69 + 11 = 80; an advance of 1
// returns it to 0 and counts one line.
TEST_F(SpoolTest, ColumnsWithAdvanceZeroMakeOneLine) {
    ASSERT_TRUE(SpoolOpen(""));
    SpoolPage(66);
    SpoolLine(69, "", 0);
    EXPECT_EQ(SpoolState.column, 69);
    SpoolLine(0, "12345678901", 0);
    EXPECT_EQ(SpoolState.column, 80);
    SpoolLine(0, "abc", 1);
    EXPECT_EQ(SpoolState.column, 0);
    EXPECT_EQ(SpoolState.lineCount, 1);
    EXPECT_EQ(Records().front(), "DEVICE");
}

// After 66 lines fill the page, the 67th call first writes a new PAGE record: L0 to L65 sit at
// records 2 to 67, the break at 68 and L66 at 69.
TEST_F(SpoolTest, PageBreakComesBeforeThe67thLine) {
    ASSERT_TRUE(SpoolOpen("X"));
    SpoolPage(66);
    for (int i = 0; i < 67; ++i) SpoolLine(1, "L" + std::to_string(i), 1);
    const auto records = Records();
    ASSERT_EQ(records.size(), 2u + 67u + 1u);
    EXPECT_EQ(records[1], "PAGE 66 ");
    EXPECT_EQ(records[67], " 1 ,L65, 1 ");
    EXPECT_EQ(records[68], "PAGE 66 ");
    EXPECT_EQ(records[69], " 1 ,L66, 1 ");
}

// Without SpoolPage the length stays 0, and a PAGE 0 record comes before every line record, even
// after an advance of 0.
TEST_F(SpoolTest, PageLengthZeroBreaksBeforeEveryLine) {
    ASSERT_TRUE(SpoolOpen("X"));
    SpoolLine(1, "a", 0);
    SpoolLine(1, "b", 1);
    EXPECT_EQ(Records(), (std::vector<std::string>{"DEVICEX", "PAGE 0 ", " 1 ,a, 0 ", "PAGE 0 ", " 1 ,b, 1 "}));
}

// Tab, form feed, 0xFF and 0x7F are written as blanks while 0xC9 stays. Only the written copy
// changes, not the caller's string.
TEST_F(SpoolTest, ControlCharactersAreBlankedButTheCallersTextStays) {
    ASSERT_TRUE(SpoolOpen("X"));
    SpoolPage(66);
    const std::string text = "a\tb\fc\xFF" "d\x7F\xC9";
    SpoolLine(1, text, 1);
    EXPECT_EQ(text, "a\tb\fc\xFF" "d\x7F\xC9");
    EXPECT_EQ(Records()[2], " 1 ,a b c d \xC9, 1 ");
}

// Each call both rewrites its argument and writes a JUS record. R becomes D, B becomes A, and
// anything unknown or empty becomes E. The N form keeps the number without its sign and only the
// first picture between backslashes.
TEST_F(SpoolTest, JustificationIsNormalised) {
    ASSERT_TRUE(SpoolOpen("X"));
    struct {
        const char* in;
        const char* out;
    } cases[] = {{" r", "D"}, {"d", "D"}, {"C", "C"}, {"b", "A"}, {"x", "E"}, {"", "E"},
                 {"N12\\ZZ9\\", "N 12 \\ZZ9\\"}, {"n-3 x\\9.99\\rest\\", "N 3 \\9.99\\"}, {"N5", "N 5 "}};
    std::vector<std::string> expected = {"DEVICEX"};
    for (const auto& c : cases) {
        std::string j = c.in;
        SpoolJustify(j);
        EXPECT_EQ(j, c.out) << c.in;
        expected.push_back(std::string("JUS") + c.out);
    }
    EXPECT_EQ(Records(), expected);
}

// With the directory missing, the open fails, a later line writes nothing and the close also
// reports failure.
TEST_F(SpoolTest, AWorkDirectoryThatIsMissingFailsTheOpen) {
    session::Session.TempDir = dir.SystemDir() + "missing\\";
    EXPECT_FALSE(SpoolOpen("X"));
    SpoolLine(1, "no crash", 1);
    EXPECT_FALSE(SpoolClose());
}

// Ended half-way by a signal, the program leaves no half-written file: not
// the spool's scratch, not a whole file's.
TEST_F(SpoolTest, AnEndMidWriteLeavesNoScratchFile) {
    // Each kind runs in a forked child that writes half a file and raises SIGTERM. The parent
    // checks that the child died by that signal and that the directory holds nothing. _exit is
    // reached only if the signal does not end the child.
    for (int kind = 0; kind < 2; ++kind) {
        SCOPED_TRACE(kind == 0 ? "spool" : "aside file");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // This is set up before either file is made; the directory check in the parent is what
            // shows the signal left nothing behind.
            platform::LeaveCleanlyOnEveryWayOut();
            platform::AsideFile aside(dir.path() + "/vezurize.pdf");
            if (kind == 0) {
                SpoolOpen("TEXT");
                SpoolLine(1, "HALF A REPORT", 1);
            } else {
                aside.Create();
                platform::WriteAll(aside.fd(), "HALF A PDF");
            }
            std::raise(SIGTERM);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            ADD_FAILURE() << "left behind: " << entry.path().filename();
    }
}
