/*
 * Wraps POSIX file calls for names in the program's form, converted by NativePath or
 * ExactNativePath. Plain reads and checks follow names as given. Work files go through OpenVetted,
 * which refuses links and anything that is not a regular file of the effective user, and strips
 * group and other permissions. Whole-file writes go through AsideFile: Create makes an unguessable
 * scratch file beside the target and registers it with RemoveOnExit, WriteAll fills it, and Commit
 * renames it over the target and drops the registration, while Abandon or the destructor removes
 * it.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/exit_cleanup.h"
#include "platform/native_path.h"

namespace kuv::platform {

std::optional<std::string> ReadWholeFile(const std::string& systemName) {
    int fd = ::open(NativePath(systemName).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st;
    // A directory opens read-only without error, so it is refused here.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string content;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried; any other error discards everything read so
        // far.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return content;
}

bool CreateFileIfMissing(const std::string& systemName) {
    // Without O_TRUNC an existing file is opened and left unchanged; the 0666 mode is narrowed by
    // the umask.
    int fd = ::open(NativePath(systemName).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool FileExists(const std::string& systemName) {
    struct stat st;
    return ::stat(NativePath(systemName).c_str(), &st) == 0;
}

bool IsDirectory(const std::string& systemName) {
    struct stat st;
    // An empty name is refused before stat, so it never counts as a directory.
    return !systemName.empty() && ::stat(NativePath(systemName).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool RemoveFile(const std::string& systemName) {
    return ::unlink(NativePath(systemName).c_str()) == 0;
}

namespace {

// What an open descriptor of a work file is: only a plain file of this user
// is used; the mode is tightened to the user's alone.
WorkFileStatus Vet(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return WorkFileStatus::Failed;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return WorkFileStatus::NotOurs;
    if ((st.st_mode & 077) != 0) ::fchmod(fd, 0600);
    return WorkFileStatus::Ok;
}

// Opens without following a link and without waiting on a pipe or a device
// planted under the name; the descriptor is vetted before it is used.
int OpenVetted(const std::string& systemName, int flags, WorkFileStatus& status) {
    // O_NONBLOCK keeps the open from waiting on a FIFO with no writer; it is cleared again once
    // the descriptor has passed Vet.
    const int fd = ::open(ExactNativePath(systemName).c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        // ELOOP under O_NOFOLLOW means the last component of the name is a symbolic link.
        status = errno == ELOOP ? WorkFileStatus::Link : WorkFileStatus::Failed;
        return -1;
    }
    status = Vet(fd);
    if (status != WorkFileStatus::Ok) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace

WorkFileStatus CheckWorkFile(const std::string& systemName) {
    struct stat st;
    // A missing name counts as Ok because the file is created when first opened; lstat reports a
    // link itself, not its target.
    if (::lstat(ExactNativePath(systemName).c_str(), &st) != 0) return WorkFileStatus::Ok;  // made when needed
    if (S_ISLNK(st.st_mode)) return WorkFileStatus::Link;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return WorkFileStatus::NotOurs;
    return WorkFileStatus::Ok;
}

int OpenWorkFile(const std::string& systemName, bool truncate, WorkFileStatus& status) {
    // Emptied only once vetted: a file that is not ours is left as it is.
    const int fd = OpenVetted(systemName, O_RDWR | O_CREAT, status);
    // A failed ftruncate turns an accepted open into -1 with Failed, leaving a newly created file
    // in place.
    if (fd >= 0 && truncate && ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        status = WorkFileStatus::Failed;
        return -1;
    }
    return fd;
}

int OpenWorkFileToRead(const std::string& systemName, WorkFileStatus& status) {
    return OpenVetted(systemName, O_RDONLY, status);
}

std::optional<std::string> ReadWorkFile(const std::string& systemName, WorkFileStatus& status, std::size_t most) {
    const int fd = OpenWorkFileToRead(systemName, status);
    if (fd < 0) return std::nullopt;
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n < 0) status = WorkFileStatus::Failed;
            break;
        }
        // With most at 100 and 80 bytes read, a further 30 gives 110, so the result is TooLarge; a
        // file of exactly 100 bytes passes.
        if (content.size() + static_cast<std::size_t>(n) > most) {
            status = WorkFileStatus::TooLarge;
            break;
        }
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (status != WorkFileStatus::Ok) return std::nullopt;
    return content;
}

int AsideFile::Create() {
    // A scratch file left by an earlier Create is closed and removed before a new one is made.
    Abandon();
    // mkostemp replaces the six X characters in place, so scratch_ then holds the real name.
    scratch_ = path_ + ".XXXXXX";
    fd_ = ::mkostemp(scratch_.data(), O_CLOEXEC);  // 0600, never following a link
    if (fd_ < 0)
        scratch_.clear();
    else
        RemoveOnExit(scratch_);  // half a file never outlives the program
    return fd_;
}

bool AsideFile::Commit() {
    if (fd_ < 0) return false;
    // close can report a write that failed, so its result decides whether the rename happens.
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    // On failure Abandon unlinks the scratch file, and whatever stands under path_ is untouched.
    if (!closed || ::rename(scratch_.c_str(), path_.c_str()) != 0) {
        Abandon();
        return false;
    }
    ForgetOnExit(scratch_);
    scratch_.clear();
    return true;
}

void AsideFile::Abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!scratch_.empty()) {
        ::unlink(scratch_.c_str());
        ForgetOnExit(scratch_);
    }
    scratch_.clear();
}

bool WriteAll(int fd, std::string_view bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        // A write returning 0 for a nonempty request counts as failure, so the loop cannot spin
        // forever.
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteFileAtomically(const std::string& systemName, const std::string& bytes) {
    // The scratch name is path plus a suffix, so it sits in the same directory, and rename
    // replaces whatever is under the exact name, a link included.
    AsideFile file(ExactNativePath(systemName));
    // Stops at the first failure, and the destructor then removes the scratch file.
    return file.Create() >= 0 && WriteAll(file.fd(), bytes) && file.Commit();
}

}  // namespace kuv::platform
