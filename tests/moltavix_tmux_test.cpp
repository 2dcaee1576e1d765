// The module end to end in a real terminal: tmux at 80 x 25 types a
// selection, the report goes through a stand-in print program that keeps a
// copy of each spool, and the copies equal what the report code writes
// in-process for the same selection.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "format/dates.h"
#include "format/picture.h"
#include "locale/forms.h"
#include "locale/language.h"
#include "print/spool.h"
#include "report/module_files.h"
#include "report/module_state.h"
#include "report/report_walk.h"
#include "report/selection.h"
#include "data/data_files.h"
#include "session/session.h"
#include "recman/record_manager.h"
#include "support/stored_data.h"
#include "support/module_in_process.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

using namespace kuv;
using test::ShellQuote;
using test::TmuxSession;
namespace fs = std::filesystem;

namespace {

class ModuleInTmux : public ::testing::Test {
protected:
    ModuleInTmux() {
        base = dir.path() + "/";
        fs::create_directories(base + "root");
        fs::create_directories(base + "tmp");
        fs::create_directories(base + "bin");
        fs::copy(KUV_BUILD_ROOT, base + "root", fs::copy_options::recursive);
        std::string settings = "[Usuari]\r\nDecCaracter=,\r\nMilCaracter=.\r\nNomEmpresa=FINQUES PROVA\r\n";
        // On the server engine the root's data are kept on the test server.
        if (!test::ServerForTests().empty()) {
            const std::string schema = fs::path(dir.path()).filename().string();
            settings += "[Dades]\r\nServidor=" + test::ServerForTests() + "\r\nEsquema=" + schema + "\r\n";
            recman::ServeRootFromServer(base + "root/", {test::ServerForTests(), schema});
        }
        dir.Write("root/Orvo.ini", settings);
        const std::string demo = std::string(KUV_BIN_DIR "/kuvdata demo --seed 5 --properties 6 --root ") + ShellQuote(base + "root");
        EXPECT_EQ(std::system(demo.c_str()), 0);
        EXPECT_TRUE(test::StoredFileExists(dir, "root/DADES/PropietH.dat"));
        if (!test::ServerForTests().empty()) {
            EXPECT_FALSE(dir.Exists("root/DADES/PropietH.dat"));
        }
        dir.Write("tmp/Sessio.ini", "[Menu]\r\nTitol=RESUM DE REBUTS\r\nNomMenu=MOLTAVIX\r\n");
        dir.Write("tmp/OrvoTerm.ini", "[Sistema]\r\nData=20261207\r\nSortida=PDF\r\nIdioma=CAT\r\n");
        // The print program's stand-in: keeps a numbered copy of each spool.
        dir.Write("bin/VEZURIZE", "#!/bin/sh\nn=$(ls \"$KUVTMP\" | grep -c '^copy-')\n"
                                  "cp \"$KUVTMP/vezurize.tmp\" \"$KUVTMP/partial\"\n"
                                  "mv \"$KUVTMP/partial\" \"$KUVTMP/copy-$((n + 1)).tmp\"\n");  // whole when seen
        ::chmod((base + "bin/VEZURIZE").c_str(), 0755);
    }
    std::string Command() const {
        return "env TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 ASAN_OPTIONS=detect_leaks=0 KUVROOT=" +
               ShellQuote(base + "root/") + " KUVEXE=" + ShellQuote(base + "bin/") + " KUVTMP=" + ShellQuote(base + "tmp/") +
               " " KUV_BIN_DIR "/MOLTAVIX";
    }
    // The module started by an interactive shell with job control, as a user
    // starts it; waits for its form.
    void StartFromTheShell(TmuxSession& tmux) const {
        tmux.SendText(Command() + "\n");
        ASSERT_TRUE(tmux.WaitForText("CONCEPTES A EMETRE")) << tmux.Capture();
    }
    // F10 and Yes: the report of the selection as it stands.
    static void Print(TmuxSession& tmux) {
        tmux.SendKeys({"F10"});
        ASSERT_TRUE(tmux.WaitForText("Imprimir el resum (S/N) ?")) << tmux.Capture();
        tmux.SendKeys({"s", "Enter"});
    }
    static constexpr const char* kInteractiveShell = "bash --norc --noprofile -i";
    // The suite's print program itself, showing each report on the screen.
    void ShowReportsWithThePrintProgram() {
        fs::copy_file(KUV_BIN_DIR "/VEZURIZE", base + "bin/VEZURIZE", fs::copy_options::overwrite_existing);
        dir.Write("tmp/OrvoTerm.ini", "[Sistema]\r\nData=20261207\r\nSortida=PANTALLA\r\nIdioma=CAT\r\n");
    }
    bool WaitForFile(const std::string& relative) {
        for (int i = 0; i < 500; ++i) {
            if (dir.Exists(relative)) return true;
            ::usleep(20000);
        }
        return false;
    }
    // The spool the report code writes in this process for the same selection.
    std::string SpoolInProcess(const std::map<int, std::string>& values) {
        fs::create_directories(base + "in-process");
        test::StartModuleInProcess(base + "root/", base + "in-process/");
        session::Session.Sortida = "PDF";
        for (const auto& [field, value] : values) {
            std::string& buffer = locale::Field(1, field).value;
            const std::size_t width = buffer.size();
            buffer = value;
            buffer.resize(width, ' ');
        }
        EXPECT_TRUE(report::BuildSelection());
        EXPECT_TRUE(print::SpoolOpen(session::Session.Sortida));
        EXPECT_EQ(report::WriteReport().status, 0);
        EXPECT_TRUE(print::SpoolClose());
        std::int16_t status;
        data::CloseAllDataFiles(status);
        return dir.Read("in-process/vezurize.tmp");
    }
    test::TempDir dir;
    std::string base;
};

}  // namespace

