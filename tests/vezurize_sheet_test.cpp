// The print program's spreadsheet device, run as the module runs it; each
// workbook read back as a spreadsheet program reads it (tests/support/xlsx_dump.py).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "data/data_files.h"
#include "format/dates.h"
#include "format/picture.h"
#include "format/text.h"
#include "locale/forms.h"
#include "locale/language.h"
#include "platform/cp850.h"
#include "print/spool.h"
#include "print/spool_reader.h"
#include "report/module_files.h"
#include "report/module_state.h"
#include "report/report_walk.h"
#include "report/selection.h"
#include "session/session.h"
#include "support/module_in_process.h"
#include "support/temp_dir.h"

using namespace kuv;
using test::ShellQuote;
namespace fs = std::filesystem;

namespace {

struct Cell {
    int row = 0, column = 0;
    char kind = 's';  // n number, d date, s text
    std::string value, format;
    bool bold = false;
    std::string align;
};

struct Workbook {
    std::string sheet, freeze, titles, page;
    std::vector<std::string> warnings;
    std::vector<Cell> cells;
    std::vector<int> breaks;

    std::vector<const Cell*> With(const std::string& value) const {
        std::vector<const Cell*> found;
        for (const Cell& c : cells)
            if (c.value == value) found.push_back(&c);
        return found;
    }
};

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
    if (!line.empty() && line.back() == '\t') fields.emplace_back();
    return fields;
}

Workbook ReadBack(const std::string& path) {
    const test::CommandRun run = test::RunCommand("/usr/bin/python3 " KUV_SOURCE_DIR "/tests/support/xlsx_dump.py " + ShellQuote(path));
    EXPECT_EQ(run.status, 0) << run.out;
    Workbook book;
    std::stringstream in(run.out);
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> f = Fields(line);
        if (f.size() < 2) continue;
        if (f[0] == "sheet") book.sheet = f[1];
        if (f[0] == "warning") book.warnings.push_back(f[1]);
        if (f[0] == "freeze") book.freeze = f[1];
        if (f[0] == "titles") book.titles = f[1];
        if (f[0] == "page") book.page = line.substr(5);
        if (f[0] == "breaks")
            for (std::stringstream b(f[1]); std::getline(b, line, ',');) book.breaks.push_back(std::stoi(line));
        if (f[0] == "cell" && f.size() >= 8)
            book.cells.push_back({std::stoi(f[1]), std::stoi(f[2]), f[3][0], f[4], f[5], f[6] == "1", f[7]});
    }
    return book;
}

// Digits, thousands points, a decimal comma and two decimals, as the report
// prints its amounts in this test's settings (stars and signs around).
bool LooksLikeAnAmount(const std::string& text) {
    const std::size_t comma = text.rfind(',');
    if (comma == std::string::npos || comma == 0) return false;
    const std::string decimals = text.substr(comma + 1);
    if (decimals.size() < 2 || !std::isdigit(static_cast<unsigned char>(decimals[0])) ||
        !std::isdigit(static_cast<unsigned char>(decimals[1])))
        return false;
    return text.find_first_not_of("*-+0123456789.") >= comma && std::isdigit(static_cast<unsigned char>(text[comma - 1]));
}

// Reference (six digits), direct-debit mark, name: a receipt's first line.
bool IsReceipt(const std::string& text) {
    return text.size() > 7 && text.find_first_not_of("0123456789") == 6 && (text[6] == ' ' || text[6] == '*');
}

long long Cents(const std::string& number) { return std::llround(std::stod(number) * 100); }

class SheetDevice : public ::testing::Test {
protected:
    SheetDevice() {
        base = dir.path() + "/";
        fs::create_directories(base + "root");
        fs::create_directories(base + "tmp");
    }
    ~SheetDevice() override { fs::permissions(base + "tmp", fs::perms::owner_all); }
    // The print program on tmp/vezurize.tmp; what it said is in out.txt.
    int Run(const std::string& prefix = "") {
        const std::string command = prefix + " env KUVROOT=" + ShellQuote(base + "root/") + " KUVTMP=" + ShellQuote(base + "tmp/") +
                                    " " KUV_BIN_DIR "/VEZURIZE </dev/null >" + ShellQuote(base + "out.txt") + " 2>&1";
        return WEXITSTATUS(std::system(command.c_str()));
    }
    std::string Said() const { return dir.Read("out.txt"); }
    // What the work directory holds besides the spool.
    std::vector<std::string> LeftInTheWorkDirectory() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(base + "tmp"))
            if (entry.path().filename() != "vezurize.tmp") names.push_back(entry.path().filename().string());
        return names;
    }
    test::TempDir dir;
    std::string base;
};

