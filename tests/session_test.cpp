/*
 * Tests of session setup. Each test starts from reset shared state with every environment variable
 * the session reads unset. It then sets only what it needs and writes the settings files into a
 * temporary directory. After that it calls session::SetupSession and checks the fields of the
 * global Session. NormaliseDirectory is checked on its own as a free function. The later tests
 * vary one input at a time: the work date, the TERM directory, the colour key, the language
 * fallback, the root join and the platform order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "format/dates.h"
#include "format/state.h"
#include "platform/clock.h"
#include "session/session.h"
#include "support/temp_dir.h"

using namespace kuv;
using session::Session;

namespace {

// Every variable the session reads starts unset; tests set what they need.
class SessionTest : public ::testing::Test {
protected:
    // ResetAllState runs first so no Session value from an earlier test carries over; each name
    // then gets a ScopedEnv given nullptr, which leaves it unset for the test.
    SessionTest() {
        test::ResetAllState();
        for (const char* name : {"KUVROOT", "KUVEXE", "KUVTMP", "TERM", "HTTP_USER_AGENT", "HTTP_ACCEPT",
                                 "WINDIR", "SYSTEMROOT"})
            env_.push_back(std::make_unique<test::ScopedEnv>(name, nullptr));
    }
    // Each call pushes a new ScopedEnv, so setting the same name again, as the loops do, layers a
    // new guard over the earlier one; all of them live as long as the fixture.
    void Set(const char* name, const std::string& value) {
        env_.push_back(std::make_unique<test::ScopedEnv>(name, value.c_str()));
    }
    test::TempDir dir_;
    // Owns the environment guards; holding them through unique_ptr keeps each guard at a fixed
    // address while the vector grows.
    std::vector<std::unique_ptr<test::ScopedEnv>> env_;
};

}  // namespace

// A separator is added only where one is missing: not after a bare drive such as "C:", not to an
// empty string, and not to a path already ending in '/'.
TEST(NormaliseDirectory, AddsBackslashWhereNeeded) {
    EXPECT_EQ(session::NormaliseDirectory("C:\\KUV"), "C:\\KUV\\");
    EXPECT_EQ(session::NormaliseDirectory("C:"), "C:");
    EXPECT_EQ(session::NormaliseDirectory("C:\\KUV\\"), "C:\\KUV\\");
    EXPECT_EQ(session::NormaliseDirectory(""), "");
    EXPECT_EQ(session::NormaliseDirectory("/home/kuv/tmp/"), "/home/kuv/tmp/");  // this system's separator
}

TEST_F(SessionTest, ReadsEveryFileAndKey) {
    const std::string root = dir_.SystemDir() + "root\\";
    const std::string tmp = dir_.SystemDir() + "tmp";
    Set("KUVROOT", root);
    Set("KUVEXE", "C:\\EXE\\");
    Set("KUVTMP", tmp);
    // Both files are read from the KUVTMP directory and use CR LF line ends, as the settings files
    // do.
    dir_.Write("tmp/Sessio.ini",
               "[Menu]\r\nTitol=Rebuts\r\nNomMenu=T01  \r\nMenu=M\r\nChnMenu=C\r\nOperador=Anna\r\n"
               "KuvTipOper= 3.6\r\n[Terminal]\r\nDir=C:\\TERM\r\n");
    dir_.Write("tmp/OrvoTerm.ini",
               "[Pantalla]\r\nSeleccio=2\r\nCol2=1401\r\n[Sistema]\r\nData=20261207\r\nSortida=PDF\r\n"
               "Idioma=spanish\r\n");
    session::SetupSession();

    EXPECT_EQ(Session.RootDir, root);
    EXPECT_EQ(Session.ExeDir, "C:\\EXE\\");
    EXPECT_EQ(Session.TempDir, tmp + "\\");
    EXPECT_EQ(Session.MenuTitle, " Rebuts ");
    EXPECT_EQ(Session.NomMenu, "T01  ");  // stored as read, not trimmed
    EXPECT_EQ(Session.Menu, "M");
    EXPECT_EQ(Session.ChnMenu, "C");
    EXPECT_EQ(Session.Operador, "Anna");
    // The text " 3.6" comes out as 4.
    EXPECT_EQ(Session.KuvTipOper, 4);
    EXPECT_EQ(Session.TermDir, "C:\\TERM\\");
    // Seleccio=2 picks the key Col2, and its digits read in pairs: "14" and "01" give foreground
    // 14 and background 1 for the first slot; the slots the key does not reach come out as zero.
    EXPECT_EQ(Session.Colors[0][0], 14);
    EXPECT_EQ(Session.Colors[0][1], 1);
    for (int k = 1; k < 5; ++k) EXPECT_EQ(Session.Colors[k][0] + Session.Colors[k][1], 0);
    EXPECT_EQ(Session.WorkDate, format::PackDigits("20261207"));
    EXPECT_EQ(Session.Sortida, "PDF");
    EXPECT_EQ(Session.Idioma, "spa");  // case kept, cut to three
    EXPECT_EQ(Session.Platform, "DOS");
    EXPECT_EQ(format::FormatState.BaseCurrency, "E");
    EXPECT_EQ(format::FormatState.ActiveCurrency, "E");
}

// With nothing set, the padded title is just two blanks, the directories stay empty, the colours
// take the fixed defaults and the language is three blanks.
TEST_F(SessionTest, FallsBackWhenNothingIsSet) {
    platform::Clock.fixedToday = "20261213";
    session::SetupSession();
    EXPECT_EQ(Session.MenuTitle, "  ");
    EXPECT_EQ(Session.TempDir, "");
    EXPECT_EQ(Session.TermDir, "");
    const int defaults[5][2] = {{15, 0}, {7, 0}, {0, 7}, {0, 7}, {0, 7}};
    for (int k = 0; k < 5; ++k)
        for (int p = 0; p < 2; ++p) EXPECT_EQ(Session.Colors[k][p], defaults[k][p]);
    EXPECT_EQ(Session.WorkDate, format::PackDigits("20261213"));  // today, not a blank date
    EXPECT_EQ(Session.Idioma, "   ");
}

// Only a real calendar date of eight digits is kept. 29 February 2024 passes because it is a leap
// year. 29 February 2025, month 13, seven digits and dashed or slashed forms all give the clock's
// today. The same file is rewritten and read again on each pass.
TEST_F(SessionTest, AWorkDateThatIsNoRealDateGivesToday) {
    platform::Clock.fixedToday = "20261213";
    Set("KUVTMP", dir_.SystemDir());
    const struct {
        const char* data;
        const char* workDate;
    } cases[] = {
        {"20261207", "20261207"}, {"20240229", "20240229"}, {"", "20261213"},         {"20250229", "20261213"},
        {"20261332", "20261213"}, {"2026120", "20261213"},  {"2026-12-07", "20261213"}, {"7/12/2026", "20261213"},
    };
    for (const auto& c : cases) {
        dir_.Write("OrvoTerm.ini", std::string("[Sistema]\r\nData=") + c.data + "\r\n");
        session::SetupSession();
        EXPECT_EQ(Session.WorkDate, format::PackDigits(c.workDate)) << c.data;
    }
}

// A TERM value that names a directory becomes both TermDir and TempDir with a backslash added, and
// OrvoTerm.ini is then read from it.
TEST_F(SessionTest, TerminalVariableServesAsWorkDirectory) {
    Set("TERM", dir_.SystemDir() + "t");
    dir_.Write("t/OrvoTerm.ini", "[Sistema]\r\nSortida=LPT1\r\n");
    session::SetupSession();
    EXPECT_EQ(Session.TermDir, dir_.SystemDir() + "t\\");
    EXPECT_EQ(Session.TempDir, dir_.SystemDir() + "t\\");
    EXPECT_EQ(Session.Sortida, "LPT1");

    // A terminal type is no directory: the work files are not looked for under it.
    Set("TERM", "xterm-256color");
    session::SetupSession();
    EXPECT_EQ(Session.TermDir, "");
    EXPECT_EQ(Session.TempDir, "");
}

// Seleccio=2 looks for Col2, which is absent here, so the defaults 15 and 7 come back. Seleccio=-1
// reads Col-1 instead: slot 0 gets 01, and the tenth pair, 10, lands in Colors[4][1].
TEST_F(SessionTest, MissingColourKeyGivesDefaultsAndNegativeSelectionKeepsSign) {
    Set("KUVTMP", dir_.SystemDir());
    dir_.Write("OrvoTerm.ini", "[Pantalla]\r\nSeleccio=2\r\nCol-1=0102030405060708091011\r\n");
    session::SetupSession();
    EXPECT_EQ(Session.Colors[0][0], 15);
    EXPECT_EQ(Session.Colors[2][1], 7);

    dir_.Write("OrvoTerm.ini", "[Pantalla]\r\nSeleccio=-1\r\nCol-1=0102030405060708091011\r\n");
    session::SetupSession();
    EXPECT_EQ(Session.Colors[0][0], 1);
    EXPECT_EQ(Session.Colors[4][1], 10);  // characters past the 20th ignored
}

// A blank Idioma in OrvoTerm.ini falls back to Idioma under [Usuari] in the root's Orvo.ini.
TEST_F(SessionTest, BlankLanguageComesFromTheRootSettings) {
    Set("KUVROOT", dir_.SystemDir() + "r\\");
    Set("KUVTMP", dir_.SystemDir());
    dir_.Write("OrvoTerm.ini", "[Sistema]\r\nIdioma=   \r\n");
    dir_.Write("r/Orvo.ini", "[Usuari]\r\nIdioma=OCI\r\n");
    session::SetupSession();
    EXPECT_EQ(Session.Idioma, "OCI");
}

// The root is joined to the file name as it stands, so "…r" plus "Orvo.ini" looks for "rOrvo.ini".
TEST_F(SessionTest, RootWithoutBackslashIsJoinedStraight) {
    Set("KUVROOT", dir_.SystemDir() + "r");
    dir_.Write("rOrvo.ini", "[Usuari]\r\nIdioma=GLG\r\n");
    session::SetupSession();
    EXPECT_EQ(Session.Idioma, "GLG");
}

// The cases follow the order of the checks. Either HTTP variable gives CGI, even with WINDIR set.
// Without them, SYSTEMROOT or WINDIR gives WIN, and none gives DOS. Every pass sets all four
// variables, so no value from an earlier case remains.
TEST_F(SessionTest, PlatformTestsInOrder) {
    struct Case {
        const char* agent;
        const char* accept;
        const char* windir;
        const char* systemroot;
        const char* expected;
    } cases[] = {
        {"", "x", "C:\\W", "", "CGI"},
        {"Mozilla", "", "", "", "CGI"},
        {"", "", "", "C:\\W", "WIN"},
        {"", "", "C:\\W", "", "WIN"},
        {"", "", "", "", "DOS"},
    };
    for (const Case& c : cases) {
        Set("HTTP_USER_AGENT", c.agent);
        Set("HTTP_ACCEPT", c.accept);
        Set("WINDIR", c.windir);
        Set("SYSTEMROOT", c.systemroot);
        session::SetupSession();
        EXPECT_EQ(Session.Platform, c.expected);
    }
}