TEST_F(ModuleInTmux, ASelectionTypedOnScreenPrintsTheSameReportTwice) {
    TmuxSession tmux(Command());
    ASSERT_TRUE(tmux.WaitForText("CONCEPTES A EMETRE")) << tmux.Capture();
    const std::string first = tmux.Capture();
    EXPECT_NE(first.find("RESUM DE REBUTS"), std::string::npos);
    EXPECT_NE(first.find("Des de la finca ...........   1  propietari   0"), std::string::npos) << first;
    EXPECT_NE(first.find("Fins a la finca ........... 999  propietari 999"), std::string::npos);
    EXPECT_NE(first.find("1 - DESPESES"), std::string::npos);

    // Issue date 15/04/26: the month follows it. Last property 5; method B off; concept 8 off.
    tmux.SendKeys({"C-y"});
    tmux.SendText("150426");
    tmux.SendKeys({"Enter", "Enter", "Enter", "C-y"});
    tmux.SendText("5");
    tmux.SendKeys({"Enter", "Enter"});
    ASSERT_TRUE(tmux.WaitForText("Número d'ordre (mes) ...... 4")) << tmux.Capture();
    tmux.SendKeys({"Enter", "Enter", "Enter", "Enter", "n", "Enter"});
    ASSERT_TRUE(tmux.WaitForText("B: No  remeses --  a --")) << tmux.Capture();
    tmux.SendKeys({"Enter", "Enter", "Enter"});            // F and its codes
    for (int c = 1; c <= 7; ++c) tmux.SendKeys({"Enter"});  // concepts 1 to 7
    tmux.SendKeys({"n", "Enter", "Enter", "Enter"});        // 8 off, 9, 10: the last field ends the form
    ASSERT_TRUE(tmux.WaitForText("Imprimir el resum (S/N) ?")) << tmux.Capture();
    tmux.SendKeys({"s", "Enter"});
    ASSERT_TRUE(WaitForFile("tmp/copy-1.tmp")) << tmux.Capture();

    const std::string expected = SpoolInProcess({{1, "150426"}, {4, "5"}, {6, "4"}, {10, "N"}, {23, "N"}});
    EXPECT_GT(expected.size(), 1000u);
    EXPECT_EQ(dir.Read("tmp/copy-1.tmp"), expected);

    // A second report in the same run, with F10 from the first field: page 1 again.
    ASSERT_TRUE(tmux.WaitForText("Data d'emissió")) << tmux.Capture();
    Print(tmux);
    ASSERT_TRUE(WaitForFile("tmp/copy-2.tmp"));
    EXPECT_EQ(dir.Read("tmp/copy-2.tmp"), expected);

    // Esc leaves with exit status 0 and the terminal as it was.
    tmux.SendKeys({"Escape"});
    ASSERT_TRUE(tmux.WaitForText("EXIT=0")) << tmux.Capture();
    EXPECT_EQ(tmux.Capture().find("CONCEPTES"), std::string::npos);
}

namespace {

// Reference (six digits), direct-debit mark and name: a receipt's first line.
bool IsReceipt(const std::string& text) {
    return text.size() > 7 && text.find_first_not_of("0123456789") == 6 && (text[6] == ' ' || text[6] == '*');
}

}  // namespace

