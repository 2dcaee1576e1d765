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

class KuvdataTest : public test::ConsoleTest {
protected:
    KuvdataTest() {
        std::filesystem::create_directories(dir.path() + "/root");
        std::filesystem::copy(KUV_BUILD_ROOT "/ddf", dir.path() + "/root/ddf", std::filesystem::copy_options::recursive);
        root = dir.path() + "/root/";
        // On the server engine the root is served from the test server, for
        // the tool (its Orvo.ini) and for this process alike.
        if (!test::ServerForTests().empty()) {
            const std::string schema = std::filesystem::path(dir.path()).filename().string() + "-root";
            dir.Write("root/Orvo.ini", "[Dades]\nServidor=" + test::ServerForTests() + "\nEsquema=" + schema + "\n");
            recman::ServeRootFromServer(root, {test::ServerForTests(), schema});
        }
    }
    // Removes the root's data files, wherever they are kept.
    void RemoveData() {
        for (const char* name : {"PropietH", "FinquesH", "CobramH", "THRebut", "TRemeses"})
            test::RemoveStoredFile(dir, std::string("root/DADES/") + name + ".dat");
        std::filesystem::remove_all(root + "DADES");
    }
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
    for (const char* name : {"PropietH", "FinquesH", "CobramH", "THRebut", "TRemeses"}) {
        const ToolRun csv = Kuvdata(std::string("export ") + name);
        ASSERT_EQ(csv.status, 0) << csv.out;
        const ToolRun raw = Kuvdata(std::string("export ") + name + " --raw");
        ASSERT_EQ(raw.status, 0);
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
    const auto lines = std::count(owners.out.begin(), owners.out.end(), '\n');
    EXPECT_GT(lines, 12 * 5);
    EXPECT_LT(lines, 12 * 16);
    // At most the 999 properties the form can select; larger data has more
    // owners a property.
    RemoveData();
    EXPECT_EQ(Kuvdata("demo --seed 3 --properties 1000").status, 2);
    ASSERT_EQ(Kuvdata("demo --seed 3 --properties 999").status, 0);
    const std::string properties = Kuvdata("export FinquesH --raw").out;
    EXPECT_EQ(std::count(properties.begin(), properties.end(), '\n'), 999);
    RemoveData();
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
    EXPECT_NE(Kuvdata("import THRebut -", "concept,name\n1,a→b\n").out.find("line 2, field name"), std::string::npos);
    EXPECT_EQ(Kuvdata("import THRebut - --raw", "0102\n").status, 1);
    EXPECT_EQ(Kuvdata("import THRebut -", "concept,name\n1,\"A\nB\"\n2,C\n").status, 0);  // a quoted line end
    EXPECT_EQ(Kuvdata("export THRebut").out, "concept,name,raw\n1,\"A\nB\",\n2,C,\n");
    EXPECT_EQ(Kuvdata("nonsense").status, 2);
    EXPECT_EQ(Kuvdata("export Missing").status, 1);
    EXPECT_EQ(Kuvdata("dump THRebut --key 4").status, 1);
    EXPECT_EQ(Kuvdata("create THRebut").status, 1);  // exists already
}

TEST_F(KuvdataTest, TheLayerWaitsOutTheToolsLocks) {
    ASSERT_EQ(Kuvdata("demo --seed 1 --properties 2").status, 0);
    session::Session.RootDir = root;
    session::Session.Idioma = "SPA";
    data::DataState.notices = console::DataNoticesOnScreen();
    std::array<std::uint8_t, 64> buffer{};
    std::int16_t status = -1;
    data::OpenDataFile(504, root + "DADES\\THRebut", buffer, status);
    ASSERT_EQ(status, 0);
    data::SetLockMode(504, "A", status);
    // Short waits, so that the test does not take long.
    platform::Clock.randomOverride = [] { return 0.02; };

    for (const char* how : {"--record 01", "--file"}) {
        std::string command = std::string(KUV_BIN_DIR "/kuvdata lock THRebut ") + how + " --seconds 1 --root " + ShellQuote(root);
        FILE* holder = ::popen(command.c_str(), "r");
        char line[32] = {};
        ASSERT_NE(std::fgets(line, sizeof line, holder), nullptr);
        ASSERT_EQ(std::string(line), "locked\n");
        std::vector<std::string> seen;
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
        data::ReadByKey(504, 0, "\x01", 0, status);
        EXPECT_EQ(status, 0) << how;
        EXPECT_EQ(buffer[0], 1);
        ASSERT_GE(seen.size(), 2u) << how;
        EXPECT_EQ(seen[0], std::string(80, ' '));
        EXPECT_NE(seen[1].find("FICHERO BLOQUEADO. ESPERE UN MOMENTO."), std::string::npos) << seen[1];
        EXPECT_EQ(Row(22), std::string(80, ' '));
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
        {"a byte-order mark", "\xEF\xBB\xBF" + header + "\n" + good, "byte-order mark"},
        {"semicolons", "property;name;address1;address2;first_month;cycle_months\n1;A;B;C;1;12\n", "separated by ';'"},
        {"not UTF-8", header + "\n1,PLA\xC7" "A MAJOR,B,C,1,12\n", "line 2, field name: not UTF-8 text"},
        {"an empty file", "", "is empty"},
        {"a header alone", header + "\n", "no records to import"},
        {"a bad line after good ones", header + "\n" + good + "2,A,B,C,x,12\n", "line 3, field first_month"},
    };
    for (const auto& c : cases) {
        const ToolRun run = Kuvdata("import FinquesH " + ShellQuote(dir.Write("input.csv", c.csv)));
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_NE(run.out.find(c.message), std::string::npos) << c.what << ": " << run.out;
        EXPECT_EQ(Kuvdata("export FinquesH --raw").out, "") << c.what;
    }
    // Left out, the raw column is blanks.
    const ToolRun stored = Kuvdata("import FinquesH -", header + "\n" + good);
    EXPECT_EQ(stored.status, 0);
    EXPECT_NE(stored.out.find("1 record imported into"), std::string::npos) << stored.out;
    EXPECT_EQ(Kuvdata("export FinquesH").out, header + ",raw\n0001" + good.substr(1, good.size() - 2) + ",\n");
}

TEST_F(KuvdataTest, TheCommandLineSaysWhatItDid) {
    const ToolRun help = Kuvdata("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: kuvdata"), std::string::npos);
    EXPECT_EQ(Kuvdata("").status, 2);
    EXPECT_EQ(Kuvdata("dump THRebut --key x").status, 2);
    EXPECT_EQ(Kuvdata("demo --properties 2x").status, 2);
    EXPECT_EQ(Kuvdata("lock THRebut --file --seconds soon").status, 2);
    EXPECT_NE(Kuvdata("create THRebut").out.find("created"), std::string::npos);
    EXPECT_NE(Kuvdata("import THRebut -", "concept,name\n1,A\n2,B\n").out.find("2 records imported"), std::string::npos);
    RemoveData();
    EXPECT_NE(Kuvdata("demo --properties 3").out.find(" 3 properties,"), std::string::npos);
}

