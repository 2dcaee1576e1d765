// kuv: the suite's starter. Stands in for the suite's menu, which this
// package does not have: it finds the suite root, the programs and the
// user's work directory, writes the session files the menu would write (with
// today's work date at every start), gives the module a UTF-8 character set
// and the office's group-writable umask, and then becomes the module.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "format/dates.h"
#include "messages.h"
#include "platform/character_set.h"
#include "platform/clock.h"
#include "platform/command_line.h"
#include "platform/cp850.h"
#include "platform/process.h"
#include "session/ini.h"
#include "session_files.h"

using namespace kuv;
using namespace kuv::tools::starter;

namespace {

constexpr const char* kUsage =
    "usage: kuv [--date YYYYMMDD] [--language CAT|SPA|GLG|OCI] [--device DEVICE] [--root DIR] [MODULE]\n"
    "  Starts a module of the suite (MOLTAVIX when none is named) on today's date, as the suite's\n"
    "  menu would. The suite root is --root, else KUVROOT, else Root= in the section [Suite] of\n"
    "  /etc/kuv/kuv.ini. The work directory is KUVTMP, else $XDG_STATE_HOME/kuv/, else\n"
    "  ~/.local/state/kuv/ (made, readable by the user only, when missing). Its Sessio.ini and\n"
    "  OrvoTerm.ini are kept: Data becomes today's date (or --date) at every start; --language and\n"
    "  --device (PANTALLA, TEXT[:file], PDF[:file], LP[:queue]) change the user's Idioma and Sortida\n"
    "  for this start only.\n"
    "  --help, --version: this text, the suite's version.\n";

constexpr const char* kSystemSetting = "/etc/kuv/kuv.ini";

struct Options {
    std::string date, language, device, root, module = "MOLTAVIX";
};

[[noreturn]] void UsageError(const std::string& what) {
    std::cerr << "kuv: " << what << "\n" << kUsage;
    std::exit(2);
}

bool IsRealDate(const std::string& digits) {
    if (digits.size() != 8 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    return format::IsBadDate(digits.substr(6, 2) + "/" + digits.substr(4, 2) + "/" + digits.substr(0, 4)) == 0;
}

Options ReadOptions(int argc, char** argv) {
    Options o;
    bool moduleNamed = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) UsageError(a + " needs a value");
            return argv[++i];
        };
        if (a == "--date") {
            o.date = value();
            if (!IsRealDate(o.date)) UsageError("--date takes a real date as YYYYMMDD, not '" + o.date + "'");
        } else if (a == "--language") {
            o.language = value();
            std::transform(o.language.begin(), o.language.end(), o.language.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            if (o.language != "CAT" && o.language != "SPA" && o.language != "GLG" && o.language != "OCI")
                UsageError("--language takes CAT, SPA, GLG or OCI, not '" + o.language + "'");
        } else if (a == "--device") {
            o.device = value();
            if (o.device.empty()) UsageError("--device needs a device");
        } else if (a == "--root") {
            o.root = value();
            if (o.root.empty()) UsageError("--root needs a directory");
        } else if (a.size() > 1 && a[0] == '-') {
            UsageError("unknown option " + a);
        } else if (!moduleNamed) {
            o.module = a;
            moduleNamed = true;
            if (o.module.find('/') != std::string::npos || o.module == "." || o.module == "..")
                UsageError("a module is named by its program's name, not a path: '" + o.module + "'");
        } else {
            UsageError("one module at a time");
        }
    }
    return o;
}