// Sortida=XLSX: the real print program writes the report as a workbook and
// says where it is; the workbook holds every receipt of the report.
TEST_F(ModuleInTmux, TheReportAsASpreadsheet) {
    fs::copy_file(KUV_BIN_DIR "/VEZURIZE", base + "bin/VEZURIZE", fs::copy_options::overwrite_existing);
    dir.Write("tmp/OrvoTerm.ini", "[Sistema]\r\nData=20261207\r\nSortida=XLSX\r\nIdioma=CAT\r\n");
    TmuxSession tmux(Command());
    ASSERT_TRUE(tmux.WaitForText("CONCEPTES A EMETRE")) << tmux.Capture();
    Print(tmux);
    ASSERT_TRUE(tmux.WaitForText("Premeu Retorn per continuar.")) << tmux.Capture();
    EXPECT_NE(tmux.Capture().find("L'informe és a"), std::string::npos) << tmux.Capture();
    tmux.SendKeys({"Enter"});
    ASSERT_TRUE(tmux.WaitForText("CONCEPTES A EMETRE")) << tmux.Capture();
    tmux.SendKeys({"Escape"});
    ASSERT_TRUE(tmux.WaitForText("EXIT=0")) << tmux.Capture();

    // The receipts of the same report, from its spool: text records at column 1.
    std::size_t receipts = 0;
    std::istringstream spool(SpoolInProcess({}));
    for (std::string record; std::getline(spool, record);)
        if (record.rfind(" 1 ,", 0) == 0 && IsReceipt(record.substr(4))) ++receipts;
    ASSERT_GT(receipts, 0u);
    // The workbook's column A, as a spreadsheet program reads it.
    const test::CommandRun dump = test::RunCommand("/usr/bin/python3 " KUV_SOURCE_DIR "/tests/support/xlsx_dump.py " +
                                                   ShellQuote(base + "tmp/vezurize.xlsx"));
    ASSERT_EQ(dump.status, 0) << dump.out;
    std::size_t inTheSheet = 0;
    std::istringstream facts(dump.out);
    for (std::string fact; std::getline(facts, fact);) {
        const std::string columnA = "\t1\ts\t";
        const std::size_t at = fact.find(columnA);
        if (fact.rfind("cell\t", 0) == 0 && at != std::string::npos && IsReceipt(fact.substr(at + columnA.size()))) ++inTheSheet;
    }
    EXPECT_EQ(inTheSheet, receipts);
}

TEST_F(ModuleInTmux, EscapeAtTheFirstDisplayPrintsNothing) {
    TmuxSession tmux(Command());
    ASSERT_TRUE(tmux.WaitForText("CONCEPTES A EMETRE"));
    tmux.SendKeys({"Escape"});
    ASSERT_TRUE(tmux.WaitForText("EXIT=0")) << tmux.Capture();
    EXPECT_FALSE(dir.Exists("tmp/vezurize.tmp"));
    EXPECT_FALSE(dir.Exists("tmp/copy-1.tmp"));
}

TEST_F(ModuleInTmux, AMissingFormFileIsToldOnTheScreen) {
    fs::remove(base + "root/FORMS/MOLTAVIX.JPN");
    TmuxSession tmux(Command());
    ASSERT_TRUE(tmux.WaitForText("NO ES POT LLEGIR EL FITXER DE PANTALLES")) << tmux.Capture();
    tmux.SendKeys({"Enter"});
    ASSERT_TRUE(tmux.WaitForText("EXIT=1")) << tmux.Capture();
}

// A data file, or the work directory, the user may not use: the module says
// so at once with the system's reason and ends at the next key (it runs as
// the plain user), leaving nothing running.
TEST_F(ModuleInTmux, WhatTheUserMayNotOpenIsToldWithTheReasonAndEndsTheModule) {
    if (!test::ServerForTests().empty()) GTEST_SKIP() << "on a server the files are tables: its roles say who reads them";
    test::HandToPlainUser(dir.path());
    const std::pair<std::string, std::string> refused[] = {
        {"root/DADES/PropietH.dat", "NO ES POT ACCEDIR AL FITXER"},
        {"tmp", "NO ES POT LLEGIR O ESCRIURE EL DIRECTORI DE TREBALL"},
    };
    for (const auto& [what, told] : refused) {
        SCOPED_TRACE(what);
        fs::permissions(base + what, fs::perms::none);
        TmuxSession tmux(test::AsPlainUser() + Command());
        EXPECT_TRUE(tmux.WaitForText(told)) << tmux.Capture();
        EXPECT_TRUE(tmux.WaitForText("PERMÍS DENEGAT")) << tmux.Capture();
        tmux.SendKeys({"Enter"});
        EXPECT_TRUE(tmux.WaitForText("EXIT=1")) << tmux.Capture();
        EXPECT_TRUE(tmux.ProgramIds("MOLTAVIX").empty());
        fs::permissions(base + what, fs::perms::owner_all);
    }
}

TEST_F(ModuleInTmux, AMissingLanguageFileIsToldAndTheTextsStayCatalan) {
    fs::remove(base + "root/LOCALE/MOLTAVIX.LNG");
    dir.Write("tmp/OrvoTerm.ini", "[Sistema]\r\nData=20261207\r\nSortida=PDF\r\nIdioma=SPA\r\n");
    TmuxSession tmux(Command());
    ASSERT_TRUE(tmux.WaitForText("NO SE ENCUENTRA EL FICHERO DE IDIOMA")) << tmux.Capture();
    tmux.SendKeys({"Enter"});
    ASSERT_TRUE(tmux.WaitForText("CONCEPTES A EMETRE")) << tmux.Capture();
    tmux.SendKeys({"Escape"});
    ASSERT_TRUE(tmux.WaitForText("EXIT=0")) << tmux.Capture();
}