namespace {

// Runs shell commands at the same moment; their exit statuses.
std::vector<int> RunTogether(const std::vector<std::string>& commands) {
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
    for (int c = 1; c <= 120; ++c) (c % 2 ? first : second) += std::to_string(c) + ",NAME " + std::to_string(c) + "\n";
    const std::string a = dir.Write("a.csv", first), b = dir.Write("b.csv", second);
    const std::string tool = std::string(KUV_BIN_DIR "/kuvdata import THRebut ");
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
    waitpid(startCreate(), nullptr, 0);
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    std::mt19937 random(5);
    for (int trial = 0; trial < 20; ++trial) {
        const pid_t child = startCreate();
        usleep(static_cast<useconds_t>(random() % static_cast<unsigned>(whole.count())));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        const ToolRun after = Kuvdata("import PropietH - --raw", std::string(856, '2') + "\n");
        EXPECT_EQ(after.status, 0) << "trial " << trial << ": " << after.out;
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(root + "DADES")) left.push_back(entry.path().filename());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"PropietH.dat", "PropietH.dat.lck"})) << "trial " << trial;
    }
}

// A damaged page is a failure with a reason, never an end of file.
TEST_F(KuvdataTest, ADamagedPageIsAFailureNotTheEnd) {
    if (!test::ServerForTests().empty()) GTEST_SKIP() << "the files beside the program";
    ASSERT_EQ(Kuvdata("demo --seed 2 --properties 40").status, 0);
    const std::string path = root + "DADES/PropietH.dat";
    const auto size = std::filesystem::file_size(path);
    ASSERT_GT(size, 16u * 4096);
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(size / 4096 / 2 * 4096));
        file << std::string(4096, 'U');
    }
    for (const char* command : {"export PropietH", "export PropietH --raw", "dump PropietH", "dump PropietH --key 1"}) {
        const ToolRun run = Kuvdata(command);
        EXPECT_EQ(run.status, 1) << command;
        EXPECT_NE(run.out.find("storage error"), std::string::npos) << command;
    }
}

