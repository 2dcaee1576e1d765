// The report, `kuvdata import` and `kuvdata export` over an office's network:
// the data server in a network namespace of its own, the workstation in
// another, joined by a veth pair with addresses of this program's own choosing
// inside them, and a delay line on the server's side holding every chunk for
// 0, 0.5, 2 or 10 ms each way. Beside each, in the same run, a plain libpq
// program doing the same reads (or writes) with the fewest round trips: one
// connection, one query per file, rows streamed.
//
// The program makes and removes its namespaces, its server and its files
// itself, bounds its own run (KUV_NET_BENCH_SECONDS, 1500 by default), and
// is skipped with a word where it cannot run (not root, no `ip`). It runs in
// two processes: this one, in the machine's own namespace, sets things up,
// starts itself again inside the workstation's namespace (`ip netns exec`)
// to measure, waits for it, and cleans up however the run ends.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "data/data_files.h"
#include "delay_line.h"
#include "open_report.h"
#include "print/spool.h"
#include "recman/file_layout.h"
#include "report/module_state.h"
#include "report/report_walk.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The private network the benchmark makes: a /30 between its two namespaces.
constexpr const char* kServerAddress = "10.213.20.1";
constexpr const char* kWorkstationAddress = "10.213.20.2";
constexpr int kServerPort = 5432;
// The delay line's ports, one per one-way delay (microseconds).
const std::vector<kuv::bench::DelayLine::Port> kDelays = {{15000, 0}, {15001, 500}, {15002, 2000}, {15003, 10000}};

// ---------------------------------------------------------------------------
// Running programs, without a shell.

int Run(const std::vector<std::string>& argv, const std::string& output = "/dev/null", bool quiet = false) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return 127;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

std::string FindIp() {
    for (const char* p : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
        if (::access(p, X_OK) == 0) return p;
    return "";
}

// ---------------------------------------------------------------------------
// The first process: namespaces, server, and cleaning up.

volatile std::sig_atomic_t stopAsked = 0;
void AskStop(int) { stopAsked = 1; }

struct Setup {
    std::string ip, serverNs, workstationNs, dir;
    bool serverStarted = false;

    std::string Cluster() const { return dir + "/pg"; }

    // Whatever was made is removed, in any order of failure.
    void Clean() {
        if (serverStarted) Run({KUV_SOURCE_DIR "/scripts/pg-cluster", "stop", Cluster()}, "/dev/null", true);
        serverStarted = false;
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
        for (const std::string& ns : {workstationNs, serverNs})
            if (!ns.empty() && fs::exists("/run/netns/" + ns)) Run({ip, "netns", "del", ns}, "/dev/null", true);
    }
};

// What an earlier run killed without a chance to clean left behind: its
// namespaces and its server, named by a process that is gone.
void CleanLeftovers(const std::string& ip) {
    auto gone = [](const std::string& name, const std::string& prefix) {
        if (name.rfind(prefix, 0) != 0) return false;
        const std::string digits = name.substr(prefix.size());
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return false;
        return ::kill(std::atoi(digits.c_str()), 0) != 0 && errno == ESRCH;
    };
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/tmp", ec)) {
        const std::string name = e.path().filename().string();
        if (!gone(name, "kuvnet-")) continue;
        Run({KUV_SOURCE_DIR "/scripts/pg-cluster", "stop", e.path().string() + "/pg"}, "/dev/null", true);
        fs::remove_all(e.path(), ec);
    }
    for (const auto& e : fs::directory_iterator("/run/netns", ec)) {
        const std::string name = e.path().filename().string();
        if (gone(name, "kuvnet-srv-") || gone(name, "kuvnet-ws-")) Run({ip, "netns", "del", name}, "/dev/null", true);
    }
}