// What stands under a work file's name and is not this user's plain file (a
// link, a pipe) is told when the module starts, then left alone: the help
// window still opens and closes, and the file a link points to is untouched.
TEST_F(ModuleInTmux, PlantedWorkFilesAreToldAndLeftAlone) {
    const std::string target = dir.Write("precious.txt", "mine\n");
    ASSERT_EQ(::symlink(target.c_str(), (base + "tmp/WinPush.tmp").c_str()), 0);
    ASSERT_EQ(::mkfifo((base + "tmp/Browse.tmp").c_str(), 0600), 0);
    TmuxSession tmux(Command());
    ASSERT_TRUE(tmux.WaitForText("UN FITXER DE TREBALL ÉS UN ENLLAÇ SIMBÒLIC I NO ES SEGUIRÀ:")) << tmux.Capture();
    EXPECT_NE(tmux.Capture().find(base + "tmp/WinPush.tmp"), std::string::npos);
    tmux.SendKeys({"Enter"});
    ASSERT_TRUE(tmux.WaitForText("UN FITXER DE TREBALL NO ÉS UN FITXER DE L'USUARI I NO S'UTILITZARÀ:")) << tmux.Capture();
    EXPECT_NE(tmux.Capture().find(base + "tmp/Browse.tmp"), std::string::npos);
    tmux.SendKeys({"Enter"});
    ASSERT_TRUE(tmux.WaitForText("CONCEPTES A EMETRE")) << tmux.Capture();
    tmux.SendKeys({"F1"});
    ASSERT_TRUE(tmux.WaitForText("Aquest programa imprimeix")) << tmux.Capture();
    tmux.SendKeys({"Escape"});
    ASSERT_TRUE(tmux.WaitFor([](const std::string& screen) { return screen.find("Aquest programa") == std::string::npos; }));
    tmux.SendKeys({"Escape"});
    ASSERT_TRUE(tmux.WaitForText("EXIT=0")) << tmux.Capture();
    EXPECT_EQ(dir.Read("precious.txt"), "mine\n");
}

TEST_F(ModuleInTmux, ADamagedDataFileStopsTheReportWithAMessage) {
    const std::string path = base + "root/DADES/PropietH.dat";
    const auto size = fs::file_size(path);
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(2 * 4096);
        file << std::string(size - 2 * 4096, 'U');
    }
    TmuxSession tmux(Command());
    ASSERT_TRUE(tmux.WaitForText("CONCEPTES A EMETRE")) << tmux.Capture();
    Print(tmux);
    ASSERT_TRUE(tmux.WaitForText("NO ES POT LLEGIR EL FITXER; EL RESUM NO S'IMPRIMEIX: DADES\\PropietH (2)")) << tmux.Capture();
    tmux.SendKeys({"Enter"});
    ASSERT_TRUE(tmux.WaitForText("Data d'emissió")) << tmux.Capture();
    EXPECT_FALSE(dir.Exists("tmp/copy-1.tmp"));
    EXPECT_FALSE(dir.Exists("tmp/vezurize.tmp"));
    tmux.SendKeys({"Escape"});
    ASSERT_TRUE(tmux.WaitForText("EXIT=0")) << tmux.Capture();
}

namespace {

// The form's screen: its 25 rows of 80 columns, whatever the terminal's size.
std::string FormArea(const std::string& screen) {
    std::string area;
    for (int row = 1; row <= 25; ++row) {
        std::string line = TmuxSession::Line(screen, row);
        // Columns, not bytes: the captures are UTF-8.
        std::string cut;
        int columns = 0;
        for (std::size_t i = 0; i < line.size() && columns < 80; ++columns) {
            std::size_t next = i + 1;
            while (next < line.size() && (static_cast<unsigned char>(line[next]) & 0xC0) == 0x80) ++next;
            cut += line.substr(i, next - i);
            i = next;
        }
        area += cut + "\n";
    }
    return area;
}

}  // namespace

