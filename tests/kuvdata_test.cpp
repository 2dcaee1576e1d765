// The data tool, run as users and scripts run it, on a root built from the
// delivered definitions.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "data/data_files.h"
#include "platform/clock.h"
#include "recman/codes.h"
#include "support/console_fixture.h"

using namespace kuv;
using test::ShellQuote;

namespace {

struct ToolRun {
    int status;
    std::string out;
};

class KuvdataTest : public test::ConsoleTest {
protected:
    KuvdataTest() {
        std::filesystem::create_directories(dir.path() + "/root");
        std::filesystem::copy(KUV_BUILD_ROOT "/ddf", dir.path() + "/root/ddf", std::filesystem::copy_options::recursive);
        root = dir.path() + "/root/";
    }
    ToolRun Kuvdata(const std::string& arguments, const std::string& input = "") {
        std::string command = std::string(KUV_BIN_DIR "/kuvdata ") + arguments + " --root " + ShellQuote(root);
        if (!input.empty()) command += " < " + ShellQuote(dir.Write("input.txt", input));
        FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
        ToolRun run{-1, {}};
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
        run.status = WEXITSTATUS(::pclose(pipe));
        return run;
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
        std::filesystem::rename(root + "DADES/" + name + ".dat", root + "DADES/" + name + ".old");
        ASSERT_EQ(Kuvdata(std::string("import ") + name + " -", csv.out).status, 0);
        EXPECT_EQ(Kuvdata(std::string("export ") + name).out, csv.out) << name;
        EXPECT_EQ(Kuvdata(std::string("export ") + name + " --raw").out, raw.out) << name;
        std::filesystem::remove(root + "DADES/" + name + ".dat");
        ASSERT_EQ(Kuvdata(std::string("import ") + name + " - --raw", raw.out).status, 0);
        EXPECT_EQ(Kuvdata(std::string("export ") + name + " --raw").out, raw.out) << name;
    }
    // The demo is the same for the same seed, and sized by its argument.
    const ToolRun owners = Kuvdata("export PropietH --raw");
    std::filesystem::remove_all(root + "DADES");
    ASSERT_EQ(Kuvdata("demo --seed 3 --properties 12").status, 0);
    EXPECT_EQ(Kuvdata("export PropietH --raw").out, owners.out);
    const auto lines = std::count(owners.out.begin(), owners.out.end(), '\n');
    EXPECT_GT(lines, 12 * 5);
    EXPECT_LT(lines, 12 * 16);
    // Property numbers of three and four digits are properties of their own.
    std::filesystem::remove_all(root + "DADES");
    ASSERT_EQ(Kuvdata("demo --seed 3 --properties 1200").status, 0);
    const std::string properties = Kuvdata("export FinquesH --raw").out;
    EXPECT_EQ(std::count(properties.begin(), properties.end(), '\n'), 1200);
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
        data::ReadByKey(504, 0, "\x02", 0, status);  // let the record lock go
    }
    data::CloseAllDataFiles(status);
}