// A file the user may not read is refused at once with the system's reason,
// never said to be missing (the tool runs as the plain user; a tool still
// running after a minute has spun).
TEST_F(KuvdataTest, AFileTheUserMayNotReadIsRefusedWithTheSystemsReason) {
    if (!test::ServerForTests().empty()) GTEST_SKIP() << "on a server the files are tables: its roles say who reads them";
    namespace fs = std::filesystem;
    ASSERT_EQ(Kuvdata("demo --seed 2 --properties 3").status, 0);
    test::HandToPlainUser(dir.path());
    const std::pair<std::string, std::string> refused[] = {
        {root + "DADES/PropietH.dat", root + "DADES/PropietH.dat: storage error: cannot open " + root + "DADES/PropietH.dat: Permission denied"},
        {root + "DADES", root + "DADES/PropietH.dat: storage error: cannot reach " + root + "DADES/PropietH.dat: Permission denied"},
    };
    for (const auto& [path, said] : refused) {
        fs::permissions(path, fs::perms::none);
        const ToolRun run = test::RunCommand("timeout 60 " + test::AsPlainUser() + KUV_BIN_DIR "/kuvdata export PropietH --root " +
                                             ShellQuote(root) + " 2>&1");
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
        EXPECT_EQ(run.out.find("SIXTEEN CHANGED"), std::string::npos) << command;
    }
}

// A file made before records carried checksums: repair-checksums gives each
// record its own and says so; a second run finds nothing to do.
TEST_F(KuvdataTest, RepairChecksumsSaysWhatItDid) {
    ASSERT_EQ(Kuvdata("import THRebut -", "concept,name\n1,DESPESES\n2,AIGUA\n3,LLUM\n").status, 0);
    ASSERT_TRUE(test::ChangeStoredRecords(dir, "root/DADES/THRebut.dat", "ALTER TABLE records DROP COLUMN checksum",
                                          "ALTER TABLE records DROP COLUMN checksum"));
    const std::string path = root + "DADES/THRebut.dat";
    ToolRun run = Kuvdata("repair-checksums THRebut");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "kuvdata: " + path + ": 3 records, 3 given a checksum now, 0 had one already\n");
    run = Kuvdata("repair-checksums THRebut");
    EXPECT_EQ(run.out, "kuvdata: " + path + ": 3 records, 0 given a checksum now, 3 had one already\n");
    EXPECT_EQ(Kuvdata("export THRebut").status, 0);
}

