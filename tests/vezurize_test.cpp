// The print program, run as the module runs it, on spools written with the
// spool operations.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>

#include "print/spool.h"
#include "session/session.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

using namespace kuv;
using test::ShellQuote;

namespace {

class VezurizeTest : public ::testing::Test {
protected:
    VezurizeTest() {
        test::ResetAllState();
        print::ResetSpoolState();
        session::Session.TempDir = dir.SystemDir();
    }
    // Two pages: the second starts with a page record, as the report's header does.
    void WriteSpool(const std::string& device) {
        ASSERT_TRUE(print::SpoolOpen(device));
        print::SpoolPage(66);
        print::SpoolCommand("@e");
        print::SpoolLine(1, "EMPRESA", 0);
        print::SpoolLine(85, "P\xB7GINA    1", 2);
        print::SpoolCommand("q");
        print::SpoolLine(1, "REBUT", 0);
        print::SpoolLine(8, "COPROPIETARI", 0);
        print::SpoolLine(124, "******100'00", 1);
        print::SpoolLine(1, std::string(135, '-'), 1);
        print::SpoolPage(66);
        print::SpoolLine(8, "TOTAL", 0);
        print::SpoolLine(0, " FI", 1);
        ASSERT_TRUE(print::SpoolClose());
    }
    int Run(const std::string& environment = "") {
        const std::string command = "env KUVTMP=" + ShellQuote(dir.path() + "/") + " " + environment + " " KUV_BIN_DIR
                                    "/VEZURIZE </dev/null >" + ShellQuote(dir.path() + "/out.txt") + " 2>&1";
        return WEXITSTATUS(std::system(command.c_str()));
    }
    test::TempDir dir;
};

}  // namespace

TEST_F(VezurizeTest, TextHasThePagesColumnsAndFormFeeds) {
    WriteSpool("TEXT");
    ASSERT_EQ(Run(), 0) << dir.Read("out.txt");
    const std::string expected = "EMPRESA" + std::string(77, ' ') + "PÀGINA    1\n\nREBUT  COPROPIETARI" +
                                 std::string(104, ' ') + "******100'00\n" + std::string(135, '-') + "\n\f       TOTAL FI\n";
    EXPECT_EQ(dir.Read("vezurize.txt"), expected);
    // A file named in the device record.
    WriteSpool("text:" + dir.path() + "/named.txt");
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(dir.Read("named.txt"), expected);
}

TEST_F(VezurizeTest, PdfHasOnePagePerReportPage) {
    WriteSpool("PDF");
    ASSERT_EQ(Run(), 0) << dir.Read("out.txt");
    const std::string pdf = ShellQuote(dir.path() + "/vezurize.pdf");
    ASSERT_EQ(std::system(("pdfinfo " + pdf + " > " + ShellQuote(dir.path() + "/info.txt")).c_str()), 0);
    const std::string info = dir.Read("info.txt");
    EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
    EXPECT_NE(info.find("842 x 595 pts (A4)"), std::string::npos) << info;
    ASSERT_EQ(std::system(("pdftotext -layout " + pdf + " " + ShellQuote(dir.path() + "/pdf.txt")).c_str()), 0);
    const std::string text = dir.Read("pdf.txt");
    EXPECT_NE(text.find("PÀGINA    1"), std::string::npos) << text;
    EXPECT_NE(text.find("******100'00"), std::string::npos);
    EXPECT_NE(text.find("TOTAL FI"), std::string::npos);
}

TEST_F(VezurizeTest, PrinterGetsThePdfThroughLp) {
    dir.Write("bin/lp", "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/../lp-args.txt\"\nfor a; do f=\"$a\"; done\n"
                        "cp \"$f\" \"$(dirname \"$0\")/../printed.pdf\"\n");
    ::chmod((dir.path() + "/bin/lp").c_str(), 0755);
    const std::string path = "PATH=" + ShellQuote(dir.path() + "/bin") + ":$PATH";
    WriteSpool("LP:oficina");
    ASSERT_EQ(Run(path), 0) << dir.Read("out.txt");
    const std::string args = dir.Read("lp-args.txt");
    EXPECT_EQ(args.rfind("-d oficina -o media=A4 ", 0), 0u) << args;
    EXPECT_EQ(dir.Read("printed.pdf").rfind("%PDF", 0), 0u);
    // A queue that refuses: a message and a failure, nothing left behind.
    dir.Write("bin/lp", "#!/bin/sh\necho 'lp: no such queue' >&2\nexit 1\n");
    WriteSpool("LP:nowhere");
    EXPECT_EQ(Run(path), 1);
    EXPECT_NE(dir.Read("out.txt").find("the printing system (lp) refused the report for nowhere"), std::string::npos);
}

TEST_F(VezurizeTest, FailuresAreReportedAndNothingHalfWrittenStays) {
    EXPECT_EQ(Run(), 1);  // no spool at all
    EXPECT_NE(dir.Read("out.txt").find("cannot read the spool"), std::string::npos);
    dir.Write("vezurize.tmp", "DEVICEPDF\r\n 1 ,broken\r\n");
    EXPECT_EQ(Run(), 1);
    EXPECT_NE(dir.Read("out.txt").find("line 2: not a spool record"), std::string::npos);
    EXPECT_FALSE(dir.Exists("vezurize.pdf"));
    WriteSpool("PDF:" + dir.path() + "/missing/folder/x.pdf");
    EXPECT_EQ(Run(), 1);
    EXPECT_NE(dir.Read("out.txt").find("cannot write"), std::string::npos) << dir.Read("out.txt");
    WriteSpool("FAX");
    EXPECT_EQ(Run(), 1);
    EXPECT_NE(dir.Read("out.txt").find("unknown device 'FAX'"), std::string::npos);
}

TEST_F(VezurizeTest, TheScreenShowsAPageAtATime) {
    WriteSpool("PANTALLA");
    test::TmuxSession tmux("env TERM=xterm-256color LANG=C.UTF-8 KUVTMP=" + ShellQuote(dir.path() + "/") + " " KUV_BIN_DIR
                           "/VEZURIZE");
    ASSERT_TRUE(tmux.WaitForText("Pàgina 1 de 2")) << tmux.Capture();
    EXPECT_NE(tmux.Capture().find("REBUT  COPROPIETARI"), std::string::npos);
    tmux.SendKeys({"PPage"});  // nothing before the first page
    tmux.SendKeys({"NPage"});
    ASSERT_TRUE(tmux.WaitForText("Pàgina 2 de 2")) << tmux.Capture();
    EXPECT_NE(tmux.Capture().find("       TOTAL FI"), std::string::npos);
    tmux.SendKeys({"Home", "Right", "Right", "Right", "Right", "Right", "Right", "Right"});
    // 56 columns to the right: the page number at column 85 comes into view.
    ASSERT_TRUE(tmux.WaitForText("Pàgina 1 de 2"));
    ASSERT_TRUE(tmux.WaitForText("GINA    1")) << tmux.Capture();
    tmux.SendKeys({"Escape"});
    ASSERT_TRUE(tmux.WaitForText("EXIT=0")) << tmux.Capture();
}