// The receipt summary over a small demo root, written by the report code in
// this process for the spreadsheet device.
class SmallReport : public SheetDevice {
protected:
    SmallReport() {
        fs::copy(KUV_BUILD_ROOT, base + "root", fs::copy_options::recursive);
        dir.Write("root/Orvo.ini", "[Usuari]\r\nDecCaracter=,\r\nMilCaracter=.\r\nNomEmpresa=FINQUES PROVA\r\n");
        const std::string demo = KUV_BIN_DIR "/kuvdata demo --seed 5 --properties 5 --root " + ShellQuote(base + "root") + " >/dev/null";
        EXPECT_EQ(std::system(demo.c_str()), 0);
        test::StartModuleInProcess(base + "root/", base + "tmp/");
        EXPECT_TRUE(report::BuildSelection());
        EXPECT_TRUE(print::SpoolOpen("XLSX"));
        EXPECT_EQ(report::WriteReport().status, 0);
        EXPECT_TRUE(print::SpoolClose());
        std::int16_t status;
        data::CloseAllDataFiles(status);
        print::SpoolError error;
        EXPECT_TRUE(print::ReadSpool(dir.Read("tmp/vezurize.tmp"), printed, error)) << error.why;
    }
    print::PrintedDocument printed;  // the report as the other devices print it
};

}  // namespace

