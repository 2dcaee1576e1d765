// The data tool, run as users and scripts run it, on a root built from the
// delivered definitions.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "console/data_notices_on_screen.h"
#include "data/data_files.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "recman/codes.h"
#include "support/console_fixture.h"
#include "recman/record_manager.h"
#include "support/recman_fixture.h"
#include "support/stored_data.h"

using namespace kuv;
using test::ShellQuote;

namespace {

using ToolRun = test::CommandRun;

// Each test gets a temporary root holding only the delivered ddf definitions; the tool itself
// makes the data files. root ends in a slash so file names can be appended directly.
class KuvdataTest : public test::ConsoleTest {
protected:
    KuvdataTest() {
        std::filesystem::create_directories(dir.path() + "/root");
        std::filesystem::copy(KUV_BUILD_ROOT "/ddf", dir.path() + "/root/ddf", std::filesystem::copy_options::recursive);
        root = dir.path() + "/root/";
        // On the server engine the root is served from the test server, for
        // the tool (its Orvo.ini) and for this process alike.
        if (!test::ServerForTests().empty()) {
            // The schema is named after the temporary directory, so each test's root gets its own
            // schema on the shared test server.
            const std::string schema = std::filesystem::path(dir.path()).filename().string() + "-root";
            // The tool reads its server from the root's Orvo.ini, and ServeRootFromServer points
            // this process at the same schema.
            dir.Write("root/Orvo.ini", "[Dades]\nServidor=" + test::ServerForTests() + "\nEsquema=" + schema + "\n");
            recman::ServeRootFromServer(root, {test::ServerForTests(), schema});
        }
    }
    // Removes the root's data files, wherever they are kept.
    void RemoveData() {
        // On a server these files are tables, not files, so each is removed by name; remove_all
        // then clears whatever is on disk.
        for (const char* name : {"PropietH", "FinquesH", "CobramH", "THRebut", "TRemeses"})
            test::RemoveStoredFile(dir, std::string("root/DADES/") + name + ".dat");
        std::filesystem::remove_all(root + "DADES");
    }
    // The root's own settings, kept beside its server setting when it has one.
    void Settings(const std::string& usuari) {
        // Keeps whatever comes before an existing [Usuari] section (the [Dades] server lines) and
        // replaces the rest; with no [Usuari] yet, find gives npos and substr keeps the whole
        // text.
        const std::string server = dir.Exists("root/Orvo.ini") ? dir.Read("root/Orvo.ini") : "";
        dir.Write("root/Orvo.ini", server.substr(0, server.find("[Usuari]")) + "[Usuari]\r\n" + usuari);
    }
    // A CSV header and row of a file: every field of its definition, empty
    // but for those given.
    std::string Csv(const std::string& name, const std::map<std::string, std::string>& values, char separator = ',',
                    const std::string& end = "\n") {
        std::vector<std::string> fields;
        std::istringstream definition(dir.Read("root/ddf/" + name + ".def"));
        // Field names come from lines starting "field " and run up to the next space; with no
        // space after the name, find gives npos and substr takes the rest of the line.
        for (std::string line; std::getline(definition, line);)
            if (line.rfind("field ", 0) == 0) fields.push_back(line.substr(6, line.find(' ', 6) - 6));
        std::string header, row;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i > 0) header += separator, row += separator;
            header += fields[i];
            // Names given in values that the definition lacks are never used, so extra entries do
            // no harm.
            row += values.count(fields[i]) ? values.at(fields[i]) : "";
        }
        return header + end + row + end;
    }
    // Starts another program holding the lock of THRebut's record of that
    // key (in hexadecimal) until it is killed; its process once it holds it.
    pid_t HoldRecordLock(const char* key) {
        int out[2];
        if (pipe(out) != 0) return -1;
        // The child writes its stdout into the pipe; the parent waits for the six bytes of
        // "locked", so by the time this returns the record is held.
        const pid_t holder = fork();
        if (holder == 0) {
            dup2(out[1], 1);
            const std::string tool = KUV_BIN_DIR "/kuvdata";
            execl(tool.c_str(), tool.c_str(), "lock", "THRebut", "--record", key, "--seconds", "600", "--root", root.c_str(),
                  static_cast<char*>(nullptr));
            // Reached only if execl fails; 127 is the shell's status for a command that could not
            // be run.
            _exit(127);
        }
        // The parent closes its write end so that read sees end of file, not a hang, if the child
        // ends before writing.
        close(out[1]);
        char said[8] = {};
        // A short read means the tool failed before taking the lock, and -1 is returned.
        const bool locked = read(out[0], said, 6) == 6;  // "locked"
        close(out[0]);
        return locked ? holder : -1;
    }
    // Runs the tool through the shell with --root appended; any input is written to a file and
    // redirected as stdin, and stderr is merged into out so messages can be matched.
    ToolRun Kuvdata(const std::string& arguments, const std::string& input = "") {
        std::string command = std::string(KUV_BIN_DIR "/kuvdata ") + arguments + " --root " + ShellQuote(root);
        if (!input.empty()) command += " < " + ShellQuote(dir.Write("input.txt", input));
        return test::RunCommand(command + " 2>&1");
    }
    std::string root;
};

}  // namespace

TEST_F(KuvdataTest, ExportImportExportGivesTheSameBytes) {
    ASSERT_EQ(Kuvdata("demo --seed 3 --properties 12").status, 0);
    // Each file is exported as CSV and raw, removed, re-imported from each form and re-exported;
    // both exports must match byte for byte.
    for (const char* name : {"PropietH", "FinquesH", "CobramH", "THRebut", "TRemeses"}) {
        const ToolRun csv = Kuvdata(std::string("export ") + name);
        ASSERT_EQ(csv.status, 0) << csv.out;
        const ToolRun raw = Kuvdata(std::string("export ") + name + " --raw");
        ASSERT_EQ(raw.status, 0);
        // Removed first because importing a key that is already stored is refused (see the
        // duplicate case in the next test).
        test::RemoveStoredFile(dir, std::string("root/DADES/") + name + ".dat");
        ASSERT_EQ(Kuvdata(std::string("import ") + name + " -", csv.out).status, 0);
        EXPECT_EQ(Kuvdata(std::string("export ") + name).out, csv.out) << name;
        EXPECT_EQ(Kuvdata(std::string("export ") + name + " --raw").out, raw.out) << name;
        test::RemoveStoredFile(dir, std::string("root/DADES/") + name + ".dat");
        ASSERT_EQ(Kuvdata(std::string("import ") + name + " - --raw", raw.out).status, 0);
        EXPECT_EQ(Kuvdata(std::string("export ") + name + " --raw").out, raw.out) << name;
    }
    // The demo is the same for the same seed, and sized by its argument.
    const ToolRun owners = Kuvdata("export PropietH --raw");
    RemoveData();
    ASSERT_EQ(Kuvdata("demo --seed 3 --properties 12").status, 0);
    EXPECT_EQ(Kuvdata("export PropietH --raw").out, owners.out);
    // One raw line per owner: with 12 properties the demo must give between 5 and 16 owners a
    // property.
    const auto lines = std::count(owners.out.begin(), owners.out.end(), '\n');
    EXPECT_GT(lines, 12 * 5);
    EXPECT_LT(lines, 12 * 16);
    // At most the 999 properties the form can select; larger data has more
    // owners a property.
    RemoveData();
    // 1,000 properties is a usage error (status 2), and 999 is accepted and gives 999 property
    // lines.
    EXPECT_EQ(Kuvdata("demo --seed 3 --properties 1000").status, 2);
    ASSERT_EQ(Kuvdata("demo --seed 3 --properties 999").status, 0);
    const std::string properties = Kuvdata("export FinquesH --raw").out;
    EXPECT_EQ(std::count(properties.begin(), properties.end(), '\n'), 999);
    RemoveData();
    // --owners 100 raises the count to between 60 and 140 owners a property.
    ASSERT_EQ(Kuvdata("demo --seed 3 --properties 12 --owners 100").status, 0);
    const std::string many = Kuvdata("export PropietH --raw").out;
    EXPECT_GT(std::count(many.begin(), many.end(), '\n'), 12 * 60);
    EXPECT_LT(std::count(many.begin(), many.end(), '\n'), 12 * 140);
}

