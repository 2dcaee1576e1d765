/*
 * Supplies the test helpers. TempDir creates a directory that removes itself, and registers it as
 * a server-served suite root when a test server is set. ScopedEnv sets an environment variable and
 * restores it afterwards. Further helpers hand files to, or run commands as, the "nobody" user
 * when the suite runs as root. ResetAllState resets every subsystem's state, and RunCommand runs a
 * shell command and collects its output and exit status.
 */
#include "support/temp_dir.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "format/state.h"
#include "locale/language.h"
#include "platform/clock.h"
#include "session/session.h"
#include "console/state.h"
#include "recman/record_manager.h"

namespace kuv::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "kuvtest-XXXXXX").string();
    // mkdtemp replaces the X's in place, so `pattern` then holds the created path.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    // Run on the server engine, every test directory is a suite root of its
    // own on the test server.
    if (!ServerForTests().empty())
        recman::ServeRootFromServer(path_ + "/", {ServerForTests(), fs::path(path_).filename().string()});
}

TempDir::~TempDir() {
    // The directory is unregistered from the server before it is removed. Errors from remove_all
    // go to `ec`, so the destructor never throws.
    if (!ServerForTests().empty()) recman::ServeRootLocally(path_ + "/");
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string TempDir::SystemDir() const {
    std::string dir = path_;
    // For example, /tmp/kuvtest-ab12cd becomes \tmp\kuvtest-ab12cd\.
    for (char& c : dir)
        if (c == '/') c = '\\';
    return dir + "\\";
}

std::string TempDir::Write(const std::string& relative, const std::string& bytes) const {
    fs::path p = fs::path(path_) / relative;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << bytes;
    return p.string();
}

std::string TempDir::Read(const std::string& relative) const {
    std::ifstream in(fs::path(path_) / relative, std::ios::binary);
    // A missing file reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool TempDir::Exists(const std::string& relative) const { return fs::exists(fs::path(path_) / relative); }

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied now, because setenv may invalidate the pointer that getenv returned.
    const char* old = std::getenv(name);
    hadOld_ = old != nullptr;
    if (old) old_ = old;
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (hadOld_)
        ::setenv(name_.c_str(), old_.c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

namespace {

const struct passwd* PlainUser() { return ::getpwnam("nobody"); }

}  // namespace

bool TestsRunAsRoot() { return ::geteuid() == 0; }

void HandToPlainUser(const std::string& path) {
    if (!TestsRunAsRoot()) return;
    const struct passwd* user = PlainUser();
    if (!user) return;
    std::error_code ec;
    // Adds search permission for others to each parent up to the temp directory, so nobody can
    // reach the path. The temp directory itself is left unchanged, and the loop also stops at the
    // filesystem root.
    for (fs::path up = fs::path(path).parent_path(); up.has_relative_path() && up != fs::temp_directory_path();
         up = up.parent_path())
        fs::permissions(up, fs::perms::others_exec, fs::perm_options::add, ec);
    // lchown changes the owner of a link itself, not of its target. The first failure stops the
    // handover.
    if (::lchown(path.c_str(), user->pw_uid, user->pw_gid) != 0) return;
    if (fs::is_directory(fs::symlink_status(path)))
        for (const auto& entry : fs::recursive_directory_iterator(path, ec))
            if (::lchown(entry.path().c_str(), user->pw_uid, user->pw_gid) != 0) return;
}

// The prefix ends in a space, so a command can be appended directly.
std::string AsPlainUser() { return TestsRunAsRoot() ? "setpriv --reuid=nobody --regid=nogroup --clear-groups " : ""; }

bool BecomePlainUser() {
    if (!TestsRunAsRoot()) return true;
    const struct passwd* user = PlainUser();
    // Groups are dropped and the gid is set before the uid, because once setuid gives up root the
    // group changes would be refused.
    return user && ::setgroups(0, nullptr) == 0 && ::setgid(user->pw_gid) == 0 && ::setuid(user->pw_uid) == 0;
}

std::string ServerForTests() {
    const char* server = std::getenv("KUV_TEST_SERVER");
    return server ? server : "";
}

void ResetAllState() {
    platform::ResetClock();
    session::ResetSession();
    format::ResetFormatState();
    locale::ResetLanguageState();
    console::ResetConsoleState();
}

CommandRun RunCommand(const std::string& command) {
    // A status of -1 with empty output means popen failed.
    CommandRun run{-1, {}};
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    run.status = WEXITSTATUS(::pclose(pipe));
    return run;
}

}  // namespace kuv::test
