#pragma once
#include <string>

#include "support/tmux.h"

namespace kuv::test {

// A fresh directory for one test's fixture files, removed afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Native path, without a trailing slash.
    const std::string& path() const { return path_; }
    // The directory in the system's own form, ending in "\".
    std::string SystemDir() const;
    // Writes a file (bytes as given) below the directory; creates folders.
    std::string Write(const std::string& relative, const std::string& bytes) const;
    std::string Read(const std::string& relative) const;
    bool Exists(const std::string& relative) const;

private:
    std::string path_;
};

// Sets (or, with nullptr, unsets) an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::string old_;
    bool hadOld_;
};

// A user refused what it does not own, for tests of files a user may not
// open: this process's own user, or "nobody" when the tests run as root
// (root opens everything). Not as root, another user's file cannot be made.
bool TestsRunAsRoot();
// Gives `path` and everything below it to that user, and lets it through
// the test directories above it (nothing to do when not root).
void HandToPlainUser(const std::string& path);
// The prefix that runs a shell command as that user (empty when not root).
std::string AsPlainUser();
// In a child process: becomes that user; false when it could not.
bool BecomePlainUser();

// The test server's connection string when the tests run on the server
// engine (KUV_TEST_SERVER), otherwise empty.
std::string ServerForTests();

// A command run under sh to its end: its exit status and its standard output.
struct CommandRun {
    int status;
    std::string out;
};
CommandRun RunCommand(const std::string& command);

// Resets every process-wide state record of the lower floors.
void ResetAllState();

}  // namespace kuv::test
