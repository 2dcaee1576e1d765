/*
 * Prepares the work directory's two settings files before a module starts, and puts the user's own
 * terminal settings back once the module has ended. WriteSessionFiles merges keys into Sessio.ini
 * and OrvoTerm.ini through Update. It also fills `borrowed` with each language or device value it
 * overrides. GiveBackWhenEnded must be called after it with that same list. It forks a detached
 * watcher that waits for the module to end, then writes back each user value whose key still holds
 * what this start set.
 */
#include "session_files.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/files.h"
#include "session/ini.h"

namespace kuv::tools::starter {

namespace {

// The title the suite's menu gives each module it starts.
std::string TitleOf(const std::string& module) {
    if (module == "MOLTAVIX") return "RESUM DE REBUTS HORITZONTAL A";
    return module;
}

// `values[i]` goes to `sectionKeys[i]`, so `values` needs at least as many entries. An unreadable
// or missing file counts as empty text, so the first start creates it.
bool Update(const std::string& file, const std::vector<std::pair<std::string, std::string>>& sectionKeys,
            const std::vector<std::string>& values) {
    std::string text = platform::ReadWholeFile(file).value_or("");
    for (std::size_t i = 0; i < sectionKeys.size(); ++i)
        text = session::WithIniValue(text, sectionKeys[i].first, sectionKeys[i].second, values[i]);
    return platform::WriteFileAtomically(file, text);
}

}  // namespace

bool WriteSessionFiles(const std::string& workDir, const std::string& module, const ThisStart& start,
                       std::vector<Borrowed>& borrowed, std::string& failed) {
    // `workDir` already ends in its separator, so plain concatenation gives the file's path.
    const std::string sessionFile = workDir + "Sessio.ini";
    if (!Update(sessionFile, {{"Menu", "Titol"}, {"Menu", "NomMenu"}}, {TitleOf(module), module})) {
        failed = sessionFile;
        return false;
    }
    const std::string termFile = workDir + "OrvoTerm.ini";
    std::vector<std::pair<std::string, std::string>> keys = {{"Sistema", "Data"}};
    std::vector<std::string> values = {start.date};
    // Cleared first, so a reused vector holds only this start's borrowings and an empty list tells
    // the watcher there is nothing to put back.
    borrowed.clear();
    for (const auto& [key, value] : {std::pair{std::string("Idioma"), start.language}, {"Sortida", start.device}}) {
        // Empty means the user's own value stays: nothing is written for that key and nothing is
        // borrowed.
        if (value.empty()) continue;
        // The user's value is read before the update overwrites it, and this start's value is
        // stored beside it, so the watcher can later tell whether anyone else has changed the key.
        borrowed.push_back({key, session::ReadIniValue(termFile, "Sistema", key), value});
        keys.push_back({"Sistema", key});
        values.push_back(value);
    }
    if (!Update(termFile, keys, values)) {
        failed = termFile;
        return false;
    }
    return true;
}

void GiveBackWhenEnded(int pid, const std::string& workDir, const std::vector<Borrowed>& borrowed) {
    if (borrowed.empty()) return;
    // Opened before forking so the watcher inherits it. A negative result leads the watcher to
    // poll with kill instead.
    const int watched = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    const pid_t child = ::fork();
    if (child < 0) {
        if (watched >= 0) ::close(watched);
        return;
    }
    if (child > 0) {
        // The middle process ends at once: the one that waits belongs to
        // nobody the module would have to reap.
        if (watched >= 0) ::close(watched);
        // Retried on EINTR. The wait is short because the middle process exits right after its own
        // fork.
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        return;
    }
    // Runs in the middle process: it forks the watcher and then exits at once.
    if (::fork() != 0) ::_exit(0);
    ::setsid();  // out of the terminal's reach: no hang-up, no Ctrl+C
    const int nothing = ::open("/dev/null", O_RDWR);
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(nothing, fd);
    if (watched >= 0) {
        pollfd ended{watched, POLLIN, 0};
        // The pidfd becomes readable when `pid` has ended, and an interrupted poll is simply
        // retried.
        while (::poll(&ended, 1, -1) < 0 && errno == EINTR) {
        }
    } else {
        // Without process descriptors: look every half second.
        while (::kill(pid, 0) == 0 || errno == EPERM) ::usleep(500'000);
    }
    const std::string termFile = workDir + "OrvoTerm.ini";
    std::vector<std::pair<std::string, std::string>> keys;
    std::vector<std::string> values;
    for (const Borrowed& b : borrowed)
        if (session::ReadIniValue(termFile, "Sistema", b.key) == b.startValue) {
            keys.push_back({"Sistema", b.key});
            values.push_back(b.ownValue);
        }
    // A failed write is not reported. The watcher leaves through _exit, so no destructors or exit
    // handlers of the copied process run.
    if (!keys.empty()) Update(termFile, keys, values);
    ::_exit(0);
}

}  // namespace kuv::tools::starter