TEST_F(KuvdataTest, ABadLineStoresNothingAndSaysWhere) {
    const std::string csv = "concept,name\n1,DESPESES\n2,\"AIGUA, CALENTA\"\n300,MASSA\n";
    const ToolRun run = Kuvdata("import THRebut -", csv);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("line 4, field concept: '300' is not a whole number from 0 to 255"), std::string::npos)
        << run.out;
    EXPECT_EQ(Kuvdata("export THRebut").out, "concept,name,raw\n");
    EXPECT_EQ(Kuvdata("import THRebut -", "concept,name\n1,A\n1,B\n").out,
              "kuvdata: line 3: a record with the same key exists already; nothing was imported\n");
    EXPECT_NE(Kuvdata("import THRebut -", "concept,colour\n1,red\n").out.find("line 1: unknown column 'colour'"),
              std::string::npos);
    // The arrow has no code page 850 character, so the name field is refused.
    EXPECT_NE(Kuvdata("import THRebut -", "concept,name\n1,a→b\n").out.find("line 2, field name"), std::string::npos);
    EXPECT_EQ(Kuvdata("import THRebut - --raw", "0102\n").status, 1);
    // A line end inside quotes stays in the field, and the export quotes it back the same way.
    EXPECT_EQ(Kuvdata("import THRebut -", "concept,name\n1,\"A\nB\"\n2,C\n").status, 0);  // a quoted line end
    EXPECT_EQ(Kuvdata("export THRebut").out, "concept,name,raw\n1,\"A\nB\",\n2,C,\n");
    // Status 2 is a usage error; 1 is a failure of the command itself: a file with no definition,
    // no record with key 4, or a create of a file that exists.
    EXPECT_EQ(Kuvdata("nonsense").status, 2);
    EXPECT_EQ(Kuvdata("export Missing").status, 1);
    EXPECT_EQ(Kuvdata("dump THRebut --key 4").status, 1);
    EXPECT_EQ(Kuvdata("create THRebut").status, 1);  // exists already
}

// The data layer in this process opens THRebut as handle 504; while another kuvdata holds first a
// record lock and then a file lock for one second, ReadByKey must wait, show a notice on row 22
// during the wait and clear it afterwards.
TEST_F(KuvdataTest, TheLayerWaitsOutTheToolsLocks) {
    ASSERT_EQ(Kuvdata("demo --seed 1 --properties 2").status, 0);
    session::Session.RootDir = root;
    // The session language set to SPA is why the notice checked below is the Spanish one.
    session::Session.Idioma = "SPA";
    data::DataState.notices = console::DataNoticesOnScreen();
    std::array<std::uint8_t, 64> buffer{};
    std::int16_t status = -1;
    data::DataState.notices = console::DataNoticesOnScreen();
    data::OpenDataFile(504, root + "DADES\\THRebut", buffer, status);
    ASSERT_EQ(status, 0);
    data::SetLockMode(504, "A", status);
    // Short waits, so that the test does not take long.
    platform::Clock.randomOverride = [] { return 0.02; };

    for (const char* how : {"--record 01", "--file"}) {
        std::string command = std::string(KUV_BIN_DIR "/kuvdata lock THRebut ") + how + " --seconds 1 --root " + ShellQuote(root);
        // fgets blocks until the holder prints "locked", so the read below starts only while the
        // lock is held.
        FILE* holder = ::popen(command.c_str(), "r");
        char line[32] = {};
        ASSERT_NE(std::fgets(line, sizeof line, holder), nullptr);
        ASSERT_EQ(std::string(line), "locked\n");
        std::vector<std::string> seen;
        // The first sleep records row 22 before any notice (blank), sleeps for real, then installs
        // a second override that records row 22 during the next wait, where the notice must stand.
        // Each override clears itself before sleeping, so SleepMilliseconds does a real sleep.
        platform::Clock.sleepOverride = [&](int ms) {
            seen.push_back(Row(22));
            platform::Clock.sleepOverride = nullptr;
            platform::SleepMilliseconds(ms);
            platform::Clock.sleepOverride = [&](int more) {
                seen.push_back(Row(22));
                platform::Clock.sleepOverride = nullptr;
                platform::SleepMilliseconds(more);
                platform::Clock.sleepOverride = nullptr;
            };
        };
        // Key byte 1 succeeds once the holder's one-second lock ends; the buffer then holds the
        // record, whose first byte is its key.
        data::ReadByKey(504, 0, "\x01", 0, status);
        EXPECT_EQ(status, 0) << how;
        EXPECT_EQ(buffer[0], 1);
        ASSERT_GE(seen.size(), 2u) << how;
        EXPECT_EQ(seen[0], std::string(80, ' '));
        EXPECT_NE(seen[1].find("FICHERO BLOQUEADO. ESPERE UN MOMENTO."), std::string::npos) << seen[1];
        EXPECT_EQ(Row(22), std::string(80, ' '));
        // pclose waits for the holder to exit and gives its status.
        EXPECT_EQ(WEXITSTATUS(::pclose(holder)), 0);
        // A plain read lets the record lock go: a file lock is refused while
        // another program holds one of the file's records.
        data::SetLockMode(504, "+D", status);
        data::ReadByKey(504, 0, "\x02", 0, status);
        data::SetLockMode(504, "-", status);
    }
    data::CloseAllDataFiles(status);
}

// What the tool refuses: each with a clear message and exit 1, nothing stored.
TEST_F(KuvdataTest, BadCsvFilesAreRefusedWholeWithAReason) {
    // An empty file is created first, so that each refusal can be checked by an empty raw export.
    ASSERT_EQ(Kuvdata("create FinquesH").status, 0);
    const std::string header = "property,name,address1,address2,first_month,cycle_months";
    const std::string good = "1,C.P. MAJOR,C/ MAJOR 1,08001 BARCELONA,1,12\n";
    struct {
        const char* what;
        std::string csv;
        const char* message;
    } cases[] = {
        {"a missing column", "property,name,address1,address2,cycle_months\n1,A,B,C,12\n",
         "line 1: the columns first_month are missing"},
        {"the key column missing", "name,address1,address2,first_month,cycle_months\nA,B,C,1,12\n",
         "line 1: the columns property are missing"},
        {"a column twice", header + ",name\n1,A,B,C,1,12,A\n", "line 1: the column 'name' appears twice"},
        {"not UTF-8", header + "\n1,PLA\xC7" "A MAJOR,B,C,1,12\n", "line 2, field name: not UTF-8 text"},
        {"an empty file", "", "is empty"},
        {"a header alone", header + "\n", "no records to import"},
        {"a bad line after good ones", header + "\n" + good + "2,A,B,C,x,12\n", "line 3, field first_month"},
    };
    for (const auto& c : cases) {
        const ToolRun run = Kuvdata("import FinquesH " + ShellQuote(dir.Write("input.csv", c.csv)));
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_NE(run.out.find(c.message), std::string::npos) << c.what << ": " << run.out;
        // Empty for every case, including the one where a good line comes before the bad one.
        EXPECT_EQ(Kuvdata("export FinquesH --raw").out, "") << c.what;
    }
    // Left out, the raw column is blanks.
    const ToolRun stored = Kuvdata("import FinquesH -", header + "\n" + good);
    EXPECT_EQ(stored.status, 0);
    EXPECT_NE(stored.out.find("1 record imported into"), std::string::npos) << stored.out;
    // Property 1 is stored as 0001, so the expected row swaps the leading 1 of the good line for
    // 0001, drops its line end and adds the empty raw column.
    EXPECT_EQ(Kuvdata("export FinquesH").out, header + ",raw\n0001" + good.substr(1, good.size() - 2) + ",\n");
}

