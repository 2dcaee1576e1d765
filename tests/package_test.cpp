// The Debian package as an office gets it: unpacked into a scratch directory,
// its layout holds every delivered file, a manual page for each program, the
// copyright and the changelog, it declares what it needs, lintian finds no
// error in it, and the module runs from it, on a root set up as the README
// tells, to its form and out with Esc, started directly or by kuv.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

#include "platform/files.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

using namespace kuv;
using kuv::test::ShellQuote;
using kuv::test::TmuxSession;
namespace fs = std::filesystem;

namespace {

// The package made and unpacked once for the tests below (by CTest, into
// KUV_PACKAGE_DIR: deb/ and installed/).
class Package : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (fs::is_directory(KUV_PACKAGE_DIR "/deb"))
            for (const auto& entry : fs::directory_iterator(KUV_PACKAGE_DIR "/deb"))
                if (entry.path().extension() == ".deb") deb = entry.path().string();
        installed = KUV_PACKAGE_DIR "/installed/usr/";
    }
    void SetUp() override { ASSERT_FALSE(deb.empty()) << "no package in " KUV_PACKAGE_DIR "/deb"; }

    // An office's first setup of its root, as the README tells: the skeleton
    // copied, the settings written, the data files created empty by the data
    // tool; and a work directory, empty.
    static void SetUpOffice(const test::TempDir& office) {
        fs::copy(installed + "share/kuv/root", office.path() + "/root/", fs::copy_options::recursive);
        fs::create_directories(office.path() + "/tmp/");
        office.Write("root/Orvo.ini",
                     "[Usuari]\r\nIdioma=CAT\r\nDecCaracter=,\r\nMilCaracter=.\r\nNomEmpresa=FINQUES PROVA\r\n");
        for (const char* file : {"THRebut", "TRemeses", "FinquesH", "PropietH", "CobramH"}) {
            const test::CommandRun created =
                test::RunCommand("ASAN_OPTIONS=detect_leaks=0 " + ShellQuote(installed + "bin/kuvdata") + " create " +
                                 file + " --root " + ShellQuote(office.path() + "/root/") + " 2>&1");
            ASSERT_EQ(created.status, 0) << created.out;
        }
    }

    static inline std::string deb, installed;
};

// Each program, where the package puts it.
const std::vector<std::pair<std::string, std::string>> kPrograms = {
    {"kuv", "bin/kuv"},         {"MOLTAVIX", "lib/kuv/bin/MOLTAVIX"}, {"VEZURIZE", "lib/kuv/bin/VEZURIZE"},
    {"kuvdata", "bin/kuvdata"}, {"kuvkeys", "lib/kuv/bin/kuvkeys"},   {"kuvhelp", "lib/kuv/bin/kuvhelp"}};

}  // namespace

TEST_F(Package, HoldsTheProgramsAndEveryDeliveredFile) {
    for (const auto& [name, path] : kPrograms) {
        EXPECT_TRUE(fs::is_regular_file(installed + path)) << path;
        EXPECT_NE(fs::status(installed + path).permissions() & fs::perms::others_exec, fs::perms::none) << path;
    }
    EXPECT_TRUE(fs::is_symlink(installed + "bin/kuvdata"));  // to the one beside the others
    // The suite root skeleton: each file the build delivers, byte for byte.
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(KUV_BUILD_ROOT)) {
        if (!entry.is_regular_file()) continue;
        const fs::path relative = fs::relative(entry.path(), KUV_BUILD_ROOT);
        const fs::path there = installed + "share/kuv/root/" + relative.string();
        ASSERT_TRUE(fs::is_regular_file(there)) << relative;
        EXPECT_EQ(platform::ReadWholeFile(there.string()), platform::ReadWholeFile(entry.path().string())) << relative;
        ++files;
    }
    // Forms, language, the five definitions compiled and as text, help in four languages.
    EXPECT_GE(files, 2 + 10 + 8);
    for (const char* needed : {"FORMS/MOLTAVIX.JPN", "LOCALE/MOLTAVIX.LNG", "ddf/PropietH.xdf", "ddf/CobramH.xdf",
                               "ddf/FinquesH.xdf", "ddf/THRebut.xdf", "ddf/TRemeses.xdf", "AJUDA/MOLTAVIX.HLP",
                               "AJUDA/SPA/MOLTAVIX.HLP", "AJUDA/GLG/MOLTAVIX.HLP", "AJUDA/OCI/MOLTAVIX.HLP"})
        EXPECT_TRUE(fs::is_regular_file(installed + "share/kuv/root/" + needed)) << needed;
}

