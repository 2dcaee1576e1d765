// The module and the data tool with their data on a server that restarts,
// stops and comes back, or that refuses them: workstations carry on by
// themselves once the server is back, and every refusal gives the server's
// own reason. Each test has a cluster of its own, listening on a Unix socket
// in its directory and on a port of the loopback address.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>

#include "support/temp_dir.h"
#include "support/tmux.h"

using namespace kuv;
using test::ShellQuote;
using test::TmuxSession;
namespace fs = std::filesystem;

namespace {

// The text inside the screen's message boxes, each box's lines joined: a
// long reason is folded onto the box's next line.
std::string Unfolded(const std::string& screen) {
    const std::string border = "│";
    std::string text;
    for (std::size_t at = 0; at < screen.size();) {
        const std::size_t end = std::min(screen.find('\n', at), screen.size());
        const std::string line = screen.substr(at, end - at);
        const std::size_t left = line.find(border), right = line.rfind(border);
        if (left != std::string::npos && right > left) {
            std::string inside = line.substr(left + border.size(), right - left - border.size());
            const std::size_t first = inside.find_first_not_of(' '), last = inside.find_last_not_of(' ');
            if (first != std::string::npos) text += inside.substr(first, last - first + 1) + " ";
        }
        at = end + 1;
    }
    return text;
}

class ServerUnderTheModule : public ::testing::Test {
protected:
    void SetUp() override {
        if (test::ServerForTests().empty()) GTEST_SKIP() << "runs with the server engine's tests";
        base = dir.path() + "/";
        // The server may run as another user: it passes through to its directory.
        fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        port = std::to_string(20000 + std::random_device{}() % 20000);
        const test::CommandRun started = Cluster("start", " " + port);
        ASSERT_EQ(started.status, 0) << started.out;
        connection = started.out.substr(0, started.out.find('\n'));
        fs::copy(KUV_BUILD_ROOT, base + "root", fs::copy_options::recursive);
        fs::create_directories(base + "tmp");
        fs::create_directories(base + "bin");
        Settings(connection);
        const test::CommandRun demo = test::RunCommand(std::string(KUV_BIN_DIR "/kuvdata demo --seed 5 --properties 6 --root ") +
                                                       ShellQuote(base + "root") + " 2>&1");
        ASSERT_EQ(demo.status, 0) << demo.out;
        dir.Write("tmp/Sessio.ini", "[Menu]\r\nTitol=RESUM DE REBUTS\r\nNomMenu=MOLTAVIX\r\n");
        dir.Write("tmp/OrvoTerm.ini", "[Sistema]\r\nData=20261207\r\nSortida=PDF\r\nIdioma=CAT\r\n");
        // The print program's stand-in: keeps a numbered copy of each spool.
        dir.Write("bin/VEZURIZE", "#!/bin/sh\nn=$(ls \"$KUVTMP\" | grep -c '^copy-')\n"
                                  "cp \"$KUVTMP/vezurize.tmp\" \"$KUVTMP/partial\"\n"
                                  "mv \"$KUVTMP/partial\" \"$KUVTMP/copy-$((n + 1)).tmp\"\n");
        ::chmod((base + "bin/VEZURIZE").c_str(), 0755);
    }
    void TearDown() override {
        if (!base.empty()) Cluster("stop");
    }
    test::CommandRun Cluster(const std::string& command, const std::string& more = "") {
        return test::RunCommand(KUV_SOURCE_DIR "/scripts/pg-cluster " + command + " " + ShellQuote(base + "pg") + more + " 2>&1");
    }
    void Settings(const std::string& server) {
        dir.Write("root/Orvo.ini", "[Usuari]\r\nDecCaracter=,\r\nMilCaracter=.\r\n[Dades]\r\nServidor=" + server +
                                       "\r\nEsquema=office\r\n");
    }
    std::string Command() const {
        return "env TERM=xterm-256color LANG=C.UTF-8 ASAN_OPTIONS=detect_leaks=0 KUVROOT=" + ShellQuote(base + "root/") +
               " KUVEXE=" + ShellQuote(base + "bin/") + " KUVTMP=" + ShellQuote(base + "tmp/") + " " KUV_BIN_DIR "/MOLTAVIX";
    }
    bool WaitForFile(const std::string& relative) {
        for (int i = 0; i < 1000 && !dir.Exists(relative); ++i) ::usleep(20000);
        return dir.Exists(relative);
    }
    static void Print(TmuxSession& tmux) {
        tmux.SendKeys({"F10"});
        ASSERT_TRUE(tmux.WaitForText("Imprimir el resum (S/N) ?")) << tmux.Capture();
        tmux.SendKeys({"s", "Enter"});
    }
    // What the server's activity view says of the connections of a program.
    std::string Connected(const std::string& program) {
        return test::RunCommand("psql " + ShellQuote(connection) +
                                " -Atc \"SELECT application_name FROM pg_stat_activity WHERE application_name LIKE '" +
                                program + " %'\" 2>&1")
            .out;
    }
    test::TempDir dir;
    std::string base, port, connection;
};

}  // namespace

