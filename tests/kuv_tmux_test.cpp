// The suite's starter as an office uses it every morning: from a login with
// nothing but HOME, TERM and PATH (no LANG), on a root made as the README
// says, the module comes up on today's date with every letter in place; a
// date or a language asked for one start; a root that is not there named.
#include <gtest/gtest.h>

#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "platform/files.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

using namespace kuv;
using test::ShellQuote;
using test::TmuxSession;
namespace fs = std::filesystem;

namespace {

class Starter : public ::testing::Test {
protected:
    Starter() {
        base = dir.path() + "/";
        fs::copy(KUV_BUILD_ROOT, base + "root", fs::copy_options::recursive);
        dir.Write("root/Orvo.ini", "[Usuari]\r\nIdioma=CAT\r\nDecCaracter=,\r\nMilCaracter=.\r\nNomEmpresa=FINQUES PROVA\r\n");
        const std::string demo = std::string(KUV_BIN_DIR "/kuvdata demo --seed 5 --properties 6 --root ") + ShellQuote(base + "root");
        EXPECT_EQ(std::system(demo.c_str()), 0);
        // The user's settings as a setup of last month left them.
        dir.Write("home/.local/state/kuv/OrvoTerm.ini",
                  "[Pantalla]\r\nSeleccio=0\r\n[Sistema]\r\nData=20261101\r\nSortida=PDF\r\nIdioma=CAT\r\n");
    }
    // A login that sets nothing but these three.
    std::string Login() const {
        return "env -i HOME=" + ShellQuote(base + "home") + " TERM=xterm-256color PATH=/usr/bin:/bin ASAN_OPTIONS=detect_leaks=0 ";
    }
    std::string Command(const std::string& arguments) const { return Login() + KUV_BIN_DIR "/kuv " + arguments; }
    std::string Settings() const { return dir.Read("home/.local/state/kuv/OrvoTerm.ini"); }
    static std::string Today(const char* format) {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char text[32];
        std::strftime(text, sizeof text, format, &local);
        return text;
    }
    test::TempDir dir;
    std::string base;
};

}  // namespace

TEST_F(Starter, StartsTheModuleOnTodaysDateWithEveryLetterWithoutLang) {
    TmuxSession tmux(Command("--root " + ShellQuote(base + "root")));
    ASSERT_TRUE(tmux.WaitForText("CONCEPTES A EMETRE")) << tmux.Capture();
    const std::string screen = tmux.Capture();
    EXPECT_NE(screen.find("Data d'emissió"), std::string::npos) << screen;
    EXPECT_NE(screen.find("CALEFACCIÓ"), std::string::npos) << screen;
    // The date field as it is being edited (day, month, two-digit year), and
    // today's month as the order number.
    EXPECT_NE(screen.find(Today("%d%m%y")), std::string::npos) << screen;
    const std::size_t order = screen.find("Número d'ordre (mes)");
    ASSERT_NE(order, std::string::npos) << screen;
    const std::string orderLine = screen.substr(order, screen.find('\n', order) - order);
    EXPECT_EQ(orderLine.substr(orderLine.find_last_of(". ") + 1), std::to_string(std::stoi(Today("%m")))) << orderLine;
    EXPECT_NE(Settings().find("Data=" + Today("%Y%m%d") + "\r\n"), std::string::npos) << Settings();
    // The module itself, not a starter in between, with the group's umask.
    const std::vector<long> module = tmux.ProgramIds("MOLTAVIX");
    ASSERT_EQ(module.size(), 1u);
    const std::string status = platform::ReadWholeFile("/proc/" + std::to_string(module[0]) + "/status").value_or("");
    EXPECT_NE(status.find("Umask:\t0002"), std::string::npos) << status;
    tmux.SendKeys({"Escape"});
    EXPECT_TRUE(tmux.WaitForText("EXIT=0")) << tmux.Capture();
    const std::string session = dir.Read("home/.local/state/kuv/Sessio.ini");
    EXPECT_EQ(session, "[Menu]\r\nTitol=RESUM DE REBUTS HORITZONTAL A\r\nNomMenu=MOLTAVIX\r\n");
}

TEST_F(Starter, MakesAMissingWorkDirectoryForTheUserAlone) {
    fs::remove_all(base + "home/.local");
    TmuxSession tmux(Command("--root " + ShellQuote(base + "root")));
    ASSERT_TRUE(tmux.WaitForText("CONCEPTES A EMETRE")) << tmux.Capture();
    tmux.SendKeys({"Escape"});
    EXPECT_TRUE(tmux.WaitForText("EXIT=0")) << tmux.Capture();
    EXPECT_EQ(fs::status(base + "home/.local/state/kuv").permissions(), fs::perms::owner_all);
    EXPECT_EQ(Settings(), "[Sistema]\r\nData=" + Today("%Y%m%d") + "\r\n");
}

