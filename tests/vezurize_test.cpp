// The print program, run as the module runs it, on spools written with the
// spool operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <cstdio>
#include <vector>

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

// Spools another module may write: page records without a length around
// every record, a column of 300, a page length of 300. Each is printed, and
// what the spool builds as one line stays one line.
TEST_F(VezurizeTest, UnsetPageLengthsAndNumbersPast255PrintLineForLine) {
    std::string longPage = "PAGE 300 \r\n", longText;
    for (int i = 1; i <= 301; ++i) {
        longPage += " 1 ,L" + std::to_string(i) + ", 1 \r\n";
        longText += (i == 301 ? "\fL" : "L") + std::to_string(i) + "\n";
    }
    struct {
        std::string records, text;
    } cases[] = {
        {"PAGE 0 \r\n 1 ,REBUT, 0 \r\nPAGE 0 \r\n 8 ,NOM, 0 \r\nPAGE 0 \r\n 0 , FI, 1 \r\nPAGE 0 \r\n 1 ,TOTAL, 1 \r\n",
         "REBUT  NOM FI\nTOTAL\n"},
        {"PAGE 66 \r\n 1 ,REBUT, 0 \r\n 300 ,FAR, 1 \r\n 1 ,TOTAL, 1 \r\n", "REBUT\nTOTAL\n"},
        {longPage, longText},
    };
    for (const auto& c : cases) {
        dir.Write("vezurize.tmp", "DEVICETEXT\r\n" + c.records);
        ASSERT_EQ(Run(), 0) << dir.Read("out.txt");
        EXPECT_EQ(dir.Read("vezurize.txt"), c.text) << c.records.substr(0, 60);
    }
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
    EXPECT_NE(dir.Read("out.txt").find("La impressora nowhere no ha acceptat l'informe."), std::string::npos);
}

TEST_F(VezurizeTest, FailuresAreReportedAndNothingHalfWrittenStays) {
    EXPECT_EQ(Run(), 1);  // no spool at all
    EXPECT_NE(dir.Read("out.txt").find("No es pot llegir el fitxer d'impressió"), std::string::npos);
    dir.Write("vezurize.tmp", "DEVICEPDF\r\n 1 ,broken\r\n");
    EXPECT_EQ(Run(), 1);
    EXPECT_NE(dir.Read("out.txt").find("està malmès (línia 2)"), std::string::npos) << dir.Read("out.txt");
    EXPECT_FALSE(dir.Exists("vezurize.pdf"));
    WriteSpool("PDF:" + dir.path() + "/missing/folder/x.pdf");
    EXPECT_EQ(Run(), 1);
    EXPECT_NE(dir.Read("out.txt").find("No es pot escriure"), std::string::npos) << dir.Read("out.txt");
    WriteSpool("FAX");
    EXPECT_EQ(Run(), 1);
    EXPECT_NE(dir.Read("out.txt").find("La sortida «FAX» no existeix"), std::string::npos);
    // In the session's language.
    EXPECT_EQ(Run("KUVROOT=" + ShellQuote(dir.path() + "/")), 1);
    dir.Write("OrvoTerm.ini", "[Sistema]\r\nIdioma=SPA\r\n");
    EXPECT_EQ(Run(), 1);
    EXPECT_NE(dir.Read("out.txt").find("La salida «FAX» no existe"), std::string::npos) << dir.Read("out.txt");
}