// On terminals larger than the form, help over help and a report leave the
// form exactly where it was, in the top-left.
TEST_F(ModuleInTmux, LargeTerminalsKeepTheFormWhereItIs) {
    for (auto [width, height] : {std::pair{120, 30}, std::pair{200, 60}}) {
        fs::remove_all(base + "tmp/copies");
        TmuxSession tmux(Command(), width, height);
        ASSERT_TRUE(tmux.WaitForText("CONCEPTES A EMETRE")) << tmux.Capture();
        const std::string form = FormArea(tmux.Capture());
        EXPECT_NE(form.find("RESUM DE REBUTS"), std::string::npos);
        tmux.SendKeys({"F1"});
        ASSERT_TRUE(tmux.WaitForText("Aquest programa imprimeix")) << tmux.Capture();
        tmux.SendKeys({"F1"});
        ASSERT_TRUE(tmux.WaitForText("COM FUNCIONA L'AJUDA")) << tmux.Capture();
        tmux.SendKeys({"Escape"});
        ASSERT_TRUE(tmux.WaitFor([](const std::string& s) { return s.find("COM FUNCIONA") == std::string::npos; }));
        tmux.SendKeys({"Escape"});
        ASSERT_TRUE(tmux.WaitFor([&](const std::string& s) { return FormArea(s) == form; })) << width << "x" << height
                                                                                            << "\n" << tmux.Capture();
        tmux.SendKeys({"F10"});
        ASSERT_TRUE(tmux.WaitForText("Imprimir el resum (S/N) ?")) << tmux.Capture();
        tmux.SendKeys({"s", "Enter"});
        ASSERT_TRUE(WaitForFile("tmp/copy-" + std::to_string(width == 120 ? 1 : 2) + ".tmp")) << tmux.Capture();
        ASSERT_TRUE(tmux.WaitFor([&](const std::string& s) { return FormArea(s) == form; })) << tmux.Capture();
        tmux.SendKeys({"Escape"});
        ASSERT_TRUE(tmux.WaitForText("EXIT=0")) << tmux.Capture();
    }
}

// Made smaller than the form, the terminal says so and takes no keys; made
// large enough again, it shows the form whole. Ctrl+L paints it again.
TEST_F(ModuleInTmux, ASmallTerminalSaysSoAndTheFormComesBackWhole) {
    TmuxSession tmux(Command());
    ASSERT_TRUE(tmux.WaitForText("CONCEPTES A EMETRE")) << tmux.Capture();
    const std::string form = FormArea(tmux.Capture());
    tmux.Resize(60, 20);
    ASSERT_TRUE(tmux.WaitForText("MASSA PETITA")) << tmux.Capture();
    tmux.SendText("99");  // not typed into the hidden form
    tmux.Resize(80, 25);
    ASSERT_TRUE(tmux.WaitFor([&](const std::string& s) { return FormArea(s) == form; })) << tmux.Capture();
    tmux.SendKeys({"C-l"});
    ASSERT_TRUE(tmux.WaitFor([&](const std::string& s) { return FormArea(s) == form; })) << tmux.Capture();
    tmux.SendKeys({"Escape"});
    ASSERT_TRUE(tmux.WaitForText("EXIT=0")) << tmux.Capture();
}

// The form, its help and its refusals in each language of the session.
TEST_F(ModuleInTmux, EveryLanguageOnScreen) {
    struct {
        const char* code;
        const char* form;
        const char* help;
        const char* refusal;
        const char* prompt;
    } languages[] = {
        {"CAT", "FORMES DE COBRAMENT :", "Aquest programa imprimeix", "DATA INCORRECTA", "Imprimir el resum (S/N) ?"},
        {"SPA", "FORMAS DE COBRO :", "Este programa imprime", "FECHA INCORRECTA", "¿Imprimir el resumen (S/N) ?"},
        {"GLG", "FORMAS DE COBRO :", "Este programa imprime", "DATA INCORRECTA: ESTA", "Imprimir o resumo (S/N) ?"},
        {"OCI", "FÒRMES DE COBRAMENT :", "Aguest programa imprimís", "DATA INCORRÈCTA", "Imprimir eth resum (S/N) ?"},
    };
    for (const auto& l : languages) {
        dir.Write("tmp/OrvoTerm.ini", std::string("[Sistema]\r\nData=20261207\r\nSortida=PDF\r\nIdioma=") + l.code + "\r\n");
        TmuxSession tmux(Command());
        ASSERT_TRUE(tmux.WaitForText(l.form)) << l.code << "\n" << tmux.Capture();
        tmux.SendKeys({"F1"});
        ASSERT_TRUE(tmux.WaitForText(l.help)) << l.code << "\n" << tmux.Capture();
        tmux.SendKeys({"Escape"});
        ASSERT_TRUE(tmux.WaitFor([&](const std::string& s) { return s.find(l.help) == std::string::npos; }));
        tmux.SendKeys({"C-y"});
        tmux.SendText("310426");
        tmux.SendKeys({"Enter"});
        ASSERT_TRUE(tmux.WaitForText(l.refusal)) << l.code << "\n" << tmux.Capture();
        tmux.SendKeys({"C-y", "Enter", "F10"});  // blank: the work date
        ASSERT_TRUE(tmux.WaitForText(l.prompt)) << l.code << "\n" << tmux.Capture();
        tmux.SendKeys({"s", "Enter"});  // S answers in every language
        ASSERT_TRUE(tmux.WaitFor([](const std::string& s) { return s.find("(S/N)") == std::string::npos; }))
            << l.code << "\n" << tmux.Capture();
        tmux.SendKeys({"Escape"});
        ASSERT_TRUE(tmux.WaitForText("EXIT=0")) << l.code << "\n" << tmux.Capture();
    }
    int copies = 0;
    for (const auto& entry : fs::directory_iterator(base + "tmp")) copies += entry.path().filename().string().rfind("copy-", 0) == 0;
    EXPECT_EQ(copies, 4);
}

