#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recman/codes.h"
#include "recman/file_layout.h"
#include "recman/record_manager.h"

namespace kuv::recman {

// One record as a store holds it: its position, its bytes, the sort form of
// the key it was found by (empty when it was not found by a key) and the
// checksum stored beside it (none for a record written before records
// carried one).
struct Row {
    std::int64_t pos = 0;
    std::string data;
    std::string sort;
    std::optional<std::int64_t> checksum;
};

enum class Query { Equal, GreaterOrEqual, Greater, LessOrEqual, Less, First, Last };

// Rows read ahead along a key: positions, and their records one after the
// other in one buffer (offsets has one more entry: where each record ends).
struct Batch {
    std::vector<std::int64_t> positions;
    std::vector<std::size_t> offsets;
    std::string bytes;
    std::vector<std::optional<std::int64_t>> checksums;
    void Clear() {
        positions.clear();
        offsets.assign(1, 0);
        bytes.clear();
        checksums.clear();
    }
    std::string_view Record(std::size_t i) const { return {bytes.data() + offsets[i], offsets[i + 1] - offsets[i]}; }
};

// Where one open data file's records and locks live: a file beside the
// program (the embedded engine) or a table on a database server. The record
// manager's operation cycle, positions, read-ahead and lock bookkeeping sit
// above this; every call answers with a record manager status.
class Store {
public:
    virtual ~Store() = default;

    // The file's layout, as it was created.
    virtual const std::string& SpecBytes() const = 0;

    // Reads. Outside a snapshot every read sees the latest committed data.
    virtual std::int16_t Fetch(Query q, int key, const std::string& sort, Row& row) = 0;
    virtual std::int16_t ReadByPosition(std::int64_t pos, Row& row) = 0;
    // Up to `limit` rows after (forward) or before (sort, pos) along `key`.
    virtual std::int16_t FetchBatch(bool forward, int key, const std::string& sort, std::int64_t pos, int limit,
                                    Batch& batch) = 0;
    // The most rows worth reading ahead at once.
    virtual int LargestBatch() const = 0;
    // Up to `limit` rows after position `after`, in position order.
    virtual std::int16_t FetchInPositionOrder(std::int64_t after, int limit, Batch& batch) = 0;

    // A walk along a key that hands out each row where the engine holds it,
    // never copied on the way: its bytes (and, when asked for, its sort form
    // under the walk's key, as stored; empty otherwise) stand until the next
    // call on this store. Only an engine that can read one row at a time as
    // cheaply as many offers it; the walk ends with any other call (EndWalk
    // first), so that no other read sees it.
    struct RowInPlace {
        std::int64_t pos = 0;
        std::string_view data;
        std::string_view sort;
        std::optional<std::int64_t> checksum;
    };
    virtual bool WalksInPlace() const { return false; }
    // Rows after (forward) or before (sort, pos) along `key`.
    virtual std::int16_t BeginWalk(bool /*forward*/, int /*key*/, const std::string& /*sort*/, std::int64_t /*pos*/,
                                   bool /*withSort*/) {
        return status::kBadOperation;
    }
    // The next row (status 0), or the end (9).
    virtual std::int16_t WalkStep(RowInPlace& /*row*/) { return status::kEndOfFile; }
    virtual void EndWalk() {}

    // Writes; `sorts` holds every key's sort form of the record, `checksum`
    // its checksum. `changed` says whether a record was at the position.
    virtual std::int16_t Insert(const std::string& record, const std::vector<std::string>& sorts,
                                std::int64_t checksum, std::int64_t& pos) = 0;
    // Records inserted one after the other, as Insert would each: all
    // stored (`positions` has each one's), or the status of the first
    // refused, whose index is the number of positions given: those before
    // it stay stored, none after it is.
    struct NewRecord {
        std::string_view data;
        std::vector<std::string> sorts;
        std::int64_t checksum;
    };
    virtual std::int16_t InsertMany(const std::vector<NewRecord>& records, std::vector<std::int64_t>& positions) {
        positions.clear();
        for (const NewRecord& r : records) {
            std::int64_t pos = 0;
            if (const std::int16_t st = Insert(std::string(r.data), r.sorts, r.checksum, pos); st != 0) return st;
            positions.push_back(pos);
        }
        return 0;
    }
    virtual std::int16_t Update(std::int64_t pos, const std::string& record, const std::vector<std::string>& sorts,
                                std::int64_t checksum, bool& changed) = 0;
    // Gives records written before records carried a checksum their own, in
    // one transaction: each only while it has none and its bytes are still
    // those given. `added` counts those that got one.
    struct Checksummed {
        std::int64_t pos;
        std::string_view data;
        std::int64_t checksum;
    };
    virtual std::int16_t AddChecksums(const std::vector<Checksummed>& rows, std::int64_t& added) = 0;
    virtual std::int16_t Delete(std::int64_t pos, bool& changed) = 0;

