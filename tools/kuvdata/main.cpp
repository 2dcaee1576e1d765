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

// Each key is a command name. The text's first line is the usage line that Usage prints, and the
// whole text is printed for --help after the command or when its arguments are wrong. Because this
// is a std::map, commands come out in alphabetical order, not the order written here.
const std::map<std::string, std::string> kHelp = {
    {"create", "kuvdata create NAME [--root DIR]\n  Creates an empty data file from its definition (DIR/ddf/NAME.xdf).\n"},
    {"import", "kuvdata import NAME FILE [--raw] [--encoding utf-8|latin-1|cp1252] [--root DIR]\n"
               "  Adds the records of FILE (- for standard input) to the data file, creating it when missing.\n"
               "  CSV (a header naming the fields of DIR/ddf/NAME.def and a column 'raw' with the other bytes in\n"
               "  hexadecimal; separated by ',', ';' or tabs, as the header is; a byte-order mark is passed over;\n"
               "  amounts with a point or the root's DecCaracter; UTF-8 unless --encoding says otherwise), or\n"
               "  with --raw one record per line in hexadecimal. Each value is checked against its column's rules\n"
               "  (kuvdata columns NAME). All or nothing: a bad line is reported with its number and field, and\n"
               "  nothing is stored.\n"},
    {"export", "kuvdata export NAME [--raw | --spreadsheet] [--root DIR]\n"
               "  Writes every record, in the order of key 0, to standard output as CSV (or hexadecimal). With\n"
               "  --spreadsheet, as a spreadsheet set to the root's language opens it: a byte-order mark, ';'\n"
               "  between fields when the root's decimal mark (DecCaracter) is ',', amounts with that mark, CR LF.\n"},
    {"update", "kuvdata update NAME FILE [--insert] [--raw] [--encoding E] [--wait SECONDS] [--root DIR]\n"
               "  Replaces the records whose key 0 is that of a row of FILE (read as import reads it), each at its\n"
               "  place, in one transaction. A row whose key is not in the file is refused, or added with --insert.\n"
               "  A record another program holds is waited for (10 seconds unless --wait says), then refused.\n"},
    {"delete", "kuvdata delete NAME KEY... [--raw] [--wait SECONDS] [--root DIR]\n"
               "  Removes the records of each key 0, written as the export writes the key's fields and separated\n"
               "  by commas (PropietH 12,3: property 12, owner 3), or in hexadecimal with --raw; one transaction.\n"},
    {"columns", "kuvdata columns NAME [--root DIR]\n"
                "  Lists each column of the file's CSV: kind, width, the values allowed, and what it means for the\n"
                "  report, in the root's language.\n"},
    {"check", "kuvdata check [NAME...] [--repair-checksums] [--root DIR]\n"
              "  Reads every file named (all of them without names) whole: the engine's own check, every key\n"
              "  against its record, every field against its column's rules. Lists what is wrong (file, key,\n"
              "  column, value) and exits 1; one line a file and exit 0 when all is well. With\n"
              "  --repair-checksums, first gives each record written before records carried a checksum its\n"
              "  own (as repair-checksums does), then checks.\n"},
    {"backup", "kuvdata backup --to FILE [--root DIR]\n"
               "  Writes the records of every data file as of one moment (as a report reads them) into FILE, with a\n"
               "  checksum, while workstations go on working.\n"},
    {"restore", "kuvdata restore --from FILE [--root DIR]\n"
                "  Puts a backup back, every file or none, on the engine the root uses now; refused while any other\n"
                "  program has a data file of the root open.\n"},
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

// Prints only the first line of each help text, one per command, in the map's alphabetical order;
// the caller chooses standard output for asked-for help and standard error for misuse.
void Usage(std::ostream& out) {
    out << "usage: kuvdata COMMAND ... (--help after a command tells more)\n";
    for (const auto& [name, text] : kHelp) out << "  " << text.substr(0, text.find('\n')) << "\n";
}

// A whole number, or the end of the program with a word on what is wrong.
long long WholeNumber(const std::string& option, const std::string& text, long long low, long long high) {
    char* end = nullptr;
    // errno is cleared first, so that a value left by an earlier call is not mistaken for
    // strtoll's ERANGE on overflow.
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // The empty test is needed because strtoll leaves end at the terminating NUL for "", which
    // would pass as 0. Trailing text such as "12x", overflow and values outside low..high all end
    // the program with status 2; for example, --key 119 is refused against the range 0 to 118.
    if (text.empty() || *end != '\0' || errno != 0 || value < low || value > high) {
        std::cerr << "kuvdata: " << option << " takes a whole number from " << low << " to " << high << ", not '" << text
                  << "'\n";
        std::exit(2);
    }
    return value;
}

// Fractions are allowed, for example 0.5, and the bound is one day. Writing the test as !(value >=
// 0 && value <= 86400) also refuses "nan", because every comparison with NaN is false.
double Seconds(const std::string& option, const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(value >= 0 && value <= 86400)) {
        std::cerr << "kuvdata: " << option << " takes a number of seconds from 0 to 86400, not '" << text << "'\n";
        std::exit(2);
    }
    return value;
}

}  // namespace