// The pop-ups the form names: F4 lists, Alt+C the calendar, Alt+X the
// calculator, each typing into the field what it gives, and Esc closing
// each without touching the field.
TEST_F(ModuleInTmux, ListsCalendarAndCalculatorTypeIntoTheField) {
    TmuxSession tmux(Command());
    ASSERT_TRUE(tmux.WaitForText("CONCEPTES A EMETRE")) << tmux.Capture();
    tmux.SendKeys({"Enter", "F4"});
    ASSERT_TRUE(tmux.WaitForText("Fin.═Nom de la finca")) << tmux.Capture();
    tmux.SendKeys({"Down", "Down", "Enter"});
    ASSERT_TRUE(tmux.WaitForText("Des de la finca ...........   3")) << tmux.Capture();
    EXPECT_EQ(tmux.Capture().find("Nom de la finca"), std::string::npos);
    // The owners of property 3.
    tmux.SendKeys({"F4"});
    ASSERT_TRUE(tmux.WaitForText("Prop═Nom del propietari")) << tmux.Capture();
    EXPECT_NE(TmuxSession::Line(tmux.Capture(), 5).find("001  "), std::string::npos) << tmux.Capture();
    tmux.SendKeys({"Escape"});
    ASSERT_TRUE(tmux.WaitFor([](const std::string& s) { return s.find("Prop═Nom") == std::string::npos; }));

    // The calendar on the date field: "F" types the work date.
    tmux.SendKeys({"Escape"});  // to the first field
    ASSERT_TRUE(tmux.WaitForText("Data d'emissió ............ 071226")) << tmux.Capture();
    tmux.SendKeys({"M-c"});
    ASSERT_TRUE(tmux.WaitForText("DL DT DC DJ DV DS DG")) << tmux.Capture();
    tmux.SendKeys({"Right", "f"});
    ASSERT_TRUE(tmux.WaitForText("Data d'emissió ............ 8/12/2026")) << tmux.Capture();
    EXPECT_EQ(tmux.Capture().find("DL DT DC"), std::string::npos);
    // Esc in the calendar types nothing.
    tmux.SendKeys({"M-c"});
    ASSERT_TRUE(tmux.WaitForText("DL DT DC DJ DV DS DG")) << tmux.Capture();
    tmux.SendKeys({"Escape"});
    ASSERT_TRUE(tmux.WaitFor([](const std::string& s) { return s.find("DL DT DC") == std::string::npos; }));
    EXPECT_NE(tmux.Capture().find("Data d'emissió ............ 8/12/2026"), std::string::npos) << tmux.Capture();

    // The calculator: 12.5 and "F" type 1250 into the emptied field.
    tmux.SendKeys({"C-y", "M-x"});
    ASSERT_TRUE(tmux.WaitForText("└────")) << tmux.Capture();
    tmux.SendText("12.5");
    ASSERT_TRUE(tmux.WaitForText("12,5")) << tmux.Capture();  // the root's decimal comma
    tmux.SendKeys({"f"});
    ASSERT_TRUE(tmux.WaitForText("Data d'emissió ............ 1250")) << tmux.Capture();
    // Opened again, it shows what it held; Esc leaves the field as it is.
    tmux.SendKeys({"M-x"});
    ASSERT_TRUE(tmux.WaitForText("└────")) << tmux.Capture();
    EXPECT_NE(TmuxSession::Line(tmux.Capture(), 23).find("12,5"), std::string::npos) << tmux.Capture();
    tmux.SendKeys({"Escape"});
    ASSERT_TRUE(tmux.WaitFor([](const std::string& s) { return s.find("└────") == std::string::npos; }));
    EXPECT_NE(tmux.Capture().find("Data d'emissió ............ 1250"), std::string::npos) << tmux.Capture();
    tmux.SendKeys({"Escape"});  // on the first field: the program ends
    ASSERT_TRUE(tmux.WaitForText("EXIT=0")) << tmux.Capture();
}

namespace {

// The modes the program sets on the terminal: alternate screen, application
// keypad and cursor keys, mouse reporting.
constexpr const char* kModes = "#{alternate_on} #{keypad_flag} #{keypad_cursor_flag} #{mouse_any_flag}";

}  // namespace

