// The report from data to spool: each rule of the selection, the billing, the
// collection text, the direct-debit mark and the page layout, on a small data
// set. The expected spool records are written here from the rules.
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "report/page_layout.h"
#include "report/report_walk.h"
#include "report/selection.h"
#include "platform/cp850.h"
#include "session/data_setting.h"
#include "support/report_fixture.h"

using namespace kuv;
using namespace kuv::report;

namespace {

std::string Pad(std::string s, std::size_t n) {
    s.resize(n, ' ');
    return s;
}

class ReportWalkTest : public test::ReportTest {
protected:
    void AddConceptNames() {
        const char* names[] = {"DESPESES", "F.RESERVA", "ASCENSOR", "AIGUA", "CALEFACCIÓ", "DERRAMA", "ASSEGURANÇA COMUNA", "NETEJA"};
        for (int c = 1; c <= 8; ++c)
            Add("THRebut", {{"concept", std::to_string(c)}, {"name", platform::Utf8ToCp850(names[c - 1])}});
    }
    // An owner billing concept c monthly (periodicity 1) with `amount` euros.
    static Fields Owner(int property, int owner, const char* method, Fields more = {}) {
        Fields f = {{"property", std::to_string(property)}, {"owner", std::to_string(owner)},
                    {"name", "OWNER " + std::to_string(property) + "." + std::to_string(owner)},
                    {"department", "D" + std::to_string(owner)}, {"method", method}, {"remittance_low", "01"}};
        for (auto& [k, v] : more) f[k] = v;
        return f;
    }
    void Print() {
        ASSERT_TRUE(BuildSelection());
        ASSERT_TRUE(print::SpoolOpen("PDF"));
        PrintReport();
        ASSERT_TRUE(print::SpoolClose());
    }
};

// The records of a page header, as the layout prescribes them.
std::vector<std::string> Header(int page, const std::string& title) {
    const std::string pageText = std::string("P\xB7GINA ") + (page < 10 ? "   " : "  ") + std::to_string(page);
    std::vector<std::string> h = {"PAGE 66 ", "*@e", " 1 ,ADMINISTRACIONS PUIG, 0 ", "JUSD", " 85 ," + pageText + ", 2 ",
                                  " " + std::to_string((96 - static_cast<int>(title.size())) / 2) + " ," + title + ", 2 ",
                                  "*q", " 1 ,REBUT, 0 ", " 8 ,COPROPIETARI, 0 ", " 69 ,, 0 ", "JUSD",
                                  " 69 ,   DESPESES, 0 ", " 80 ,   ASCENSOR, 0 ", " 91 , CALEFACCI\xE0, 0 ",
                                  " 102 , ASSEGURAN\x80, 0 ", " 115 ,DEFINIB.1, 0 ", " 126 ,*****TOTAL, 1 ",
                                  " 1 ,ADRE\x80" "A DE COBRAMENT, 0 ", " 42 ,DEPART., 0 ", "JUSD", " 75 ,, 0 ",
                                  " 75 ,  F.RESERVA, 0 ", " 86 ,      AIGUA, 0 ", " 97 ,    DERRAMA, 0 ",
                                  " 108 ,     NETEJA, 0 ", " 121 ,DEFINIB.2, 1 ", " 1 ," + std::string(135, '-') + ", 1 "};
    return h;
}

const std::string B = std::string(11, ' ');  // a concept not asked for
const std::string Z = "    - - - -";        // asked for, nothing to pay

std::vector<std::string> ReceiptRecords(const std::string& reference, bool mark, const std::string& name,
                                        const std::string& collection, const std::string& department,
                                        const std::array<std::string, 11>& slots, const std::string& total) {
    std::vector<std::string> r = {" 1 ," + reference + (mark ? "*" : " ") + Pad(name, 30) + ", 0 ", "JUSD", " 69 ,, 0 "};
    // Each slot follows the one before: columns 69, 80, 91, 102, 113, the total at 124.
    for (int c = 1; c <= 9; c += 2) r.push_back(" " + std::to_string(69 + 11 * (c / 2)) + " ," + slots[c] + ", 0 ");
    r.push_back(" 124 ," + total + ", 1 ");
    r.push_back(" 1 ," + collection.substr(0, 40) + ", 0 ");
    r.push_back(" 42 ," + Pad(department, 10) + ", 0 ");
    r.push_back("JUSD");
    r.push_back(" 75 ,, 0 ");
    for (int c = 2; c <= 10; c += 2) r.push_back(" " + std::to_string(75 + 11 * (c / 2 - 1)) + " ," + slots[c] + ", 0 ");
    r.push_back(" 0 ,, 2 ");
    return r;
}

void Append(std::vector<std::string>& to, const std::vector<std::string>& more) { to.insert(to.end(), more.begin(), more.end()); }

}  // namespace

