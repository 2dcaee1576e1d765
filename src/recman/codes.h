#pragma once
#include <cstdint>

// Operation codes and statuses of the keyed-file record manager. The suite's
// data file layer relies on the reads, 0 (success), 3, 12, 22, 84 and 85; the
// rest serve users and the data tool.
namespace kuv::recman {

namespace op {
constexpr std::uint16_t kOpen = 0;
constexpr std::uint16_t kClose = 1;
constexpr std::uint16_t kInsert = 2;
constexpr std::uint16_t kUpdate = 3;
constexpr std::uint16_t kDelete = 4;
constexpr std::uint16_t kGetEqual = 5;
constexpr std::uint16_t kGetNext = 6;
constexpr std::uint16_t kGetPrevious = 7;
constexpr std::uint16_t kGetGreater = 8;
constexpr std::uint16_t kGetGreaterOrEqual = 9;
constexpr std::uint16_t kGetLess = 10;
constexpr std::uint16_t kGetLessOrEqual = 11;
constexpr std::uint16_t kGetFirst = 12;
constexpr std::uint16_t kGetLast = 13;
constexpr std::uint16_t kCreate = 14;
constexpr std::uint16_t kStat = 15;
constexpr std::uint16_t kGetPosition = 22;
constexpr std::uint16_t kGetDirect = 23;
constexpr std::uint16_t kUnlockRecord = 27;
constexpr std::uint16_t kReset = 28;
constexpr std::uint16_t kLockFile = 40;
constexpr std::uint16_t kUnlockFile = 41;
constexpr std::uint16_t kBeginTransaction = 50;
constexpr std::uint16_t kCommit = 51;
constexpr std::uint16_t kRollBack = 52;
// Reads see the file as it was when the snapshot began, until it ends (a
// write of the same handle, or a read that asks for a lock, ends it too);
// outside a snapshot every read sees the latest committed data.
constexpr std::uint16_t kBeginSnapshot = 53;
constexpr std::uint16_t kEndSnapshot = 54;
// Added to a read: lock the record read, without waiting.
constexpr std::uint16_t kLockBias = 200;
}  // namespace op

namespace status {
constexpr std::int16_t kOk = 0;
constexpr std::int16_t kBadOperation = 1;
constexpr std::int16_t kIoError = 2;
constexpr std::int16_t kNotOpen = 3;
constexpr std::int16_t kKeyNotFound = 4;
constexpr std::int16_t kDuplicateKey = 5;
constexpr std::int16_t kBadKeyNumber = 6;
constexpr std::int16_t kNoCurrentRecord = 7;
constexpr std::int16_t kEndOfFile = 9;
constexpr std::int16_t kFileNotFound = 12;
constexpr std::int16_t kNotADataFile = 20;
constexpr std::int16_t kKeyBufferTooShort = 21;
constexpr std::int16_t kDataBufferTooShort = 22;
constexpr std::int16_t kBadRecordLength = 23;
constexpr std::int16_t kBadSpecification = 25;
constexpr std::int16_t kFileExists = 26;
constexpr std::int16_t kNoTransaction = 36;
constexpr std::int16_t kNoRecordAtPosition = 43;
constexpr std::int16_t kRecordLocked = 84;
constexpr std::int16_t kFileLocked = 85;
// A change asked for under a record or file lock that went with the
// handle's lost connection to its server: it is not made, as another program
// may have changed the record since.
constexpr std::int16_t kLockLost = 90;
}  // namespace status

// The largest record, and the size of the stat and creation buffers.
constexpr std::uint32_t kMaxRecordLength = 1536;
constexpr std::size_t kMaxKeyLength = 255;

// Key segment flags in the creation specification and the stat buffer.
namespace flag {
constexpr std::uint16_t kDuplicates = 1;
constexpr std::uint16_t kBinary = 4;
constexpr std::uint16_t kSegmented = 16;  // another segment of the same key follows
constexpr std::uint16_t kAlternate = 32;  // compared through the alternate collating sequence
}  // namespace flag

}  // namespace kuv::recman
