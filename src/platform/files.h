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
// the user told), or replaced whole, never followed. So is anything under the
// name that is not a plain file of this user (a pipe, a device, another
// user's file): it is never opened for use, nor waited on.
enum class WorkFileStatus { Ok, Link, NotOurs, TooLarge, Failed };

// What stands under the name (taken exactly): Ok when nothing does or a plain
// file of this user.
WorkFileStatus CheckWorkFile(const std::string& systemName);

// Opens a work file for reading and writing, creating it (0600) when it is
// missing and emptying it with `truncate`. -1 with the reason otherwise.
int OpenWorkFile(const std::string& systemName, bool truncate, WorkFileStatus& status);
// Opens a work file for reading, vetted as above; -1 with the reason when it
// is missing or not one to use.
int OpenWorkFileToRead(const std::string& systemName, WorkFileStatus& status);
// Reads a whole work file of at most `most` bytes; nothing when it is
// missing, not one to use, larger or unreadable.
std::optional<std::string> ReadWorkFile(const std::string& systemName, WorkFileStatus& status,
                                        std::size_t most = static_cast<std::size_t>(-1));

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
// removes it, and so does every way out of the program until then.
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