TEST_F(VezurizeTest, TheScreenShowsAPageAtATime) {
    WriteSpool("PANTALLA");
    test::TmuxSession tmux("env TERM=xterm-256color LANG=C.UTF-8 KUVTMP=" + ShellQuote(dir.path() + "/") + " " KUV_BIN_DIR
                           "/VEZURIZE");
    ASSERT_TRUE(tmux.WaitForText("Pàg. 1/2")) << tmux.Capture();
    EXPECT_NE(tmux.Capture().find("REBUT  COPROPIETARI"), std::string::npos);
    EXPECT_NE(tmux.Capture().find("+ -: pàgina"), std::string::npos);
    tmux.SendKeys({"PPage"});  // nothing before the first page
    tmux.SendKeys({"NPage"});
    ASSERT_TRUE(tmux.WaitForText("Pàg. 2/2")) << tmux.Capture();
    EXPECT_NE(tmux.Capture().find("       TOTAL FI"), std::string::npos);
    tmux.SendKeys({"Home", "Right", "Right", "Right", "Right", "Right", "Right", "Right"});
    // 56 columns to the right: the page number at column 85 comes into view.
    ASSERT_TRUE(tmux.WaitForText("Pàg. 1/2"));
    ASSERT_TRUE(tmux.WaitForText("GINA    1")) << tmux.Capture();
    tmux.SendKeys({"Escape"});
    ASSERT_TRUE(tmux.WaitForText("EXIT=0")) << tmux.Capture();
}

// A page taller than the screen is shown a screenful at a time: PgDn goes
// down the page before it goes to the next; "+" and "-" go by printed pages.
TEST_F(VezurizeTest, PgDnGoesAScreenfulAtATime) {
    ASSERT_TRUE(print::SpoolOpen("PANTALLA"));
    for (int page = 1; page <= 2; ++page) {
        print::SpoolPage(66);
        for (int line = 1; line <= 66; ++line) print::SpoolLine(1, "P" + std::to_string(page) + " L" + std::to_string(line), 1);
    }
    ASSERT_TRUE(print::SpoolClose());
    test::TmuxSession tmux("env TERM=xterm-256color LANG=C.UTF-8 KUVTMP=" + ShellQuote(dir.path() + "/") + " " KUV_BIN_DIR
                               "/VEZURIZE",
                           100, 30);
    ASSERT_TRUE(tmux.WaitForText("Pàg. 1/2")) << tmux.Capture();
    EXPECT_EQ(test::TmuxSession::Line(tmux.Capture(), 1).substr(0, 5), "P1 L1");
    tmux.SendKeys({"NPage"});  // 29 lines a screen
    ASSERT_TRUE(tmux.WaitFor([](const std::string& s) { return test::TmuxSession::Line(s, 1).substr(0, 6) == "P1 L30"; }))
        << tmux.Capture();
    tmux.SendKeys({"NPage"});  // the page's last screenful ends with its last line
    ASSERT_TRUE(tmux.WaitFor([](const std::string& s) { return test::TmuxSession::Line(s, 29).substr(0, 6) == "P1 L66"; }))
        << tmux.Capture();
    tmux.SendKeys({"NPage"});
    ASSERT_TRUE(tmux.WaitForText("Pàg. 2/2")) << tmux.Capture();
    EXPECT_EQ(test::TmuxSession::Line(tmux.Capture(), 1).substr(0, 5), "P2 L1");
    tmux.SendKeys({"-"});
    ASSERT_TRUE(tmux.WaitForText("Pàg. 1/2")) << tmux.Capture();
    EXPECT_EQ(test::TmuxSession::Line(tmux.Capture(), 1).substr(0, 5), "P1 L1");
    // A taller terminal shows more of the page, with the status line at its foot.
    tmux.Resize(100, 40);
    ASSERT_TRUE(tmux.WaitFor([](const std::string& s) {
        return test::TmuxSession::Line(s, 40).find("Pàg. 1/2") != std::string::npos &&
               test::TmuxSession::Line(s, 39).substr(0, 6) == "P1 L39";
    })) << tmux.Capture();
    tmux.SendKeys({"Escape"});
    ASSERT_TRUE(tmux.WaitForText("EXIT=0")) << tmux.Capture();
}