TEST_F(ReportWalkTest, EveryRuleOfTheSelectionBillingAndLayout) {
    dir.Write("root/Orvo.ini", "[Usuari]\r\nNomEmpresa=ADMINISTRACIONS PUIG\r\n");
    LoadCompanyName();
    AddConceptNames();
    NameConcepts();
    Add("FinquesH", {{"property", "1"}, {"name", "PUIG*JOAN"}, {"address1", "C/ MAJOR, 1"}, {"address2", "08001 BARCELONA"},
                     {"first_month", "1"}, {"cycle_months", "12"}});
    Add("FinquesH", {{"property", "2"}, {"name", "C.P. ZERO"}, {"first_month", "1"}, {"cycle_months", "0"}});
    Add("FinquesH", {{"property", "3"}, {"name", "C.P. TRES"}, {"first_month", "1"}, {"cycle_months", "12"}});
    const std::string iban = "ES91 2100 0418 4502 0005 1332";
    // 1.1: quarterly at the start of the period, billed in April; a standing order after another order.
    Add("PropietH", Owner(1, 1, "B", {{"iban", iban}, {"c1_periodicity", "3"}, {"c1_amount", "100.00"}}));
    Add("CobramH", {{"property", "1"}, {"owner", "1"}, {"kind", "N"}});
    Add("CobramH", {{"property", "1"}, {"owner", "1"}, {"kind", "P"}});
    // 1.2: quarterly in the middle is not billed in April; monthly is.
    Add("PropietH", Owner(1, 2, "B", {{"iban", iban}, {"moment", "M"}, {"c1_periodicity", "3"}, {"c1_amount", "50.00"},
                                     {"c3_periodicity", "1"}, {"c3_amount", "25.50"}}));
    Add("CobramH", {{"property", "1"}, {"owner", "2"}, {"kind", "N"}});
    // 1.3: every four months at the end is billed in April; a monthly concept at 0 shows dashes.
    Add("PropietH", Owner(1, 3, "A", {{"moment", "V"}, {"method_a_text", "CAIXA OFICINA"}, {"c2_periodicity", "4"},
                                     {"c2_amount", "40.00"}, {"c5_periodicity", "1"}, {"c5_amount", "0"}}));
    // 1.4: free collection text; a concept not asked for; concept 9 of type 0, 10 of type 2.
    Add("PropietH", Owner(1, 4, "F", {{"free_text", "COBRAR AL PORTER"}, {"c1_periodicity", "1"}, {"c1_amount", "12.34"},
                                     {"c8_periodicity", "1"}, {"c8_amount", "9.99"}, {"c9_type", "0"},
                                     {"c9_periodicity", "1"}, {"c9_amount", "5.00"}, {"c10_type", "2"},
                                     {"c10_periodicity", "1"}, {"c10_amount", "7.00"}}));
    // 1.5: the owner's own collection name and address.
    Add("PropietH", Owner(1, 5, "F", {{"collection_name", "SOLER*ANNA"}, {"address1", "C/ NOU, 5"},
                                     {"address2", "17001 GIRONA"}, {"c1_periodicity", "1"}, {"c1_amount", "1.00"}}));
    // 1.6: the property's name and address with the department.
    Add("PropietH", Owner(1, 6, "F", {{"department", "2N 1A"}, {"c1_periodicity", "1"}, {"c1_amount", "2.00"}}));
    // 1.7: nothing to pay: no receipt.
    Add("PropietH", Owner(1, 7, "F", {{"c1_periodicity", "1"}, {"c1_amount", "0"}}));
    // 1.8 and 1.9: an old high remittance byte of 0 and of a blank counts as 00.
    Add("PropietH", Owner(1, 8, "B", {{"iban", iban}, {"remittance_low", "02"}, {"c1_periodicity", "1"}, {"c1_amount", "3.00"}}),
        {{314, '\0'}});
    Add("CobramH", {{"property", "1"}, {"owner", "8"}, {"kind", "D"}});
    Add("PropietH", Owner(1, 9, "A", {{"method_a_text", "EFECTIU"}, {"c1_periodicity", "1"}, {"c1_amount", "4.00"}}), {{314, ' '}});
    // 1.10: an unknown method; 1.11: a remittance code outside method A's range.
    Add("PropietH", Owner(1, 10, "X", {{"c1_periodicity", "1"}, {"c1_amount", "8.00"}}));
    Add("PropietH", Owner(1, 11, "A", {{"remittance_low", "50"}, {"c1_periodicity", "1"}, {"c1_amount", "8.00"}}));
    // 2.1: a property with a billing cycle of 0.
    Add("PropietH", Owner(2, 1, "F", {{"c1_periodicity", "1"}, {"c1_amount", "5.00"}}));
    // 3.1 in the key range, 3.3 after its end.
    Add("PropietH", Owner(3, 1, "F", {{"c1_periodicity", "1"}, {"c1_amount", "6.00"}}));
    Add("PropietH", Owner(3, 3, "F", {{"c1_periodicity", "1"}, {"c1_amount", "6.00"}}));

    SetValue(1, "15/04/26");
    SetValue(4, "3");
    SetValue(5, "2");
    SetValue(6, "4");
    SetValue(9, "20");  // method A: codes 00 to 20
    SetValue(23, "N");  // concept 8 not asked for
    Print();

    const std::string title = "RESUM DE REBUTS HORITZONTAL A 15 D'ABRIL DEL 2026 AMB N\xE9MERO D'ORDRE 04";
    EXPECT_EQ(ReportTitle(), title);
    std::vector<std::string> expected = {"DEVICEPDF"};
    Append(expected, Header(1, title));
    auto slots = [](std::map<int, std::string> set) {
        std::array<std::string, 11> s;
        for (int c = 1; c <= 10; ++c) s[static_cast<std::size_t>(c)] = c == 8 ? B : Z;
        for (auto& [c, v] : set) s[static_cast<std::size_t>(c)] = v;
        return s;
    };
    const std::string ibanText = "IBAN " + Pad(iban, 34);
    Append(expected, ReceiptRecords("001001", true, "OWNER 1.1", ibanText, "D1", slots({{1, "     100'00"}}), "******100'00"));
    Append(expected, ReceiptRecords("001002", false, "OWNER 1.2", ibanText, "D2", slots({{3, "      25'50"}}), "*******25'50"));
    Append(expected, ReceiptRecords("001003", false, "OWNER 1.3", Pad("CAIXA OFICINA", 20), "D3", slots({{2, "      40'00"}}),
                                    "*******40'00"));
    Append(expected, ReceiptRecords("001004", false, "OWNER 1.4", "COBRAR AL PORTER", "D4",
                                    slots({{1, "      12'34"}, {10, "       7'00"}}), "*******19'34"));
    Append(expected, ReceiptRecords("001005", false, "OWNER 1.5", "ANNA SOLER C/ NOU, 5 17001 GIRONA", "D5",
                                    slots({{1, "       1'00"}}), "********1'00"));
    Append(expected, ReceiptRecords("001006", false, "OWNER 1.6", "JOAN PUIG 2N 1A C/ MAJOR, 1 08001 BARCEL", "2N 1A",
                                    slots({{1, "       2'00"}}), "********2'00"));
    Append(expected, ReceiptRecords("001008", true, "OWNER 1.8", ibanText, "D8", slots({{1, "       3'00"}}), "********3'00"));
    Append(expected, ReceiptRecords("001009", false, "OWNER 1.9", Pad("EFECTIU", 20), "D9", slots({{1, "       4'00"}}),
                                    "********4'00"));
    Append(expected, ReceiptRecords("003001", false, "OWNER 3.1", Pad("C.P. TRES", 30).substr(0, 9) + " D1  ", "D1",
                                    slots({{1, "       6'00"}}), "********6'00"));
    // The totals: concepts asked for with nothing billed show dashes, the one not asked for blanks.
    Append(expected, {" 71 ," + std::string(65, '-') + ", 1 ", " 8 ,TOTAL, 0 ", "JUSD", " 69 ,, 0 ", " 69 ,     128'34, 0 ",
                      " 80 ,      25'50, 0 ", " 91 ," + Z + ", 0 ", " 102 ," + Z + ", 0 ", " 113 ," + Z + ", 0 ",
                      " 124 ,******200'84, 1 ", " 75 ,, 0 ", " 75 ,      40'00, 0 ", " 86 ," + Z + ", 0 ", " 97 ," + Z + ", 0 ",
                      " 108 ," + B + ", 0 ", " 119 ,       7'00, 0 ", " 0 ,, 1 ", " 8 ," + std::string(128, '=') + ", 1 "});
    const auto actual = SpoolRecords();
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(actual[i], expected[i]) << "record " << i;
}

