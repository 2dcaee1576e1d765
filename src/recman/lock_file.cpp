#include "recman/lock_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "recman/codes.h"

namespace kuv::recman {
namespace {

// Far beyond any record position, which are 32-bit numbers.
constexpr off_t kFileByte = off_t{1} << 40;
constexpr off_t kOpenByte = kFileByte + 1;
constexpr off_t kCreationByte = kFileByte + 2;

struct flock Range(short type, off_t at, off_t length) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = length;
    return fl;
}

bool SetLock(int fd, short type, off_t at, bool wait = false) {
    struct flock fl = Range(type, at, 1);
    int rc;
    do {
        rc = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
    } while (rc < 0 && errno == EINTR);
    return rc == 0;
}

// Whether another handle holds a lock that conflicts with `type` somewhere in
// the range. A query that fails counts as a conflict: the caller refuses.
bool HeldByOther(int fd, short type, off_t at, off_t length) {
    struct flock fl = Range(type, at, length);
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return true;
    return fl.l_type != F_UNLCK;
}

}  // namespace

// The lock file's first page, shared by every process that has the file open.
struct LockFile::Shared {
    std::atomic<std::uint64_t> changes;
};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
constexpr std::size_t kSharedSize = 4096;

// The whole name with ".lck" added: "X.dat" and "X.old" are two files with
// locks of their own.
std::string LockPathFor(const std::string& nativePath) { return nativePath + ".lck"; }

LockFile::LockFile(const std::string& nativePath)
    : fd_(::open(nativePath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666)) {
    if (fd_ < 0) {
        error_ = errno;
        return;
    }
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
        error_ = errno;
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        error_ = EINVAL;
        return;
    }
    if (st.st_size < static_cast<off_t>(kSharedSize) && ::ftruncate(fd_, kSharedSize) != 0) {
        error_ = errno;
        return;
    }
    // The shared page is written through the mapping: on a full disk a page
    // not yet given its block would end the program when first written.
    // Its block is reserved now, or the file is refused as full.
    if (const int reserved = ::posix_fallocate(fd_, 0, kSharedSize); reserved == ENOSPC || reserved == EDQUOT) {
        error_ = reserved;
        return;
    }
    void* map = ::mmap(nullptr, kSharedSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (map != MAP_FAILED) shared_ = static_cast<Shared*>(map);
    else error_ = errno;
}

LockFile::~LockFile() {
    if (shared_) ::munmap(shared_, kSharedSize);
    if (fd_ >= 0) ::close(fd_);  // every lock of this handle goes with it
}

std::uint64_t LockFile::ChangeCount() const { return shared_->changes.load(std::memory_order_acquire); }

void LockFile::NoteChange() { shared_->changes.fetch_add(1, std::memory_order_acq_rel); }

std::int16_t LockFile::LockRecord(std::int64_t position) {
    // The file byte is held shared while the record lock is taken, so that a
    // whole-file lock either sees the record lock or keeps it from being
    // taken. A handle that already holds a record lock cannot be under
    // another's file lock: it waits out an attempt at one, which lets go at once.
    const bool bracket = !holdsFileLock_ && writeHolds_ == 0;
    if (bracket && !SetLock(fd_, F_RDLCK, kFileByte, !records_.empty())) return status::kFileLocked;
    const bool got = SetLock(fd_, F_WRLCK, static_cast<off_t>(position));
    if (bracket) SetLock(fd_, F_UNLCK, kFileByte);
    if (got) records_.insert(position);
    return got ? status::kOk : status::kRecordLocked;
}

void LockFile::UnlockRecord(std::int64_t position) {
    SetLock(fd_, F_UNLCK, static_cast<off_t>(position));
    records_.erase(position);
}

std::int16_t LockFile::LockWholeFile() {
    if (holdsFileLock_) return status::kOk;
    // The file byte is taken only when no record lock of another is seen
    // before: a refused attempt would otherwise hold it for a moment, and
    // refuse a writer that holds its record's lock.
    if (HeldByOther(fd_, F_WRLCK, 0, kFileByte)) return status::kFileLocked;
    if (!SetLock(fd_, F_WRLCK, kFileByte)) return status::kFileLocked;
    // With the file byte held no new record lock can start: those already
    // held by others refuse the file lock.
    if (HeldByOther(fd_, F_WRLCK, 0, kFileByte)) {
        SetLock(fd_, writeHolds_ > 0 ? F_RDLCK : F_UNLCK, kFileByte);
        return status::kFileLocked;
    }
    holdsFileLock_ = true;
    return status::kOk;
}

void LockFile::UnlockFile() {
    if (!holdsFileLock_) return;
    // A write of this handle under way keeps its shared hold.
    SetLock(fd_, writeHolds_ > 0 ? F_RDLCK : F_UNLCK, kFileByte);
    holdsFileLock_ = false;
}

bool LockFile::FileLockedByOther() const { return HeldByOther(fd_, F_RDLCK, kFileByte, 1); }

std::int16_t LockFile::BeginWrite() {
    // A writer that holds a record's lock cannot be under another's file
    // lock (none is taken while a record lock is held): what holds the file
    // byte is an attempt that lets go at once, and is waited out.
    if (writeHolds_ == 0 && !holdsFileLock_ && !SetLock(fd_, F_RDLCK, kFileByte, !records_.empty()))
        return status::kFileLocked;
    ++writeHolds_;
    return status::kOk;
}

void LockFile::EndWrite() {
    if (writeHolds_ == 0) return;
    if (--writeHolds_ == 0 && !holdsFileLock_) SetLock(fd_, F_UNLCK, kFileByte);
}

// A creator or a replacer holds the open byte for the short while it moves
// the new file into place: an opener waits for it.
bool LockFile::MarkOpen() { return SetLock(fd_, F_RDLCK, kOpenByte, true); }

bool LockFile::LockCreation() { return SetLock(fd_, F_WRLCK, kCreationByte, true); }

bool LockFile::TakeSoleUse() { return SetLock(fd_, F_WRLCK, kOpenByte); }

bool LockFile::OpenByOther() const { return HeldByOther(fd_, F_WRLCK, kOpenByte, 1); }

}  // namespace kuv::recman