TEST_F(Package, DeclaresTheLibrariesAndTheFontItNeeds) {
    const std::string depends = test::RunCommand("dpkg-deb -f " + ShellQuote(deb) + " Depends").out;
    for (const char* package : {"libsqlite3-0", "libncursesw6", "libpq5", "libcairo2", "libxlsxwriter4", "libxxhash0", "fonts-dejavu-core", "libc6"})
        EXPECT_NE(depends.find(package), std::string::npos) << package << " not in: " << depends;
}

// A manual page for each program, compressed as Debian keeps them, naming
// its program and every option (and the data tool's every command) that the
// program's own --help names.
TEST_F(Package, HoldsAManualPageForEachProgramWithWhatItsHelpNames) {
    static const std::regex option("--[a-z][a-z-]*"), command("\n  kuvdata ([a-z][a-z-]*)");
    for (const auto& [name, path] : kPrograms) {
        const std::string manual = installed + "share/man/man1/" + name + ".1.gz";
        const test::CommandRun page = test::RunCommand("gzip -dc " + ShellQuote(manual));
        ASSERT_EQ(page.status, 0) << manual;
        EXPECT_NE(page.out.find("\n.SH NAME\n" + name + " \\- "), std::string::npos) << name;
        const test::CommandRun help =
            test::RunCommand("ASAN_OPTIONS=detect_leaks=0 " + ShellQuote(installed + path) + " --help");
        ASSERT_EQ(help.status, 0) << name;
        std::set<std::string> options = {"--help", "--version"}, commands;  // every program answers both
        for (std::sregex_iterator it(help.out.begin(), help.out.end(), option), end; it != end; ++it)
            options.insert(it->str());
        for (std::sregex_iterator it(help.out.begin(), help.out.end(), command), end; it != end; ++it)
            commands.insert(it->str(1));
        // Roff writes a dash that must stay one as \-.
        const auto roff = [](const std::string& word) { return std::regex_replace(word, std::regex("-"), "\\-"); };
        for (const std::string& word : options)
            EXPECT_NE(page.out.find(roff(word)), std::string::npos) << name << "'s page lacks " << word;
        for (const std::string& word : commands) {  // each the tag of an item
            const std::string escaped = std::regex_replace(word, std::regex("-"), "\\\\-");
            const std::string tag = "\n\\.TP\n\\.B[IR]? " + escaped + "[ \n]";
            EXPECT_TRUE(std::regex_search(page.out, std::regex(tag))) << "kuvdata's page lacks the command " << word;
        }
    }
}

TEST_F(Package, HoldsItsCopyrightAndAChangelogOfItsVersion) {
    const std::string doc = installed + "share/doc/kuv-moltavix/";
    const std::string copyright = platform::ReadWholeFile(doc + "copyright").value_or("");
    EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0), 0u)
        << copyright;
    EXPECT_NE(copyright.find("\nFiles: *\nCopyright: "), std::string::npos) << copyright;
    kuv::test::TempDir scratch;
    const std::string changelogFile = ShellQuote(scratch.path() + "/changelog");
    const test::CommandRun changelog =
        test::RunCommand("gzip -dc " + ShellQuote(doc + "changelog.gz") + " > " + changelogFile +
                         " && dpkg-parsechangelog -l " + changelogFile + " -S Version 2>&1");
    ASSERT_EQ(changelog.status, 0) << changelog.out;
    EXPECT_EQ(changelog.out, test::RunCommand("dpkg-deb -f " + ShellQuote(deb) + " Version").out);
}