// An import goes to the record manager many records at a time: a record
// refused far into the input (in its second group of 8,192), or for a key already stored, is named by its
// line before a line that cannot be read after it, and nothing is imported.
TEST_F(KuvdataTest, ARefusedRecordAnywhereInALongImportNamesItsLineAndStoresNothing) {
    const std::string header = "property,name,address1,address2,first_month,cycle_months\n";
    auto line = [](int property) { return std::to_string(property) + ",P,A,B,1,12\n"; };
    auto lines = [&](int from, int to) {
        std::string text;
        for (int p = from; p <= to; ++p) text += line(p);
        return text;
    };
    // One record, key 9000, is stored first, for the case that collides with a stored key.
    ASSERT_EQ(Kuvdata("import FinquesH -", header + line(9000)).status, 0);
    struct {
        const char* what;
        std::string csv;
        const char* message;
    } cases[] = {
        {"a key of the first group again in the second", header + lines(1, 8300) + line(7) + lines(8301, 8400),
         "kuvdata: line 8302: a record with the same key exists already; nothing was imported\n"},
        {"a key already stored", header + lines(1, 3) + line(9000) + lines(4, 100),
         "kuvdata: line 5: a record with the same key exists already; nothing was imported\n"},
        {"a key taken, then a line that cannot be read", header + line(1) + line(1) + lines(2, 100) + "x,P,A,B,1,12\n",
         "kuvdata: line 3: a record with the same key exists already; nothing was imported\n"},
    };
    for (const auto& c : cases) {
        const ToolRun run = Kuvdata("import FinquesH " + ShellQuote(dir.Write("input.csv", c.csv)));
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_EQ(run.out, c.message) << c.what;
        const std::string left = Kuvdata("export FinquesH --raw").out;
        // Only the record with key 9000 is left after each refusal.
        EXPECT_EQ(std::count(left.begin(), left.end(), '\n'), 1) << c.what;
    }
    const ToolRun all = Kuvdata("import FinquesH " + ShellQuote(dir.Write("input.csv", header + lines(1, 8300))));
    EXPECT_NE(all.out.find("8300 records imported"), std::string::npos) << all.out;
    const std::string both = Kuvdata("export FinquesH --raw").out;
    // The 8,300 new records plus the 9000 stored earlier make 8,301 lines.
    EXPECT_EQ(std::count(both.begin(), both.end(), '\n'), 8301);
}

TEST_F(KuvdataTest, TheCommandLineSaysWhatItDid) {
    const ToolRun help = Kuvdata("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: kuvdata"), std::string::npos);
    // Each of these is a usage error, status 2: no command, a key that is not hexadecimal, a count
    // with a trailing letter, and seconds that are not a number.
    EXPECT_EQ(Kuvdata("").status, 2);
    EXPECT_EQ(Kuvdata("dump THRebut --key x").status, 2);
    EXPECT_EQ(Kuvdata("demo --properties 2x").status, 2);
    EXPECT_EQ(Kuvdata("lock THRebut --file --seconds soon").status, 2);
    EXPECT_NE(Kuvdata("create THRebut").out.find("created"), std::string::npos);
    EXPECT_NE(Kuvdata("import THRebut -", "concept,name\n1,A\n2,B\n").out.find("2 records imported"), std::string::npos);
    RemoveData();
    EXPECT_NE(Kuvdata("demo --properties 3").out.find(" 3 properties,"), std::string::npos);
    // A file that cannot be read says why.
    EXPECT_EQ(Kuvdata("import PropietH " + ShellQuote(dir.path() + "/owners.csv")).out,
              "kuvdata: cannot read " + dir.path() + "/owners.csv: No such file or directory\n");
}

namespace {

// Runs shell commands at the same moment; their exit statuses.
std::vector<int> RunTogether(const std::vector<std::string>& commands) {
    // Every child is forked before any is waited on, so the commands run at once; statuses come
    // back in command order, and -1 stands for a child ended by a signal.
    std::vector<pid_t> children;
    for (const std::string& command : commands) {
        pid_t child = fork();
        if (child == 0) {
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        children.push_back(child);
    }
    std::vector<int> statuses;
    for (pid_t child : children) {
        int wstatus = 0;
        waitpid(child, &wstatus, 0);
        statuses.push_back(WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1);
    }
    return statuses;
}

}  // namespace

// Two imports into a root without data files: one makes the file, both
// store all their records.
TEST_F(KuvdataTest, TwoImportersIntoAnEmptyRootLoseNothing) {
    std::string first = "concept,name\n", second = first;
    // Odd concepts go to the first file and even ones to the second, 60 each.
    for (int c = 1; c <= 120; ++c) (c % 2 ? first : second) += std::to_string(c) + ",NAME " + std::to_string(c) + "\n";
    const std::string a = dir.Write("a.csv", first), b = dir.Write("b.csv", second);
    const std::string tool = std::string(KUV_BIN_DIR "/kuvdata import THRebut ");
    // Thirty rounds from an empty root vary which importer reaches the missing file first; every
    // round both must succeed and all 120 records must be stored.
    for (int round = 0; round < 30; ++round) {
        RemoveData();
        const std::vector<int> statuses = RunTogether({tool + ShellQuote(a) + " --root " + ShellQuote(root) + " >/dev/null 2>&1",
                                                       tool + ShellQuote(b) + " --root " + ShellQuote(root) + " >/dev/null 2>&1"});
        EXPECT_EQ(statuses, (std::vector<int>{0, 0})) << "round " << round;
        const std::string all = Kuvdata("export THRebut --raw").out;
        EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 120) << "round " << round;
    }
}

// A create killed at any moment leaves either no file or a whole one: the
// next program opens (or makes) it, and no scratch file stays behind.
TEST_F(KuvdataTest, AKilledCreateLeavesNothingBroken) {
    if (!test::ServerForTests().empty()) GTEST_SKIP() << "the files beside the program";
    // Each create starts from an empty DADES; the child's stdout goes to /dev/null so its messages
    // do not mix with the test's.
    auto startCreate = [&] {
        std::filesystem::remove_all(root + "DADES");
        std::filesystem::create_directories(root + "DADES");
        pid_t child = fork();
        if (child == 0) {
            freopen("/dev/null", "w", stdout);
            const std::string tool = KUV_BIN_DIR "/kuvdata";
            execl(tool.c_str(), tool.c_str(), "create", "PropietH", "--root", root.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        return child;
    };
    // Kills land anywhere in the time a whole create takes.
    const auto start = std::chrono::steady_clock::now();
    // One uninterrupted create is timed, and each kill below lands at a random point within that
    // time.
    waitpid(startCreate(), nullptr, 0);
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    // A fixed seed repeats the same kill times on every run.
    std::mt19937 random(5);
    for (int trial = 0; trial < 20; ++trial) {
        const pid_t child = startCreate();
        usleep(static_cast<useconds_t>(random() % static_cast<unsigned>(whole.count())));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        // Whatever the kill left, a raw import of one record must succeed, opening the file or
        // making it.
        const ToolRun after = Kuvdata("import PropietH - --raw", std::string(856, '2') + "\n");
        EXPECT_EQ(after.status, 0) << "trial " << trial << ": " << after.out;
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(root + "DADES")) left.push_back(entry.path().filename());
        std::sort(left.begin(), left.end());
        // Only the data file and its lock file may remain, with no scratch file beside them.
        EXPECT_EQ(left, (std::vector<std::string>{"PropietH.dat", "PropietH.dat.lck"})) << "trial " << trial;
    }
}

// A damaged page is a failure with a reason, never an end of file.
TEST_F(KuvdataTest, ADamagedPageIsAFailureNotTheEnd) {
    if (!test::ServerForTests().empty()) GTEST_SKIP() << "the files beside the program";
    ASSERT_EQ(Kuvdata("demo --seed 2 --properties 40").status, 0);
    const std::string path = root + "DADES/PropietH.dat";
    const auto size = std::filesystem::file_size(path);
    // At least 16 pages of 4,096 bytes, so a middle page exists.
    ASSERT_GT(size, 16u * 4096);
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        // The start of the middle page: a 20-page file gives 20 / 2 * 4096 = 40,960.
        file.seekp(static_cast<std::streamoff>(size / 4096 / 2 * 4096));
        file << std::string(4096, 'U');
    }
    // Every way of reading the file must report the damage with status 1 and never stop quietly as
    // if the file had ended.
    for (const char* command : {"export PropietH", "export PropietH --raw", "dump PropietH", "dump PropietH --key 1"}) {
        const ToolRun run = Kuvdata(command);
        EXPECT_EQ(run.status, 1) << command;
        EXPECT_NE(run.out.find("storage error"), std::string::npos) << command;
    }
    // The check finds it, and tells the other files apart.
    const ToolRun check = Kuvdata("check PropietH THRebut");
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.out.rfind("PropietH: ", 0), 0u) << check.out;
    // THRebut, not touched, is still reported whole.
    EXPECT_NE(check.out.find("\nTHRebut: 8 records, all well\n"), std::string::npos) << check.out;
}