// Started from a terminal, the program says where a file went, or that there
// was nothing to print, and waits until that has been read.
TEST_F(VezurizeTest, TheUserIsToldWhereTheReportWentOrThatItIsEmpty) {
    WriteSpool("TEXT");
    const std::string command = "env TERM=xterm-256color LANG=C.UTF-8 KUVTMP=" + ShellQuote(dir.path() + "/") + " " KUV_BIN_DIR
                                "/VEZURIZE";
    {
        test::TmuxSession tmux(command);
        ASSERT_TRUE(tmux.WaitForText("L'informe és a " + dir.path() + "/vezurize.txt")) << tmux.Capture();
        ASSERT_TRUE(tmux.WaitForText("Premeu Retorn per continuar."));
        tmux.SendKeys({"Enter"});
        ASSERT_TRUE(tmux.WaitForText("EXIT=0")) << tmux.Capture();
    }
    ASSERT_TRUE(print::SpoolOpen("PANTALLA"));  // a selection without receipts: the device record alone
    ASSERT_TRUE(print::SpoolClose());
    test::TmuxSession tmux(command);
    ASSERT_TRUE(tmux.WaitForText("Aquesta selecció no té cap rebut")) << tmux.Capture();
    tmux.SendKeys({"Enter"});
    ASSERT_TRUE(tmux.WaitForText("EXIT=0")) << tmux.Capture();
}

namespace {

struct stat LinkStat(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
}

}  // namespace

// The spool and the outputs hold every owner's name and IBAN: they are the
// user's alone, and a link planted under their names (or the names of the
// files they are written through) sends nothing anywhere else.
TEST_F(VezurizeTest, PlantedLinksAreReplacedOrLeftButNeverWrittenThrough) {
    struct Case {
        const char* device;
        const char* output;
        std::vector<std::string> planted;
    } cases[] = {
        {"TEXT", "vezurize.txt", {"vezurize.txt", "vezurize.txt.part", "Vezurize.TMP", "VEZURIZE.TXT"}},
        {"PDF", "vezurize.pdf", {"vezurize.pdf", "vezurize.pdf.part", "VEZURIZE.TMP", "Vezurize.Pdf"}},
        {"XLSX", "vezurize.xlsx", {"vezurize.xlsx", "Vezurize.Xlsx", "VEZURIZE.XLSX"}},
    };
    const std::string precious = "the user's own words\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        const std::string target = dir.Write("user/precious.txt", precious);
        for (const std::string& name : c.planted) ASSERT_EQ(::symlink(target.c_str(), (dir.path() + "/" + name).c_str()), 0);
        WriteSpool(c.device);
        ASSERT_EQ(Run(), 0) << dir.Read("out.txt");
        EXPECT_EQ(dir.Read("user/precious.txt"), precious);
        for (const std::string& path : {dir.path() + "/vezurize.tmp", dir.path() + "/" + c.output}) {
            const struct stat st = LinkStat(path);
            EXPECT_TRUE(S_ISREG(st.st_mode)) << path;
            EXPECT_EQ(st.st_mode & 0777, 0600u) << path;
        }
        for (const std::string& name : c.planted) {
            if (name == c.output) continue;  // replaced whole by the report
            EXPECT_TRUE(S_ISLNK(LinkStat(dir.path() + "/" + name).st_mode)) << name;
            ::unlink((dir.path() + "/" + name).c_str());
        }
    }
}

TEST_F(VezurizeTest, ASpoolThatIsALinkIsRefused) {
    WriteSpool("TEXT");
    ASSERT_EQ(std::rename((dir.path() + "/vezurize.tmp").c_str(), (dir.path() + "/elsewhere.tmp").c_str()), 0);
    ASSERT_EQ(::symlink((dir.path() + "/elsewhere.tmp").c_str(), (dir.path() + "/vezurize.tmp").c_str()), 0);
    EXPECT_EQ(Run(), 1);
    EXPECT_NE(dir.Read("out.txt").find("és un enllaç simbòlic"), std::string::npos) << dir.Read("out.txt");
    EXPECT_FALSE(dir.Exists("vezurize.txt"));
}

