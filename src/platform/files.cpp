#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/native_path.h"

namespace kuv::platform {

std::optional<std::string> ReadWholeFile(const std::string& systemName) {
    int fd = ::open(NativePath(systemName).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string content;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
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
    return !systemName.empty() && ::stat(NativePath(systemName).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool RemoveFile(const std::string& systemName) {
    return ::unlink(NativePath(systemName).c_str()) == 0;
}

bool IsSymbolicLink(const std::string& systemName) {
    struct stat st;
    return ::lstat(ExactNativePath(systemName).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

int OpenWorkFile(const std::string& systemName, bool truncate, WorkFileStatus& status) {
    const int fd = ::open(ExactNativePath(systemName).c_str(),
                          O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (truncate ? O_TRUNC : 0), 0600);
    status = fd >= 0 ? WorkFileStatus::Ok : errno == ELOOP ? WorkFileStatus::Link : WorkFileStatus::Failed;
    return fd;
}

std::optional<std::string> ReadWorkFile(const std::string& systemName, WorkFileStatus& status) {
    const int fd = ::open(ExactNativePath(systemName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        status = errno == ELOOP ? WorkFileStatus::Link : WorkFileStatus::Failed;
        return std::nullopt;
    }
    status = WorkFileStatus::Ok;
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n < 0) status = WorkFileStatus::Failed;
            break;
        }
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (status != WorkFileStatus::Ok) return std::nullopt;
    return content;
}

int AsideFile::Create() {
    Abandon();
    scratch_ = path_ + ".XXXXXX";
    fd_ = ::mkostemp(scratch_.data(), O_CLOEXEC);  // 0600, never following a link
    if (fd_ < 0) scratch_.clear();
    return fd_;
}

bool AsideFile::Commit() {
    if (fd_ < 0) return false;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    if (!closed || ::rename(scratch_.c_str(), path_.c_str()) != 0) {
        Abandon();
        return false;
    }
    scratch_.clear();
    return true;
}

void AsideFile::Abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!scratch_.empty()) ::unlink(scratch_.c_str());
    scratch_.clear();
}

bool WriteAll(int fd, std::string_view bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteFileAtomically(const std::string& systemName, const std::string& bytes) {
    AsideFile file(ExactNativePath(systemName));
    return file.Create() >= 0 && WriteAll(file.fd(), bytes) && file.Commit();
}

}  // namespace kuv::platform