int Orchestrate(int argc, char** argv) {
    if (::geteuid() != 0) {
        std::cout << "net_bench: skipped: making network namespaces needs root\n";
        return 0;
    }
    Setup s;
    s.ip = FindIp();
    if (s.ip.empty()) {
        std::cout << "net_bench: skipped: no `ip` command to make network namespaces\n";
        return 0;
    }
    const long seconds = std::getenv("KUV_NET_BENCH_SECONDS") ? std::atol(std::getenv("KUV_NET_BENCH_SECONDS")) : 1500;
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    CleanLeftovers(s.ip);

    for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, AskStop);
    const std::string pid = std::to_string(::getpid());
    s.dir = "/tmp/kuvnet-" + pid;
    s.serverNs = "kuvnet-srv-" + pid;
    s.workstationNs = "kuvnet-ws-" + pid;
    const std::string serverSide = "kuvs" + pid, workstationSide = "kuvw" + pid;
    fs::create_directories(s.dir);
    ::chmod(s.dir.c_str(), 0711);  // the server's own user reaches its cluster below

    // Each step is checked; the first that fails ends the run, cleaned up.
    const std::vector<std::vector<std::string>> steps = {
        {s.ip, "netns", "add", s.serverNs},
        {s.ip, "netns", "add", s.workstationNs},
        {s.ip, "link", "add", serverSide, "netns", s.serverNs, "type", "veth", "peer", "name", workstationSide, "netns",
         s.workstationNs},
        {s.ip, "-n", s.serverNs, "addr", "add", std::string(kServerAddress) + "/30", "dev", serverSide},
        {s.ip, "-n", s.workstationNs, "addr", "add", std::string(kWorkstationAddress) + "/30", "dev", workstationSide},
        {s.ip, "-n", s.serverNs, "link", "set", "lo", "up"},
        {s.ip, "-n", s.workstationNs, "link", "set", "lo", "up"},
        {s.ip, "-n", s.serverNs, "link", "set", serverSide, "up"},
        {s.ip, "-n", s.workstationNs, "link", "set", workstationSide, "up"},
    };
    for (const auto& step : steps) {
        if (Run(step) != 0 || stopAsked) {
            std::cerr << "net_bench: could not make the network (" << step[1] << " " << step[2] << " " << step[3]
                      << ")\n";
            s.Clean();
            return 1;
        }
    }
    s.serverStarted = true;
    const std::string connection = s.dir + "/connection";
    if (Run({s.ip, "netns", "exec", s.serverNs, KUV_SOURCE_DIR "/scripts/pg-cluster", "start", s.Cluster(),
             std::to_string(kServerPort), kServerAddress},
            connection) != 0 ||
        stopAsked) {
        std::cerr << "net_bench: the server did not start in its namespace\n";
        s.Clean();
        return 1;
    }

    std::vector<std::string> childArgs = {s.ip, "netns", "exec", s.workstationNs, "/proc/self/exe", "--workstation"};
    // Resolved now: inside the namespace "/proc/self/exe" is the ip command's.
    childArgs[4] = fs::read_symlink("/proc/self/exe").string();
    for (int i = 1; i < argc; ++i) childArgs.push_back(argv[i]);
    ::setenv("KUVNET_DIR", s.dir.c_str(), 1);
    ::setenv("KUVNET_SOCKET", ReadAll(connection).c_str(), 1);
    ::setenv("KUVNET_SERVER_NS", s.serverNs.c_str(), 1);
    ::setenv("KUVNET_DEADLINE",
             std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count() +
                            seconds)
                 .c_str(),
             1);

    const pid_t child = ::fork();
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        std::vector<char*> args;
        for (const std::string& a : childArgs) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        _exit(127);
    }
    int status = 0, result = 1;
    bool told = false;
    auto killAt = Clock::time_point::max();
    for (;;) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) {
            result = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
            break;
        }
        if (done < 0 && errno != EINTR) break;
        if (!told && (stopAsked || Clock::now() > deadline)) {
            std::cerr << "net_bench: " << (stopAsked ? "stopped" : "time limit reached") << ", cleaning up\n";
            ::kill(child, SIGTERM);
            told = true;
            killAt = Clock::now() + std::chrono::seconds(5);
        }
        if (Clock::now() > killAt) ::kill(child, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    s.Clean();
    return told ? 1 : result;
}

// ---------------------------------------------------------------------------
// The second process, on the workstation: the measurements.

struct Workstation {
    std::string dir, socket, root, importRoot;
    kuv::bench::DelayLine line;
    long ownersCount = 0;
    std::time_t deadline = 0;
    // The tables of the files read, and the owners' file's layout.
    std::map<std::string, std::string> tables;
    std::string ownersLayout, importTable;
};
Workstation* ws = nullptr;

std::string Over(int delayMicroseconds) {
    for (const auto& d : kDelays)
        if (d.delayMicroseconds == delayMicroseconds)
            return std::string("host=") + kServerAddress + " port=" + std::to_string(d.port) +
                   " dbname=postgres user=kuv connect_timeout=20";
    return "";
}