// A file the user may not read is refused at once with the system's reason,
// never said to be missing (the tool runs as the plain user; a tool still
// running after a minute has spun).
TEST_F(KuvdataTest, AFileTheUserMayNotReadIsRefusedWithTheSystemsReason) {
    if (!test::ServerForTests().empty()) GTEST_SKIP() << "on a server the files are tables: its roles say who reads them";
    namespace fs = std::filesystem;
    ASSERT_EQ(Kuvdata("demo --seed 2 --properties 3").status, 0);
    // The tool runs below as a plain user, since permissions do not bind one that bypasses them.
    test::HandToPlainUser(dir.path());
    const std::pair<std::string, std::string> refused[] = {
        {root + "DADES/PropietH.dat", root + "DADES/PropietH.dat: storage error: cannot open " + root + "DADES/PropietH.dat: Permission denied"},
        {root + "DADES", root + "DADES/PropietH.dat: storage error: cannot reach " + root + "DADES/PropietH.dat: Permission denied"},
    };
    for (const auto& [path, said] : refused) {
        // First the data file, then its directory, is made unreadable; the expected messages
        // differ: "cannot open" for the file and "cannot reach" when the directory blocks it.
        fs::permissions(path, fs::perms::none);
        const ToolRun run = test::RunCommand("timeout 60 " + test::AsPlainUser() + KUV_BIN_DIR "/kuvdata export PropietH --root " +
                                             ShellQuote(root) + " 2>&1");
        // Permissions come back before the checks, so each case changes only its own path.
        fs::permissions(path, fs::perms::owner_all);
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_EQ(run.out, "kuvdata: " + said + "\n");
    }
}

// Sixteen bytes changed inside one record behind the record manager's back
// (in the file beside the program, by a statement on the server): the export
// stops there with the file and the record's position, and exits 1.
TEST_F(KuvdataTest, ADamagedRecordStopsTheExportAndIsNamed) {
    ASSERT_EQ(Kuvdata("demo --seed 2 --properties 3").status, 0);
    const std::string path = root + "DADES/PropietH.dat";
    test::RecordFile file;
    // The third record is read (first, next, next); its bytes are kept to find it on disk, and
    // kGetPosition puts its position in the first four bytes of the record buffer.
    ASSERT_EQ(file.Call(recman::op::kOpen, path), 0);
    ASSERT_EQ(file.Call(recman::op::kGetFirst), 0);
    ASSERT_EQ(file.Call(recman::op::kGetNext), 0);
    ASSERT_EQ(file.Call(recman::op::kGetNext), 0);
    const std::string record = file.record;
    ASSERT_EQ(file.Call(recman::op::kGetPosition), 0);
    std::uint32_t position;
    std::memcpy(&position, file.record.data(), 4);
    ASSERT_EQ(file.Call(recman::op::kClose), 0);
    if (test::ServerForTests().empty()) {
        std::string stored = dir.Read("root/DADES/PropietH.dat");
        const std::size_t at = stored.find(record);
        ASSERT_NE(at, std::string::npos);
        std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
        // 100 bytes into the record, the same place as the server statement's 1-based "from 101".
        out.seekp(static_cast<std::streamoff>(at + 100));
        out << "SIXTEEN CHANGED!";
    } else {
        ASSERT_TRUE(test::ChangeStoredRecords(dir, "root/DADES/PropietH.dat", "",
                                              "UPDATE records SET data = overlay(data placing 'SIXTEEN CHANGED!'::bytea "
                                              "from 101) WHERE pos = " + std::to_string(position)));
    }
    for (const char* command : {"export PropietH", "export PropietH --raw", "dump PropietH"}) {
        const ToolRun run = Kuvdata(command);
        EXPECT_EQ(run.status, 1) << command;
        EXPECT_NE(run.out.find("storage error: the record at position " + std::to_string(position) + " of "),
                  std::string::npos) << command << "\n" << run.out;
        // The damaged bytes must never be printed as if they were data.
        EXPECT_EQ(run.out.find("SIXTEEN CHANGED"), std::string::npos) << command;
    }
    // The check lists it by its position.
    const ToolRun check = Kuvdata("check PropietH");
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.out.find("PropietH: the record at position " + std::to_string(position) +
                             " no longer matches its checksum: it is damaged"),
              std::string::npos)
        << check.out;
}

// A file made before records carried checksums: repair-checksums gives each
// record its own and says so; a second run finds nothing to do.
TEST_F(KuvdataTest, RepairChecksumsSaysWhatItDid) {
    ASSERT_EQ(Kuvdata("import THRebut -", "concept,name\n1,DESPESES\n2,AIGUA\n3,LLUM\n").status, 0);
    // The same change is given in two SQL spellings, one per engine (the two forms differ the same
    // way as the X'..' and bytea literals further down); dropping the checksum column leaves
    // records as they were before checksums.
    ASSERT_TRUE(test::ChangeStoredRecords(dir, "root/DADES/THRebut.dat", "ALTER TABLE records DROP COLUMN checksum",
                                          "ALTER TABLE records DROP COLUMN checksum"));
    const std::string path = root + "DADES/THRebut.dat";
    ToolRun run = Kuvdata("repair-checksums THRebut");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "kuvdata: " + path + ": 3 records, 3 given a checksum now, 0 had one already\n");
    run = Kuvdata("repair-checksums THRebut");
    EXPECT_EQ(run.out, "kuvdata: " + path + ": 3 records, 0 given a checksum now, 3 had one already\n");
    EXPECT_EQ(Kuvdata("export THRebut").status, 0);

    // The check can do the same first, then check the file.
    ASSERT_TRUE(test::ChangeStoredRecords(dir, "root/DADES/THRebut.dat", "ALTER TABLE records DROP COLUMN checksum",
                                          "ALTER TABLE records DROP COLUMN checksum"));
    // --repair-checksums runs the repair before the check, and both reports appear.
    run = Kuvdata("check --repair-checksums THRebut");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "kuvdata: " + path + ": 3 records, 3 given a checksum now, 0 had one already\n"
                       "THRebut: 3 records, all well\n");
}

// A record another program holds is changed by nobody else.
TEST_F(KuvdataTest, WritesWaitForAnotherProgramsRecordLock) {
    ASSERT_EQ(Kuvdata("demo --seed 1 --properties 2").status, 0);
    // Another process holds the lock on THRebut's record with key 01.
    const pid_t holder = HoldRecordLock("01");
    ASSERT_GT(holder, 0);
    test::RecordFile file;
    ASSERT_EQ(file.Call(recman::op::kOpen, root + "DADES/THRebut.dat"), 0);
    ASSERT_EQ(file.Call(recman::op::kGetEqual, "\x01"), 0);
    const std::string record = file.record;
    // Update, delete and a locking read are all refused while the lock is held; kLockBias added to
    // an operation asks for a lock with the read.
    EXPECT_EQ(file.Call(recman::op::kUpdate, {}, 0, 64, record), recman::status::kRecordLocked);
    EXPECT_EQ(file.Call(recman::op::kDelete), recman::status::kRecordLocked);
    EXPECT_EQ(file.Call(recman::op::kGetEqual + recman::op::kLockBias, "\x01"), recman::status::kRecordLocked);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    // Its lock goes with it: at once beside the program, as soon as the
    // server has seen its connection close on a server.
    ASSERT_EQ(file.Call(recman::op::kGetEqual, "\x01"), 0);
    std::int16_t updated = recman::status::kRecordLocked;
    // Up to 500 tries 10 ms apart, about five seconds, for a server to notice the closed
    // connection and drop the lock.
    for (int wait = 0; wait < 500 && updated == recman::status::kRecordLocked; ++wait) {
        updated = file.Call(recman::op::kUpdate, {}, 0, 64, record);
        if (updated == recman::status::kRecordLocked) ::usleep(10000);
    }
    EXPECT_EQ(updated, 0);
    EXPECT_EQ(file.Call(recman::op::kDelete), 0);
    file.Call(recman::op::kClose);
}