// A record another program holds is changed by nobody else.
TEST_F(KuvdataTest, WritesWaitForAnotherProgramsRecordLock) {
    ASSERT_EQ(Kuvdata("demo --seed 1 --properties 2").status, 0);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        dup2(out[1], 1);
        const std::string tool = KUV_BIN_DIR "/kuvdata";
        execl(tool.c_str(), tool.c_str(), "lock", "THRebut", "--record", "01", "--seconds", "30", "--root", root.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    char said[8] = {};
    ASSERT_EQ(read(out[0], said, 6), 6);  // "locked"
    test::RecordFile file;
    ASSERT_EQ(file.Call(recman::op::kOpen, root + "DADES/THRebut.dat"), 0);
    ASSERT_EQ(file.Call(recman::op::kGetEqual, "\x01"), 0);
    const std::string record = file.record;
    EXPECT_EQ(file.Call(recman::op::kUpdate, {}, 0, 64, record), recman::status::kRecordLocked);
    EXPECT_EQ(file.Call(recman::op::kDelete), recman::status::kRecordLocked);
    EXPECT_EQ(file.Call(recman::op::kGetEqual + recman::op::kLockBias, "\x01"), recman::status::kRecordLocked);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    close(out[0]);
    // Its lock goes with it: at once beside the program, as soon as the
    // server has seen its connection close on a server.
    ASSERT_EQ(file.Call(recman::op::kGetEqual, "\x01"), 0);
    std::int16_t updated = recman::status::kRecordLocked;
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
    ASSERT_TRUE(test::ChangeStoredRecords(dir, "root/DADES/THRebut.dat", "UPDATE records SET data = substr(data, 1, 5), checksum = NULL",
                                          "UPDATE records SET data = substr(data, 1, 5), checksum = NULL"));
    const ToolRun dump = Kuvdata("dump THRebut");
    EXPECT_EQ(dump.status, 0);
    EXPECT_NE(dump.out.find("SHORT: 5 of 64 bytes stored"), std::string::npos) << dump.out;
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
    std::filesystem::remove(root + "Orvo.ini");  // the demo beside the program
    recman::ServeRootLocally(root);
    ASSERT_EQ(Kuvdata("demo --seed 5 --properties 25").status, 0);
    std::map<std::string, std::string> local;
    for (const char* name : names) local[name] = Kuvdata(std::string("export ") + name + " --raw").out;

    EXPECT_EQ(Kuvdata("copy --to server").status, 1) << "no server named yet";
    dir.Write("root/Orvo.ini", setting);
    const ToolRun there = Kuvdata("copy --to server");
    ASSERT_EQ(there.status, 0) << there.out;
    EXPECT_NE(there.out.find("PropietH: " + std::to_string(std::count(local["PropietH"].begin(), local["PropietH"].end(), '\n')) +
                             " records copied to the server"),
              std::string::npos)
        << there.out;
    for (const char* name : names) EXPECT_EQ(Kuvdata(std::string("export ") + name + " --raw").out, local[name]) << name;

    std::filesystem::remove_all(root + "DADES");
    const ToolRun back = Kuvdata("copy --to local");
    ASSERT_EQ(back.status, 0) << back.out;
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
    older[older.size() / 2] ^= 1;
    dir.Write("root/FORMS/MOLTAVIX.JPN", older);
    std::filesystem::remove(root + "AJUDA/SPA/MOLTAVIX.HLP");
    dir.Write("root/FORMS/OTHER.JPN", "another module's form");
    std::map<std::string, std::string> kept;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root + "DADES"))
        if (entry.is_regular_file()) kept[entry.path().string()] = dir.Read(std::filesystem::relative(entry.path(), dir.path()).string());
    kept[root + "Orvo.ini"] = dir.Read("root/Orvo.ini");
    kept[root + "FORMS/OTHER.JPN"] = dir.Read("root/FORMS/OTHER.JPN");

    const std::string update = std::string(KUV_BIN_DIR "/kuvdata update-root --from " KUV_BUILD_ROOT " --root ") + ShellQuote(root);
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