TEST_F(Starter, ADateAndALanguageForOneStart) {
    const std::string before = Settings();
    TmuxSession tmux(Command("--date 20261130 --language SPA --root " + ShellQuote(base + "root")));
    ASSERT_TRUE(tmux.WaitForText("CONCEPTOS A EMITIR")) << tmux.Capture();
    tmux.SendKeys({"Enter"});  // off the date field, which then shows the date whole
    ASSERT_TRUE(tmux.WaitForText("30/11/2026")) << tmux.Capture();
    const std::string screen = tmux.Capture();
    EXPECT_NE(screen.find("Fecha de emisión"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Número de orden (mes) ..... 11"), std::string::npos) << screen;
    tmux.SendKeys({"Escape", "Escape"});
    ASSERT_TRUE(tmux.WaitForText("EXIT=0")) << tmux.Capture();
    // The user's language comes back once the module has ended; only the date moved.
    std::string after;
    for (int i = 0; i < 250 && (after = Settings()).find("Idioma=CAT") == std::string::npos; ++i) ::usleep(20000);
    EXPECT_EQ(after, "[Pantalla]\r\nSeleccio=0\r\n[Sistema]\r\nData=20261130\r\nSortida=PDF\r\nIdioma=CAT\r\n");
    EXPECT_NE(before, after);
}

TEST_F(Starter, NamesWhatIsWrongInTheUsersLanguage) {
    const struct {
        const char* language;
        const char* says;
    } cases[] = {{"CAT", "no existeix"}, {"SPA", "no existe"}, {"GLG", "non existe"}, {"OCI", "non existís"}};
    for (const auto& c : cases) {
        const test::CommandRun run =
            test::RunCommand(Command(std::string("--language ") + c.language + " --root " + ShellQuote(base + "nowhere")) + " 2>&1");
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_NE(run.out.find(base + "nowhere/"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
    }
    // A directory that is no suite root, and no root at all.
    fs::create_directories(base + "empty");
    test::CommandRun run = test::RunCommand(Command("--root " + ShellQuote(base + "empty")) + " 2>&1");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("FORMS/MOLTAVIX.JPN"), std::string::npos) << run.out;
    run = test::RunCommand(Command("") + " 2>&1");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("KUVROOT"), std::string::npos) << run.out;
    // Bad options are refused before anything is written.
    for (const char* bad : {"--date 20261131", "--language FRA", "--date", "--bogus", "A B"}) {
        run = test::RunCommand(Command(bad) + " 2>&1");
        EXPECT_EQ(run.status, 2) << bad << ": " << run.out;
    }
    EXPECT_FALSE(dir.Exists("home/.local/state/kuv/Sessio.ini"));
}

// A report printed and the module left: the shell's screen is as it was, with
// none of the print program's passing words on it.
TEST_F(Starter, TheShellIsLeftAsItWasAfterAReport) {
    TmuxSession tmux(Login() + "bash --norc --noprofile -i");
    tmux.SendText("echo BEFORE-THE-MODULE\n");
    ASSERT_TRUE(tmux.WaitForText("BEFORE-THE-MODULE\n")) << tmux.Capture();
    tmux.SendText(KUV_BIN_DIR "/kuv --root " + ShellQuote(base + "root") + "\n");
    ASSERT_TRUE(tmux.WaitForText("CONCEPTES A EMETRE")) << tmux.Capture();
    tmux.SendKeys({"F10"});
    ASSERT_TRUE(tmux.WaitForText("Imprimir el resum (S/N) ?")) << tmux.Capture();
    tmux.SendKeys({"s", "Enter"});
    ASSERT_TRUE(tmux.WaitForText("Premeu Retorn per continuar.")) << tmux.Capture();
    EXPECT_NE(tmux.Capture().find("vezurize.pdf"), std::string::npos);
    tmux.SendKeys({"Enter"});
    ASSERT_TRUE(tmux.WaitForText("CONCEPTES A EMETRE")) << tmux.Capture();
    tmux.SendKeys({"Escape"});
    ASSERT_TRUE(tmux.WaitFor([](const std::string& s) { return s.find("CONCEPTES") == std::string::npos; })) << tmux.Capture();
    const std::string shell = tmux.Capture();
    EXPECT_NE(shell.find("BEFORE-THE-MODULE"), std::string::npos) << shell;
    for (const char* passing : {"preparant", "Premeu", "vezurize.pdf"})
        EXPECT_EQ(shell.find(passing), std::string::npos) << passing << " left on:\n" << shell;
    EXPECT_TRUE(dir.Exists("home/.local/state/kuv/vezurize.pdf"));
}

// Every program answers --help and --version without a root or a terminal.
TEST(EveryProgram, AnswersHelpAndVersion) {
    for (const char* program : {"kuv", "MOLTAVIX", "VEZURIZE", "kuvdata", "kuvkeys", "kuvhelp"})
        for (const char* option : {"--help", "--version"}) {
            const test::CommandRun run = test::RunCommand(std::string("env -i ASAN_OPTIONS=detect_leaks=0 " KUV_BIN_DIR "/") +
                                                          program + " " + option + " </dev/null 2>/dev/null");
            EXPECT_EQ(run.status, 0) << program << " " << option;
            const std::string expected = std::string(option) == "--help" ? "usage: " : std::string(program) + " (kuv-moltavix) ";
            EXPECT_EQ(run.out.rfind(expected, 0), 0u) << program << " " << option << ": " << run.out;
        }
}