// Whatever ends the program, the terminal is given back as the shell had it
// (no program mode left on, echo and line editing back), and no work file of
// its own stays behind (here the window stack of an open help window).
TEST_F(ModuleInTmux, EveryWayOutGivesTheTerminalBack) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGUSR1, SIGPIPE, SIGXFSZ}) {
        SCOPED_TRACE(strsignal(sig));
        TmuxSession tmux(Command() + "; echo EXIT=$?; stty -a | tr ' ' '\\n' | grep -x -e echo -e icanon | tr '\\n' ' '");
        ASSERT_TRUE(tmux.WaitForText("CONCEPTES A EMETRE")) << tmux.Capture();
        EXPECT_EQ(tmux.Query(kModes), "1 1 1 1");
        tmux.SendKeys({"F1"});
        ASSERT_TRUE(tmux.WaitForText("Aquest programa imprimeix")) << tmux.Capture();
        EXPECT_TRUE(dir.Exists("tmp/WinPush.tmp"));
        tmux.SignalProgram("MOLTAVIX", sig);
        ASSERT_TRUE(tmux.WaitForText("icanon echo")) << tmux.Capture();
        EXPECT_EQ(tmux.Query(kModes), "0 0 0 0");
        EXPECT_NE(tmux.Capture().find("EXIT=" + std::to_string(128 + sig)), std::string::npos) << tmux.Capture();
        EXPECT_FALSE(dir.Exists("tmp/WinPush.tmp"));
    }
}

// Started over another program's window (its frame in the window stack),
// the module ended by a signal or a fault with its help open leaves the
// stack as it found it: that program's next pop is its own frame.
TEST_F(ModuleInTmux, EveryWayOutLeavesTheWindowStackOfTheProgramBelow) {
    // A frame of 3 rows by 10 columns: cursor, previous window, this window,
    // 30 cells, its length; the next frame at 90.
    std::string below = std::string("\x5a\0\0\0", 4) + "01010000000002020411";
    for (int i = 0; i < 30; ++i) below += "X\x07";
    below += "00085";
    for (int sig : {SIGTERM, SIGHUP, SIGSEGV, SIGABRT}) {
        SCOPED_TRACE(strsignal(sig));
        dir.Write("tmp/WinPush.tmp", below);
        TmuxSession tmux(Command());
        ASSERT_TRUE(tmux.WaitForText("CONCEPTES A EMETRE")) << tmux.Capture();
        tmux.SendKeys({"F1"});
        ASSERT_TRUE(tmux.WaitForText("Aquest programa imprimeix")) << tmux.Capture();
        EXPECT_NE(dir.Read("tmp/WinPush.tmp").substr(0, 4), below.substr(0, 4));  // the help's frame on top
        tmux.SignalProgram("MOLTAVIX", sig);
        ASSERT_TRUE(tmux.WaitForText("EXIT=" + std::to_string(128 + sig))) << tmux.Capture();
        EXPECT_EQ(dir.Read("tmp/WinPush.tmp").substr(0, below.size()), below);
    }
}

// Stopped (Ctrl+Z in a shell with job control, or the signal itself) the
// program leaves every mode it set; brought back with fg it sets them again
// and draws its screen.
TEST_F(ModuleInTmux, StoppingAndGoingOnLeaveAndSetTheModesAgain) {
    for (const bool byKey : {true, false}) {
        SCOPED_TRACE(byKey ? "Ctrl+Z" : "SIGTSTP");
        TmuxSession tmux("bash --norc --noprofile -i");
        tmux.SendText(Command() + "\n");
        ASSERT_TRUE(tmux.WaitForText("CONCEPTES A EMETRE")) << tmux.Capture();
        ASSERT_EQ(tmux.Query(kModes), "1 1 1 1");
        if (byKey)
            tmux.SendKeys({"C-z"});
        else
            tmux.SignalProgram("MOLTAVIX", SIGTSTP);
        ASSERT_TRUE(tmux.WaitForText("Stopped")) << tmux.Capture();
        EXPECT_EQ(tmux.Query(kModes), "0 0 0 0");
        tmux.SendText("fg\n");
        ASSERT_TRUE(tmux.WaitForText("CONCEPTES A EMETRE")) << tmux.Capture();
        ASSERT_TRUE(tmux.WaitFor([&](const std::string&) { return tmux.Query(kModes) == "1 1 1 1"; })) << tmux.Query(kModes);
        tmux.SendKeys({"Escape"});
        ASSERT_TRUE(tmux.WaitFor([&](const std::string&) { return tmux.Query(kModes) == "0 0 0 0"; }));
    }
}

// Stopped while the print program has the terminal (waiting for Enter), the
// module leaves the terminal to it: after fg the print program reads its
// Enter, and then the form comes back.
TEST_F(ModuleInTmux, StoppingWhileThePrintProgramHasTheTerminalLeavesItThere) {
    dir.Write("bin/VEZURIZE", "#!/bin/sh\necho PREMEU RETORN\nread answer\necho \"GOT[$answer]\" > \"$KUVTMP/answer\"\n");
    TmuxSession tmux(kInteractiveShell);
    StartFromTheShell(tmux);
    Print(tmux);
    ASSERT_TRUE(tmux.WaitForText("PREMEU RETORN")) << tmux.Capture();
    tmux.SendKeys({"C-z"});
    ASSERT_TRUE(tmux.WaitForText("Stopped")) << tmux.Capture();
    tmux.SendText("fg\n");
    ASSERT_TRUE(tmux.WaitFor([&](const std::string&) { return tmux.Query("#{alternate_on}") == "0"; }));
    tmux.SendText("yes\n");
    ASSERT_TRUE(WaitForFile("tmp/answer"));
    EXPECT_EQ(dir.Read("tmp/answer"), "GOT[yes]\n");
    ASSERT_TRUE(tmux.WaitForText("CONCEPTES A EMETRE")) << tmux.Capture();
    tmux.SendKeys({"Escape"});
    ASSERT_TRUE(tmux.WaitFor([&](const std::string&) { return tmux.Query(kModes) == "0 0 0 0"; }));
}