// Only --version and --help/-h/help are recognised as the first word. Otherwise the first word
// must name a command in kHelp, then the options are parsed, the root is settled and one command
// runs; its return value becomes the exit status, and usage errors give 2.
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

    // KUVROOT gives the default root, and --root, parsed below, replaces it.
    std::string root = kuv::platform::GetEnv("KUVROOT");
    std::vector<std::string> positional;
    bool raw = false, wholeFile = false, wantsHelp = false, insert = false, spreadsheet = false, repairChecksums = false;
    // The default of 10 seconds is the wait that update's and delete's help texts promise.
    double wait = 10;
    TextInput textInput;
    std::string hexKey, to, from;
    int key = 0, properties = 40, owners = 0;
    unsigned long long seed = 1;
    // A value of -1 means --seconds was not given; only lock needs it, and lock refuses a negative
    // value.
    double seconds = -1;
    // Parsing starts after the command word, and options and positional words may come in any
    // order.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The value is the next word, and i is advanced past it so that it is not also taken as a
        // positional word; an option given last with no value ends the program with status 2.
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size()) {
                std::cerr << "kuvdata: " << a << " needs a value\n";
                std::exit(2);
            }
            return args[++i];
        };
        // Every option is accepted with every command and ignored where the command does not use
        // it, except --repair-checksums. Outside check it falls through to the unknown-option
        // branch and is refused.
        if (a == "--help") wantsHelp = true;
        else if (a == "--root") root = value();
        else if (a == "--raw") raw = true;
        else if (a == "--insert") insert = true;
        else if (a == "--spreadsheet") spreadsheet = true;
        else if (a == "--repair-checksums" && command == "check") repairChecksums = true;
        else if (a == "--wait") wait = Seconds(a, value());
        else if (a == "--encoding") {
            const std::string e = value();
            // Each encoding has a few accepted spellings; anything else stops the program before
            // any file is touched.
            if (e == "utf-8" || e == "UTF-8" || e == "utf8") textInput.encoding = Encoding::Utf8;
            else if (e == "latin-1" || e == "latin1" || e == "iso-8859-1") textInput.encoding = Encoding::Latin1;
            else if (e == "cp1252" || e == "windows-1252") textInput.encoding = Encoding::Cp1252;
            else {
                std::cerr << "kuvdata: --encoding takes utf-8, latin-1 or cp1252, not '" << e << "'\n";
                return 2;
            }
        }
        else if (a == "--to") to = value();
        else if (a == "--from") from = value();
        else if (a == "--file") wholeFile = true;
        else if (a == "--record") hexKey = value();
        else if (a == "--key") key = static_cast<int>(WholeNumber(a, value(), 0, 118));
        else if (a == "--seed") seed = static_cast<unsigned long long>(WholeNumber(a, value(), 0, 1LL << 62));
        else if (a == "--properties") properties = static_cast<int>(WholeNumber(a, value(), 1, 999));
        else if (a == "--owners") owners = static_cast<int>(WholeNumber(a, value(), 1, 500));
        else if (a == "--seconds") seconds = Seconds(a, value());
        else if (a.size() > 1 && a[0] == '-' && a != "-") {
            std::cerr << "kuvdata: unknown option " << a << "\n" << help->second;
            return 2;
        } else positional.push_back(a);
    }
    // --help is honoured only once the whole line has parsed, and it then shows just this
    // command's text.
    if (wantsHelp) {
        std::cout << help->second;
        return 0;
    }
    // A separator is appended so that file names can be joined straight on; for example,
    // "/srv/kuv" becomes "/srv/kuv/". A trailing '\\' is accepted as a separator too.
    if (!root.empty() && root.back() != '/' && root.back() != '\\') root += '/';
    // Requires exactly n positional words; otherwise it prints the command's help and exits with
    // 2.
    auto need = [&](std::size_t n) {
        if (positional.size() != n) {
            std::cerr << help->second;
            std::exit(2);
        }
    };
    // compile reads and writes the paths it is given, so it runs before the check for a root.
    if (command == "compile") {
        need(2);
        return CompileCommand(positional[0], positional[1]);
    }
    if (root.empty()) {
        std::cerr << "kuvdata: no suite root: give --root or set KUVROOT\n";
        return 2;
    }
    // update-root runs before the data setting and the reconnect handler are installed. Its --from
    // directory gets a trailing '/' in the same way as the root.
    if (command == "update-root") {
        need(0);
        if (!from.empty() && from.back() != '/') from += '/';
        return UpdateRootCommand(root, from);
    }
    // The root's files are where its Orvo.ini says: beside the program, or on a server.
    kuv::session::ApplyDataSetting(root);
    // A server whose connection is lost is tried again a few times, each said.
    kuv::recman::WatchReconnects([](const std::string& server, const std::string& cause, int attempt) {
        // Each lost connection prints one line with the attempt number, then sleeps a second
        // before the callback returns true.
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
        // --to must be exactly "server" or "local"; a missing or other value shows the help and
        // exits with 2.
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
    // Only import and update read through textInput, so --raw reaches them here, while export and
    // delete receive raw directly.
    textInput.raw = raw;
    if (command == "import") {
        need(2);
        return ImportCommand(root, positional[0], positional[1], textInput);
    }
    if (command == "export") {
        need(1);
        return ExportCommand(root, positional[0], raw, spreadsheet);
    }
    if (command == "update") {
        need(2);
        return UpdateCommand(root, positional[0], positional[1], textInput, insert, wait);
    }
    if (command == "delete") {
        // delete takes a name and one or more keys. need(2) is called only when there are fewer
        // words, so that it prints the usage; extra keys are allowed.
        if (positional.size() < 2) need(2);
        return DeleteCommand(root, positional[0], {positional.begin() + 1, positional.end()}, raw, wait);
    }
    if (command == "columns") {
        need(1);
        return ColumnsCommand(root, positional[0]);
    }
    if (command == "check") {
        // Without names, CheckCommand is handed an empty list.
        if (!repairChecksums) return CheckCommand(root, positional);
        // The repair says what it did file by file; a damaged record it
        // leaves is listed again by the check, which gives the exit status.
        const std::vector<std::string> names = positional.empty() ? DataFileNamesOf(root) : positional;
        for (const std::string& name : names) RepairChecksumsCommand(root, name);
        return CheckCommand(root, names);
    }
    if (command == "backup" || command == "restore") {
        need(0);
        // backup uses --to and restore uses --from; the other option is ignored.
        const std::string& file = command == "backup" ? to : from;
        if (file.empty()) {
            std::cerr << help->second;
            return 2;
        }
        return command == "backup" ? BackupCommand(root, file) : RestoreCommand(root, file);
    }
    if (command == "repair-checksums") {
        need(1);
        return RepairChecksumsCommand(root, positional[0]);
    }
    if (command == "dump") {
        need(1);
        return DumpCommand(root, positional[0], key);
    }
    // Every other command has returned by now and the name was checked against kHelp, so what
    // remains is lock.
    need(1);  // lock
    // The equality is true when both --file and --record are given, or neither is; for example,
    // --file with --record AB gives true == true and is refused. A negative seconds value means
    // --seconds is missing.
    if (wholeFile == !hexKey.empty() || seconds < 0) {
        std::cerr << help->second;
        return 2;
    }
    return LockCommand(root, positional[0], wholeFile, hexKey, seconds);
}