TEST_F(ReportWalkTest, QuarterlyConceptsInTheirMonths) {
    Add("FinquesH", {{"property", "1"}, {"first_month", "1"}, {"cycle_months", "12"}});
    Add("PropietH", Owner(1, 1, "F", {{"c1_periodicity", "3"}, {"c1_amount", "1"}}));
    Add("PropietH", Owner(1, 2, "F", {{"moment", "M"}, {"c1_periodicity", "3"}, {"c1_amount", "1"}}));
    Add("PropietH", Owner(1, 3, "F", {{"moment", "V"}, {"c1_periodicity", "3"}, {"c1_amount", "1"}}));
    ASSERT_TRUE(BuildSelection());
    std::map<int, std::vector<int>> billed;
    std::int16_t status;
    data::ReadByKey(kProperties, 0, ModuleState.FromKey.substr(0, 2), 1, status);
    for (int owner = 1; owner <= 3; ++owner) {
        data::ReadByKey(kOwners, 0, format::PackDigits("0001000" + std::to_string(owner)), 0, status);
        ASSERT_EQ(status, 0);
        for (int month = 1; month <= 12; ++month)
            if (BillOwner(month) != 0) billed[owner].push_back(month);
    }
    EXPECT_EQ(billed[1], (std::vector<int>{1, 4, 7, 10}));
    EXPECT_EQ(billed[2], (std::vector<int>{2, 5, 8, 11}));
    EXPECT_EQ(billed[3], (std::vector<int>{3, 6, 9, 12}));
}

