// The Debian package as an office gets it: unpacked into a scratch directory,
// its layout holds every delivered file, it declares what it needs, and the
// module runs from it, on a root set up as the README tells, to its form and
// out with Esc.
#include <gtest/gtest.h>

#include <filesystem>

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
    static inline std::string deb, installed;
};

}  // namespace

TEST_F(Package, HoldsTheProgramsAndEveryDeliveredFile) {
    for (const char* program : {"MOLTAVIX", "VEZURIZE", "kuvdata"}) {
        const fs::path path = installed + "lib/kuv/bin/" + program;
        EXPECT_TRUE(fs::is_regular_file(path)) << path;
        EXPECT_NE(fs::status(path).permissions() & fs::perms::others_exec, fs::perms::none) << path;
    }
    EXPECT_TRUE(fs::is_regular_file(installed + "bin/kuvdata"));  // the link, followed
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
    for (const char* package : {"libsqlite3-0", "libncursesw6", "libpq5", "libcairo2", "libxlsxwriter4", "fonts-dejavu-core", "libc6"})
        EXPECT_NE(depends.find(package), std::string::npos) << package << " not in: " << depends;
}

TEST_F(Package, TheModuleRunsFromTheUnpackedPackageToItsFormAndOut) {
    kuv::test::TempDir office;
    const std::string root = office.path() + "/root/", tmp = office.path() + "/tmp/";
    // The first setup: the skeleton copied, the settings written, the data
    // files created empty by the data tool.
    fs::copy(installed + "share/kuv/root", root, fs::copy_options::recursive);
    fs::create_directories(tmp);
    office.Write("root/Orvo.ini", "[Usuari]\r\nIdioma=CAT\r\nDecCaracter=,\r\nMilCaracter=.\r\nNomEmpresa=FINQUES PROVA\r\n");
    office.Write("tmp/Sessio.ini", "[Menu]\r\nTitol=RESUM DE REBUTS HORITZONTAL A\r\nNomMenu=MOLTAVIX\r\n");
    office.Write("tmp/OrvoTerm.ini", "[Sistema]\r\nData=20261213\r\nSortida=PDF\r\nIdioma=CAT\r\n");
    for (const char* file : {"THRebut", "TRemeses", "FinquesH", "PropietH", "CobramH"}) {
        const test::CommandRun created = test::RunCommand("ASAN_OPTIONS=detect_leaks=0 " + ShellQuote(installed + "bin/kuvdata") +
                                                          " create " + file + " --root " + ShellQuote(root) + " 2>&1");
        ASSERT_EQ(created.status, 0) << created.out;
    }
    TmuxSession tmux("env TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 ASAN_OPTIONS=detect_leaks=0 KUVROOT=" +
                     ShellQuote(root) + " KUVEXE=" + ShellQuote(installed + "lib/kuv/bin/") + " KUVTMP=" +
                     ShellQuote(tmp) + " " + ShellQuote(installed + "lib/kuv/bin/MOLTAVIX"));
    ASSERT_TRUE(tmux.WaitForText("CONCEPTES A EMETRE")) << tmux.Capture();
    EXPECT_NE(tmux.Capture().find("RESUM DE REBUTS"), std::string::npos);
    tmux.SendKeys({"Escape"});
    ASSERT_TRUE(tmux.WaitForText("EXIT=0")) << tmux.Capture();
}
