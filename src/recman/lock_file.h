#pragma once
#include <cstdint>
#include <string>

namespace kuv::recman {

// The locks that processes and workstations on this machine take on a data
// file: kernel-held byte locks on a lock file beside it ("name.lck"), one byte
// per record position and a reserved byte for the whole file. They belong to
// the open file description, so they end with the process that holds them
// (even when it is killed), and a program it starts does not inherit them.
class LockFile {
public:
    explicit LockFile(const std::string& nativePath);
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    bool ok() const { return fd_ >= 0 && shared_ != nullptr; }
    // False when another holder has it.
    bool LockRecord(std::int64_t position);
    void UnlockRecord(std::int64_t position);
    bool LockWholeFile();
    void UnlockFile();
    // Another holder has the whole file locked.
    bool FileLockedByOther();

    // A count of the changes committed to the data file by any process, kept
    // in the lock file's first page, which every process maps: readers see
    // at the cost of a memory read whether what they read ahead is still so.
    std::uint64_t ChangeCount() const;
    void NoteChange();

private:
    struct Shared;
    int fd_ = -1;
    Shared* shared_ = nullptr;
    bool holdsFileLock_ = false;
};

}  // namespace kuv::recman
