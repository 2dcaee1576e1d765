// kuvdata: creates, fills, inspects and moves the suite's data files.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "commands.h"
#include "platform/command_line.h"
#include "platform/env.h"
#include "recman/record_manager.h"
#include "session/data_setting.h"

using namespace kuv::tools;

namespace {

const std::map<std::string, std::string> kHelp = {
    {"create", "kuvdata create NAME [--root DIR]\n  Creates an empty data file from its definition (DIR/ddf/NAME.xdf).\n"},
    {"import", "kuvdata import NAME FILE [--raw] [--root DIR]\n"
               "  Adds the records of FILE (- for standard input) to the data file, creating it when missing.\n"
               "  CSV (UTF-8, a header naming the fields of DIR/ddf/NAME.def and a column 'raw' with the other\n"
               "  bytes in hexadecimal), or with --raw one record per line in hexadecimal. All or nothing: a bad\n"
               "  line is reported with its number and field, and nothing is stored.\n"},
    {"export", "kuvdata export NAME [--raw] [--root DIR]\n"
               "  Writes every record, in the order of key 0, to standard output as CSV (or hexadecimal).\n"},
    {"dump", "kuvdata dump NAME [--key N] [--root DIR]\n"
             "  Lists the records in the order of key N with their positions and decoded fields.\n"},
    {"demo", "kuvdata demo --root DIR [--seed S] [--properties N] [--owners M]\n"
             "  Fills an empty suite root (DIR/ddf must hold the definitions) with demo data: N properties\n"
             "  (1 to 999, 40 by default) of about ten owners each, or about M (1 to 500). The same seed\n"
             "  gives the same data.\n"},
    {"lock", "kuvdata lock NAME (--file | --record HEXKEY) --seconds S [--root DIR]\n"
             "  Holds a lock on the whole file, or on the record whose key 0 is HEXKEY, for S seconds.\n"},
    {"copy", "kuvdata copy --to server|local [--root DIR]\n"
             "  Copies every data file of the root (one per definition in DIR/ddf) to the database server named\n"
             "  in DIR/Orvo.ini ([Dades] Servidor and Esquema), or from it back beside the program. Each file is\n"
             "  replaced whole and filled in one transaction; records keep their bytes and their order.\n"},
    {"update-root", "kuvdata update-root --root DIR [--from SKELETON]\n"
                    "  Brings the delivered files of the installed suite (FORMS, LOCALE, AJUDA, ddf from\n"
                    "  /usr/share/kuv/root, or SKELETON) into the suite root after an upgrade, replacing those that\n"
                    "  differ and naming each; Orvo.ini, the data files and anything else are never touched.\n"},
    {"repair-checksums", "kuvdata repair-checksums NAME [--root DIR]\n"
                         "  Gives every record of the data file written before records carried a checksum its\n"
                         "  checksum, and says how many; records whose checksum does not match (damaged) are left\n"
                         "  as they are, counted, and the exit status is 1.\n"},
    {"compile", "kuvdata compile DEFINITION.def OUTPUT.xdf\n"
                "  Turns a readable definition into the binary definition the programs read.\n"},
};

void Usage(std::ostream& out) {
    out << "usage: kuvdata COMMAND ... (--help after a command tells more)\n";
    for (const auto& [name, text] : kHelp) out << "  " << text.substr(0, text.find('\n')) << "\n";
}

// A whole number, or the end of the program with a word on what is wrong.
long long WholeNumber(const std::string& option, const std::string& text, long long low, long long high) {
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || value < low || value > high) {
        std::cerr << "kuvdata: " << option << " takes a whole number from " << low << " to " << high << ", not '" << text
                  << "'\n";
        std::exit(2);
    }
    return value;
}