// A record stored shorter than its layout shows as such in the listing, and
// is exported completed, with a warning.
TEST_F(KuvdataTest, AShortRecordIsShownAndExportedWhole) {
    ASSERT_EQ(Kuvdata("create THRebut").status, 0);
    ASSERT_EQ(Kuvdata("import THRebut -", "concept,name\n1,DESPESES\n").status, 0);
    // Keeps the first five bytes of the record and clears its checksum so the short record is not
    // reported as damaged.
    ASSERT_TRUE(test::ChangeStoredRecords(dir, "root/DADES/THRebut.dat", "UPDATE records SET data = substr(data, 1, 5), checksum = NULL",
                                          "UPDATE records SET data = substr(data, 1, 5), checksum = NULL"));
    const ToolRun dump = Kuvdata("dump THRebut");
    EXPECT_EQ(dump.status, 0);
    EXPECT_NE(dump.out.find("SHORT: 5 of 64 bytes stored"), std::string::npos) << dump.out;
    // Five bytes are the one-byte concept plus four bytes of the name, hence DESP.
    EXPECT_NE(dump.out.find("name: DESP\n"), std::string::npos) << dump.out;
    const ToolRun csv = Kuvdata("export THRebut");
    EXPECT_NE(csv.out.find("a record of 5 bytes where the layout has 64"), std::string::npos) << csv.out;
    EXPECT_NE(csv.out.find("1,DESP,\n"), std::string::npos) << csv.out;
}

// A demo root copied to the server and back again holds the same bytes, file
// by file, as the root it came from.
TEST_F(KuvdataTest, ACopyToTheServerAndBackKeepsEveryByte) {
    if (test::ServerForTests().empty()) GTEST_SKIP() << "needs the test server";
    const char* names[] = {"CobramH", "FinquesH", "PropietH", "THRebut", "TRemeses"};
    const std::string setting = dir.Read("root/Orvo.ini");
    // Without Orvo.ini the tool keeps the files beside the program, and ServeRootLocally does the
    // same for this process.
    std::filesystem::remove(root + "Orvo.ini");  // the demo beside the program
    recman::ServeRootLocally(root);
    ASSERT_EQ(Kuvdata("demo --seed 5 --properties 25").status, 0);
    std::map<std::string, std::string> local;
    for (const char* name : names) local[name] = Kuvdata(std::string("export ") + name + " --raw").out;

    // Copying to the server fails while Orvo.ini names none.
    EXPECT_EQ(Kuvdata("copy --to server").status, 1) << "no server named yet";
    dir.Write("root/Orvo.ini", setting);
    const ToolRun there = Kuvdata("copy --to server");
    ASSERT_EQ(there.status, 0) << there.out;
    // The count reported for PropietH must equal the lines of its raw export from before.
    EXPECT_NE(there.out.find("PropietH: " + std::to_string(std::count(local["PropietH"].begin(), local["PropietH"].end(), '\n')) +
                             " records copied to the server"),
              std::string::npos)
        << there.out;
    for (const char* name : names) EXPECT_EQ(Kuvdata(std::string("export ") + name + " --raw").out, local[name]) << name;

    std::filesystem::remove_all(root + "DADES");
    const ToolRun back = Kuvdata("copy --to local");
    ASSERT_EQ(back.status, 0) << back.out;
    // Orvo.ini is removed again so the exports below read the local files that were copied back;
    // the non-empty check keeps two empty exports from passing as equal.
    std::filesystem::remove(root + "Orvo.ini");
    for (const char* name : names) {
        const ToolRun raw = Kuvdata(std::string("export ") + name + " --raw");
        EXPECT_TRUE(raw.out == local[name] && !raw.out.empty()) << name;
    }
}

// After an upgrade: the delivered files come back, the office's own do not move.
TEST(UpdateRoot, BringsTheDeliveredFilesAndTouchesNothingElse) {
    test::TempDir dir;
    const std::string root = dir.path() + "/root/";
    std::filesystem::copy(KUV_BUILD_ROOT, root, std::filesystem::copy_options::recursive);
    dir.Write("root/Orvo.ini", "[Usuari]\r\nNomEmpresa=FINQUES PROVA\r\n");
    ASSERT_EQ(test::RunCommand(std::string(KUV_BIN_DIR "/kuvdata demo --properties 3 --root ") + ShellQuote(root) + " 2>&1").status, 0);
    const std::string form = dir.Read("root/FORMS/MOLTAVIX.JPN");
    std::string older = form;
    // One bit flipped halfway through makes the delivered form differ from the one in the root.
    older[older.size() / 2] ^= 1;
    dir.Write("root/FORMS/MOLTAVIX.JPN", older);
    std::filesystem::remove(root + "AJUDA/SPA/MOLTAVIX.HLP");
    // A form that is not delivered must be left alone.
    dir.Write("root/FORMS/OTHER.JPN", "another module's form");
    std::map<std::string, std::string> kept;
    // Every data file, the settings and the extra form are recorded, to check below that the
    // update leaves them byte for byte.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root + "DADES"))
        if (entry.is_regular_file()) kept[entry.path().string()] = dir.Read(std::filesystem::relative(entry.path(), dir.path()).string());
    kept[root + "Orvo.ini"] = dir.Read("root/Orvo.ini");
    kept[root + "FORMS/OTHER.JPN"] = dir.Read("root/FORMS/OTHER.JPN");

    const std::string update = std::string(KUV_BIN_DIR "/kuvdata update-root --from " KUV_BUILD_ROOT " --root ") + ShellQuote(root);
    // stderr is dropped so that out holds only the list of replaced and added files.
    test::CommandRun run = test::RunCommand(update + " 2>/dev/null");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "replaced FORMS/MOLTAVIX.JPN\nadded AJUDA/SPA/MOLTAVIX.HLP\n");
    EXPECT_EQ(dir.Read("root/FORMS/MOLTAVIX.JPN"), form);
    EXPECT_TRUE(dir.Exists("root/AJUDA/SPA/MOLTAVIX.HLP"));
    ASSERT_GE(kept.size(), 7u);  // the five data files, their locks or journal, the settings
    for (const auto& [path, bytes] : kept)
        EXPECT_EQ(platform::ReadWholeFile(path).value_or("(gone)"), bytes) << path;
    // Up to date: a second run changes nothing.
    run = test::RunCommand(update + " 2>&1");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("0 files replaced, 0 added"), std::string::npos) << run.out;
    // A root that is not there.
    run = test::RunCommand(std::string(KUV_BIN_DIR "/kuvdata update-root --from " KUV_BUILD_ROOT " --root ") +
                           ShellQuote(dir.path() + "/nowhere") + " 2>&1");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("nowhere"), std::string::npos) << run.out;
}

namespace {

// Each key's position, from a listing of the file.
std::map<std::string, std::string> PositionsByKey(const std::string& dump) {
    std::map<std::string, std::string> positions;
    std::istringstream in(dump);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("position ", 0) == 0) positions[line.substr(line.find("key "))] = line.substr(0, line.find("  "));
    return positions;
}

}  // namespace