TEST_F(ReportWalkTest, HeadersRepeatAndTheTotalsMoveToANewPage) {
    Add("FinquesH", {{"property", "1"}, {"first_month", "1"}, {"cycle_months", "12"}});
    for (int o = 1; o <= 35; ++o) Add("PropietH", Owner(1, o, "F", {{"c1_periodicity", "1"}, {"c1_amount", "1"}}));
    Print();
    const auto records = SpoolRecords();
    std::vector<std::size_t> pages;
    for (std::size_t i = 0; i < records.size(); ++i)
        if (records[i] == "PAGE 66 ") pages.push_back(i);
    // A header of 27 records and 7 lines; receipts of 19 records and 3 lines: 18 receipts
    // fit before the 61st line, then 17 more leave 59 lines after the totals' rule.
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0], 1u);
    EXPECT_EQ(pages[1], 1u + 27 + 18 * 19);
    EXPECT_EQ(pages[2], pages[1] + 27 + 17 * 19 + 1);
    EXPECT_EQ(records[pages[1] + 4], std::string(" 85 ,P\xB7GINA    2, 2 "));
    EXPECT_EQ(records[pages[2] - 1], " 71 ," + std::string(65, '-') + ", 1 ");  // the rule stays on page 2
    EXPECT_EQ(records[pages[2] + 4], std::string(" 85 ,P\xB7GINA    3, 2 "));
    EXPECT_EQ(records[pages[2] + 27], " 8 ,TOTAL, 0 ");
    // A second report starts again at page 1.
    Print();
    EXPECT_EQ(SpoolRecords()[5], std::string(" 85 ,P\xB7GINA    1, 2 "));
}