// While the report writes the spool, no other program can have it.
TEST_F(VezurizeTest, TheSpoolIsThisProgramsAloneWhileItIsWritten) {
    ASSERT_TRUE(print::SpoolOpen("TEXT"));
    print::SpoolLine(1, "HALF", 1);
    EXPECT_FALSE(dir.Exists("vezurize.tmp"));  // nothing half-written under the name
    const std::string probe = "flock -n " + ShellQuote(print::SpoolState.scratchPath) + " true";
    EXPECT_NE(WEXITSTATUS(std::system(probe.c_str())), 0);
    EXPECT_EQ(LinkStat(print::SpoolState.scratchPath).st_mode & 0777, 0600u);
    ASSERT_TRUE(print::SpoolClose());
    EXPECT_TRUE(dir.Exists("vezurize.tmp"));
}


// A preview whose terminal goes away (the window closed) ends by itself, even
// when the hang-up signal is ignored, and does not go on reading nothing.
TEST_F(VezurizeTest, ThePreviewEndsWhenItsTerminalGoesAway) {
    WriteSpool("PANTALLA");
    test::TmuxSession tmux("trap '' HUP; exec env TERM=xterm-256color LANG=C.UTF-8 KUVTMP=" + ShellQuote(dir.path() + "/") +
                           " " KUV_BIN_DIR "/VEZURIZE");
    ASSERT_TRUE(tmux.WaitForText("COPROPIETARI")) << tmux.Capture();
    const std::vector<long> preview = tmux.ProgramIds("VEZURIZE");
    ASSERT_EQ(preview.size(), 1u);
    tmux.Close();
    bool gone = false;
    for (int i = 0; i < 250 && !gone; ++i) {
        gone = test::ProcessEnded(preview[0]);
        if (!gone) ::usleep(20000);
    }
    EXPECT_TRUE(gone);
    if (!gone) ::kill(static_cast<pid_t>(preview[0]), SIGKILL);
}

// A disk that fills (here, a limit on file size) while a file is written, up
// to its very last bytes: the failure is told, and nothing half-written is
// put in place or left behind.
TEST_F(VezurizeTest, AFileThatCannotBeWrittenWholeIsNeitherPutInPlaceNorLeft) {
    for (const char* device : {"PDF", "TEXT"}) {
        SCOPED_TRACE(device);
        ASSERT_TRUE(print::SpoolOpen(device));
        for (int page = 0; page < 40; ++page) {
            print::SpoolPage(66);
            for (int line = 0; line < 60; ++line) print::SpoolLine(1, "LINE " + std::to_string(page * 100 + line) + std::string(100, 'x'), 1);
        }
        ASSERT_TRUE(print::SpoolClose());
        const std::string output = dir.path() + (device == std::string("PDF") ? "/vezurize.pdf" : "/vezurize.txt");
        ASSERT_EQ(Run(), 0) << dir.Read("out.txt");
        const auto whole = std::filesystem::file_size(output);
        std::filesystem::remove(output);
        // Room for all but the last block: writes beyond fail (EFBIG) instead
        // of ending the program. (env runs the shell, which runs $0.)
        const std::string blocks = std::to_string(whole / 512 - 1);
        EXPECT_EQ(Run("sh -c " + ShellQuote("trap '' XFSZ; ulimit -f " + blocks + "; exec \"$0\"")), 1);
        EXPECT_NE(dir.Read("out.txt").find("No es pot escriure"), std::string::npos) << dir.Read("out.txt");
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "vezurize.tmp" || name == "out.txt") << name;
        }
    }
}

namespace {

// A spool of `pages` pages of one line each, longer than what is read for the
// first page, ended by a damaged record on line `damagedLine` when asked.
std::string LongSpool(int pages, bool damaged, int& damagedLine) {
    std::string spool = "DEVICEPANTALLA\r\n";
    int line = 1;
    for (int page = 1; page <= pages; ++page) {
        spool += "PAGE 66 \r\n 1 ,PAGE " + std::to_string(page) + " OF A LONG REPORT, 1 \r\n";
        line += 2;
    }
    if (damaged) spool += " 1 ,broken\r\n";
    damagedLine = line + 1;
    return spool;
}

std::string Unfolded(std::string screen) {
    screen.erase(std::remove(screen.begin(), screen.end(), '\n'), screen.end());  // messages fold at the edge
    return screen;
}

}  // namespace

