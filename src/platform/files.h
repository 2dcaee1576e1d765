#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace kuv::platform {

// The whole content of a file named in the system's form, or nothing when it
// cannot be opened or read.
std::optional<std::string> ReadWholeFile(const std::string& systemName);

// Creates the file empty when it does not exist; true when it exists afterwards.
bool CreateFileIfMissing(const std::string& systemName);

bool FileExists(const std::string& systemName);
bool IsDirectory(const std::string& systemName);
bool RemoveFile(const std::string& systemName);

// Work files and outputs the program makes for itself are readable by their
// owner only, found by their exact name (ExactNativePath), and never reached
// through a symbolic link: a link planted under such a name is refused (and
// the user told), or replaced whole, never followed.
enum class WorkFileStatus { Ok, Link, Failed };

// Whether the name (taken exactly) is a symbolic link.
bool IsSymbolicLink(const std::string& systemName);

// Opens a work file for reading and writing, creating it (0600) when it is
// missing and emptying it with `truncate`. -1 with the reason otherwise.
int OpenWorkFile(const std::string& systemName, bool truncate, WorkFileStatus& status);
// Reads a whole work file; nothing when it is missing, a link or unreadable.
std::optional<std::string> ReadWorkFile(const std::string& systemName, WorkFileStatus& status);

// Writes all of `bytes` to a descriptor (going on after an interrupted
// write); false when some could not be written.
bool WriteAll(int fd, std::string_view bytes);

// Writes a whole file: aside, under a name nobody can guess, readable by its
// owner only, then moved over the name in one step, so that nobody ever sees
// half of it and a link planted under the name is replaced, never followed.
// False when it could not be written (the old file, if any, stays).
bool WriteFileAtomically(const std::string& systemName, const std::string& bytes);

// A file being written aside for WriteFileAtomically's way of putting it in
// place: Create opens a scratch file beside the final name (0600, a name
// nobody can guess); Commit moves it over the final name; anything else
// removes it.
class AsideFile {
public:
    explicit AsideFile(const std::string& nativePath) : path_(nativePath) {}
    ~AsideFile() { Abandon(); }
    AsideFile(const AsideFile&) = delete;
    AsideFile& operator=(const AsideFile&) = delete;
    int Create();  // the descriptor, or -1
    int fd() const { return fd_; }
    const std::string& ScratchPath() const { return scratch_; }
    bool Commit();  // closes and moves into place
    void Abandon();

private:
    std::string path_, scratch_;
    int fd_ = -1;
};

}  // namespace kuv::platform