// Correcting and removing records: each case on the same three records, all
// of it or nothing, and a record replaced keeps its place.
TEST_F(KuvdataTest, UpdateAndDeleteChangeAllOrNothing) {
    const std::string three = "1,DESPESES,\n2,AIGUA,\n3,NETEJA,\n";
    struct {
        const char* command;
        const char* input;
        int status;
        const char* said;
        std::string after;  // the export's rows
    } cases[] = {
        {"update THRebut -", "concept,name\n2,AIGUA CALENTA\n", 0, "kuvdata: 1 record replaced in",
         "1,DESPESES,\n2,AIGUA CALENTA,\n3,NETEJA,\n"},
        {"update THRebut -", "concept,name\n2,X\n9,NOU\n", 1,
         "kuvdata: line 3: the record 9 is not in the file (--insert adds it); nothing was changed", three},
        {"update THRebut - --insert", "concept,name\n9,NOU\n2,X\n", 0, "kuvdata: 1 record replaced, 1 added in",
         "1,DESPESES,\n2,X,\n3,NETEJA,\n9,NOU,\n"},
        {"update THRebut -", "concept,name\n1,X\n300,Y\n", 1,
         "kuvdata: line 3, field concept: '300' is not a whole number from 0 to 255; nothing was changed", three},
        {"delete THRebut 1 3", "", 0, "kuvdata: 2 records deleted from", "2,AIGUA,\n"},
        {"delete THRebut 1 9", "", 1, "kuvdata: no record has the key 9; nothing was deleted", three},
        {"delete THRebut x", "", 1, "kuvdata: the key 'x', concept: 'x' is not a whole number", three},
    };
    for (const auto& c : cases) {
        // Each case starts again from the same three freshly imported records.
        RemoveData();
        ASSERT_EQ(Kuvdata("import THRebut -", "concept,name\n1,DESPESES\n2,AIGUA\n3,NETEJA\n").status, 0);
        const std::map<std::string, std::string> before = PositionsByKey(Kuvdata("dump THRebut").out);
        const ToolRun run = Kuvdata(c.command, c.input);
        EXPECT_EQ(run.status, c.status) << c.command << " " << c.input;
        // rfind(..., 0) == 0 checks that the output starts with the expected message.
        EXPECT_EQ(run.out.rfind(c.said, 0), 0u) << c.command << " " << c.input << ": " << run.out;
        EXPECT_EQ(Kuvdata("export THRebut").out, "concept,name,raw\n" + c.after) << c.command << " " << c.input;
        // Every key present before keeps the position it had, so a replaced record stays where it
        // was.
        for (const auto& [key, position] : PositionsByKey(Kuvdata("dump THRebut").out))
            if (before.count(key)) EXPECT_EQ(position, before.at(key)) << c.command << " " << key;
    }
}

// A record a workstation holds is waited for, then refused by its key, and
// nothing of the command stays; once let go, the same command goes through.
TEST_F(KuvdataTest, AChangeWaitsForAWorkstationsLockThenRefuses) {
    ASSERT_EQ(Kuvdata("import THRebut -", "concept,name\n1,A\n2,B\n").status, 0);
    const pid_t holder = HoldRecordLock("01");
    ASSERT_GT(holder, 0);
    const std::string rows = "concept,name\n2,CHANGED\n1,CHANGED\n";
    // The tool waits 0.3 s for the lock, saying so, then gives up.
    ToolRun run = Kuvdata("update THRebut - --wait 0.3", rows);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "kuvdata: line 3: the record 1 is locked by another program or workstation; waiting\n"
                       "kuvdata: line 3: the record 1 is still locked by another program or workstation; nothing was changed\n");
    run = Kuvdata("delete THRebut 2 1 --wait 0.3");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("the record 1 is still locked by another program or workstation; nothing was deleted"),
              std::string::npos) << run.out;
    EXPECT_EQ(Kuvdata("export THRebut").out, "concept,name,raw\n1,A,\n2,B,\n");
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    // With the holder gone, a long wait lets both rows go through.
    run = Kuvdata("update THRebut - --wait 30", rows);
    EXPECT_NE(run.out.find("2 records replaced"), std::string::npos) << run.out;
}

// A file as a spreadsheet saves it: the office's own words and amounts.
TEST_F(KuvdataTest, ASpreadsheetsFileImports) {
    // A decimal comma in the root's settings, so 50,00 is read as an amount.
    Settings("DecCaracter=,\r\n");
    const auto owner = [&](const std::string& name, const std::string& amount, char separator, const std::string& end) {
        return Csv("PropietH", {{"property", "1"}, {"owner", "2"}, {"name", name}, {"method", "B"},
                                {"c1_periodicity", "1"}, {"c1_amount", amount}}, separator, end);
    };
    struct {
        const char* what;
        std::string bytes;
        const char* options;
    } cases[] = {
        {"UTF-8 with a byte-order mark, ';', CR LF", "\xEF\xBB\xBF" + owner("PLAÇA", "50,00", ';', "\r\n"), ""},
        {"Latin-1", owner("PLA\xC7" "A", "50,00", ';', "\r\n"), "--encoding latin-1"},
        {"Windows text, tabs, a point", owner("PLA\xC7" "A", "50.00", '\t', "\n"), "--encoding cp1252"},
    };
    for (const auto& c : cases) {
        RemoveData();
        const ToolRun run = Kuvdata(std::string("import PropietH ") + ShellQuote(dir.Write("owners.csv", c.bytes)) + " " + c.options);
        EXPECT_EQ(run.status, 0) << c.what << ": " << run.out;
        const std::string stored = Kuvdata("export PropietH").out;
        EXPECT_NE(stored.find("\n0001,0002,PLAÇA,"), std::string::npos) << c.what << ": " << stored;
        EXPECT_NE(stored.find(",B,00,,0,1,50.00,"), std::string::npos) << c.what << ": " << stored;
    }
    RemoveData();
    // The Latin-1 file without --encoding is refused, and the message names the option to use.
    const ToolRun latin = Kuvdata("import PropietH " + ShellQuote(dir.Write("owners.csv", cases[1].bytes)));
    EXPECT_EQ(latin.status, 1);
    EXPECT_NE(latin.out.find("line 2, field name: not UTF-8 text (a file saved as Latin-1 or Windows text is read with "
                             "--encoding latin-1 or --encoding cp1252)"),
              std::string::npos) << latin.out;
    EXPECT_EQ(Kuvdata("export PropietH --raw").out, "");
}

// What a spreadsheet set to the root's language opens in columns, and
// imports back to the same bytes.
TEST_F(KuvdataTest, TheSpreadsheetExportImportsBackTheSame) {
    Settings("Idioma=SPA\r\nDecCaracter=,\r\n");
    ASSERT_EQ(Kuvdata("demo --seed 4 --properties 4").status, 0);
    for (const char* name : {"PropietH", "FinquesH", "CobramH", "THRebut", "TRemeses"}) {
        const ToolRun sheet = Kuvdata(std::string("export ") + name + " --spreadsheet");
        ASSERT_EQ(sheet.status, 0) << name;
        // Each spreadsheet export starts with a UTF-8 byte-order mark; PropietH, the only name
        // starting with P, must also start its header with "property;".
        EXPECT_EQ(sheet.out.rfind(std::string("\xEF\xBB\xBF") + (name[0] == 'P' ? "property;" : ""), 0), 0u) << name;
        // The first line ends with the raw column and CR LF: the first '\n' is four bytes after
        // the start of "raw\r\n".
        EXPECT_EQ(sheet.out.find('\n'), sheet.out.find("raw\r\n") + 4) << name;
        test::RemoveStoredFile(dir, std::string("root/DADES/") + name + ".dat");
        ASSERT_EQ(Kuvdata(std::string("import ") + name + " -", sheet.out).status, 0) << name;
        EXPECT_EQ(Kuvdata(std::string("export ") + name + " --spreadsheet").out, sheet.out) << name;
    }
    // Amounts use the root's decimal comma.
    EXPECT_NE(Kuvdata("export PropietH --spreadsheet").out.find(";0;0;0,00;"), std::string::npos);
}

