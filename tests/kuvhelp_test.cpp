// The help file converter, run as users run it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/temp_dir.h"

using kuv::test::ShellQuote;

namespace {

// Runs the converter through the shell with its error output discarded, so only the result reaches
// the test; std::system gives back the wait status, not the bare exit code.
int RunKuvhelp(const std::string& arguments) {
    return std::system((std::string(KUV_BIN_DIR "/kuvhelp ") + arguments + " 2>/dev/null").c_str());
}

}  // namespace

TEST(Kuvhelp, MarkupBecomesSwitchBytesAndLinesBecomeRecords) {
    kuv::test::TempDir dir;
    // One CRLF line and two LF lines, an empty line, escaped markup and three characters outside
    // ASCII; each line becomes one record.
    dir.Write("in.txt", "Premeu *F1* per a l'_ajuda_ i ~Esc~.\r\nUn asterisc: \\* i una barra: \\\\\n\nÀÇ€\n");
    ASSERT_EQ(RunKuvhelp(ShellQuote(dir.path() + "/in.txt") + " " + ShellQuote(dir.path() + "/OUT.HLP")), 0);
    const std::string out = dir.Read("OUT.HLP");
    // Four input lines give four records of 80 bytes, the empty one included.
    ASSERT_EQ(out.size(), 4u * 80u);
    // Each markup sign becomes its own switch byte on both sides of the marked text: * gives 0x1E,
    // _ gives 0x1F and ~ gives 0x10.
    std::string first = "Premeu \x1e" "F1\x1e per a l'\x1f" "ajuda\x1f i \x10" "Esc\x10.";
    first.resize(80, ' ');
    EXPECT_EQ(out.substr(0, 80), first);
    EXPECT_EQ(out.substr(80, 30), "Un asterisc: * i una barra: \\ ");
    EXPECT_EQ(out.substr(160, 80), std::string(80, ' '));
    // Each of the three characters becomes a single byte.
    EXPECT_EQ(out.substr(240, 3), "\xB7\x80\xD5");
}

TEST(Kuvhelp, RefusesLinesTooLongAndCharactersOutsideTheCodePage) {
    kuv::test::TempDir dir;
    // The viewer shows 76 characters of a line; markup takes no room.
    dir.Write("long.txt", std::string(77, 'x') + "\n");
    // The 77 visible characters are one more than the 76 allowed, and a refused input leaves no
    // output file.
    EXPECT_NE(RunKuvhelp(ShellQuote(dir.path() + "/long.txt") + " " + ShellQuote(dir.path() + "/a.HLP")), 0);
    EXPECT_FALSE(dir.Exists("a.HLP"));
    // 76 visible characters plus two markup signs still fit.
    dir.Write("fits.txt", "*" + std::string(76, 'x') + "*\n");
    EXPECT_EQ(RunKuvhelp(ShellQuote(dir.path() + "/fits.txt") + " " + ShellQuote(dir.path() + "/e.HLP")), 0);
    // A character outside the code page is refused even after a backslash.
    for (const char* text : {"a → b\n", "escaped \\→\n"}) {
        dir.Write("arrow.txt", text);
        EXPECT_NE(RunKuvhelp(ShellQuote(dir.path() + "/arrow.txt") + " " + ShellQuote(dir.path() + "/b.HLP")), 0) << text;
        EXPECT_FALSE(dir.Exists("b.HLP"));
    }
    // 256 is the wait status of exit code 1, which --width 40 gives for the 77-character line.
    EXPECT_EQ(RunKuvhelp("--width 40 " + ShellQuote(dir.path() + "/long.txt") + " " + ShellQuote(dir.path() + "/c.HLP")), 256);
    dir.Write("short.txt", "abc\n");
    EXPECT_EQ(RunKuvhelp("--width 40 " + ShellQuote(dir.path() + "/short.txt") + " " + ShellQuote(dir.path() + "/d.HLP")), 0);
    // The width sets the record length, so one line gives 40 bytes.
    EXPECT_EQ(dir.Read("d.HLP").size(), 40u);
}