TEST_F(ReportWalkTest, NoReceiptWritesOnlyTheDeviceRecord) {
    Add("FinquesH", {{"property", "1"}, {"first_month", "1"}, {"cycle_months", "12"}});
    Add("PropietH", Owner(1, 1, "F", {{"c1_periodicity", "1"}, {"c1_amount", "0"}}));
    Print();
    EXPECT_EQ(SpoolRecords(), (std::vector<std::string>{"DEVICEPDF"}));
}

TEST_F(ReportWalkTest, SelectionsThatCannotPrint) {
    SetValue(2, "5");
    SetValue(4, "4");
    EXPECT_FALSE(BuildSelection());  // first property after the last
    SetValue(4, "5");
    SetValue(3, "9");
    SetValue(5, "8");
    EXPECT_FALSE(BuildSelection());  // first owner after the last, same property
    SetValue(5, "9");
    EXPECT_TRUE(BuildSelection());
    for (int f : {7, 10, 13}) SetValue(f, "N");
    EXPECT_FALSE(BuildSelection());  // no method
    SetValue(13, "S");
    EXPECT_TRUE(BuildSelection());
    EXPECT_EQ(ModuleState.MethodFrom[3], "F" + format::PackDigits("0000"));
    EXPECT_EQ(ModuleState.MethodTo[3], "F" + format::PackDigits("0099"));
}

TEST_F(ReportWalkTest, ConceptNamingStopsAtTheFirstNumberAboveEight) {
    Add("THRebut", {{"concept", "2"}, {"name", "AIGUA"}});
    Add("THRebut", {{"concept", "9"}, {"name", "NOVE"}});
    Add("THRebut", {{"concept", "10"}, {"name", "DEU"}});
    const std::string before9 = locale::Field(1, 24).label;
    NameConcepts();
    EXPECT_EQ(locale::Field(1, 17).label, " 2 - AIGUA               : ");
    EXPECT_EQ(locale::Field(1, 16).label, " 1 -                     : ");  // no name: as the form file gives it
    EXPECT_EQ(locale::Field(1, 24).label, before9);
    EXPECT_EQ(ConceptHeading(2), "     AIGUA");
}

TEST_F(ReportWalkTest, DefaultsOfTheSelectionForm) {
    EXPECT_EQ(locale::Field(1, 1).value, "071226    ");
    EXPECT_EQ(locale::Field(1, 2).value, "1  ");
    EXPECT_EQ(locale::Field(1, 3).value, "0  ");
    EXPECT_EQ(locale::Field(1, 4).value, "999");
    EXPECT_EQ(locale::Field(1, 6).value, "12");
    EXPECT_EQ(locale::Field(1, 8).value, "  ");
    EXPECT_EQ(locale::Field(1, 9).value, "99");
    for (int f = 16; f <= 25; ++f) EXPECT_EQ(locale::Field(1, f).value, "S");
    EXPECT_EQ(locale::FormSet.forms[1].fieldCount, 27);
    EXPECT_EQ(locale::FormSet.frames.size(), 5u);
}

