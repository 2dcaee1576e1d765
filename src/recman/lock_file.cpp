#include "recman/lock_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kuv::recman {
namespace {

// Far beyond any record position, which are 32-bit numbers.
constexpr off_t kFileLockByte = off_t{1} << 40;

bool SetLock(int fd, short type, off_t at) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    fl.l_pid = 0;
    int rc;
    do {
        rc = ::fcntl(fd, F_OFD_SETLK, &fl);
    } while (rc < 0 && errno == EINTR);
    return rc == 0;
}

}  // namespace

LockFile::LockFile(const std::string& nativePath)
    : fd_(::open(nativePath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {}

LockFile::~LockFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool LockFile::LockRecord(std::int64_t position) { return fd_ >= 0 && SetLock(fd_, F_WRLCK, static_cast<off_t>(position)); }

void LockFile::UnlockRecord(std::int64_t position) {
    if (fd_ >= 0) SetLock(fd_, F_UNLCK, static_cast<off_t>(position));
}

bool LockFile::LockWholeFile() { return fd_ >= 0 && SetLock(fd_, F_WRLCK, kFileLockByte); }

void LockFile::UnlockFile() {
    if (fd_ >= 0) SetLock(fd_, F_UNLCK, kFileLockByte);
}

bool LockFile::FileLockedByOther() const {
    if (fd_ < 0) return false;
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kFileLockByte;
    fl.l_len = 1;
    fl.l_pid = 0;
    if (::fcntl(fd_, F_OFD_GETLK, &fl) != 0) return false;
    return fl.l_type != F_UNLCK;
}

}  // namespace kuv::recman
