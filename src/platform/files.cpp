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

bool WriteFileAtomically(const std::string& systemName, const std::string& bytes) {
    const std::string path = NativePath(systemName);
    std::string scratch = path + ".XXXXXX";
    const int fd = ::mkostemp(scratch.data(), O_CLOEXEC);  // created 0600, never following a link
    if (fd < 0) return false;
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    const bool ok = written == bytes.size() && ::close(fd) == 0 && ::rename(scratch.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(scratch.c_str());
    return ok;
}

}  // namespace kuv::platform