// A stop sent to the module alone while the print program shows its screen:
// the print program stops too and gives the terminal back as it found it
// (the shell's prompt on the shell's screen, no keypad, mouse or hidden
// cursor), and fg brings the print program's screen back, then the form.
TEST_F(ModuleInTmux, AStopSentToTheModuleAloneStopsThePrintProgramToo) {
    ShowReportsWithThePrintProgram();
    TmuxSession tmux(kInteractiveShell);
    StartFromTheShell(tmux);
    Print(tmux);
    ASSERT_TRUE(tmux.WaitForText("COPROPIETARI")) << tmux.Capture();
    const std::string shown = tmux.Query(kModes);
    tmux.SignalProgram("MOLTAVIX", SIGTSTP);
    ASSERT_TRUE(tmux.WaitForText("Stopped")) << tmux.Capture();
    ASSERT_TRUE(tmux.WaitFor([&](const std::string&) { return tmux.Query(kModes) == "0 0 0 0"; })) << tmux.Query(kModes);
    EXPECT_EQ(tmux.Query("#{cursor_flag}"), "1");
    EXPECT_EQ(tmux.Capture().find("COPROPIETARI"), std::string::npos) << tmux.Capture();
    tmux.SendText("fg\n");
    ASSERT_TRUE(tmux.WaitForText("COPROPIETARI")) << tmux.Capture();
    ASSERT_TRUE(tmux.WaitFor([&](const std::string&) { return tmux.Query(kModes) == shown; })) << tmux.Query(kModes);
    tmux.SendKeys({"Escape"});
    ASSERT_TRUE(tmux.WaitForText("CONCEPTES A EMETRE")) << tmux.Capture();
    tmux.SendKeys({"Escape"});
    ASSERT_TRUE(tmux.WaitFor([&](const std::string&) { return tmux.Query(kModes) == "0 0 0 0"; }));
}

// The print program does not outlive the module: ended with it, it is ended
// too; and it ends by itself when its terminal goes away.
TEST_F(ModuleInTmux, ThePrintProgramEndsWithTheModule) {
    dir.Write("bin/VEZURIZE", "#!/bin/sh\necho $$ > \"$KUVTMP/child.pid\"\nexec sleep 300\n");
    TmuxSession tmux(Command());
    ASSERT_TRUE(tmux.WaitForText("CONCEPTES A EMETRE")) << tmux.Capture();
    Print(tmux);
    ASSERT_TRUE(WaitForFile("tmp/child.pid"));
    const int child = std::atoi(dir.Read("tmp/child.pid").c_str());
    ASSERT_GT(child, 0);
    EXPECT_EQ(::kill(child, 0), 0);
    tmux.SignalProgram("MOLTAVIX", SIGTERM);
    ASSERT_TRUE(tmux.WaitForText("EXIT=143")) << tmux.Capture();
    EXPECT_NE(::kill(child, 0), 0);  // gone
}

// Killed outright (nothing of it can end its child), the module leaves the
// print program behind; that one ends by itself once the shell has taken the
// terminal back, instead of reading it for ever.
TEST_F(ModuleInTmux, ThePrintProgramEndsWhenTheModuleIsKilled) {
    ShowReportsWithThePrintProgram();
    TmuxSession tmux(kInteractiveShell);
    StartFromTheShell(tmux);
    Print(tmux);
    ASSERT_TRUE(tmux.WaitForText("COPROPIETARI")) << tmux.Capture();
    const std::vector<long> preview = tmux.ProgramIds("VEZURIZE");
    ASSERT_EQ(preview.size(), 1u);
    tmux.SignalProgram("MOLTAVIX", SIGKILL);
    bool gone = false;
    for (int i = 0; i < 250 && !gone; ++i) {
        gone = test::ProcessEnded(preview[0]);  // no longer below the shell: by its number
        if (!gone) ::usleep(20000);
    }
    EXPECT_TRUE(gone);
    if (!gone) ::kill(static_cast<pid_t>(preview[0]), SIGKILL);
    // The shell has its terminal, and the next command is read whole.
    tmux.SendText("echo TYPED-AFTER\n");
    EXPECT_TRUE(tmux.WaitForText("TYPED-AFTER\nTYPED-AFTER")) << tmux.Capture();
    EXPECT_EQ(tmux.Query(kModes), "0 0 0 0");
}