// A spool damaged past its first page: the screen shows that page while the
// rest is read, then gives the terminal back and says where the damage is.
TEST_F(VezurizeTest, ASpoolDamagedPastItsFirstPageIsToldAfterTheScreen) {
    int line = 0;
    const std::string spool = LongSpool(400, true, line);
    ASSERT_GT(spool.size(), 16384u);  // beyond what is read for the first page
    dir.Write("vezurize.tmp", spool);
    test::TmuxSession tmux("env TERM=xterm-256color LANG=C.UTF-8 KUVTMP=" + ShellQuote(dir.path() + "/") + " " KUV_BIN_DIR
                           "/VEZURIZE");
    ASSERT_TRUE(tmux.WaitForText("Premeu Retorn")) << tmux.Capture();
    const std::string said = Unfolded(tmux.Capture());
    EXPECT_NE(said.find("està malmès (línia " + std::to_string(line) + ")"), std::string::npos) << said;
    tmux.SendKeys({"Enter"});
    ASSERT_TRUE(tmux.WaitForText("EXIT=1")) << tmux.Capture();
    EXPECT_EQ(tmux.Query("#{alternate_on}"), "0");
}

// A long spool on the screen in each language, on terminals of several sizes
// and after a resize: the page count once all is read; and the damage past
// the first page told in the language after the screen.
TEST_F(VezurizeTest, ALongSpoolOnTheScreenInEveryLanguageAndSize) {
    struct {
        const char* language;
        const char* page;
        const char* damaged;
        const char* pressEnter;
    } languages[] = {
        {"CAT", "Pàg. 1/400", "està malmès (línia ", "Premeu Retorn"},
        {"SPA", "Pág. 1/400", "está dañado (línea ", "Pulse Intro"},
        {"GLG", "Páx. 1/400", "está danado (liña ", "Prema Intro"},
        {"OCI", "Pag. 1/400", "ei espatlat (linha ", "Quichatz Entrada"},
    };
    struct {
        int width, height, resizedWidth, resizedHeight;
    } sizes[] = {{80, 25, 120, 30}, {120, 30, 60, 20}};
    const std::string command = "env TERM=xterm-256color LANG=C.UTF-8 KUVTMP=" + ShellQuote(dir.path() + "/") + " " KUV_BIN_DIR
                                "/VEZURIZE";
    for (const auto& l : languages) {
        dir.Write("OrvoTerm.ini", std::string("[Sistema]\r\nIdioma=") + l.language + "\r\n");
        for (const auto& size : sizes) {
            SCOPED_TRACE(std::string(l.language) + " " + std::to_string(size.width) + "x" + std::to_string(size.height));
            int line = 0;
            dir.Write("vezurize.tmp", LongSpool(400, false, line));
            {
                test::TmuxSession tmux(command, size.width, size.height);
                ASSERT_TRUE(tmux.WaitForText(l.page)) << tmux.Capture();
                EXPECT_NE(tmux.Capture().find("PAGE 1 OF A LONG REPORT"), std::string::npos);
                tmux.Resize(size.resizedWidth, size.resizedHeight);
                tmux.SendKeys({"NPage"});
                ASSERT_TRUE(tmux.WaitForText(std::string(l.page).replace(std::string(l.page).find('/') - 1, 1, "2")))
                    << tmux.Capture();
                tmux.SendKeys({"Escape"});
                ASSERT_TRUE(tmux.WaitForText("EXIT=0")) << tmux.Capture();
            }
            dir.Write("vezurize.tmp", LongSpool(400, true, line));
            test::TmuxSession tmux(command, size.width, size.height);
            ASSERT_TRUE(tmux.WaitForText(l.pressEnter)) << tmux.Capture();
            const std::string said = Unfolded(tmux.Capture());
            EXPECT_NE(said.find(l.damaged + std::to_string(line) + ")"), std::string::npos) << said;
            tmux.SendKeys({"Enter"});
            ASSERT_TRUE(tmux.WaitForText("EXIT=1")) << tmux.Capture();
        }
    }
}