TEST_F(SmallReport, EveryAmountIsANumberAndTheColumnsSumToTheReportsTotals) {
    const report::ModuleStateRecord& m = report::ModuleState;
    ASSERT_GE(m.PageNumber, 2) << "a report of one page has no header to find";
    ASSERT_EQ(Run(), 0) << Said();
    EXPECT_NE(Said().find("L'informe és a " + base + "tmp/vezurize.xlsx"), std::string::npos) << Said();
    EXPECT_EQ(fs::status(base + "tmp/vezurize.xlsx").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    const Workbook book = ReadBack(base + "tmp/vezurize.xlsx");
    EXPECT_TRUE(book.warnings.empty()) << book.warnings[0];

    // No amount is left as text.
    for (const Cell& c : book.cells) EXPECT_FALSE(c.kind == 's' && LooksLikeAnAmount(c.value)) << c.value;
    // Each column of numbers sums, over the receipts, to what the totals
    // line (two rows: odd and even concepts) holds for it.
    const std::vector<const Cell*> total = book.With("TOTAL");
    ASSERT_EQ(total.size(), 1u);
    const int totalsRow = total[0]->row;
    std::map<int, long long> sums, totals;
    for (const Cell& c : book.cells) {
        if (c.kind != 'n') continue;
        if (c.row < totalsRow) sums[c.column] += Cents(c.value);
        else if (c.row <= totalsRow + 1) totals[c.column] = Cents(c.value);
    }
    ASSERT_FALSE(totals.empty());
    for (const auto& [column, sum] : sums) EXPECT_EQ(sum, totals[column]) << "column " << column;
    // And the totals are the report's own: each concept's and the report's.
    std::multiset<long long> expected, found;
    for (int k = 1; k <= 10; ++k)
        if (m.ConceptTotal[static_cast<std::size_t>(k)] != 0) expected.insert(std::llround(m.ConceptTotal[static_cast<std::size_t>(k)]));
    expected.insert(std::llround(m.ReportTotal));
    for (const auto& [column, cents] : totals) found.insert(cents);
    EXPECT_EQ(found, expected);
    // The headings stand over their figures, the receipt total's included.
    const std::vector<const Cell*> heading = book.With("*****TOTAL");
    ASSERT_EQ(heading.size(), 1u);
    EXPECT_EQ(totals[heading[0]->column], std::llround(m.ReportTotal));
    EXPECT_EQ(heading[0]->align, "right");
}

TEST_F(SmallReport, TheHeaderOnceFrozenAndPrintedOnEveryPageAtTheSpoolsBreaks) {
    ASSERT_EQ(Run(), 0) << Said();
    const Workbook book = ReadBack(base + "tmp/vezurize.xlsx");
    EXPECT_EQ(book.sheet, "Informe");
    // The header: company, title and the two lines of column headings, once.
    const std::vector<const Cell*> company = book.With("FINQUES PROVA"), receipt = book.With("REBUT");
    ASSERT_EQ(company.size(), 1u);
    EXPECT_TRUE(company[0]->bold);
    ASSERT_EQ(receipt.size(), 1u);
    const int headerRows = receipt[0]->row + 2;  // the headings' second line and the rule
    EXPECT_EQ(book.titles, "$1:$" + std::to_string(headerRows));
    EXPECT_EQ(book.freeze, "A" + std::to_string(headerRows + 1));
    const std::string title = platform::Cp850ToUtf8(format::Trim(std::string(printed.pages[0].Line(2).text)));
    EXPECT_EQ(book.With(title).size(), 1u) << title;
    // The page number changes from page to page: it heads none of them.
    for (const Cell& c : book.cells) EXPECT_EQ(c.value.find("PÀGINA"), std::string::npos) << c.value;
    // A break where each of the spool's pages ends: after each page's rows.
    ASSERT_EQ(book.breaks.size(), printed.pages.size() - 1);
    int row = 0;
    for (std::size_t p = 0; p + 1 < printed.pages.size(); ++p) {
        row += static_cast<int>(printed.pages[p].LineCount()) - (p == 0 ? 0 : headerRows);
        EXPECT_EQ(book.breaks[p], row) << "page " << p + 1;
    }
    const std::vector<std::string> page = Fields(book.page);
    ASSERT_EQ(page.size(), 4u);
    EXPECT_EQ(page[0], "landscape");
    EXPECT_EQ(page[1], "9");  // A4
    EXPECT_EQ(page[3], "False");  // fitted by its scale: a fit to pages would drop the breaks
    EXPECT_LT(std::stoi(page[2]), 100);
}

TEST_F(SmallReport, EveryReceiptWithItsNameWhole) {
    ASSERT_EQ(Run(), 0) << Said();
    const Workbook book = ReadBack(base + "tmp/vezurize.xlsx");
    // The receipts of the report: reference, direct-debit mark and name at column 1.
    std::vector<std::string> receipts;
    for (const print::PrintedPage& page : printed.pages)
        for (std::size_t l = 0; l < page.LineCount(); ++l) {
            const std::string text(page.Line(l).text.substr(0, 37));
            if (IsReceipt(text)) receipts.push_back(platform::Cp850ToUtf8(format::TrimRight(text)));
        }
    ASSERT_FALSE(receipts.empty());
    std::vector<std::string> inColumnA;
    for (const Cell& c : book.cells)
        if (c.column == 1 && c.kind == 's' && IsReceipt(c.value)) inColumnA.push_back(c.value);
    EXPECT_EQ(inColumnA, receipts);
    const auto accented = std::find_if(receipts.begin(), receipts.end(), [](const std::string& r) {
        return std::any_of(r.begin(), r.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    });
    ASSERT_NE(accented, receipts.end()) << "the demo data name nobody with an accent";
}

// Another module's spool: no header on its pages, a line built of a column
// and a continuation, a note past the report's 135 columns, dates and
// amounts in the default picture (1.234'50), a file named by the device.
TEST_F(SheetDevice, AnotherModulesSpoolIsLaidOutFromTheSpoolAlone) {
    dir.Write("tmp/vezurize.tmp", "DEVICEFULL:" + base + "cobraments.xlsx\r\n"
                                  "PAGE 20 \r\n"
                                  " 1 ,LLISTAT DE COBRAMENTS, 2 \r\n"
                                  " 1 ,DATA, 0 \r\n 14 ,CONCEPTE, 0 \r\n 40 ,    IMPORT, 1 \r\n"
                                  " 1 ,7/12/2026, 0 \r\n 14 ,QUOTA, 0 \r\n 0 , ORDIN\xB7RIA, 0 \r\n 40 ,  1.234'50, 0 \r\n"
                                  " 150 ,NOTA AL MARGE, 1 \r\n"
                                  "PAGE 20 \r\n"
                                  " 1 ,8/12/2026, 0 \r\n 14 ,DERRAMA, 0 \r\n 40 ,    -20'00, 1 \r\n");
    ASSERT_EQ(Run(), 0) << Said();
    EXPECT_FALSE(dir.Exists("tmp/vezurize.xlsx"));
    const Workbook book = ReadBack(base + "cobraments.xlsx");
    EXPECT_TRUE(book.warnings.empty());
    struct Expected {
        const char* value;
        int row;
        char kind;
    } expected[] = {
        {"LLISTAT DE COBRAMENTS", 1, 's'}, {"DATA", 3, 's'},       {"CONCEPTE", 3, 's'},
        {"IMPORT", 3, 's'},                {"2026-12-07", 4, 'd'}, {"QUOTA", 4, 's'},
        {"ORDINÀRIA", 4, 's'},             {"1234.5", 4, 'n'},     {"NOTA AL MARGE", 4, 's'},
        {"2026-12-08", 5, 'd'},            {"DERRAMA", 5, 's'},    {"-20", 5, 'n'},
    };
    ASSERT_EQ(book.cells.size(), std::size(expected));
    std::map<std::string, int> columnOf;
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.value);
        const std::vector<const Cell*> cells = book.With(e.value);
        ASSERT_EQ(cells.size(), 1u);
        EXPECT_EQ(cells[0]->row, e.row);
        EXPECT_EQ(cells[0]->kind, e.kind);
        columnOf[e.value] = cells[0]->column;
    }
    // What starts at one print column stays in one sheet column, in print order.
    EXPECT_EQ(columnOf["DATA"], columnOf["2026-12-07"]);
    EXPECT_EQ(columnOf["CONCEPTE"], columnOf["DERRAMA"]);
    EXPECT_EQ(columnOf["IMPORT"], columnOf["-20"]);
    EXPECT_LT(columnOf["QUOTA"], columnOf["ORDINÀRIA"]);
    EXPECT_LT(columnOf["ORDINÀRIA"], columnOf["IMPORT"]);
    EXPECT_LT(columnOf["IMPORT"], columnOf["NOTA AL MARGE"]);
    EXPECT_EQ(book.With("IMPORT")[0]->align, "right");  // over its numbers, as printed
    EXPECT_EQ(book.With("2026-12-07")[0]->format, "d\\/m\\/yyyy");
    EXPECT_EQ(book.breaks, std::vector<int>{4});
    EXPECT_EQ(book.freeze, "");  // no line begins both pages
}

