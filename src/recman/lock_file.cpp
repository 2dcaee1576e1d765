#include "recman/lock_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace kuv::recman {
namespace {

// Far beyond any record position, which are 32-bit numbers.
constexpr off_t kFileLockByte = off_t{1} << 40;

// A lock of one byte of the lock file.
struct flock OneByte(short type, off_t at) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    return fl;
}

bool SetLock(int fd, short type, off_t at) {
    struct flock fl = OneByte(type, at);
    int rc;
    do {
        rc = ::fcntl(fd, F_OFD_SETLK, &fl);
    } while (rc < 0 && errno == EINTR);
    return rc == 0;
}

}  // namespace

// The lock file's first page, shared by every process that has the file open.
struct LockFile::Shared {
    std::atomic<std::uint64_t> changes;
    // How many processes hold, or are taking, the whole-file lock. Raised
    // before the kernel lock is taken, so that 0 means for sure that nobody
    // holds it; a holder that was killed leaves it raised until a reader sees
    // that the kernel lock is gone.
    std::atomic<std::uint32_t> fileLockers;
};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
constexpr std::size_t kSharedSize = 4096;

LockFile::LockFile(const std::string& nativePath)
    : fd_(::open(nativePath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
    if (fd_ < 0) return;
    struct stat st;
    if (::fstat(fd_, &st) != 0) return;
    if (st.st_size < static_cast<off_t>(kSharedSize) && ::ftruncate(fd_, kSharedSize) != 0) return;
    void* map = ::mmap(nullptr, kSharedSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (map != MAP_FAILED) shared_ = static_cast<Shared*>(map);
}

LockFile::~LockFile() {
    if (holdsFileLock_) UnlockFile();
    if (shared_) ::munmap(shared_, kSharedSize);
    if (fd_ >= 0) ::close(fd_);
}

std::uint64_t LockFile::ChangeCount() const { return shared_->changes.load(std::memory_order_acquire); }

void LockFile::NoteChange() { shared_->changes.fetch_add(1, std::memory_order_acq_rel); }

bool LockFile::LockRecord(std::int64_t position) { return fd_ >= 0 && SetLock(fd_, F_WRLCK, static_cast<off_t>(position)); }

void LockFile::UnlockRecord(std::int64_t position) {
    if (fd_ >= 0) SetLock(fd_, F_UNLCK, static_cast<off_t>(position));
}

bool LockFile::LockWholeFile() {
    if (holdsFileLock_) return true;
    shared_->fileLockers.fetch_add(1, std::memory_order_acq_rel);
    if (!SetLock(fd_, F_WRLCK, kFileLockByte)) {
        shared_->fileLockers.fetch_sub(1, std::memory_order_acq_rel);
        return false;
    }
    holdsFileLock_ = true;
    return true;
}

void LockFile::UnlockFile() {
    if (!holdsFileLock_) return;
    SetLock(fd_, F_UNLCK, kFileLockByte);
    holdsFileLock_ = false;
    shared_->fileLockers.fetch_sub(1, std::memory_order_acq_rel);
}

bool LockFile::FileLockedByOther() {
    std::uint32_t lockers = shared_->fileLockers.load(std::memory_order_acquire);
    if (lockers == 0) return false;
    struct flock fl = OneByte(F_RDLCK, kFileLockByte);
    if (::fcntl(fd_, F_OFD_GETLK, &fl) != 0) return false;
    if (fl.l_type != F_UNLCK) return true;
    // Nobody else holds it: a count left by a killed holder is cleared.
    if (!holdsFileLock_) shared_->fileLockers.compare_exchange_strong(lockers, 0);
    return false;
}

}  // namespace kuv::recman