// A row the report would misread or silently skip is refused by its line
// and column, with what to type instead; nothing is stored.
TEST_F(KuvdataTest, ImportRefusesWhatTheReportWouldMisread) {
    struct {
        const char* file;
        std::map<std::string, std::string> values;
        const char* said;
    } cases[] = {
        {"PropietH", {{"method", "b"}}, "line 2, field method: 'b' is in small letters; type 'B'"},
        {"PropietH", {{"method", "C"}}, "line 2, field method: 'C' is not allowed; allowed: A, B, F"},
        {"PropietH", {{"method", "A"}, {"moment", "m"}}, "line 2, field moment: 'm' is in small letters; type 'M'"},
        {"PropietH", {{"method", "A"}, {"c3_periodicity", "13"}}, "line 2, field c3_periodicity: '13' is not allowed; allowed: 0 to 12"},
        {"FinquesH", {{"first_month", "13"}, {"cycle_months", "12"}}, "line 2, field first_month: '13' is not allowed; allowed: 1 to 12"},
        {"FinquesH", {{"first_month", "1"}}, "line 2, field cycle_months: empty, where the report needs a value: 0 to 12"},
    };
    for (const auto& c : cases) {
        std::map<std::string, std::string> values = c.values;
        // Property and owner are set in every case; for FinquesH, which has no owner column, Csv
        // ignores the extra value.
        values["property"] = values["owner"] = "1";
        const ToolRun run = Kuvdata(std::string("import ") + c.file + " -", Csv(c.file, values));
        EXPECT_EQ(run.status, 1) << c.said;
        EXPECT_NE(run.out.find(c.said), std::string::npos) << c.said << ": " << run.out;
        EXPECT_EQ(Kuvdata(std::string("export ") + c.file + " --raw").out, "") << c.said;
    }
}

// The column reference: the rules of the definition and the words kept
// beside it, in the root's language.
TEST_F(KuvdataTest, TheColumnsAreExplainedInTheRootsLanguage) {
    for (const char* language : {"CAT", "SPA", "GLG", "OCI"}) {
        Settings(std::string("Idioma=") + language + "\r\n");
        const std::string words = dir.Read("root/ddf/FinquesH.cols");
        const std::size_t section = words.find(std::string("[") + language + "]");
        // Finds the language's section in FinquesH.cols, then the cycle_months line after it; the
        // 14 skips "\ncycle_months=".
        const std::size_t at = words.find("\ncycle_months=", section) + 14;
        const std::string meaning = words.substr(at, words.find('\n', at) - at);
        const ToolRun run = Kuvdata("columns FinquesH");
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.out.find("\ncycle_months  (whole number, -32768 to 32767; allowed: 0 to 12; never empty)\n    " + meaning + "\n"),
                  std::string::npos) << language << ": " << run.out;
    }
    const ToolRun owners = Kuvdata("columns PropietH");
    EXPECT_NE(owners.out.find("\nmethod  (letter, 1 character; allowed: A, B, F; capitals)\n"), std::string::npos) << owners.out;
    EXPECT_NE(owners.out.find("DADES\\PropietH: 47 columns"), std::string::npos) << owners.out;
}

// The check passes a clean root, and finds a bad month and a record filed
// under another key than its own (both made behind the tool's back, the
// month by a writer that keeps no checksums).
TEST_F(KuvdataTest, CheckFindsWhatIsWrongAndPassesWhatIsRight) {
    ASSERT_EQ(Kuvdata("demo --seed 6 --properties 3").status, 0);
    ToolRun run = Kuvdata("check");
    EXPECT_EQ(run.status, 0) << run.out;
    // Five lines, one per data file.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 5) << run.out;
    EXPECT_NE(run.out.find("\nFinquesH: 3 records, all well\n"), std::string::npos) << run.out;
    // Bytes 107 and 108 of the first record become 0d 00, a month of 13, and the checksum is
    // cleared so only the rule check can catch it.
    ASSERT_TRUE(test::ChangeStoredRecords(
        dir, "root/DADES/FinquesH.dat",
        "UPDATE records SET data = substr(data, 1, 106) || X'0d00' || substr(data, 109), checksum = NULL "
        "WHERE pos = (SELECT min(pos) FROM records)",
        "UPDATE records SET data = overlay(data placing '\\x0d00'::bytea from 107 for 2), checksum = NULL "
        "WHERE pos = (SELECT min(pos) FROM records)"));
    // The last record's stored key k0 is changed so that it no longer matches the key its record
    // holds.
    ASSERT_TRUE(test::ChangeStoredRecords(dir, "root/DADES/FinquesH.dat",
                                          "UPDATE records SET k0 = X'8199' WHERE pos = (SELECT max(pos) FROM records)",
                                          "UPDATE records SET k0 = '\\x8199'::bytea WHERE pos = (SELECT max(pos) FROM records)"));
    run = Kuvdata("check FinquesH THRebut");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "FinquesH: key 0003, column key 0, value 8199: filed under another key than its record's (8083)\n"
                       "FinquesH: key 0001, column first_month, value 13: '13' is not allowed; allowed: 1 to 12\n"
                       "THRebut: 8 records, all well\n");
}

namespace {

// The rows of an export that a writer numbered: those whose line starts
// with one of its numbers, in order.
std::vector<std::string> WrittenRows(const std::string& csv, int from, int to, int digits) {
    std::vector<std::string> rows;
    std::istringstream in(csv);
    for (std::string line; std::getline(in, line);) {
        // A row is kept only if its first field is exactly the given number of digits and its
        // value lies from `from` to `to`.
        const std::string number = line.substr(0, line.find(','));
        if (number.size() == static_cast<std::size_t>(digits) && number.find_first_not_of("0123456789") == std::string::npos &&
            std::stoi(number) >= from && std::stoi(number) <= to)
            rows.push_back(line);
    }
    return rows;
}

std::string Padded(int n, int digits) {
    // Zero-padded to the width: 7 with 4 digits gives "0007".
    std::string text = std::to_string(n);
    return std::string(static_cast<std::size_t>(digits) - text.size(), '0') + text;
}

}  // namespace