namespace {

// A demo root of the data tool, read by the report while other programs of
// the office lock, change or damage its files.
class SharedReportTest : public test::ReportTest {
protected:
    SharedReportTest() {
        std::int16_t status;
        data::CloseAllDataFiles(status);
        std::filesystem::remove_all(Root() + "DADES");
        EXPECT_EQ(Kuvdata("demo --seed 4 --properties 30 >/dev/null"), 0);
        std::filesystem::copy(Root() + "DADES", dir.path() + "/saved", std::filesystem::copy_options::recursive);
        Reopen();
    }
    std::string Root() const { return dir.path() + "/root/"; }
    int Kuvdata(const std::string& arguments) const {
        return WEXITSTATUS(std::system((KUV_BIN_DIR "/kuvdata " + arguments + " --root " + test::ShellQuote(Root())).c_str()));
    }
    void Reopen() {
        std::int16_t status;
        data::CloseAllDataFiles(status);
        OpenModuleFiles();
        ASSERT_TRUE(BuildSelection());
    }
    // Puts the data files back as the demo made them.
    void Restore() {
        std::int16_t status;
        data::CloseAllDataFiles(status);
        std::filesystem::remove_all(Root() + "DADES");
        std::filesystem::copy(dir.path() + "/saved", Root() + "DADES", std::filesystem::copy_options::recursive);
        Reopen();
    }
    // One whole report: its spool, or the failure that stopped it.
    std::string Report(report::WalkFailure* failure = nullptr) {
        EXPECT_TRUE(print::SpoolOpen("PDF"));
        const report::WalkFailure f = report::WriteReport();
        EXPECT_TRUE(print::SpoolClose());
        if (failure) *failure = f;
        else EXPECT_EQ(f.status, 0);
        return dir.Read("tmp/vezurize.tmp");
    }
};

}  // namespace

// Another workstation's file lock does not stop the plain reads of the walk:
// every receipt is printed.
TEST_F(SharedReportTest, AFileLockElsewhereLeavesTheReportWhole) {
    const std::string whole = Report();
    ASSERT_GT(whole.size(), 20000u);
    FILE* holder = ::popen((KUV_BIN_DIR "/kuvdata lock PropietH --file --seconds 1 --root " + test::ShellQuote(Root())).c_str(), "r");
    char line[16] = {};
    ASSERT_NE(std::fgets(line, sizeof line, holder), nullptr);
    EXPECT_EQ(Report(), whole);
    ::pclose(holder);
}

// A report read while another program's import commits shows the data
// either as it was before the import or as it is after, never a mix.
TEST_F(SharedReportTest, AnImportCommittingMeanwhileIsSeenWholeOrNotAtAll) {
    std::string csv;
    {
        // New owners between the demo's (owner numbers 20 to 60), each billing concept 1 monthly.
        const std::string header = Kuvdata("export PropietH > " + test::ShellQuote(dir.path() + "/owners.csv")) == 0
                                       ? dir.Read("owners.csv").substr(0, dir.Read("owners.csv").find('\n'))
                                       : "";
        ASSERT_FALSE(header.empty());
        csv = header + "\n";
        const int columns = static_cast<int>(std::count(header.begin(), header.end(), ',')) + 1;
        for (int property = 1; property <= 30; ++property)
            for (int owner = 20; owner <= 60; owner += 4) {
                std::vector<std::string> values(static_cast<std::size_t>(columns));
                std::size_t at = 0;
                for (int c = 0; c < columns; ++c) {
                    const std::size_t comma = header.find(',', at);
                    const std::string name = header.substr(at, comma - at);
                    at = comma + 1;
                    std::string& v = values[static_cast<std::size_t>(c)];
                    if (name == "property") v = std::to_string(property);
                    else if (name == "owner") v = std::to_string(owner);
                    else if (name == "name") v = "NEW OWNER";
                    else if (name == "method") v = "F";
                    else if (name == "c1_periodicity") v = "1";
                    else if (name == "c1_amount") v = "10.00";
                }
                for (int c = 0; c < columns; ++c) csv += (c ? "," : "") + values[static_cast<std::size_t>(c)];
                csv += "\n";
            }
    }
    const std::string input = dir.Write("new-owners.csv", csv);
    const std::string before = Report();
    for (int round = 0; round < 5; ++round) {
        Restore();
        const pid_t importer = fork();
        if (importer == 0) {
            const std::string tool = KUV_BIN_DIR "/kuvdata";
            freopen("/dev/null", "w", stdout);
            execl(tool.c_str(), tool.c_str(), "import", "PropietH", input.c_str(), "--root", Root().c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        std::vector<std::string> seen;
        int wstatus = 0;
        while (waitpid(importer, &wstatus, WNOHANG) == 0) seen.push_back(Report());
        ASSERT_EQ(WEXITSTATUS(wstatus), 0);
        const std::string after = Report();
        ASSERT_NE(after, before);
        for (const std::string& report : seen)
            EXPECT_TRUE(report == before || report == after) << "round " << round;
        EXPECT_GE(seen.size(), 2u) << "round " << round << ": the reports did not run beside the import";
    }
}

// A damaged data file stops the walk with the file and the status: the
// report is never taken for whole.
TEST_F(SharedReportTest, ADamagedPageStopsTheReport) {
    std::int16_t status;
    data::CloseAllDataFiles(status);
    const std::string path = Root() + "DADES/PropietH.dat";
    const auto size = std::filesystem::file_size(path);
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(size / 4096 / 2 * 4096));
        file << std::string(4096, 'U');
    }
    Reopen();
    report::WalkFailure failure;
    Report(&failure);
    EXPECT_EQ(failure.fileId, kOwners);
    EXPECT_EQ(failure.status, recman::status::kIoError);
}

