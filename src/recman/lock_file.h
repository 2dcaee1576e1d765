#pragma once
#include <cstdint>
#include <set>
#include <string>

namespace kuv::recman {

// The locks that processes and workstations on this machine take on a data
// file: kernel-held byte locks on a lock file beside it ("name.lck"). They
// belong to the open file description, so they end with the handle or the
// process that holds them (even when it is killed), a program it starts does
// not inherit them, and two handles of one process are as strangers to each
// other. The kernel's locks are the only record of who holds what:
//
//   byte p (a record position)   exclusive while a handle holds that record;
//   the file byte                exclusive for the whole-file lock; shared
//                                while a handle writes or takes a record lock,
//                                so that neither can slip under a file lock
//                                and a file lock cannot start under either;
//   the open byte                shared by every open handle, so that a file
//                                is never replaced under a reader;
//   the creation byte            exclusive while a process creates the file.
class LockFile {
public:
    explicit LockFile(const std::string& nativePath);
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    bool ok() const { return fd_ >= 0 && shared_ != nullptr; }
    // The system's error number when the lock file could not be made ready.
    int error() const { return error_; }

    // Statuses: 0, 84 (another handle holds the record), 85 (another handle
    // holds the whole file).
    std::int16_t LockRecord(std::int64_t position);
    void UnlockRecord(std::int64_t position);
    // Refused (85) while another handle holds the file, a record of it, or is
    // writing to it.
    std::int16_t LockWholeFile();
    void UnlockFile();
    bool HoldsFileLock() const { return holdsFileLock_; }
    // Another handle holds the whole-file lock.
    bool FileLockedByOther() const;

    // Brackets a write (or a whole transaction): 85 when another handle holds
    // the file. Nested brackets share one hold.
    std::int16_t BeginWrite();
    void EndWrite();

    // Marks this handle as one that has the data file open, waiting while
    // the file is being created or replaced.
    bool MarkOpen();
    // Waits until no other process is creating the file, then holds that
    // right until the lock file is closed.
    bool LockCreation();
    // True when no other handle has the data file open (taken for good).
    bool TakeSoleUse();
    // Whether another handle has the data file open (nothing taken).
    bool OpenByOther() const;

    // A count of the changes committed to the data file by any process, kept
    // in the lock file's first page, which every process maps: readers see
    // at the cost of a memory read whether what they read ahead is still so.
    std::uint64_t ChangeCount() const;
    void NoteChange();

private:
    struct Shared;
    // The records this handle holds: while it holds one, no other handle
    // can hold the whole file.
    std::set<std::int64_t> records_;
    int fd_ = -1;
    int error_ = 0;
    Shared* shared_ = nullptr;
    bool holdsFileLock_ = false;
    int writeHolds_ = 0;
};

// The lock file of a data file: its name with ".lck" added.
std::string LockPathFor(const std::string& nativePath);

}  // namespace kuv::recman