double Seconds(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(value >= 0 && value <= 86400)) {
        std::cerr << "kuvdata: --seconds takes a number of seconds from 0 to 86400, not '" << text << "'\n";
        std::exit(2);
    }
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--version") {
        std::cout << "kuvdata (kuv-moltavix) " << kuv::platform::SuiteVersion() << "\n";
        return 0;
    }
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h" || args[0] == "help")) {
        Usage(std::cout);
        return 0;
    }
    if (args.empty()) {
        Usage(std::cerr);
        return 2;
    }
    const std::string command = args[0];
    auto help = kHelp.find(command);
    if (help == kHelp.end()) {
        std::cerr << "kuvdata: unknown command '" << command << "'\n";
        Usage(std::cerr);
        return 2;
    }

    std::string root = kuv::platform::GetEnv("KUVROOT");
    std::vector<std::string> positional;
    bool raw = false, wholeFile = false, wantsHelp = false;
    std::string hexKey, to, from;
    int key = 0, properties = 40, owners = 0;
    unsigned long long seed = 1;
    double seconds = -1;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size()) {
                std::cerr << "kuvdata: " << a << " needs a value\n";
                std::exit(2);
            }
            return args[++i];
        };
        if (a == "--help") wantsHelp = true;
        else if (a == "--root") root = value();
        else if (a == "--raw") raw = true;
        else if (a == "--to") to = value();
        else if (a == "--from") from = value();
        else if (a == "--file") wholeFile = true;
        else if (a == "--record") hexKey = value();
        else if (a == "--key") key = static_cast<int>(WholeNumber(a, value(), 0, 118));
        else if (a == "--seed") seed = static_cast<unsigned long long>(WholeNumber(a, value(), 0, 1LL << 62));
        else if (a == "--properties") properties = static_cast<int>(WholeNumber(a, value(), 1, 999));
        else if (a == "--owners") owners = static_cast<int>(WholeNumber(a, value(), 1, 500));
        else if (a == "--seconds") seconds = Seconds(value());
        else if (a.size() > 1 && a[0] == '-' && a != "-") {
            std::cerr << "kuvdata: unknown option " << a << "\n" << help->second;
            return 2;
        } else positional.push_back(a);
    }
    if (wantsHelp) {
        std::cout << help->second;
        return 0;
    }
    if (!root.empty() && root.back() != '/' && root.back() != '\\') root += '/';
    auto need = [&](std::size_t n) {
        if (positional.size() != n) {
            std::cerr << help->second;
            std::exit(2);
        }
    };
    if (command == "compile") {
        need(2);
        return CompileCommand(positional[0], positional[1]);
    }
    if (root.empty()) {
        std::cerr << "kuvdata: no suite root: give --root or set KUVROOT\n";
        return 2;
    }
    if (command == "update-root") {
        need(0);
        if (!from.empty() && from.back() != '/') from += '/';
        return UpdateRootCommand(root, from);
    }
    // The root's files are where its Orvo.ini says: beside the program, or on a server.
    kuv::session::ApplyDataSetting(root);
    // A server whose connection is lost is tried again a few times, each said.
    kuv::recman::WatchReconnects([](const std::string& server, const std::string& cause, int attempt) {
        std::cerr << "kuvdata: the connection to the server " << server << " was lost (" << cause << "); trying again ("
                  << attempt << ")\n";
        ::sleep(1);
        return true;
    });
    // Each command walks its files once: its resident size stays that of
    // the records in hand, whatever the size of the files.
    kuv::recman::MapFilesIntoMemory(false);
    if (command == "copy") {
        need(0);
        if (to != "server" && to != "local") {
            std::cerr << help->second;
            return 2;
        }
        return CopyCommand(root, to == "server");
    }
    if (command == "demo") {
        need(0);
        return DemoCommand(root, seed, properties, owners);
    }
    if (command == "create") {
        need(1);
        return CreateCommand(root, positional[0]);
    }
    if (command == "import") {
        need(2);
        return ImportCommand(root, positional[0], positional[1], raw);
    }
    if (command == "export") {
        need(1);
        return ExportCommand(root, positional[0], raw);
    }
    if (command == "repair-checksums") {
        need(1);
        return RepairChecksumsCommand(root, positional[0]);
    }
    if (command == "dump") {
        need(1);
        return DumpCommand(root, positional[0], key);
    }
    need(1);  // lock
    if (wholeFile == !hexKey.empty() || seconds < 0) {
        std::cerr << help->second;
        return 2;
    }
    return LockCommand(root, positional[0], wholeFile, hexKey, seconds);
}
