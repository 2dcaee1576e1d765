/*
 * Builds demo suite roots for the benchmarks and puts the report module into its starting state
 * over one. DemoRoot copies the build tree into a temporary folder for this process and, when a
 * server is given, points the root's data at a schema of its own. It then fills the root with the
 * data tool and records it in a process-wide map, so later calls with the same key reuse it.
 * RemoveDemoRoots undoes every entry in that map. OpenReport closes any open data files and sets
 * the session, locale and module state before the report runs. WriteReportSpool calls OpenReport,
 * prints to the PDF spool and returns the spool's path.
 */
#include "open_report.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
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

namespace kuv::bench {

namespace {

namespace fs = std::filesystem;

// A root as it was made: its folder with a trailing slash, the connection string, and the schema,
// which is empty when no server was given.
struct MadeRoot {
    std::string dir, server, schema;
};

// The map is built on first use. Its key is (owners, whether a server was given), so two different
// non-empty servers with the same owner count share one root.
std::map<std::pair<int, bool>, MadeRoot>& Made() {
    static std::map<std::pair<int, bool>, MadeRoot> made;
    return made;
}

}  // namespace

std::string DemoRoot(int owners, const std::string& server) {
    const std::pair<int, bool> which{owners, !server.empty()};
    if (auto it = Made().find(which); it != Made().end()) return it->second.dir;
    // The pid keeps roots of separate processes apart. For example, pid 4242 with 100000 owners
    // gives kuvbench-4242-100000, with -server added for a server root, and schema
    // kuvbench4242_100000.
    const std::string name = "kuvbench-" + std::to_string(::getpid()) + "-" + std::to_string(owners);
    MadeRoot root{(fs::temp_directory_path() / (name + (server.empty() ? "" : "-server"))).string() + "/", server,
                  server.empty() ? "" : "kuvbench" + std::to_string(::getpid()) + "_" + std::to_string(owners)};
    fs::create_directories(root.dir + "tmp");
    fs::copy(KUV_BUILD_ROOT, root.dir, fs::copy_options::recursive);
    if (!server.empty()) {
        std::ofstream ini(root.dir + "Orvo.ini", std::ios::binary);
        ini << "[Dades]\r\nServidor=" << server << "\r\nEsquema=" << root.schema << "\r\n";
    }
    // The tool takes owners per property: 100000 / 999 gives 100, and any count under 999 still
    // asks for 1.
    const std::string command = std::string(KUV_BIN_DIR "/kuvdata demo --seed 1 --properties 999 --owners ") +
                                std::to_string(std::max(1, owners / 999)) + " --root " + root.dir;
    // A failed tool run aborts the process, and the root enters the map only after success, so a
    // half-made root is never returned.
    if (std::system(command.c_str()) != 0) std::abort();
    Made().emplace(which, root);
    return root.dir;
}

void RemoveDemoRoots() {
    std::error_code ec;
    for (const auto& [which, root] : Made()) {
        fs::remove_all(root.dir, ec);
        if (root.server.empty()) continue;
        PGconn* c = PQconnectdb(root.server.c_str());
        PQclear(PQexec(c, "SET client_min_messages = warning"));
        // IF EXISTS lets removal go on when the tool never created the schema.
        PQclear(PQexec(c, ("DROP SCHEMA IF EXISTS " + root.schema + " CASCADE").c_str()));
        PQfinish(c);
    }
    Made().clear();
}

void OpenReport(const std::string& root) {
    std::int16_t status;
    // Closes data files left open by an earlier report before the root changes under them.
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

std::string WriteReportSpool(const std::string& root) {
    OpenReport(root);
    print::SpoolOpen("PDF");
    report::WriteReport();
    print::SpoolClose();
    std::int16_t status;
    data::CloseAllDataFiles(status);
    // Closing the files again leaves no data file open for the next OpenReport.
    return root + "tmp/vezurize.tmp";
}

}  // namespace kuv::bench
