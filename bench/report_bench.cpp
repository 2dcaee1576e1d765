// The report walk over a demo root made by the data tool, from the first
// property to the totals block, into a spool file; beside it, in the same run,
// the baseline: the same properties and owners read straight from SQLite in
// key order. Two sizes show whether memory grows with the number of owners.
// With KUV_BENCH_SERVER set to a libpq connection string, the walk over the
// larger root runs once more with the root's data on that server.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "data/data_files.h"
#include "format/dates.h"
#include "format/picture.h"
#include "format/text.h"
#include "locale/forms.h"
#include "locale/language.h"
#include "print/spool.h"
#include "report/module_files.h"
#include "report/module_state.h"
#include "report/report_walk.h"
#include "report/selection.h"
#include "session/data_setting.h"
#include "session/session.h"

using namespace kuv;
namespace fs = std::filesystem;

namespace {

const char* Server() { return std::getenv("KUV_BENCH_SERVER"); }

std::string SchemaFor(int properties) { return "kuvreport" + std::to_string(::getpid()) + "_" + std::to_string(properties); }

// A demo root of that many properties; on the server when `onServer`.
std::string RootFor(int properties, bool onServer = false) {
    static std::map<std::pair<int, bool>, std::string> roots;
    auto it = roots.find({properties, onServer});
    if (it != roots.end()) return it->second;
    const std::string root = (fs::temp_directory_path() / ("kuvreport-" + std::to_string(::getpid()) + "-" +
                                                          std::to_string(properties) + (onServer ? "-server" : ""))).string() + "/";
    fs::create_directories(root + "tmp");
    fs::copy(KUV_BUILD_ROOT, root, fs::copy_options::recursive);
    if (onServer) {
        std::ofstream ini(root + "Orvo.ini", std::ios::binary);
        ini << "[Dades]\r\nServidor=" << Server() << "\r\nEsquema=" << SchemaFor(properties) << "\r\n";
    }
    const std::string command = std::string(KUV_BIN_DIR "/kuvdata demo --seed 1 --properties ") +
                                std::to_string(properties) + " --root " + root;
    if (std::system(command.c_str()) != 0) std::abort();
    roots.emplace(std::make_pair(properties, onServer), root);
    return root;
}

long HeapKilobytes() {
    struct mallinfo2 m = mallinfo2();
    return static_cast<long>((m.arena + m.hblkhd) / 1024);
}

void OpenReport(const std::string& root) {
    std::int16_t status;
    data::CloseAllDataFiles(status);
    session::Session.RootDir = root;
    session::ApplyDataSetting(root);
    session::Session.TempDir = root + "tmp/";
    session::Session.Idioma = "CAT";
    session::Session.WorkDate = format::PackDigits("20260115");
    format::SetCurrency("a,E");
    locale::LanguageState.ModuleName = report::ModuleState.ModuleName = "MOLTAVIX";
    locale::LoadForms("MOLTAVIX");
    report::SetFormDefaults();
    report::OpenModuleFiles();
    report::NameConcepts();
    report::BuildSelection();
    // The form takes property numbers of three digits; the walk is measured
    // over every property of the root.
    report::ModuleState.ToKey = format::PackCode("9999.9999");
}

void WalkReport(benchmark::State& state, bool onServer) {
    const int properties = static_cast<int>(state.range(0));
    OpenReport(RootFor(properties, onServer));
    const long heapBefore = HeapKilobytes();
    for (auto _ : state) {
        print::SpoolOpen("PDF");
        report::WriteReport();
        print::SpoolClose();
    }
    state.counters["pages"] = report::ModuleState.PageNumber;
    state.counters["heap_growth_kb"] = static_cast<double>(HeapKilobytes() - heapBefore);
    state.counters["heap_kb"] = static_cast<double>(HeapKilobytes());
    std::int16_t status;
    data::CloseAllDataFiles(status);
}

void BM_ReportWalk(benchmark::State& state) { WalkReport(state, false); }

void BM_ReportWalkServer(benchmark::State& state) {
    if (!Server()) return state.SkipWithError("KUV_BENCH_SERVER is not set");
    WalkReport(state, true);
}

void BM_Sqlite_PropertiesAndOwners(benchmark::State& state) {
    const std::string root = RootFor(static_cast<int>(state.range(0)));
    sqlite3 *properties, *owners;
    sqlite3_open_v2((root + "DADES/FinquesH.dat").c_str(), &properties, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_open_v2((root + "DADES/PropietH.dat").c_str(), &owners, SQLITE_OPEN_READONLY, nullptr);
    for (sqlite3* db : {properties, owners})
        sqlite3_exec(db, "PRAGMA cache_size=-16000; PRAGMA mmap_size=268435456", nullptr, nullptr, nullptr);
    sqlite3_stmt *eachProperty, *itsOwners;
    sqlite3_prepare_v2(properties, "SELECT data, k0 FROM records ORDER BY k0, pos", -1, &eachProperty, nullptr);
    sqlite3_prepare_v2(owners, "SELECT data FROM records WHERE k0 >= ?1 AND k0 < ?2 ORDER BY k0, pos", -1, &itsOwners, nullptr);
    std::array<std::uint8_t, 1536> property, owner;
    long read = 0;
    for (auto _ : state) {
        while (sqlite3_step(eachProperty) == SQLITE_ROW) {
            std::memcpy(property.data(), sqlite3_column_blob(eachProperty, 0), static_cast<std::size_t>(sqlite3_column_bytes(eachProperty, 0)));
            // The owners' keys begin with the property's two bytes.
            std::string from(static_cast<const char*>(sqlite3_column_blob(eachProperty, 1)), 2);
            std::string to = from + "\xFF\xFF";
            sqlite3_bind_blob(itsOwners, 1, from.data(), 2, SQLITE_TRANSIENT);
            sqlite3_bind_blob(itsOwners, 2, to.data(), 4, SQLITE_TRANSIENT);
            while (sqlite3_step(itsOwners) == SQLITE_ROW) {
                std::memcpy(owner.data(), sqlite3_column_blob(itsOwners, 0), static_cast<std::size_t>(sqlite3_column_bytes(itsOwners, 0)));
                ++read;
            }
            sqlite3_reset(itsOwners);
        }
        sqlite3_reset(eachProperty);
        benchmark::DoNotOptimize(owner);
    }
    state.counters["owners"] = static_cast<double>(read) / static_cast<double>(state.iterations());
    sqlite3_finalize(eachProperty);
    sqlite3_finalize(itsOwners);
    sqlite3_close(properties);
    sqlite3_close(owners);
}

}  // namespace

BENCHMARK(BM_Sqlite_PropertiesAndOwners)->Arg(1000)->Arg(9999)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportWalk)->Arg(1000)->Arg(9999)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_ReportWalkServer)->Arg(9999)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path()))
        if (entry.path().filename().string().rfind("kuvreport-" + std::to_string(::getpid()), 0) == 0)
            fs::remove_all(entry.path(), ec);
    if (Server()) {
        PGconn* c = PQconnectdb(Server());
        PQclear(PQexec(c, "SET client_min_messages = warning"));
        PQclear(PQexec(c, ("DROP SCHEMA IF EXISTS " + SchemaFor(9999) + " CASCADE").c_str()));
        PQfinish(c);
    }
    return 0;
}