    // The caller's write transaction. When its end fails and it is still
    // open, `ended` is false: the caller may try again or roll back.
    virtual std::int16_t BeginTransaction() = 0;
    virtual std::int16_t EndTransaction(bool commit, bool& ended) = 0;
    // A write transaction: the write bracket taken and the transaction begun
    // (85 under another's file lock), then both ended. An engine that can
    // do the two in one step does.
    virtual std::int16_t BeginWriteTransaction() {
        if (const std::int16_t st = BeginWrite(); st != status::kOk) return st;
        const std::int16_t st = BeginTransaction();
        if (st != status::kOk) EndWrite();
        return st;
    }
    virtual std::int16_t EndWriteTransaction(bool commit, bool& ended) {
        const std::int16_t st = EndTransaction(commit, ended);
        if (ended) EndWrite();
        return st;
    }
    // A read snapshot: every read sees the file as it was when it began.
    virtual std::int16_t BeginSnapshot() = 0;
    virtual void EndSnapshot() = 0;

    // Locks of this handle, as strangers to every other handle, and gone
    // with it: 0, 84 (another handle holds the record) or 85 (another holds
    // the whole file).
    virtual std::int16_t LockRecord(std::int64_t position) = 0;
    virtual void UnlockRecord(std::int64_t position) = 0;
    // Refused (85) while another handle holds the file, a record of it, or
    // is writing to it.
    virtual std::int16_t LockWholeFile() = 0;
    virtual void UnlockFile() = 0;
    virtual bool FileLockedByOther() = 0;
    // Brackets a write or a whole transaction: 85 under another's file lock.
    virtual std::int16_t BeginWrite() = 0;
    virtual void EndWrite() = 0;

    // Moves whenever anybody commits a change to the file: what was read
    // ahead at another count may no longer be so.
    virtual std::uint64_t ChangeCount() = 0;
    // This handle committed a change.
    virtual void NoteChange() = 0;
    // Rows read ahead may stand in for a search by key only when every
    // commit this handle could see (by any program or tool) has already moved
    // this number: 0 with `known` false where that cannot be told without
    // asking the server.
    virtual std::uint64_t CommitsSeen(bool& known) = 0;
    // Moves whenever the handle's locks (and any transaction) were lost with
    // its connection, which it has made again since.
    virtual std::uint64_t LockEpoch() { return 0; }

    // For the data tool's check: the engine's own check of what it stores
    // (each problem in the engine's words), and every row in the order of
    // positions with the sort forms its keys are filed under, as stored.
    using StoredRow = std::function<void(std::int64_t pos, std::string_view data, const std::vector<std::string>& sorts)>;
    virtual std::int16_t CheckStorage(std::vector<std::string>& problems) = 0;
    virtual std::int16_t ScanStoredKeys(int keyCount, const StoredRow& each) = 0;
    // Whether any other handle, of any program, has the file open.
    virtual bool OpenElsewhere() = 0;
};

// The embedded engine: a file at `path`.
std::int16_t CreateLocalFile(const std::string& path, const FileSpec& spec, bool replace);
std::int16_t OpenLocalFile(const std::string& path, bool mapIntoMemory, std::unique_ptr<Store>& store);

// The server engine: file `name` of the schema the setting names.
struct ServerPlace {
    std::string connection;  // a libpq connection string
    std::string schema;
    std::string name;        // the file's name below its suite root
};
std::int16_t CreateServerFile(const ServerPlace& place, const FileSpec& spec, bool replace);
std::int16_t OpenServerFile(const ServerPlace& place, std::unique_ptr<Store>& store);

// What a failed call meant, for the message of the caller: in words, with
// the system's error number when the system refused, or the damaged record.
void NoteFailure(std::string text);
void NoteSystemFailure(std::string text, int error);
void NoteDamagedRecord(const std::string& file, std::int64_t position);
void NoteServerTrouble(ServerTrouble trouble);
// A notice or warning the server sent: kept, never printed.
void NoteServerNotice(std::string text);

}  // namespace kuv::recman