void NameServer(const std::string& root, const std::string& connection, const std::string& schema) {
    std::ofstream ini(root + "Orvo.ini", std::ios::binary);
    ini << "[Dades]\r\nServidor=" << connection << "\r\nEsquema=" << schema << "\r\n";
}

bool PastDeadline() { return std::time(nullptr) > ws->deadline; }

// One statement through the socket, outside what is measured.
std::string AskSocket(const std::string& sql) {
    PGconn* c = PQconnectdb(ws->socket.c_str());
    PGresult* r = PQexec(c, sql.c_str());
    std::string answer = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
    if (PQresultStatus(r) != PGRES_TUPLES_OK && PQresultStatus(r) != PGRES_COMMAND_OK)
        std::cerr << "net_bench: " << PQresultErrorMessage(r);
    PQclear(r);
    PQfinish(c);
    return answer;
}

void Statistics(benchmark::internal::Benchmark* b) {
    b->UseManualTime()->Iterations(1)->Repetitions(3)->DisplayAggregatesOnly(true)->Unit(benchmark::kMillisecond);
    b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
    b->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
}

template <class F>
double Timed(F work) {
    const auto t0 = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The whole report as the module makes it: the five files opened (five
// connections), the concepts named, every property walked into the spool,
// the files closed.
void ReportByProgram(benchmark::State& state, std::string connection) {
    NameServer(ws->root, connection, "kuvnet");
    int pages = 0;
    long turns = 0, opening = 0;
    for (auto _ : state) {
        if (PastDeadline()) return state.SkipWithError("time limit");
        const long before = ws->line.Turns();
        kuv::report::WalkFailure failure;
        state.SetIterationTime(Timed([&] {
            kuv::bench::OpenReport(ws->root);
            opening = ws->line.Turns() - before;
            kuv::print::SpoolOpen("PDF");
            failure = kuv::report::WriteReport();
            kuv::print::SpoolClose();
            std::int16_t status;
            kuv::data::CloseAllDataFiles(status);
        }));
        if (failure.status != 0) return state.SkipWithError("the report stopped");
        pages = kuv::report::ModuleState.PageNumber;
        turns = ws->line.Turns() - before;
    }
    state.counters["pages"] = pages;
    state.counters["round_trips"] = static_cast<double>(turns);
    // Of those, before the walk: the five files opened and the concepts named.
    state.counters["opening_trips"] = static_cast<double>(opening);
}

// Streams the rows of one query already sent, in single-row mode where the
// connection allows it, into `out`; the rows' count, or -1.
long Stream(PGconn* c, std::FILE* out, bool hex) {
    PQsetSingleRowMode(c);
    long rows = 0;
    bool failed = false;
    static const char digits[] = "0123456789abcdef";
    std::string line;
    while (PGresult* r = PQgetResult(c)) {
        const ExecStatusType st = PQresultStatus(r);
        if (st == PGRES_SINGLE_TUPLE || st == PGRES_TUPLES_OK) {
            for (int i = 0; i < PQntuples(r); ++i, ++rows) {
                const auto* bytes = reinterpret_cast<const unsigned char*>(PQgetvalue(r, i, 0));
                const int n = PQgetlength(r, i, 0);
                if (!hex) {
                    fwrite_unlocked(bytes, 1, static_cast<std::size_t>(n), out);
                    continue;
                }
                line.resize(static_cast<std::size_t>(n) * 2 + 1);
                for (int b = 0; b < n; ++b) {
                    line[static_cast<std::size_t>(2 * b)] = digits[bytes[b] >> 4];
                    line[static_cast<std::size_t>(2 * b + 1)] = digits[bytes[b] & 15];
                }
                line.back() = '\n';
                fwrite_unlocked(line.data(), 1, line.size(), out);
            }
        } else if (st != PGRES_COMMAND_OK) {
            std::cerr << "net_bench: " << PQresultErrorMessage(r);
            failed = true;
        }
        PQclear(r);
        if (st == PGRES_TUPLES_OK || st == PGRES_COMMAND_OK || failed) break;
    }
    // In a pipeline, the query's end is a null result of its own.
    if (PQpipelineStatus(c) != PQ_PIPELINE_OFF)
        while (PGresult* r = PQgetResult(c)) PQclear(r);
    return failed ? -1 : rows;
}

// The same reads with the fewest round trips: one connection, one pipeline
// holding a read-only snapshot and one query per file the report reads
// (the concepts, the properties, the owners and the collection orders), rows
// streamed, each written to a file as it comes.
void ReportByBaseline(benchmark::State& state, std::string connection) {
    long turns = 0, rows = 0;
    const std::string out = ws->dir + "/baseline.out";
    for (auto _ : state) {
        if (PastDeadline()) return state.SkipWithError("time limit");
        const long before = ws->line.Turns();
        bool ok = true;
        state.SetIterationTime(Timed([&] {
            PGconn* c = PQconnectdb(connection.c_str());
            std::FILE* f = std::fopen(out.c_str(), "wb");
            PQenterPipelineMode(c);
            PQsendQueryParams(c, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", 0, nullptr, nullptr, nullptr, nullptr, 1);
            for (const char* file : {"threbut", "finquesh", "propieth", "cobramh"})
                PQsendQueryParams(c, ("SELECT data FROM " + ws->tables[file] + " ORDER BY k0, pos").c_str(), 0, nullptr,
                                  nullptr, nullptr, nullptr, 1);
            PQsendQueryParams(c, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 1);
            PQpipelineSync(c);
            rows = 0;
            for (int q = 0; q < 6; ++q) {
                const long n = Stream(c, f, false);
                if (n < 0) ok = false;
                rows += std::max(0L, n);
            }
            PGresult* sync = PQgetResult(c);
            ok = ok && PQresultStatus(sync) == PGRES_PIPELINE_SYNC;
            PQclear(sync);
            std::fclose(f);
            PQfinish(c);
        }));
        if (!ok) return state.SkipWithError("the baseline's reads failed");
        turns = ws->line.Turns() - before;
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["round_trips"] = static_cast<double>(turns);
}

std::string Kuvdata() { return KUV_BIN_DIR "/kuvdata"; }

long LinesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n');
}

// The owners' file exported by the data tool (`--raw`, one record a line in
// hexadecimal), as an administrator copies a file.
void ExportByProgram(benchmark::State& state, std::string connection) {
    NameServer(ws->root, connection, "kuvnet");
    const std::string out = ws->dir + "/export.hex";
    long turns = 0;
    for (auto _ : state) {
        if (PastDeadline()) return state.SkipWithError("time limit");
        const long before = ws->line.Turns();
        int status = 0;
        state.SetIterationTime(Timed([&] { status = Run({Kuvdata(), "export", "PropietH", "--raw", "--root", ws->root}, out); }));
        if (status != 0 || LinesOf(out) != ws->ownersCount) return state.SkipWithError("the export failed");
        turns = ws->line.Turns() - before;
    }
    state.counters["records"] = static_cast<double>(ws->ownersCount);
    state.counters["round_trips"] = static_cast<double>(turns);
}

// The same rows in the same order, written the same way: one query, streamed.
void ExportByBaseline(benchmark::State& state, std::string connection) {
    const std::string out = ws->dir + "/baseline.hex";
    long turns = 0, rows = 0;
    for (auto _ : state) {
        if (PastDeadline()) return state.SkipWithError("time limit");
        const long before = ws->line.Turns();
        state.SetIterationTime(Timed([&] {
            PGconn* c = PQconnectdb(connection.c_str());
            std::FILE* f = std::fopen(out.c_str(), "wb");
            PQsendQueryParams(c, ("SELECT data FROM " + ws->tables["propieth"] + " ORDER BY k0, pos").c_str(), 0,
                              nullptr, nullptr, nullptr, nullptr, 1);
            rows = Stream(c, f, true);
            std::fclose(f);
            PQfinish(c);
        }));
        if (rows != ws->ownersCount) return state.SkipWithError("the baseline's export failed");
        turns = ws->line.Turns() - before;
    }
    state.counters["records"] = static_cast<double>(rows);
    state.counters["round_trips"] = static_cast<double>(turns);
}

// The import's input: the first `records` owners as the export wrote them.
std::string ImportInput(long records) {
    const std::string path = ws->dir + "/owners-" + std::to_string(records) + ".hex";
    if (fs::exists(path)) return path;
    std::ifstream in(ws->dir + "/owners.hex");
    std::ofstream out(path);
    std::string line;
    for (long n = 0; n < records && std::getline(in, line); ++n) out << line << "\n";
    return path;
}

void EmptyImportFile() { AskSocket("TRUNCATE " + ws->importTable); }

bool ImportedWhole(long records) {
    return AskSocket("SELECT count(*) FROM " + ws->importTable) == std::to_string(records);
}

// Owners imported by the data tool into an empty file, all in one
// transaction, as an office loads its own data.
void ImportByProgram(benchmark::State& state, std::string connection, long records) {
    NameServer(ws->importRoot, connection, "kuvnet_import");
    const std::string input = ImportInput(records);
    long turns = 0;
    for (auto _ : state) {
        if (PastDeadline()) return state.SkipWithError("time limit");
        EmptyImportFile();
        const long before = ws->line.Turns();
        int status = 0;
        state.SetIterationTime(
            Timed([&] { status = Run({Kuvdata(), "import", "PropietH", input, "--raw", "--root", ws->importRoot}); }));
        if (status != 0 || !ImportedWhole(records)) return state.SkipWithError("the import failed");
        turns = ws->line.Turns() - before;
    }
    state.counters["records"] = static_cast<double>(records);
    state.counters["round_trips"] = static_cast<double>(turns);
}

// The same records written with the fewest round trips: the same input
// read, each key's sort form made as the record manager makes it, and every
// row sent in one COPY.
void ImportByBaseline(benchmark::State& state, std::string connection, long records) {
    const std::string input = ImportInput(records);
    kuv::recman::FileSpec spec;
    std::string error;
    kuv::recman::FileSpec::Parse(ws->ownersLayout, spec, error);
    std::string columns = "data";
    for (std::size_t k = 0; k < spec.keys.size(); ++k) columns += ", k" + std::to_string(k);
    const std::string copy = "COPY " + ws->importTable + " (" + columns + ") FROM STDIN";
    long turns = 0;
    for (auto _ : state) {
        if (PastDeadline()) return state.SkipWithError("time limit");
        EmptyImportFile();
        const long before = ws->line.Turns();
        bool ok = true;
        state.SetIterationTime(Timed([&] {
            static const char digits[] = "0123456789abcdef";
            auto hexOut = [](std::string& to, std::string_view bytes) {
                to += "\\\\x";
                for (unsigned char b : bytes) {
                    to += digits[b >> 4];
                    to += digits[b & 15];
                }
            };
            PGconn* c = PQconnectdb(connection.c_str());
            PGresult* r = PQexec(c, copy.c_str());
            ok = PQresultStatus(r) == PGRES_COPY_IN;
            PQclear(r);
            std::FILE* in = std::fopen(input.c_str(), "rb");
            char* text = nullptr;
            std::size_t room = 0;
            ssize_t n;
            std::string record, rows;
            while (ok && (n = ::getline(&text, &room, in)) > 0) {
                std::string_view hex(text, static_cast<std::size_t>(n));
                while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.remove_suffix(1);
                record.resize(hex.size() / 2);
                for (std::size_t i = 0; i < record.size(); ++i)
                    record[i] = static_cast<char>(std::stoi(std::string(hex.substr(2 * i, 2)), nullptr, 16));
                hexOut(rows, record);
                for (std::size_t k = 0; k < spec.keys.size(); ++k) {
                    rows += '\t';
                    hexOut(rows, spec.SortForm(k, spec.KeyValue(k, record)));
                }
                rows += '\n';
                if (rows.size() > (1 << 16)) {
                    ok = PQputCopyData(c, rows.data(), static_cast<int>(rows.size())) == 1;
                    rows.clear();
                }
            }
            std::free(text);
            std::fclose(in);
            ok = ok && PQputCopyData(c, rows.data(), static_cast<int>(rows.size())) == 1 && PQputCopyEnd(c, nullptr) == 1;
            r = PQgetResult(c);
            if (PQresultStatus(r) != PGRES_COMMAND_OK) {
                std::cerr << "net_bench: " << PQresultErrorMessage(r);
                ok = false;
            }
            PQclear(r);
            PQfinish(c);
        }));
        if (!ok || !ImportedWhole(records)) return state.SkipWithError("the baseline's import failed");
        turns = ws->line.Turns() - before;
    }
    state.counters["records"] = static_cast<double>(records);
    state.counters["round_trips"] = static_cast<double>(turns);
}

// The demo root on the server (made through the socket: only what is
// measured goes over the network), the import's empty file, its input, and
// the tables the baselines read.
bool Prepare() {
    ws->root = ws->dir + "/root/";
    ws->importRoot = ws->dir + "/import/";
    for (const std::string& r : {ws->root, ws->importRoot}) {
        fs::create_directories(r + "tmp");
        fs::copy(KUV_BUILD_ROOT, r, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    NameServer(ws->root, ws->socket, "kuvnet");
    NameServer(ws->importRoot, ws->socket, "kuvnet_import");
    if (Run({Kuvdata(), "demo", "--seed", "1", "--properties", "999", "--root", ws->root}, ws->dir + "/demo.txt") != 0 ||
        Run({Kuvdata(), "create", "PropietH", "--root", ws->importRoot}) != 0 ||
        Run({Kuvdata(), "export", "PropietH", "--raw", "--root", ws->root}, ws->dir + "/owners.hex") != 0) {
        std::cerr << "net_bench: could not make the demo root\n";
        return false;
    }
    std::cout << "net_bench: " << ReadAll(ws->dir + "/demo.txt") << "\n";
    ws->ownersCount = LinesOf(ws->dir + "/owners.hex");
    for (const char* file : {"threbut", "finquesh", "propieth", "cobramh"})
        ws->tables[file] = "kuvnet.t" + AskSocket(std::string("SELECT id FROM kuvnet.kuv_files WHERE name ILIKE '%") +
                                                  file + "%'");
    ws->importTable = "kuvnet_import.t" + AskSocket("SELECT id FROM kuvnet_import.kuv_files WHERE name ILIKE '%propieth%'");
    PGconn* c = PQconnectdb(ws->socket.c_str());
    PGresult* r = PQexecParams(c, "SELECT spec FROM kuvnet.kuv_files WHERE name ILIKE '%propieth%'", 0, nullptr, nullptr,
                               nullptr, nullptr, 1);
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1)
        ws->ownersLayout.assign(PQgetvalue(r, 0, 0), static_cast<std::size_t>(PQgetlength(r, 0, 0)));
    PQclear(r);
    PQfinish(c);
    return !ws->ownersLayout.empty() && ws->ownersCount > 0;
}

// Records imported at each delay: every owner (the import sends its records
// a group at a time, so a run stays within seconds at every delay).
long ImportRecords(int) { return ws->ownersCount; }

int Measure(int argc, char** argv) {
    Workstation w;
    ws = &w;
    w.dir = std::getenv("KUVNET_DIR") ? std::getenv("KUVNET_DIR") : "";
    w.socket = std::getenv("KUVNET_SOCKET") ? std::getenv("KUVNET_SOCKET") : "";
    w.deadline = std::getenv("KUVNET_DEADLINE") ? std::atol(std::getenv("KUVNET_DEADLINE")) : 0;
    const char* serverNs = std::getenv("KUVNET_SERVER_NS");
    if (w.dir.empty() || w.socket.empty() || !serverNs) {
        std::cerr << "net_bench: --workstation is started by net_bench itself\n";
        return 2;
    }
    // A report stopped by the time limit still ends the process.
    std::signal(SIGTERM, [](int) { _exit(1); });
    std::string error;
    if (!w.line.Start(serverNs, kServerAddress, kDelays, kServerAddress, kServerPort, error)) {
        std::cerr << "net_bench: " << error << "\n";
        return 1;
    }
    if (!Prepare()) return 1;

    benchmark::Initialize(&argc, argv);
    Statistics(benchmark::RegisterBenchmark("Report/local_socket/program", ReportByProgram, w.socket));
    Statistics(benchmark::RegisterBenchmark("Report/local_socket/baseline", ReportByBaseline, w.socket));
    for (const auto& d : kDelays) {
        const std::string at = std::to_string(d.delayMicroseconds) + "us";
        const std::string over = Over(d.delayMicroseconds);
        Statistics(benchmark::RegisterBenchmark(("Report/" + at + "/program").c_str(), ReportByProgram, over));
        Statistics(benchmark::RegisterBenchmark(("Report/" + at + "/baseline").c_str(), ReportByBaseline, over));
        Statistics(benchmark::RegisterBenchmark(("Export/" + at + "/program").c_str(), ExportByProgram, over));
        Statistics(benchmark::RegisterBenchmark(("Export/" + at + "/baseline").c_str(), ExportByBaseline, over));
        const long records = ImportRecords(d.delayMicroseconds);
        Statistics(benchmark::RegisterBenchmark(("Import/" + at + "/program").c_str(), ImportByProgram, over, records));
        Statistics(benchmark::RegisterBenchmark(("Import/" + at + "/baseline").c_str(), ImportByBaseline, over, records));
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    w.line.Stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--workstation") == 0) {
        argv[1] = argv[0];
        return Measure(argc - 1, argv + 1);
    }
    return Orchestrate(argc, argv);
}