namespace {

// The demo root kept on a database server of its own, which the test stops.
class StoppedServerReportTest : public test::ReportTest {
protected:
    void SetUp() override {
        if (test::ServerForTests().empty()) GTEST_SKIP() << "runs with the server engine's tests";
        // The server may run as another user: it passes through to its directory.
        namespace fs = std::filesystem;
        fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        FILE* start = ::popen((KUV_SOURCE_DIR "/scripts/pg-cluster start " + test::ShellQuote(Cluster())).c_str(), "r");
        char line[512] = {};
        const bool started = std::fgets(line, sizeof line, start) != nullptr;
        ::pclose(start);
        ASSERT_TRUE(started);
        connection = std::string(line, std::strlen(line) - 1);
        std::int16_t status;
        data::CloseAllDataFiles(status);
        const std::string root = dir.path() + "/root/";
        dir.Write("root/Orvo.ini", "[Dades]\nServidor=" + connection + "\nEsquema=office\n");
        session::ApplyDataSetting(root);
        ASSERT_EQ(WEXITSTATUS(std::system((KUV_BIN_DIR "/kuvdata demo --seed 4 --properties 30 >/dev/null --root " +
                                           test::ShellQuote(root)).c_str())),
                  0);
        OpenModuleFiles();
        ASSERT_TRUE(BuildSelection());
    }
    ~StoppedServerReportTest() override {
        std::int16_t status;
        data::CloseAllDataFiles(status);
        std::system((KUV_SOURCE_DIR "/scripts/pg-cluster stop " + test::ShellQuote(Cluster())).c_str());
    }
    std::string Cluster() const { return dir.path() + "/pg"; }
    report::WalkFailure Report() {
        EXPECT_TRUE(print::SpoolOpen("PDF"));
        const report::WalkFailure f = report::WriteReport();
        EXPECT_TRUE(print::SpoolClose());
        return f;
    }
    std::string connection;
};

}  // namespace

// The server stopped while the report's files are open: the report stops
// with the access error's status, and the user is told which server was lost,
// in the session's language.
TEST_F(StoppedServerReportTest, AServerStoppedUnderTheReportStopsItWithTheServersName) {
    ASSERT_EQ(Report().status, 0);
    ASSERT_GT(dir.Read("tmp/vezurize.tmp").size(), 20000u);
    ASSERT_EQ(std::system((KUV_SOURCE_DIR "/scripts/pg-cluster kill " + test::ShellQuote(Cluster())).c_str()), 0);
    const report::WalkFailure failure = Report();
    EXPECT_NE(failure.fileId, 0);
    EXPECT_EQ(failure.status, recman::status::kIoError);
    const std::string server = Cluster() + ":5432";
    const std::pair<const char*, std::string> texts[] = {
        {"CAT", "S'HA PERDUT LA CONNEXIÓ AMB EL SERVIDOR DE DADES "_cp850},
        {"SPA", "SE HA PERDIDO LA CONEXIÓN CON EL SERVIDOR DE DATOS "_cp850},
        {"GLG", "PERDEUSE A CONEXIÓN CO SERVIDOR DE DATOS "_cp850},
        {"OCI", "S'A PERDUT ERA CONNEXION DAMB ETH SERVIDOR DE DADES "_cp850},
    };
    for (const auto& [language, text] : texts) {
        session::Session.Idioma = language;
        EXPECT_EQ(data::DataServerTroubleText(), text + server);
    }
}
