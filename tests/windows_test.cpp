#include "console/windows.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "console/style.h"
#include "platform/cp850.h"
#include "platform/exit_cleanup.h"
#include "support/console_fixture.h"

using namespace kuv;
using namespace kuv::console;

namespace {

class WindowsTest : public test::ConsoleTest {
protected:
    void Fill() {
        for (int r = 1; r <= 25; ++r) {
            term->MoveCursor(r, 1);
            term->SetColours(r % 16, (r + 3) % 8);
            std::string row;
            for (int c = 1; c <= 80; ++c) row += static_cast<char>('A' + (r + c) % 26);
            term->Write(row);
        }
        term->MoveCursor(7, 9);
    }
    std::string Snapshot() {
        std::string s;
        for (int r = 1; r <= 25; ++r)
            for (int c = 1; c <= 80; ++c) {
                platform::Cell cell = term->ReadCell(r, c);
                s += static_cast<char>(cell.ch);
                s += static_cast<char>(cell.colour);
            }
        return s;
    }
    long FileSize() { return static_cast<long>(dir.Read("WinPush.tmp").size()); }
    long NextFramePosition() {
        std::string b = dir.Read("WinPush.tmp");
        return static_cast<unsigned char>(b[0]) | static_cast<unsigned char>(b[1]) << 8;
    }
};

}  // namespace

TEST_F(WindowsTest, NestedPushesAndPopsRestoreEverything) {
    Fill();
    const std::string before = Snapshot();
    PushWindow(3, 5, 10, 40);
    SetStyle("+u");
    DrawFrame(2);
    Locate(2, 3);
    term->Write("inner");
    PushWindow(5, 10, 20, 70);
    DrawFrame(1);
    EXPECT_EQ(WindowFirstRow(), 6);
    EXPECT_EQ(WindowFirstCol(), 11);
    EXPECT_EQ(WindowLastCol(), 69);
    PopWindow();
    EXPECT_EQ(ConsoleState.CurrentWindow.top, 3);
    EXPECT_EQ(Cells(5, 8, 12), "inner");
    PopWindow();
    SetStyle("-");
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(term->CursorRow(), 7);
    EXPECT_EQ(term->CursorColumn(), 9);
    EXPECT_EQ(ConsoleState.WindowDepth, 0);
    EXPECT_FALSE(dir.Exists("WinPush.tmp"));
}

TEST_F(WindowsTest, FrameOfThreeRowsByTenColumnsTakes85Bytes) {
    PushWindow(2, 2, 4, 11);
    EXPECT_EQ(NextFramePosition(), 90);
    EXPECT_EQ(FileSize(), 89);
    std::string file = dir.Read("WinPush.tmp");
    EXPECT_EQ(file.substr(4, 20), "01010000000002020411");  // cursor, previous window, this window
    EXPECT_EQ(file.substr(84, 5), "00085");
    PopWindow();
}

TEST_F(WindowsTest, PushesOutsideTheScreenAreRefused) {
    for (auto [t, l, b, r] : {std::array{0, 1, 5, 5}, std::array{1, 1, 0, 5}, std::array{1, 1, 5, 81},
                              std::array{26, 1, 26, 5}, std::array{1, 0, 5, 5}}) {
        PushWindow(t, l, b, r);
        EXPECT_EQ(ConsoleState.WindowDepth, 0);
        EXPECT_FALSE(dir.Exists("WinPush.tmp"));
    }
}

// The suite's screen is at most 99 by 99: the push file keeps two digits.
TEST_F(WindowsTest, OnALargeTerminalTheScreenStopsAt99) {
    term->Resize(120, 200);
    EXPECT_EQ(ScreenRows(), 99);
    EXPECT_EQ(ScreenColumns(), 99);
    PushWindow(1, 1, 5, 100);
    EXPECT_EQ(ConsoleState.WindowDepth, 0);
    term->MoveCursor(3, 150);  // a cursor beyond the suite's screen comes back at its edge
    PushWindow(90, 90, 99, 99);
    EXPECT_EQ(ConsoleState.WindowDepth, 1);
    PopWindow();
    EXPECT_EQ(term->CursorColumn(), 99);
    EXPECT_EQ(WindowLastCol(), 99);
}

