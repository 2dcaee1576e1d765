// The help file converter, run as users run it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/temp_dir.h"

using kuv::test::ShellQuote;

namespace {

int RunKuvhelp(const std::string& arguments) {
    return std::system((std::string(KUV_BIN_DIR "/kuvhelp ") + arguments + " 2>/dev/null").c_str());
}

}  // namespace

TEST(Kuvhelp, MarkupBecomesSwitchBytesAndLinesBecomeRecords) {
    kuv::test::TempDir dir;
    dir.Write("in.txt", "Premeu *F1* per a l'_ajuda_ i ~Esc~.\r\nUn asterisc: \\* i una barra: \\\\\n\nÀÇ€\n");
    ASSERT_EQ(RunKuvhelp(ShellQuote(dir.path() + "/in.txt") + " " + ShellQuote(dir.path() + "/OUT.HLP")), 0);
    const std::string out = dir.Read("OUT.HLP");
    ASSERT_EQ(out.size(), 4u * 80u);
    std::string first = "Premeu \x1e" "F1\x1e per a l'\x1f" "ajuda\x1f i \x10" "Esc\x10.";
    first.resize(80, ' ');
    EXPECT_EQ(out.substr(0, 80), first);
    EXPECT_EQ(out.substr(80, 30), "Un asterisc: * i una barra: \\ ");
    EXPECT_EQ(out.substr(160, 80), std::string(80, ' '));
    EXPECT_EQ(out.substr(240, 3), "\xB7\x80\xD5");
}

TEST(Kuvhelp, RefusesLinesTooLongAndCharactersOutsideTheCodePage) {
    kuv::test::TempDir dir;
    dir.Write("long.txt", std::string(81, 'x') + "\n");
    EXPECT_NE(RunKuvhelp(ShellQuote(dir.path() + "/long.txt") + " " + ShellQuote(dir.path() + "/a.HLP")), 0);
    EXPECT_FALSE(dir.Exists("a.HLP"));
    dir.Write("arrow.txt", "a → b\n");
    EXPECT_NE(RunKuvhelp(ShellQuote(dir.path() + "/arrow.txt") + " " + ShellQuote(dir.path() + "/b.HLP")), 0);
    EXPECT_EQ(RunKuvhelp("--width 40 " + ShellQuote(dir.path() + "/long.txt") + " " + ShellQuote(dir.path() + "/c.HLP")), 256);
    dir.Write("short.txt", "abc\n");
    EXPECT_EQ(RunKuvhelp("--width 40 " + ShellQuote(dir.path() + "/short.txt") + " " + ShellQuote(dir.path() + "/d.HLP")), 0);
    EXPECT_EQ(dir.Read("d.HLP").size(), 40u);
}