TEST_F(ServerUnderTheModule, ARestartedServerIsReachedAgainAndAStoppedOneIsNamed) {
    TmuxSession tmux(Command());
    ASSERT_TRUE(tmux.WaitForText("CONCEPTES A EMETRE")) << tmux.Capture();
    // Who is connected: the module, its user and its workstation, once a file.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    const std::string connected = Connected("MOLTAVIX");
    EXPECT_EQ(std::count(connected.begin(), connected.end(), '\n'), 5) << connected;
    EXPECT_NE(connected.find(std::string("@") + host), std::string::npos) << connected;
    Print(tmux);
    ASSERT_TRUE(WaitForFile("tmp/copy-1.tmp")) << tmux.Capture();
    const std::string report = dir.Read("tmp/copy-1.tmp");
    ASSERT_GT(report.size(), 10000u);

    // Restarted under the open form: the next report prints, whole.
    ASSERT_EQ(Cluster("restart").status, 0);
    Print(tmux);
    ASSERT_TRUE(WaitForFile("tmp/copy-2.tmp")) << tmux.Capture();
    EXPECT_EQ(dir.Read("tmp/copy-2.tmp"), report);

    // Stopped: the tries are told, then what was lost, the server and its
    // reason; the file by its name below the root; nothing printed.
    ASSERT_EQ(Cluster("halt").status, 0);
    tmux.SendKeys({"F10"});
    ASSERT_TRUE(tmux.WaitForText("Imprimir el resum (S/N) ?")) << tmux.Capture();
    tmux.SendKeys({"s", "Enter"});
    ASSERT_TRUE(tmux.WaitForText("ES TORNA A PROVAR")) << tmux.Capture();
    ASSERT_TRUE(tmux.WaitFor(
        [&](const std::string& s) {
            const std::string text = Unfolded(s);
            return text.find("S'HA PERDUT LA CONNEXIÓ AMB EL SERVIDOR DE DADES " + base + "pg") != std::string::npos &&
                   text.find("ES TORNA A PROVAR") == std::string::npos;
        },
        20))
        << tmux.Capture();
    std::string screen = Unfolded(tmux.Capture());
    EXPECT_NE(screen.find("No such file or directory"), std::string::npos) << screen;
    tmux.SendKeys({"Enter"});
    ASSERT_TRUE(tmux.WaitFor([](const std::string& s) { return Unfolded(s).find("EL RESUM NO S'IMPRIMEIX: DADES\\") != std::string::npos; }))
        << tmux.Capture();
    screen = tmux.Capture();
    EXPECT_EQ(screen.find(base + "root"), std::string::npos) << screen;
    tmux.SendKeys({"Enter"});
    EXPECT_FALSE(dir.Exists("tmp/copy-3.tmp"));

    // Back again: the next report prints, with nobody having left the form.
    ASSERT_EQ(Cluster("resume").status, 0);
    ASSERT_TRUE(tmux.WaitForText("CONCEPTES A EMETRE")) << tmux.Capture();
    Print(tmux);
    ASSERT_TRUE(WaitForFile("tmp/copy-3.tmp")) << tmux.Capture();
    EXPECT_EQ(dir.Read("tmp/copy-3.tmp"), report);
    tmux.SendKeys({"Escape"});
    ASSERT_TRUE(tmux.WaitForText("EXIT=0")) << tmux.Capture();
}

// A server that refuses: the module and the data tool give the server's own
// reason, whatever the refusal.
TEST_F(ServerUnderTheModule, ARefusalGivesTheServersReason) {
    const struct {
        std::string server;
        const char* reason;
    } cases[] = {
        {"host=127.0.0.1 port=" + port + " dbname=postgres user=kuv sslmode=require", "server does not support SSL"},
        {"host=127.0.0.1 port=" + port + " dbname=postgres user=nobody_here", "nobody_here"},
        {"host=127.0.0.1 port=" + port + " dbname=no_such_base user=kuv", "no_such_base"},
    };
    for (const auto& c : cases) {
        Settings(c.server);
        const test::CommandRun tool =
            test::RunCommand(std::string(KUV_BIN_DIR "/kuvdata export PropietH --root ") + ShellQuote(base + "root") + " 2>&1");
        EXPECT_EQ(tool.status, 1) << tool.out;
        EXPECT_NE(tool.out.find(c.reason), std::string::npos) << tool.out;
        TmuxSession tmux(Command(), 100, 30);
        ASSERT_TRUE(tmux.WaitForText("NO ES POT ACCEDIR AL FITXER")) << tmux.Capture();
        const std::string screen = Unfolded(tmux.Capture());
        EXPECT_NE(screen.find(c.reason), std::string::npos) << screen;
        EXPECT_NE(screen.find("127.0.0.1:" + port), std::string::npos) << screen;
        EXPECT_EQ(screen.find(base + "root"), std::string::npos) << screen;
        tmux.SendKeys({"Enter"});
        ASSERT_TRUE(tmux.WaitForText("EXIT=1")) << tmux.Capture();
    }
}
