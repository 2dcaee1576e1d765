// Whatever ends a program of the suite (an exception nobody catches, memory
// that cannot be had), the terminal is given back as the shell had it and
// the registered work files are gone.
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/tmux.h"

using namespace kuv;
using test::ShellQuote;

TEST(TerminalExit, FatalErrorsGiveTheTerminalBack) {
    test::TempDir dir;
    const std::string work = dir.path() + "/work.tmp";
    for (const char* how : {"exception", "allocation"}) {
        SCOPED_TRACE(how);
        test::TmuxSession tmux(
            "env TERM=xterm-256color LANG=C.UTF-8 ASAN_OPTIONS=detect_leaks=0 " KUV_PROBE " " +
            std::string(how) + " " + ShellQuote(work) +
            "; echo EXIT=$?; stty -a | tr ' ' '\\n' | grep -x -e echo -e icanon | tr '\\n' ' '");
        ASSERT_TRUE(tmux.WaitForText("PROBE READY")) << tmux.Capture();
        const std::string modes = "#{alternate_on} #{keypad_flag} #{mouse_any_flag}";
        EXPECT_EQ(tmux.Query(modes), "1 1 1");
        EXPECT_TRUE(dir.Exists("work.tmp"));
        tmux.SendKeys({"x"});
        ASSERT_TRUE(tmux.WaitForText("icanon echo")) << tmux.Capture();
        EXPECT_EQ(tmux.Query(modes), "0 0 0");
        EXPECT_NE(tmux.Capture().find("EXIT=134"), std::string::npos) << tmux.Capture();  // ended by abort
        EXPECT_FALSE(dir.Exists("work.tmp"));
    }
}