// Backups taken while two programs write: each restores to what its files
// really held, each writer's records seen up to some number with none
// missing or half-written, and a property's orders never without the
// property (the writer adds the property first, as the snapshot reads
// orders before properties).
TEST_F(KuvdataTest, BackupsTakenWhileProgramsWriteRestoreWhatWasThere) {
    ASSERT_EQ(Kuvdata("demo --seed 7 --properties 2").status, 0);
    const auto import = [&](const std::string& name) { return std::string(KUV_BIN_DIR "/kuvdata import ") + name + " - --root " + ShellQuote(root); };
    constexpr int kRounds = 25;
    // One writer adds property 500+i and then its order, each import only if the one before
    // succeeded; the other adds remittance code 10+i.
    const std::string properties =
        "for i in $(seq 1 " + std::to_string(kRounds) + "); do "
        "printf 'property,name,address1,address2,first_month,cycle_months\\n%d,W,,,1,12\\n' $((500+i)) | " + import("FinquesH") + " && "
        "printf 'property,owner,sequence,kind,description\\n%d,1,1,P,\\n' $((500+i)) | " + import("CobramH") + " || exit 1; done >/dev/null";
    const std::string remittances =
        "for i in $(seq 1 " + std::to_string(kRounds) + "); do "
        "printf 'code,reference,name\\n%d,0,W\\n' $((10+i)) | " + import("TRemeses") + " || exit 1; done >/dev/null";
    std::vector<pid_t> writers;
    for (const std::string& command : {properties, remittances}) {
        const pid_t child = fork();
        if (child == 0) {
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        writers.push_back(child);
    }
    std::vector<std::string> backups;
    // A backup is taken, then each writer is polled without blocking; the loop ends after the
    // backup that follows the second writer's exit.
    for (int running = 2; running > 0;) {
        const std::string file = dir.path() + "/backup" + std::to_string(backups.size());
        const ToolRun run = Kuvdata("backup --to " + ShellQuote(file));
        ASSERT_EQ(run.status, 0) << run.out;
        backups.push_back(file);
        for (pid_t& writer : writers) {
            int wstatus = 0;
            if (writer > 0 && waitpid(writer, &wstatus, WNOHANG) == writer) {
                EXPECT_EQ(WEXITSTATUS(wstatus), 0);
                writer = 0;
                --running;
            }
        }
    }
    // A last backup, taken with both writers done, must hold all 25 rounds.
    backups.push_back(dir.path() + "/after");
    ASSERT_EQ(Kuvdata("backup --to " + ShellQuote(backups.back())).status, 0);
    std::size_t seenBefore = 0;
    for (const std::string& backup : backups) {
        const ToolRun run = Kuvdata("restore --from " + ShellQuote(backup));
        ASSERT_EQ(run.status, 0) << run.out;
        const std::vector<std::string> built = WrittenRows(Kuvdata("export FinquesH").out, 501, 500 + kRounds, 4);
        const std::vector<std::string> orders = WrittenRows(Kuvdata("export CobramH").out, 501, 500 + kRounds, 4);
        const std::vector<std::string> codes = WrittenRows(Kuvdata("export TRemeses").out, 11, 10 + kRounds, 2);
        // The rows of each writer must run from its first number with no gap and exact contents,
        // so nothing is half-written or skipped.
        for (std::size_t i = 0; i < built.size(); ++i) EXPECT_EQ(built[i], Padded(501 + static_cast<int>(i), 4) + ",W,,,1,12,") << backup;
        for (std::size_t i = 0; i < orders.size(); ++i) EXPECT_EQ(orders[i], Padded(501 + static_cast<int>(i), 4) + ",0001,1,P,,") << backup;
        for (std::size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(codes[i], std::to_string(11 + i) + ",00000000000000000000,W,") << backup;
        // Orders never outnumber properties, and the count of properties never falls from one
        // backup to the next.
        EXPECT_LE(orders.size(), built.size()) << backup;
        EXPECT_GE(built.size(), seenBefore) << backup;
        seenBefore = built.size();
        EXPECT_EQ(Kuvdata("check").status, 0) << backup;
    }
    EXPECT_EQ(seenBefore, static_cast<std::size_t>(kRounds));
}

// A backup is put back whole or not at all: a damaged one is refused by its
// checksum, and none is restored while another program has a file open.
TEST_F(KuvdataTest, ARestoreIsRefusedWholeWhenItCannotBeRight) {
    ASSERT_EQ(Kuvdata("demo --seed 8 --properties 2").status, 0);
    const std::string backup = dir.path() + "/nightly.bak";
    ToolRun run = Kuvdata("backup --to " + ShellQuote(backup));
    ASSERT_EQ(run.status, 0);
    // All five data files are in the backup.
    EXPECT_NE(run.out.find(" of 5 files backed up into "), std::string::npos) << run.out;
    const std::string whole = Kuvdata("export THRebut").out;
    ASSERT_EQ(Kuvdata("delete THRebut 1").status, 0);
    const std::string changed = Kuvdata("export THRebut").out;

    std::string damaged = dir.Read("nightly.bak");
    // One bit flipped in the middle must fail the backup's checksum.
    damaged[damaged.size() / 2] ^= 1;
    run = Kuvdata("restore --from " + ShellQuote(dir.Write("damaged.bak", damaged)));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("damaged.bak is damaged: its checksum does not match what it holds; nothing was restored"),
              std::string::npos) << run.out;
    EXPECT_EQ(Kuvdata("export THRebut").out, changed);

    // An open handle in this process must stop the restore, and the files keep the change made
    // above.
    test::RecordFile reader;
    ASSERT_EQ(reader.Call(recman::op::kOpen, root + "DADES/THRebut.dat"), 0);
    run = Kuvdata("restore --from " + ShellQuote(backup));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("THRebut.dat is open in another program; close every program that uses the root, then restore "
                           "again; nothing was restored"),
              std::string::npos) << run.out;
    EXPECT_EQ(Kuvdata("export THRebut").out, changed);
    reader.Call(recman::op::kClose);
    run = Kuvdata("restore --from " + ShellQuote(backup));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("THRebut: 8 records restored"), std::string::npos) << run.out;
    EXPECT_EQ(Kuvdata("export THRebut").out, whole);
}

// A restore whose last commits fail (here the size a process may write, as
// a quota or a full disk would) puts back the files it had already
// restored: every file holds what it held before, and the restore says so.
TEST_F(KuvdataTest, ARestoreThatFailsHalfWayPutsBackTheFilesItRestored) {
    if (!test::ServerForTests().empty()) GTEST_SKIP() << "a limit on file sizes stops files beside the program only";
    const std::string other = dir.path() + "/other/";
    std::filesystem::create_directories(other);
    std::filesystem::copy(root + "ddf", other + "ddf", std::filesystem::copy_options::recursive);
    const std::string tool = KUV_BIN_DIR "/kuvdata";
    const std::string backup = dir.path() + "/bigger.bak";
    ASSERT_EQ(test::RunCommand(tool + " demo --seed 8 --properties 40 --root " + ShellQuote(other)).status, 0);
    ASSERT_EQ(test::RunCommand(tool + " backup --root " + ShellQuote(other) + " --to " + ShellQuote(backup)).status, 0);
    ASSERT_EQ(Kuvdata("demo --seed 3 --properties 2").status, 0);
    const char* names[] = {"CobramH", "FinquesH", "PropietH", "THRebut", "TRemeses"};
    std::map<std::string, std::string> before;
    for (const char* name : names) before[name] = Kuvdata(std::string("export ") + name + " --raw").out;

    // The owners of the bigger backup need more than 150 KB, the files
    // before them in the backup much less.
    const ToolRun run = test::RunCommand("bash -c " + ShellQuote("trap '' XFSZ; ulimit -f 150; exec " + tool + " restore --from " +
                                                                 ShellQuote(backup) + " --root " + ShellQuote(root)) + " 2>&1");
    // Ignoring SIGXFSZ makes a write past the 150 KB limit fail with an error instead of ending
    // the process, so the tool can put back the files it had restored and say why.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("PropietH.dat: storage error"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("; nothing was restored"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("records restored"), std::string::npos) << run.out;
    for (const char* name : names) EXPECT_TRUE(Kuvdata(std::string("export ") + name + " --raw").out == before[name]) << name;
    EXPECT_EQ(Kuvdata("check").status, 0);

    // Without the limit it goes through, and what was there before is kept.
    const ToolRun whole = Kuvdata("restore --from " + ShellQuote(backup));
    ASSERT_EQ(whole.status, 0) << whole.out;
    // With no limit the bigger backup's 378 owners are restored.
    EXPECT_NE(whole.out.find("PropietH: 378 records restored\n"), std::string::npos) << whole.out;
    EXPECT_NE(whole.out.find("what the files held before is kept in " + root + "kuvdata-before-restore.bak"), std::string::npos);
    // Restoring the copy kept from before brings every file back to what it held before.
    ASSERT_EQ(Kuvdata("restore --from " + ShellQuote(root + "kuvdata-before-restore.bak")).status, 0);
    for (const char* name : names) EXPECT_TRUE(Kuvdata(std::string("export ") + name + " --raw").out == before[name]) << name;
}

// A backup taken beside the program restores on the server, and back.
TEST_F(KuvdataTest, ABackupRestoresOnTheOtherEngine) {
    // A local backup is restored on the server, a server backup is restored locally, and both
    // times every raw export must equal the original local one.
    if (test::ServerForTests().empty()) GTEST_SKIP() << "needs the test server";
    const char* names[] = {"CobramH", "FinquesH", "PropietH", "THRebut", "TRemeses"};
    const std::string setting = dir.Read("root/Orvo.ini");
    std::filesystem::remove(root + "Orvo.ini");
    recman::ServeRootLocally(root);
    ASSERT_EQ(Kuvdata("demo --seed 9 --properties 6").status, 0);
    std::map<std::string, std::string> local;
    for (const char* name : names) local[name] = Kuvdata(std::string("export ") + name + " --raw").out;
    ASSERT_EQ(Kuvdata("backup --to " + ShellQuote(dir.path() + "/local.bak")).status, 0);

    dir.Write("root/Orvo.ini", setting);
    ToolRun run = Kuvdata("restore --from " + ShellQuote(dir.path() + "/local.bak"));
    ASSERT_EQ(run.status, 0) << run.out;
    for (const char* name : names) EXPECT_EQ(Kuvdata(std::string("export ") + name + " --raw").out, local[name]) << name;
    ASSERT_EQ(Kuvdata("backup --to " + ShellQuote(dir.path() + "/server.bak")).status, 0);

    std::filesystem::remove(root + "Orvo.ini");
    std::filesystem::remove_all(root + "DADES");
    run = Kuvdata("restore --from " + ShellQuote(dir.path() + "/server.bak"));
    ASSERT_EQ(run.status, 0) << run.out;
    for (const char* name : names) EXPECT_EQ(Kuvdata(std::string("export ") + name + " --raw").out, local[name]) << name;
}