TEST_F(Package, AfterEachUpgradeItTellsTheAdministratorToUpdateEachRoot) {
    kuv::test::TempDir control;
    ASSERT_EQ(test::RunCommand("dpkg-deb -e " + ShellQuote(deb) + " " + ShellQuote(control.path() + "/DEBIAN")).status,
              0);
    const std::string postinst = control.path() + "/DEBIAN/postinst";
    ASSERT_TRUE(fs::is_regular_file(postinst));
    EXPECT_NE(fs::status(postinst).permissions() & fs::perms::others_exec, fs::perms::none);
    const test::CommandRun said =
        test::RunCommand("cd " + ShellQuote(control.path()) + " && sh DEBIAN/postinst configure 0.9.0 2>&1");
    EXPECT_EQ(said.status, 0) << said.out;
    EXPECT_NE(said.out.find("kuvdata update-root --root DIR"), std::string::npos) << said.out;
}

TEST_F(Package, LintianFindsNoError) {
    if (test::RunCommand("command -v lintian").status != 0) GTEST_SKIP() << "lintian is not installed";
    const test::CommandRun lint = test::RunCommand("lintian --fail-on error " + ShellQuote(deb) + " 2>&1");
    EXPECT_EQ(lint.status, 0) << lint.out;
}

TEST_F(Package, TheModuleRunsFromTheUnpackedPackageToItsFormAndOut) {
    kuv::test::TempDir office;
    ASSERT_NO_FATAL_FAILURE(SetUpOffice(office));
    const std::string root = office.path() + "/root/", tmp = office.path() + "/tmp/";
    office.Write("tmp/Sessio.ini", "[Menu]\r\nTitol=RESUM DE REBUTS HORITZONTAL A\r\nNomMenu=MOLTAVIX\r\n");
    office.Write("tmp/OrvoTerm.ini", "[Sistema]\r\nData=20261213\r\nSortida=PDF\r\nIdioma=CAT\r\n");
    TmuxSession tmux("env TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 ASAN_OPTIONS=detect_leaks=0 KUVROOT=" +
                     ShellQuote(root) + " KUVEXE=" + ShellQuote(installed + "lib/kuv/bin/") + " KUVTMP=" +
                     ShellQuote(tmp) + " " + ShellQuote(installed + "lib/kuv/bin/MOLTAVIX"));
    ASSERT_TRUE(tmux.WaitForText("CONCEPTES A EMETRE")) << tmux.Capture();
    EXPECT_NE(tmux.Capture().find("RESUM DE REBUTS"), std::string::npos);
    tmux.SendKeys({"Escape"});
    ASSERT_TRUE(tmux.WaitForText("EXIT=0")) << tmux.Capture();
}

// The starter, from /usr/bin, finds the module in ../lib/kuv/bin and writes
// the session files the module reads (the title among them).
TEST_F(Package, KuvFromThePackageStartsTheModuleBesideIt) {
    kuv::test::TempDir office;
    ASSERT_NO_FATAL_FAILURE(SetUpOffice(office));
    TmuxSession tmux("env -u KUVROOT -u KUVEXE TERM=xterm-256color LANG=C.UTF-8 ASAN_OPTIONS=detect_leaks=0 KUVTMP=" +
                     ShellQuote(office.path() + "/tmp/") + " " + ShellQuote(installed + "bin/kuv") + " --root " +
                     ShellQuote(office.path() + "/root/"));
    ASSERT_TRUE(tmux.WaitForText("CONCEPTES A EMETRE")) << tmux.Capture();
    EXPECT_NE(tmux.Capture().find("RESUM DE REBUTS HORITZONTAL A"), std::string::npos);
    tmux.SendKeys({"Escape"});
    ASSERT_TRUE(tmux.WaitForText("EXIT=0")) << tmux.Capture();
}
