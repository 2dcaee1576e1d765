// The key checker in a real terminal: tmux at 80 x 25 sends the keys as a
// terminal would, and the screen shows the codes the system sees.
#include <gtest/gtest.h>

#include "support/tmux.h"

using kuv::test::TmuxSession;

namespace {

std::string Command() {
    // The terminal type and the UTF-8 locale decide how keys arrive and how the screen is drawn;
    // KUVTMP puts the work files under /tmp/.
    return std::string("env TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 KUVTMP=/tmp/ ") + KUV_BIN_DIR "/kuvkeys";
}

}  // namespace

TEST(KuvkeysInTmux, ShowsTheCodesOfRealKeySequences) {
    TmuxSession tmux(Command());
    ASSERT_TRUE(tmux.WaitForText("codi  tecla"));
    const std::string screen = tmux.Capture();
    EXPECT_NE(screen.find("╔═════════════╗"), std::string::npos);
    EXPECT_NE(screen.find("┌─────────────┐"), std::string::npos);
    EXPECT_NE(screen.find("àéíòúçñ€"), std::string::npos);

    // tmux key names: S- is Shift, C- Ctrl, M- Alt, BTab Shift+Tab, DC Delete, BSpace Backspace.
    tmux.SendKeys({"Up", "F5", "S-F5", "C-F1", "M-F12", "M-x", "C-Home", "BTab", "C-Left", "DC", "BSpace"});
    tmux.SendText("é€");
    // Alt with keypad digits 1, 3 and 0 enters code 130, that is 0x82, the same code that typed é
    // gives.
    tmux.SendKeys({"M-KP1", "M-KP3", "M-KP0"});
    // One row for each key, in the order sent: eleven keys, two typed characters, then the
    // Alt+keypad code.
    const char* expected[] = {"4800  Up",     "3F00  F5",         "5800  Shift+F5", "5E00  Ctrl+F1",
                              "8C00  Alt+F12", "2D00  Alt+X",      "7700  Ctrl+Home", "0F00  Shift+Tab",
                              "7300  Ctrl+Left", "5300  Del",      "0008  Backspace", "0082  é",
                              "00D5  € (Alt+E)", "0082  é"};
    // Row 22 holds the fourteenth entry (rows 9 to 22), so once it shows 0082 every key has been
    // read.
    ASSERT_TRUE(tmux.WaitFor([](const std::string& s) { return TmuxSession::Line(s, 22).find("0082") != std::string::npos; }))
        << tmux.Capture();
    const std::string keys = tmux.Capture();
    // substr(1, ...) skips the first column before the code.
    for (int i = 0; i < 14; ++i) EXPECT_EQ(TmuxSession::Line(keys, 9 + i).substr(1, std::string(expected[i]).size()), expected[i]);

    // Two Escapes in a row end the program normally.
    tmux.SendKeys({"Escape", "Escape"});
    ASSERT_TRUE(tmux.WaitForText("EXIT=0")) << tmux.Capture();
    // The terminal is given back clean: nothing of the program stays.
    EXPECT_EQ(tmux.Capture().find("kuvkeys"), std::string::npos);
}

TEST(KuvkeysInTmux, EndsCleanOnATerminationSignal) {
    TmuxSession tmux(Command());
    ASSERT_TRUE(tmux.WaitForText("codi  tecla"));
    // Signal 15 is SIGTERM, so the shell's status is 128 + 15 = 143.
    tmux.SignalProgram("kuvkeys", 15);
    ASSERT_TRUE(tmux.WaitForText("EXIT=143")) << tmux.Capture();
    // The program's screen is gone, so its header no longer shows.
    EXPECT_EQ(tmux.Capture().find("codi  tecla"), std::string::npos);
}