// Pages that begin with lines alike but for their figures: rows of data,
// not a header, every one of them kept.
TEST_F(SheetDevice, LinesAlikeButForTheirFiguresAreNoHeader) {
    dir.Write("tmp/vezurize.tmp", "DEVICEXLSX\r\n"
                                  "PAGE 66 \r\n 1 ,QUOTA 2026, 0 \r\n 20 ,    5'00, 1 \r\n 1 ,QUOTA 2031, 0 \r\n 20 ,    1'00, 1 \r\n"
                                  "PAGE 66 \r\n 1 ,QUOTA 2040, 0 \r\n 20 ,    9'00, 1 \r\n 1 ,QUOTA 2050, 0 \r\n 20 ,    3'00, 1 \r\n");
    ASSERT_EQ(Run(), 0) << Said();
    const Workbook book = ReadBack(base + "tmp/vezurize.xlsx");
    EXPECT_EQ(book.freeze, "");
    for (const char* kept : {"QUOTA 2026", "QUOTA 2031", "QUOTA 2040", "QUOTA 2050", "9", "3"}) EXPECT_EQ(book.With(kept).size(), 1u) << kept;
    EXPECT_EQ(book.breaks, std::vector<int>{2});
}

// A spool with more lines than a sheet has rows: pages of 255 lines, text on
// the first and the last, 4,113 of them.
std::string LongerThanASheet(int& lineNamed) {
    std::string spool = "DEVICEXLSX\r\n";
    const int pages = 4113;
    for (int p = 0; p < pages; ++p) {
        std::string name = "PAGE ";
        for (int n = p; n > 0; n /= 26) name += static_cast<char>('A' + n % 26);  // no line alike on every page
        spool += " 1 ," + name + ", 254 \r\n 1 ,END, 1 \r\n";
    }
    // Row 1,048,577 is line 17 of page 4,113: the first record at or after
    // it is that page's last, two records a page after the device record.
    lineNamed = 1 + 2 * (pages - 1) + 2;
    return spool;
}

TEST_F(SheetDevice, WhatCannotBeWrittenIsRefusedAndNothingIsLeft) {
    int lineNamed = 0;
    const std::string tooLong = LongerThanASheet(lineNamed);
    struct Refusal {
        const char* what;
        std::string spool;
        bool unwritable;
        std::string said;
    } refusals[] = {
        {"damaged", "DEVICEXLSX\r\n 1 ,broken\r\n", false, "està malmès (línia 2)"},
        {"unwritable work directory", "DEVICEXLSX\r\n 1 ,A, 1 \r\n", true, "No es pot escriure " + base + "tmp/vezurize.xlsx"},
        {"too long", tooLong, false, "més línies de les que cap en un full de càlcul (línia " + std::to_string(lineNamed) + ")"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        dir.Write("tmp/vezurize.tmp", r.spool);
        std::string prefix;
        if (r.unwritable) {
            fs::permissions(base + "tmp", fs::perms::owner_read | fs::perms::owner_exec);
            // Root writes anywhere unless it gives that up.
            if (::geteuid() == 0) prefix = "setpriv --bounding-set=-dac_override,-dac_read_search";
        }
        EXPECT_EQ(Run(prefix), 1);
        fs::permissions(base + "tmp", fs::perms::owner_all);
        EXPECT_NE(Said().find(r.said), std::string::npos) << Said();
        EXPECT_EQ(LeftInTheWorkDirectory(), std::vector<std::string>{});
    }
}