// A terminal made smaller and then larger again shows what it showed.
TEST_F(WindowsTest, AScreenMadeSmallerKeepsWhatItShowed) {
    Fill();
    const std::string before = Snapshot();
    term->Resize(10, 30);
    EXPECT_EQ(ScreenRows(), 10);
    term->Resize(25, 80);
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(WindowsTest, PopWithNothingSensibleRestoresNothing) {
    Fill();
    const std::string before = Snapshot();
    // A file left by a killed program, cut in the middle of a frame.
    dir.Write("WinPush.tmp", std::string("\x5a\0\0\0", 4) + "0101000000000202");
    PopWindow();
    EXPECT_EQ(Snapshot(), before);
    EXPECT_FALSE(dir.Exists("WinPush.tmp"));
    PopWindow();  // empty stack
    EXPECT_EQ(Snapshot(), before);
    dir.Write("WinPush.tmp", "ab");
    PopWindow();
    EXPECT_FALSE(dir.Exists("WinPush.tmp"));
}

TEST_F(WindowsTest, StaleFramesStayBelowNewOnes) {
    Fill();
    PushWindow(1, 1, 3, 3);  // as if another program had left this frame
    const std::string withStale = Snapshot();
    ConsoleState.WindowDepth = 0;
    PushWindow(10, 10, 12, 20);
    DrawFrame(1);
    PopWindow();
    EXPECT_EQ(Snapshot(), withStale);
    EXPECT_TRUE(dir.Exists("WinPush.tmp"));
}

// Over another program's frame, this program's windows are taken back from
// the file on every way out: its first bytes as they stood before them.
TEST_F(WindowsTest, AWayOutPutsBackTheStackOfTheProgramBelow) {
    // That program's frame of 3 rows by 10 columns: 85 bytes, the next at 90.
    std::string below = std::string("\x5a\0\0\0", 4) + "01010000000002020411";
    for (int i = 0; i < 30; ++i) below += "X\x07";
    below += "00085";
    dir.Write("WinPush.tmp", below);
    PushWindow(5, 5, 10, 30);
    PushWindow(6, 6, 8, 20);
    EXPECT_NE(NextFramePosition(), 90);
    platform::RestoreRegisteredFiles();  // what a signal or an exit runs
    EXPECT_EQ(dir.Read("WinPush.tmp").substr(0, below.size()), below);
    // Closed as usual, nothing is left to put back.
    ConsoleState.WindowDepth = 0;
    dir.Write("WinPush.tmp", below);
    PushWindow(5, 5, 10, 30);
    PopWindow();
    dir.Write("WinPush.tmp", std::string("\x5b\0\0\0", 4) + below.substr(4) + "Y");
    platform::RestoreRegisteredFiles();
    EXPECT_EQ(NextFramePosition(), 91);
}

TEST_F(WindowsTest, FramesAndLocate) {
    Locate(3, 5);
    EXPECT_EQ(term->CursorRow(), 3);
    EXPECT_EQ(term->CursorColumn(), 5);
    DrawFrame(1);  // no window: nothing
    EXPECT_EQ(Row(1), std::string(80, ' '));

    PushWindow(1, 59, 24, 80);
    Locate(1, 1);
    EXPECT_EQ(term->CursorRow(), 2);
    EXPECT_EQ(term->CursorColumn(), 60);
    EXPECT_EQ(WindowLastCol(), 79);
    DrawFrame(1);
    EXPECT_EQ(Cells(1, 59, 62), "┌───"_cp850);
    EXPECT_EQ(Cells(1, 80, 80), "┐"_cp850);
    EXPECT_EQ(Cells(12, 59, 61), "│  "_cp850);
    EXPECT_EQ(Cells(24, 79, 80), "─┘"_cp850);
    DrawFrame(2);
    EXPECT_EQ(Cells(1, 59, 60), "╔═"_cp850);
    EXPECT_EQ(Cells(24, 59, 59), "╚"_cp850);
    EXPECT_EQ(Cells(10, 80, 80), "║"_cp850);
    term->Write("x");
    DrawFrame(0);
    EXPECT_EQ(Cells(1, 59, 80), std::string(22, ' '));
    EXPECT_EQ(Cells(24, 59, 80), std::string(22, ' '));
    PopWindow();
}

TEST_F(WindowsTest, ScrollWindowMovesRowsAndBlanksTheRest) {
    for (int r = 1; r <= 6; ++r) {
        term->MoveCursor(r, 1);
        term->Write(std::string(10, static_cast<char>('0' + r)));
    }
    ScrollWindow(1, 1, 4, 5, 1);  // rows 2..5, columns 2..6
    EXPECT_EQ(Row(2).substr(0, 10), "2333332222");
    EXPECT_EQ(Row(4).substr(0, 10), "4555554444");
    EXPECT_EQ(Row(5).substr(0, 10), "5     5555");
    ScrollWindow(1, 1, 4, 5, -2);
    EXPECT_EQ(Row(2).substr(0, 10), "2     2222");
    EXPECT_EQ(Row(4).substr(0, 10), "4333334444");
}

TEST_F(WindowsTest, WritingWrapsAndScrollsAtTheBottom) {
    term->MoveCursor(25, 79);
    term->Write("ab");  // the last cell: no scroll yet
    EXPECT_EQ(Cells(25, 79, 80), "ab");
    term->Write("c");
    EXPECT_EQ(Cells(24, 79, 80), "ab");
    EXPECT_EQ(Cells(25, 1, 1), "c");
}

TEST_F(WindowsTest, AWorkDirectoryThatCannotHoldTheFileStillClosesWindowsCleanly) {
    session::Session.TempDir = dir.SystemDir() + "missing\\";
    Fill();
    const std::string before = Snapshot();
    PushWindow(3, 5, 10, 40);
    DrawFrame(2);
    PushWindow(5, 10, 20, 70);
    DrawFrame(1);
    PopWindow();
    PopWindow();
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(ConsoleState.WindowDepth, 0);
    EXPECT_TRUE(ConsoleState.WindowStackInMemory.empty());
}

// A work directory that fills up while windows are open (here, a limit on
// the file's size): the windows still close, and the screen comes back.
TEST_F(WindowsTest, AFullWorkDirectoryStillClosesWindowsCleanly) {
    Fill();
    const std::string before = Snapshot();
    PushWindow(3, 5, 10, 40);
    DrawFrame(2);
    const std::string withOne = Snapshot();
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit full = old;
    full.rlim_cur = static_cast<rlim_t>(FileSize());  // not a byte more
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    PushWindow(5, 10, 20, 70);
    DrawFrame(1);
    PushWindow(1, 1, 2, 2);
    PopWindow();
    PopWindow();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(Snapshot(), withOne);
    PopWindow();
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(ConsoleState.WindowDepth, 0);
    EXPECT_FALSE(dir.Exists("WinPush.tmp"));
    // And the stack is on disk again for the next window.
    PushWindow(1, 1, 3, 10);
    EXPECT_TRUE(dir.Exists("WinPush.tmp"));
    PopWindow();
}

// A name planted in the work directory, as a link to a file of the user's or
// in another letter case, is never written through: windows still open and
// close (the stack is kept elsewhere) and the user's file stays as it was.
TEST_F(WindowsTest, PlantedNamesAreNeverWrittenThrough) {
    // The user's file starts with bytes that read as a next-frame position far
    // beyond its end.
    std::string precious(8192, 'p');
    precious.replace(0, 4, std::string("\x00\x00\x00\x40", 4));
    for (const char* planted : {"WinPush.tmp", "WINPUSH.TMP", "winpush.tmp"}) {
        SCOPED_TRACE(planted);
        const std::string target = dir.Write("user/precious.bin", precious);
        ASSERT_EQ(::symlink(target.c_str(), (dir.path() + "/" + planted).c_str()), 0);
        Fill();
        const std::string before = Snapshot();
        PushWindow(2, 2, 12, 60);
        DrawFrame(2);
        PopWindow();
        EXPECT_EQ(Snapshot(), before);
        EXPECT_EQ(ConsoleState.WindowDepth, 0);
        EXPECT_EQ(dir.Read("user/precious.bin"), precious);
        struct stat st;
        EXPECT_EQ(::lstat((dir.path() + "/" + planted).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        ::unlink((dir.path() + "/" + planted).c_str());
        ::unlink((dir.path() + "/WinPush.tmp").c_str());
    }
}

// A stack file left by someone else whose first bytes point far beyond its end
// is stacked upon at its end, not at that offset; and it is the user's alone.
TEST_F(WindowsTest, AForeignPositionNeverGrowsTheFilePastOneFrame) {
    std::string foreign(8192, 'f');
    foreign.replace(0, 4, std::string("\x00\x00\x00\x40", 4));
    dir.Write("WinPush.tmp", foreign);
    Fill();
    const std::string before = Snapshot();
    PushWindow(1, 1, 3, 10);  // an 85-byte frame
    EXPECT_LE(FileSize(), 8192 + 85);
    PopWindow();
    EXPECT_EQ(Snapshot(), before);
    EXPECT_LE(FileSize(), 8192 + 85);
}

TEST_F(WindowsTest, TheStackFileIsReadableByItsOwnerOnly) {
    PushWindow(1, 1, 3, 10);
    struct stat st;
    ASSERT_EQ(::stat((dir.path() + "/WinPush.tmp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    PopWindow();
}