std::string WithSlash(std::string dir) {
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

// The directory of the suite's programs: beside this program (a build), or
// where the package puts them beside /usr/bin.
std::string ProgramsDirectory(const std::string& module) {
    const std::string dir = platform::OwnDirectory();
    if (dir.empty()) return {};
    for (const std::string& candidate : {dir, dir + "../lib/kuv/bin/"})
        if (::access((candidate + module).c_str(), X_OK) == 0) return candidate;
    return dir + "../lib/kuv/bin/";
}

// Makes the directory and those above it that are missing; the last one is
// the user's own.
bool MakeDirectories(const std::string& dir, mode_t lastMode) {
    for (std::size_t at = dir.find('/', 1); at != std::string::npos; at = dir.find('/', at + 1)) {
        const std::string part = dir.substr(0, at);
        if (::mkdir(part.c_str(), at + 1 >= dir.size() ? lastMode : 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

std::string WorkDirectory() {
    if (const char* tmp = std::getenv("KUVTMP"); tmp && *tmp) return WithSlash(tmp);
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/') return WithSlash(state) + "kuv/";
    if (const char* home = std::getenv("HOME"); home && *home == '/') return WithSlash(home) + ".local/state/kuv/";
    return {};
}

// The language the user reads: this start's, else the user's own, else the office's.
std::string LanguageToSay(const Options& o, const std::string& workDir, const std::string& root) {
    if (!o.language.empty()) return o.language;
    std::string own = session::ReadIniValue(platform::Utf8ToCp850(workDir) + "OrvoTerm.ini", "Sistema", "Idioma");
    if (own.find_first_not_of(' ') == std::string::npos && !root.empty())
        own = session::ReadIniValue(platform::Utf8ToCp850(root) + "Orvo.ini", "Usuari", "Idioma");
    return own;
}

int Refuse(const std::string& language, Say what, const std::vector<std::string>& arguments) {
    std::cerr << "kuv: " << Text(language, what, arguments) << "\n";
    return 1;
}

// The system's reason why a directory cannot be used as it must be.
std::string UnusableBecause(const std::string& dir, int mode) {
    if (::access(dir.c_str(), mode) == 0) return {};
    return std::strerror(errno);
}

// The module shows every text in UTF-8: where the user's locale has another
// character set (or none), the module gets the system's UTF-8 one for its
// characters, and the rest of the locale stays the user's (unless LC_ALL,
// which overrides every part, was set: then it has to go whole).
void GiveTheModuleUtf8() {
    std::string switchedTo;
    if (!platform::UseUtf8Characters(&switchedTo) || switchedTo.empty()) return;
    const char* all = std::getenv("LC_ALL");
    ::setenv(all && *all ? "LC_ALL" : "LC_CTYPE", switchedTo.c_str(), 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (platform::AnswerHelpOrVersion(argc, argv, "kuv", kUsage)) return 0;
    const Options o = ReadOptions(argc, argv);

    std::string root = o.root;
    if (root.empty()) root = std::getenv("KUVROOT") ? std::getenv("KUVROOT") : "";
    if (root.empty()) root = platform::Cp850ToUtf8(session::ReadIniValue(kSystemSetting, "Suite", "Root"));
    root = WithSlash(root);
    const std::string workDir = WorkDirectory();
    const std::string language = LanguageToSay(o, workDir, root);

    if (root.empty()) return Refuse(language, Say::NoRoot, {});
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0) {
        if (errno == ENOENT) return Refuse(language, Say::RootMissing, {root});
        return Refuse(language, Say::RootUnusable, {root, std::strerror(errno)});
    }
    if (!S_ISDIR(st.st_mode)) return Refuse(language, Say::RootNotADirectory, {root});
    if (const std::string why = UnusableBecause(root, R_OK | X_OK); !why.empty())
        return Refuse(language, Say::RootUnusable, {root, why});
    const std::string form = "FORMS/" + o.module + ".JPN";
    if (::access((root + form).c_str(), R_OK) != 0) return Refuse(language, Say::RootWithoutForms, {root, form});

    if (workDir.empty()) return Refuse(language, Say::NoHome, {});
    if (!MakeDirectories(workDir, 0700)) return Refuse(language, Say::WorkDirUnusable, {workDir, std::strerror(errno)});
    if (::stat(workDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return Refuse(language, Say::WorkDirUnusable, {workDir, std::strerror(errno ? errno : ENOTDIR)});
    if (const std::string why = UnusableBecause(workDir, R_OK | W_OK | X_OK); !why.empty())
        return Refuse(language, Say::WorkDirUnusable, {workDir, why});

    const std::string programs = ProgramsDirectory(o.module);
    const std::string module = programs + o.module;
    if (::access(module.c_str(), X_OK) != 0) return Refuse(language, Say::NoModule, {module});

    ThisStart start{o.date.empty() ? platform::TodayDigits() : o.date, platform::Utf8ToCp850(o.language),
                    platform::Utf8ToCp850(o.device)};
    std::vector<Borrowed> borrowed;
    std::string failed;
    if (!WriteSessionFiles(platform::Utf8ToCp850(workDir), o.module, start, borrowed, failed))
        return Refuse(language, Say::CannotWrite, {platform::Cp850ToUtf8(failed), std::strerror(errno)});

    ::setenv("KUVROOT", root.c_str(), 1);
    ::setenv("KUVEXE", programs.c_str(), 1);
    ::setenv("KUVTMP", workDir.c_str(), 1);
    GiveTheModuleUtf8();
    // What the module makes in the shared root stays writable by the office's group.
    ::umask(002);
    GiveBackWhenEnded(::getpid(), platform::Utf8ToCp850(workDir), borrowed);
    const std::string name = o.module;
    char* const arguments[] = {const_cast<char*>(name.c_str()), nullptr};
    ::execv(module.c_str(), arguments);
    return Refuse(language, Say::CannotStart, {module, std::strerror(errno)});
}
