#include "recman/record_manager.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/native_path.h"
#include "recman/checksum.h"
#include "recman/file_layout.h"
#include "recman/store.h"

namespace kuv::recman {
namespace {

using namespace status;

constexpr char kBlockMagic[4] = {'K', 'U', 'V', 'F'};
// Rows fetched at once while reading in key order: the first steps stay
// cheap, long walks read in larger gulps (as large as the store finds worth).
constexpr int kFirstBatch = 16;
constexpr int kFirstSnapshotBatch = 256;

class OpenFile {
public:
    std::unique_ptr<Store> store;
    FileSpec spec;
    std::string name;  // its path, for the messages

    bool hasCurrent = false;
    int currentKey = 0;
    Row current;
    // A record handed out from the rows read ahead stays there rather than
    // being copied once more: `current.data` is then empty and the record is
    // that row, until the rows are read again (see KeepCurrent).
    static constexpr std::size_t kNotInBatch = static_cast<std::size_t>(-1);
    std::size_t currentInBatch = kNotInBatch;
    // A record handed out by a walk is not kept at all: going on along the
    // walk's key needs only its sort form (current.sort); along another key,
    // once the walk has moved on, it is read again by its position.
    bool currentFromWalk = false;
    std::int64_t lockedRecord = 0;
    // The store's lock epoch when the record's lock and the transaction were
    // taken: a later one means they went with a lost connection.
    std::uint64_t lockedRecordEpoch = 0, transactionEpoch = 0;
    // The caller's own write transaction (begin ... commit or roll back), and
    // the records it changed without holding their locks: those locks are
    // held until it ends, so that nobody changes what it has not committed.
    bool inTransaction = false;
    std::vector<std::int64_t> transactionLocks;
    // A read snapshot: every read sees the file as it was when it began.
    bool snapshot = false;
    // This handle holds the whole file: nobody else holds any of its
    // records, nor can take one, so a change borrows no record lock.
    bool holdsFile = false;

    // Rows read ahead along a key, and the change count they were read at.
    // They follow, with nothing between, the record they were read after
    // (its sort form): a search by key that lands among them needs no read.
    Batch batch;
    std::size_t batchAt = 0;
    int batchKey = -1;
    bool batchForward = true;
    int batchSize = kFirstBatch;
    std::uint64_t batchVersion = 0;
    std::uint64_t batchCommitsSeen = 0;
    bool batchCommitsKnown = false;
    std::string batchAfter;
    // The rows came back fewer than asked for: they reach the key's end.
    bool batchReachesEnd = false;

    // A walk along a key, where the store offers one: steps read each row
    // where the store holds it. It goes on while nothing but steps along its
    // key (and, in a snapshot, searches that land on or beyond where it
    // stands) comes between; `walkPos` is the row it stands on, `walkAfter`
    // the sort form of the row before it (or of where it began).
    bool walking = false;
    int walkKey = 0;
    bool walkForward = true;
    std::uint64_t walkVersion = 0;
    std::int64_t walkPos = 0;
    std::string walkAfter;
    Store::RowInPlace walkRow;

    ~OpenFile() {
        EndSnapshot();
        if (inTransaction) {
            bool ended = false;
            store->EndTransaction(false, ended);
        }
    }

    // Outside a snapshot every read sees the latest committed data.
    std::int16_t BeginSnapshot() {
        if (snapshot || inTransaction) return kOk;
        EndWalk();  // a walk in a snapshot keeps what a search in it needs from its start
        const std::int16_t st = store->BeginSnapshot();
        if (st != kOk) return st;
        snapshot = true;
        DropBatch();
        return kOk;
    }
    void EndSnapshot() {
        if (!snapshot) return;
        store->EndSnapshot();
        snapshot = false;
        DropBatch();  // read as of the snapshot: maybe no longer so
    }

    std::string_view CurrentData() const {
        return currentInBatch == kNotInBatch ? std::string_view(current.data) : batch.Record(currentInBatch);
    }
    // The current record's own copy, before the rows read ahead are replaced.
    void KeepCurrent() {
        if (currentInBatch == kNotInBatch) return;
        current.data.assign(batch.Record(currentInBatch));
        currentInBatch = kNotInBatch;
    }

    void EndWalk() {
        walkRow = {};  // what it points at goes with the walk
        if (!walking) return;
        store->EndWalk();
        walking = false;
    }

    void DropBatch() {
        batch.positions.clear();
        batchAt = 0;
        batchKey = -1;
        batchReachesEnd = false;
        batchSize = FirstBatch();
    }
    // In a snapshot nothing read ahead goes stale, and a walk in one (a
    // report, an export) mostly goes on for long: it starts with larger
    // reads, each a round trip on a server, but not so large that a walk
    // that stops soon (a report over a few properties) reads much more than
    // it needs over a slow network.
    int FirstBatch() const { return snapshot ? std::min(kFirstSnapshotBatch, store->LargestBatch()) : kFirstBatch; }
};

// The record manager's process-wide state: the files open, where the files
// below each suite root are kept, and what the last failure was.
struct RecordManagerState {
    std::map<std::uint32_t, std::unique_ptr<OpenFile>> files;
    std::uint32_t nextHandle = 1;
    std::map<std::string, ServerSetting> serverRoots;  // by root directory, ending in "/"
    bool mapFiles = true;
    std::string lastError;
    int systemError = 0;
    DamagedRecord damaged;
    ServerTrouble trouble;
    ReconnectWatch reconnectWatch;
    std::string lastNotice;
};

RecordManagerState& State() {
    static RecordManagerState state;
    return state;
}

OpenFile* FromBlock(const PositionBlock& block) {
    if (std::memcmp(block.data(), kBlockMagic, 4) != 0) return nullptr;
    std::uint32_t handle;
    std::memcpy(&handle, block.data() + 4, 4);
    auto it = State().files.find(handle);
    return it == State().files.end() ? nullptr : it->second.get();
}

std::string PathFromKey(const KeyBuffer& key, std::uint8_t keyLength) {
    std::size_t n = 0;
    while (n < keyLength && key[n] != 0) ++n;
    std::string path(reinterpret_cast<const char*>(key.data()), n);
    while (!path.empty() && path.back() == ' ') path.pop_back();
    return platform::NativePath(path);
}

std::string WithSlash(std::string dir) {
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

// The server and name of a file below a suite root kept on a server; none
// for every other file. The name is the path below the root in small
// letters: the suite's names are blind to letter case.
// The innermost root holding the file is its suite root.
bool ServerPlaceFor(const std::string& path, ServerPlace& place) {
    const std::string* found = nullptr;
    for (const auto& [root, setting] : State().serverRoots)
        if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && (!found || root.size() > found->size()))
            found = &root;
    if (!found) return false;
    const ServerSetting& setting = State().serverRoots[*found];
    place.connection = setting.connection;
    place.schema = setting.schema;
    place.name = path.substr(found->size());
    for (char& c : place.name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return true;
}

std::int16_t Create(const std::uint8_t* data, std::uint32_t dataLength, const KeyBuffer& key, std::uint8_t keyLength,
                    std::int8_t keyNumber) {
    FileSpec spec;
    std::string error;
    if (!FileSpec::Parse(std::string_view(reinterpret_cast<const char*>(data), dataLength), spec, error))
        return kBadSpecification;
    const std::string path = PathFromKey(key, keyLength);
    const bool replace = keyNumber != -1;
    ServerPlace place;
    return ServerPlaceFor(path, place) ? CreateServerFile(place, spec, replace) : CreateLocalFile(path, spec, replace);
}

std::int16_t Open(PositionBlock& block, const KeyBuffer& key, std::uint8_t keyLength) {
    const std::string path = PathFromKey(key, keyLength);
    auto file = std::make_unique<OpenFile>();
    ServerPlace place;
    const std::int16_t st = ServerPlaceFor(path, place) ? OpenServerFile(place, file->store)
                                                    : OpenLocalFile(path, State().mapFiles, file->store);
    if (st != kOk) return st;
    std::string error;
    if (!FileSpec::Parse(file->store->SpecBytes(), file->spec, error)) return kNotADataFile;
    file->name = path;

    const std::uint32_t handle = State().nextHandle++;
    State().files.emplace(handle, std::move(file));
    block.fill(0);
    std::memcpy(block.data(), kBlockMagic, 4);
    std::memcpy(block.data() + 4, &handle, 4);
    return kOk;
}

void CloseFile(PositionBlock& block) {
    std::uint32_t handle;
    std::memcpy(&handle, block.data() + 4, 4);
    State().files.erase(handle);
    block.fill(0);
}

std::int16_t Fetch(OpenFile& f, Query q, int key, const std::string& sort, Row& row) {
    return f.store->Fetch(q, key, sort, row);
}

// A record's bytes against the checksum stored beside them: a record that
// no longer matches is a storage error naming its file and position, never
// data. One written before records carried checksums is read as it is.
std::int16_t CheckRecord(const OpenFile& f, std::int64_t pos, std::string_view record,
                         const std::optional<std::int64_t>& checksum) {
    if (!checksum || *checksum == RecordChecksum(record)) return kOk;
    NoteDamagedRecord(f.name, pos);
    return kIoError;
}

std::int16_t ReadByPosition(OpenFile& f, std::int64_t pos, Row& row, int key) {
    std::int16_t st = f.store->ReadByPosition(pos, row);
    if (st == kOk) st = CheckRecord(f, pos, row.data, row.checksum);
    if (st != kOk) return st;
    row.pos = pos;
    row.sort = f.spec.SortForm(static_cast<std::size_t>(key), f.spec.KeyValue(static_cast<std::size_t>(key), row.data));
    return kOk;
}

void ReleaseRecordLock(OpenFile& f) {
    if (f.lockedRecord != 0) {
        f.store->UnlockRecord(f.lockedRecord);
        f.lockedRecord = 0;
    }
}

// Where a record handed out comes from: a copy of its own, a row of the rows
// read ahead, or the row a walk stands on.
constexpr std::size_t kFromWalk = OpenFile::kNotInBatch - 1;

// Hands a found record to the caller: data (cut to the room offered; a record
// stored shorter than the layout comes with its own length), key value, and
// makes it the current record. An empty `sort` is worked out when needed.
// `batchRow` says the record is that row of the rows read ahead, or
// kFromWalk the row the walk stands on.
std::int16_t Deliver(OpenFile& f, std::int64_t pos, std::string_view record, std::string_view sort, int key,
                     std::uint8_t* data, std::uint32_t& dataLength, KeyBuffer& keyBuffer,
                     std::size_t batchRow = OpenFile::kNotInBatch) {
    const std::uint32_t length = static_cast<std::uint32_t>(record.size());
    const std::uint32_t n = std::min(length, dataLength);
    std::memcpy(data, record.data(), n);
    dataLength = n;
    // The key value: its segments' bytes, straight from the record.
    std::size_t at = 0;
    for (const Segment& s : f.spec.keys[static_cast<std::size_t>(key)].segments) {
        const std::size_t from = s.position - 1u;
        const std::size_t count = from < record.size() ? std::min<std::size_t>(s.length, record.size() - from) : 0;
        std::memcpy(keyBuffer.data() + at, record.data() + from, count);
        std::memset(keyBuffer.data() + at + count, 0, s.length - count);
        at += s.length;
    }
    f.hasCurrent = true;
    f.currentKey = key;
    f.current.pos = pos;
    f.currentFromWalk = batchRow == kFromWalk;
    f.currentInBatch = f.currentFromWalk ? OpenFile::kNotInBatch : batchRow;
    if (batchRow == OpenFile::kNotInBatch) f.current.data.assign(record);  // same length each time: no new memory
    else f.current.data.clear();
    f.current.sort.assign(sort);
    return n < length ? kDataBufferTooShort : kOk;
}

// What a read that asks for a lock reports when the record it found changed
// (or went) before the lock was taken: the read is made again.
constexpr std::int16_t kChangedMeanwhile = -1;
// How often a read that asks for a lock is made again before the record is
// reported as locked (another program changing it all the time).
constexpr int kLockedReadAttempts = 100;

// A read that asks for the record's lock takes it, then reads the record
// again under it: what is delivered is what the lock protects, and it must
// be the record the read found.
std::int16_t DeliverLocked(OpenFile& f, std::int64_t pos, std::string_view found, int key, std::uint8_t* data,
                           std::uint32_t& dataLength, KeyBuffer& keyBuffer) {
    std::int16_t st = f.store->LockRecord(pos);
    if (st != kOk) {
        dataLength = 0;
        return st;
    }
    f.lockedRecord = pos;
    f.lockedRecordEpoch = f.store->LockEpoch();
    Row fresh;
    st = ReadByPosition(f, pos, fresh, key);
    if (st == kOk && fresh.data != found) st = kChangedMeanwhile;
    if (st == kNoRecordAtPosition) st = kChangedMeanwhile;
    if (st != kOk) {
        ReleaseRecordLock(f);
        if (st != kChangedMeanwhile) dataLength = 0;  // read again with the room offered
        return st;
    }
    return Deliver(f, pos, fresh.data, fresh.sort, key, data, dataLength, keyBuffer);
}

// The current record's place along `key`.
bool CurrentAlong(OpenFile& f, int key, std::string& sort) {
    if (!f.hasCurrent) return false;
    if (key == f.currentKey && !f.current.sort.empty()) {
        sort = f.current.sort;
        return true;
    }
    if (f.currentFromWalk) {
        // Its bytes were never kept: where the walk still stands on it they
        // are there, otherwise they are read again.
        if (f.walking && f.walkPos == f.current.pos && f.walkRow.pos != 0) {
            sort = f.spec.SortForm(static_cast<std::size_t>(key), f.spec.KeyValue(static_cast<std::size_t>(key), f.walkRow.data));
            return true;
        }
        f.EndWalk();
        Row again;
        if (ReadByPosition(f, f.current.pos, again, key) != kOk) return false;
        sort = again.sort;
        return true;
    }
    sort = f.spec.SortForm(static_cast<std::size_t>(key), f.spec.KeyValue(static_cast<std::size_t>(key), f.CurrentData()));
    return true;
}

// Reads ahead: the next rows along the key from (sort, pos), records only.
std::int16_t FetchBatch(OpenFile& f, bool forward, int key, const std::string& sort, std::int64_t pos) {
    f.KeepCurrent();
    f.batchAt = 0;
    // A snapshot's rows stand whatever is committed: no need to ask.
    if (!f.snapshot) f.batchCommitsSeen = f.store->CommitsSeen(f.batchCommitsKnown);
    const std::int16_t st = f.store->FetchBatch(forward, key, sort, pos, f.batchSize, f.batch);
    if (st != kOk) {
        f.DropBatch();
        return st;
    }
    f.batchAfter = sort;
    f.batchReachesEnd = f.batch.positions.size() < static_cast<std::size_t>(f.batchSize);
    return st;
}

// Where row `i` of the rows read ahead stands along the key.
std::string BatchSortForm(const OpenFile& f, int key, std::size_t i) {
    return f.spec.SortForm(static_cast<std::size_t>(key),
                           f.spec.KeyValue(static_cast<std::size_t>(key), f.batch.Record(i)));
}

// Whether the rows read ahead still answer a search: along this key,
// forward, and surely nothing committed since (a snapshot sees no change at
// all; outside one, a step may go on through rows read ahead, but a search
// must see every commit made before it).
bool ForwardBatchStands(OpenFile& f, int key) {
    if (f.batchKey != key || !f.batchForward || f.batch.positions.empty()) return false;
    if (f.snapshot) return true;
    bool known = false;
    const std::uint64_t seen = f.store->CommitsSeen(known);
    return known && f.batchCommitsKnown && seen == f.batchCommitsSeen && f.store->ChangeCount() == f.batchVersion;
}

// A search by key answered from the rows read ahead, when they hold the
// answer: the first row whose sort form is at least (or, for Greater, beyond)
// `sort`, with the record they were read after still below it. Walking one
// file by key while searching another by the keys met (owners, then each
// owner's orders) then costs no read per search.
enum class InBatch { Found, NotFound, PassedEnd, Unknown };
InBatch SearchBatch(OpenFile& f, Query q, int key, const std::string& sort, std::size_t& at) {
    if (q != Query::Equal && q != Query::GreaterOrEqual && q != Query::Greater) return InBatch::Unknown;
    if (!ForwardBatchStands(f, key)) return InBatch::Unknown;
    const bool beyond = q == Query::Greater;
    if (beyond ? f.batchAfter > sort : f.batchAfter >= sort) return InBatch::Unknown;
    std::size_t low = 0, high = f.batch.positions.size();
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        const std::string there = BatchSortForm(f, key, mid);
        if (beyond ? there <= sort : there < sort) low = mid + 1;
        else high = mid;
    }
    if (low == f.batch.positions.size()) return InBatch::PassedEnd;
    at = low;
    if (q == Query::Equal && BatchSortForm(f, key, low) != sort) return InBatch::NotFound;
    return InBatch::Found;
}

// Whether the walk goes on from the current record along `key`: nothing
// committed since it began (a snapshot sees no change at all), and it stands
// on the current record.
bool WalkStands(const OpenFile& f, int key, bool forward, std::uint64_t version) {
    return f.walking && f.hasCurrent && f.walkKey == key && f.walkForward == forward &&
           (f.snapshot || version == f.walkVersion) && f.walkPos == f.current.pos;
}

// The walk's next row, read where the store holds it. Only a search in a
// snapshot goes on with a walk, and needs the sort form of the row before
// (a walk in a snapshot reads each row's sort form beside it).
std::int16_t WalkRow(OpenFile& f) {
    if (f.walkRow.pos != 0 && f.snapshot) f.walkAfter.assign(f.walkRow.sort);
    const std::int16_t st = f.store->WalkStep(f.walkRow);
    if (st != kOk) {
        f.walking = false;  // the store ended it
        f.walkRow = {};
        return st;
    }
    f.walkPos = f.walkRow.pos;
    return kOk;
}

// Hands out the row the walk stands on.
std::int16_t DeliverWalkRow(OpenFile& f, int key, std::uint8_t* data, std::uint32_t& dataLength, KeyBuffer& keyBuffer) {
    const Store::RowInPlace& row = f.walkRow;
    if (const std::int16_t damaged = CheckRecord(f, row.pos, row.data, row.checksum); damaged != kOk) {
        dataLength = 0;
        return damaged;  // the walk no longer stands on the current record: the next step reads again
    }
    return Deliver(f, row.pos, row.data, row.sort, key, data, dataLength, keyBuffer, kFromWalk);
}

std::int16_t WalkOnce(OpenFile& f, int key, std::uint8_t* data, std::uint32_t& dataLength, KeyBuffer& keyBuffer) {
    if (const std::int16_t st = WalkRow(f); st != kOk) return st;
    return DeliverWalkRow(f, key, data, dataLength, keyBuffer);
}

// In a snapshot, a search by key that lands on or beyond where the walk
// stands along that key is answered by the walk going on: walking one file
// by key while searching another by the keys met (owners, then each owner's
// orders) reads each file once, in order. True when it answered (`st`).
bool SearchWalk(OpenFile& f, Query q, int key, const std::string& sort, std::uint8_t* data, std::uint32_t& dataLength,
                KeyBuffer& keyBuffer, std::int16_t& st) {
    if (!f.snapshot || (q != Query::Equal && q != Query::GreaterOrEqual && q != Query::Greater)) return false;
    if (!WalkStands(f, key, true, f.walkVersion) || f.walkRow.pos == 0) return false;
    const bool beyond = q == Query::Greater;
    // Every row before the one the walk stands on must be below the answer.
    if (beyond ? f.walkAfter > sort : f.walkAfter >= sort) return false;
    auto below = [&](std::string_view there) { return beyond ? there <= sort : there < sort; };
    while (below(f.walkRow.sort)) {
        st = WalkRow(f);
        if (st == kEndOfFile) {
            // Nothing at or beyond: as the search would say; the current record stays.
            if (q == Query::Equal) st = kKeyNotFound;
            return true;
        }
        if (st != kOk) return true;
    }
    if (q == Query::Equal && f.walkRow.sort != sort) {
        f.EndWalk();  // it stands beyond the current record now
        st = kKeyNotFound;
        return true;
    }
    st = DeliverWalkRow(f, key, data, dataLength, keyBuffer);
    return true;
}

std::int16_t StepOnce(OpenFile& f, bool forward, int key, bool lock, std::uint8_t* data, std::uint32_t& dataLength,
                      KeyBuffer& keyBuffer) {
    // Read ahead along the key while nothing has changed since: any commit by
    // any program that uses the record manager moves the change count, and
    // the rows are read again. A snapshot sees no change at all.
    const std::uint64_t version = f.store->ChangeCount();
    if (!lock && WalkStands(f, key, forward, version)) return WalkOnce(f, key, data, dataLength, keyBuffer);
    const bool batchValid = f.hasCurrent && f.batchKey == key && f.batchForward == forward &&
                            (f.snapshot || version == f.batchVersion) && f.batchAt < f.batch.positions.size() &&
                            f.batchAt > 0 && f.batch.positions[f.batchAt - 1] == f.current.pos;
    // In a snapshot, rows read ahead that reached the key's end still do
    // once the walk has stepped through them: nothing follows.
    if (!batchValid && f.snapshot && f.batchReachesEnd && f.hasCurrent && f.batchKey == key &&
        f.batchForward == forward && !f.batch.positions.empty() && f.batchAt == f.batch.positions.size() &&
        f.batch.positions.back() == f.current.pos)
        return kEndOfFile;
    // Where the current record stands along the key (while a walk may still
    // hold its bytes).
    std::string sort;
    const bool placed = batchValid || CurrentAlong(f, key, sort);
    f.EndWalk();
    if (!placed) return kNoCurrentRecord;
    if (!batchValid && !lock && f.store->WalksInPlace()) {
        // Where the store can, a step reads in place, row after row, rather
        // than copying rows ahead into a batch.
        // Only a search in a snapshot goes on with a walk: it compares each
        // row's sort form, which the store then reads beside the row.
        if (const std::int16_t st = f.store->BeginWalk(forward, key, sort, f.current.pos, f.snapshot); st != kOk)
            return st;
        f.walking = true;
        f.walkKey = key;
        f.walkForward = forward;
        f.walkVersion = version;
        f.walkPos = f.current.pos;
        f.walkAfter = sort;
        f.walkRow = {};
        return WalkOnce(f, key, data, dataLength, keyBuffer);
    }
    if (!batchValid) {
        // Along another key, or after a commit (a file changing all the time
        // is read a little ahead at a time), start small again.
        const bool changed = !f.snapshot && version != f.batchVersion;
        if (f.batchKey != key || f.batchForward != forward || changed) f.batchSize = f.FirstBatch();
        const std::int16_t st = FetchBatch(f, forward, key, sort, f.current.pos);
        if (st != kOk) return st;
        f.batchSize = std::min(f.batchSize * 4, f.store->LargestBatch());
        f.batchKey = key;
        f.batchForward = forward;
        f.batchVersion = version;
        if (f.batch.positions.empty()) return kEndOfFile;
    }
    const std::size_t i = f.batchAt;
    const std::int64_t pos = f.batch.positions[i];
    const std::string_view record = f.batch.Record(i);
    if (const std::int16_t damaged = CheckRecord(f, pos, record, f.batch.checksums[i]); damaged != kOk) {
        dataLength = 0;
        return damaged;
    }
    const std::int16_t st = lock ? DeliverLocked(f, pos, record, key, data, dataLength, keyBuffer)
                                 : Deliver(f, pos, record, {}, key, data, dataLength, keyBuffer, i);
    if (st == kOk || st == kDataBufferTooShort) ++f.batchAt;
    return st;
}

std::int16_t Step(OpenFile& f, bool forward, int key, bool lock, std::uint8_t* data, std::uint32_t& dataLength,
                  KeyBuffer& keyBuffer) {
    for (int attempt = 0; attempt < kLockedReadAttempts; ++attempt) {
        const std::int16_t st = StepOnce(f, forward, key, lock, data, dataLength, keyBuffer);
        if (st != kChangedMeanwhile) return st;
        f.DropBatch();  // read again from the current record
    }
    return kRecordLocked;
}

std::int16_t Get(OpenFile& f, std::uint16_t operation, int key, bool lock, std::uint8_t* data,
                 std::uint32_t& dataLength, KeyBuffer& keyBuffer, std::uint8_t keyLength) {
    const std::size_t keyLen = f.spec.keys[static_cast<std::size_t>(key)].Length();
    Query q;
    switch (operation) {
        case op::kGetEqual: q = Query::Equal; break;
        case op::kGetGreater: q = Query::Greater; break;
        case op::kGetGreaterOrEqual: q = Query::GreaterOrEqual; break;
        case op::kGetLess: q = Query::Less; break;
        case op::kGetLessOrEqual: q = Query::LessOrEqual; break;
        case op::kGetFirst: q = Query::First; break;
        default: q = Query::Last; break;
    }
    std::string sort;
    if (q != Query::First && q != Query::Last) {
        if (keyLength < keyLen) return kKeyBufferTooShort;
        sort = f.spec.SortForm(static_cast<std::size_t>(key), std::string(reinterpret_cast<const char*>(keyBuffer.data()), keyLen));
    }
    if (!lock) {
        std::int16_t st = kOk;
        if (SearchWalk(f, q, key, sort, data, dataLength, keyBuffer, st)) return st;
    }
    f.EndWalk();
    std::size_t at = 0;
    InBatch answer = lock ? InBatch::Unknown : SearchBatch(f, q, key, sort, at);
    if (answer == InBatch::PassedEnd) {
        // Searches running past the rows read ahead: the walk goes on beyond
        // them, so the next rows are read, more of them, as a step would.
        const std::int64_t last = f.batch.positions.back();
        const std::string lastSort = BatchSortForm(f, key, f.batch.positions.size() - 1);
        const std::uint64_t version = f.store->ChangeCount();
        const std::int16_t st = FetchBatch(f, true, key, lastSort, last);
        if (st != kOk) return st;
        f.batchSize = std::min(f.batchSize * 4, f.store->LargestBatch());
        f.batchVersion = version;
        answer = SearchBatch(f, q, key, sort, at);
    }
    switch (answer) {
        case InBatch::Found:
            if (const std::int16_t damaged = CheckRecord(f, f.batch.positions[at], f.batch.Record(at), f.batch.checksums[at]);
                damaged != kOk) {
                dataLength = 0;
                return damaged;
            }
            f.batchAt = at + 1;
            return Deliver(f, f.batch.positions[at], f.batch.Record(at), {}, key, data, dataLength, keyBuffer, at);
        case InBatch::NotFound: return kKeyNotFound;
        case InBatch::PassedEnd:
        case InBatch::Unknown: f.DropBatch(); break;
    }
    // In a snapshot, a search where a walk starts reads ahead from where it
    // lands, so that the walk's next steps need no read of their own: the
    // rows after (sort, 0), positions being above 0, begin with the first
    // at or beyond `sort`. A walk from the first record (an export, a copy)
    // reads the whole file: in the largest reads from the start. (A store
    // that walks in place needs no rows ahead: its steps read as they go.)
    if (f.snapshot && !lock && !f.store->WalksInPlace() && (q == Query::First || q == Query::GreaterOrEqual)) {
        const std::uint64_t version = f.store->ChangeCount();
        if (q == Query::First) f.batchSize = f.store->LargestBatch();
        std::int16_t st = FetchBatch(f, true, key, sort, 0);
        if (st != kOk) {
            if (st == kIoError) dataLength = 0;
            return st;
        }
        if (f.batch.positions.empty()) return kEndOfFile;
        f.batchSize = std::min(f.batchSize * 4, f.store->LargestBatch());
        f.batchKey = key;
        f.batchForward = true;
        f.batchVersion = version;
        if ((st = CheckRecord(f, f.batch.positions[0], f.batch.Record(0), f.batch.checksums[0])) != kOk) {
            dataLength = 0;
            return st;
        }
        f.batchAt = 1;
        return Deliver(f, f.batch.positions[0], f.batch.Record(0), {}, key, data, dataLength, keyBuffer);
    }
    for (int attempt = 0; attempt < kLockedReadAttempts; ++attempt) {
        Row row;
        std::int16_t st = Fetch(f, q, key, sort, row);
        if (st == kOk) st = CheckRecord(f, row.pos, row.data, row.checksum);
        if (st != kOk) {
            if (st == kIoError) dataLength = 0;
            return st;
        }
        if (!lock) return Deliver(f, row.pos, row.data, row.sort, key, data, dataLength, keyBuffer);
        st = DeliverLocked(f, row.pos, row.data, key, data, dataLength, keyBuffer);
        if (st != kChangedMeanwhile) return st;
    }
    return kRecordLocked;
}

// Ends a write bracket on every way out.
struct WriteBracket {
    Store& store;
    ~WriteBracket() { store.EndWrite(); }
};

std::int16_t Write(OpenFile& f, std::uint16_t operation, int key, std::uint8_t* data, std::uint32_t& dataLength,
                   KeyBuffer& keyBuffer) {
    if (operation != op::kDelete && dataLength != f.spec.recordLength) return kBadRecordLength;
    if (operation != op::kInsert && !f.hasCurrent) return kNoCurrentRecord;
    // What went with a lost connection is never taken as still held: the
    // record's lock (another program may have changed it since), or the
    // transaction (the server rolled it back; a change now would stand alone).
    const std::uint64_t epoch = f.store->LockEpoch();
    if (f.inTransaction && f.transactionEpoch != epoch) return kIoError;
    if (operation != op::kInsert && f.lockedRecord == f.current.pos && f.lockedRecordEpoch != epoch) {
        f.lockedRecord = 0;
        NoteFailure("the record's lock went with the connection to the server");
        return kLockLost;
    }
    f.EndSnapshot();
    // No write slips under another program's file lock or record lock.
    std::int16_t st = f.store->BeginWrite();
    if (st != kOk) return st;
    WriteBracket bracket{*f.store};
    // The record's lock, taken for the change when this handle does not hold
    // it: outside a transaction it goes back once the change is made; inside
    // one the transaction keeps it (and one a read had taken) until it ends.
    const std::int64_t target = f.current.pos;
    const bool keptByTransaction =
        std::find(f.transactionLocks.begin(), f.transactionLocks.end(), target) != f.transactionLocks.end();
    const bool borrows = operation != op::kInsert && f.lockedRecord != target && !keptByTransaction && !f.holdsFile;
    if (borrows && (st = f.store->LockRecord(target)) != kOk) return st;
    if (operation != op::kInsert && f.inTransaction && !keptByTransaction && !f.holdsFile) {
        f.transactionLocks.push_back(target);
        if (f.lockedRecord == target) f.lockedRecord = 0;
    }
    struct RecordLockReturn {
        OpenFile& f;
        std::int64_t position;
        bool active;
        ~RecordLockReturn() {
            if (active) f.store->UnlockRecord(position);
        }
    } giveBack{f, target, borrows && !f.inTransaction};

    f.DropBatch();
    const std::string record(reinterpret_cast<const char*>(data), operation == op::kDelete ? 0 : dataLength);
    std::vector<std::string> sorts;
    if (operation != op::kDelete)
        for (std::size_t k = 0; k < f.spec.keys.size(); ++k) sorts.push_back(f.spec.SortForm(k, f.spec.KeyValue(k, record)));
    std::int64_t pos = f.current.pos;
    bool changed = true;
    if (operation == op::kInsert) st = f.store->Insert(record, sorts, RecordChecksum(record), pos);
    else if (operation == op::kUpdate) st = f.store->Update(pos, record, sorts, RecordChecksum(record), changed);
    else st = f.store->Delete(pos, changed);
    if (st != kOk) return st;
    if (!f.inTransaction) f.store->NoteChange();  // in a transaction: at its commit
    if (!changed) return kNoRecordAtPosition;
    if (operation == op::kDelete) return kOk;  // the current place stays, so that next and previous go on

    const std::string sort = f.spec.SortForm(static_cast<std::size_t>(key), f.spec.KeyValue(static_cast<std::size_t>(key), record));
    std::uint32_t length = dataLength;
    return Deliver(f, pos, record, sort, key, data, length, keyBuffer);
}

std::int16_t BeginTransaction(OpenFile& f) {
    if (f.inTransaction) return kBadOperation;
    f.EndSnapshot();
    // The write bracket is held until the commit or the roll-back.
    if (const std::int16_t st = f.store->BeginWriteTransaction(); st != kOk) return st;
    f.inTransaction = true;
    f.transactionEpoch = f.store->LockEpoch();
    return kOk;
}

std::int16_t EndTransaction(OpenFile& f, bool commit) {
    if (!f.inTransaction) return kNoTransaction;
    bool ended = false;
    // A transaction lost with the connection was rolled back by the server:
    // a roll-back is done, a commit failed.
    const bool lost = f.transactionEpoch != f.store->LockEpoch();
    const std::int16_t st = lost ? (ended = true, commit ? kIoError : kOk) : f.store->EndWriteTransaction(commit, ended);
    if (!ended) return st;  // still open: the caller may try again or roll back
    if (lost) f.store->EndWrite();
    f.inTransaction = false;
    for (std::int64_t position : f.transactionLocks)
        if (position != f.lockedRecord) f.store->UnlockRecord(position);
    f.transactionLocks.clear();
    f.DropBatch();
    if (commit && st == kOk) f.store->NoteChange();
    return st;
}

}  // namespace

namespace {

// Rows read at once by the walks over a whole file in position order.
constexpr int kWalkBatch = 512;

}  // namespace

std::int16_t InsertRecords(PositionBlock& block, const std::vector<std::string>& records, std::size_t& stored) {
    stored = 0;
    OpenFile* f = FromBlock(block);
    if (!f) return kNotOpen;
    // Those before a record of the wrong length are inserted, as one insert
    // after the other would.
    std::size_t fitting = 0;
    while (fitting < records.size() && records[fitting].size() == f->spec.recordLength) ++fitting;
    if (fitting == 0) return records.empty() ? kOk : kBadRecordLength;
    // A transaction that went with a lost connection takes no more changes.
    if (f->inTransaction && f->transactionEpoch != f->store->LockEpoch()) return kIoError;
    f->EndSnapshot();
    std::int16_t st = f->store->BeginWrite();
    if (st != kOk) return st;
    WriteBracket bracket{*f->store};
    f->DropBatch();
    std::vector<Store::NewRecord> rows;
    rows.reserve(fitting);
    for (std::size_t i = 0; i < fitting; ++i) {
        Store::NewRecord& row = rows.emplace_back(Store::NewRecord{records[i], {}, RecordChecksum(records[i])});
        for (std::size_t k = 0; k < f->spec.keys.size(); ++k)
            row.sorts.push_back(f->spec.SortForm(k, f->spec.KeyValue(k, records[i])));
    }
    std::vector<std::int64_t> positions;
    st = f->store->InsertMany(rows, positions);
    stored = positions.size();
    if (stored > 0) {
        if (!f->inTransaction) f->store->NoteChange();  // in a transaction: at its commit
        f->hasCurrent = true;
        f->currentKey = 0;
        f->current.pos = positions.back();
        f->current.data.assign(records[stored - 1]);
        f->current.sort.assign(rows[stored - 1].sorts.empty() ? std::string() : rows[stored - 1].sorts[0]);
    }
    if (st != kOk) return st;
    return fitting < records.size() ? kBadRecordLength : kOk;
}

std::int16_t VerifyChecksums(PositionBlock& block, const std::function<void(std::int64_t position)>& damaged,
                             ChecksumCount& count) {
    OpenFile* f = FromBlock(block);
    if (!f) return kNotOpen;
    count = {};
    Batch batch;
    for (std::int64_t after = 0;;) {
        if (const std::int16_t st = f->store->FetchInPositionOrder(after, kWalkBatch, batch); st != kOk) return st;
        if (batch.positions.empty()) return kOk;
        for (std::size_t i = 0; i < batch.positions.size(); ++i) {
            ++count.records;
            const std::optional<std::int64_t>& checksum = batch.checksums[i];
            if (!checksum) continue;
            if (*checksum == RecordChecksum(batch.Record(i))) {
                ++count.withChecksum;
                continue;
            }
            ++count.damaged;
            if (damaged) damaged(batch.positions[i]);
        }
        after = batch.positions.back();
    }
}

std::int16_t AddMissingChecksums(PositionBlock& block, ChecksumCount& count) {
    OpenFile* f = FromBlock(block);
    if (!f) return kNotOpen;
    count = {};
    // A write like any other: never under another program's file lock. The
    // record locks of others need not be waited for: a record gets its
    // checksum only while its bytes are those it was computed from.
    f->EndSnapshot();
    std::int16_t st = f->store->BeginWrite();
    if (st != kOk) return st;
    WriteBracket bracket{*f->store};
    Batch batch;
    std::vector<Store::Checksummed> missing;
    for (std::int64_t after = 0;;) {
        if ((st = f->store->FetchInPositionOrder(after, kWalkBatch, batch)) != kOk) return st;
        if (batch.positions.empty()) break;
        missing.clear();
        for (std::size_t i = 0; i < batch.positions.size(); ++i) {
            ++count.records;
            const std::optional<std::int64_t>& checksum = batch.checksums[i];
            if (!checksum) missing.push_back({batch.positions[i], batch.Record(i), RecordChecksum(batch.Record(i))});
            else if (*checksum != RecordChecksum(batch.Record(i))) ++count.damaged;
            else ++count.withChecksum;
        }
        if (!missing.empty() && (st = f->store->AddChecksums(missing, count.added)) != kOk) return st;
        after = batch.positions.back();
    }
    f->DropBatch();
    if (count.added > 0 && !f->inTransaction) f->store->NoteChange();
    return kOk;
}

void NoteFailure(std::string text) {
    State().lastError = std::move(text);
    State().systemError = 0;
    State().damaged = {};
}

void NoteSystemFailure(std::string text, int error) {
    NoteFailure(std::move(text));
    State().systemError = error;
}

void NoteDamagedRecord(const std::string& file, std::int64_t position) {
    NoteFailure("the record at position " + std::to_string(position) + " of " + file +
                " does not match its checksum: its bytes were changed outside the record manager");
    State().damaged = {file, position};
}

int LastSystemError() { return State().systemError; }

DamagedRecord LastDamagedRecord() { return State().damaged; }

void NoteServerNotice(std::string text) { State().lastNotice = std::move(text); }

std::string LastServerNotice() { return State().lastNotice; }

void WatchReconnects(ReconnectWatch watch) { State().reconnectWatch = std::move(watch); }

bool TellReconnect(const std::string& server, const std::string& cause, int attempt) {
    if (State().reconnectWatch) return State().reconnectWatch(server, cause, attempt);
    platform::SleepMilliseconds(1000);
    return true;
}

void NoteServerTrouble(ServerTrouble trouble) { State().trouble = std::move(trouble); }

int OpenFileCount() { return static_cast<int>(State().files.size()); }

std::string LastErrorText() { return State().lastError; }

ServerTrouble LastServerTrouble() { return State().trouble; }

void ServeRootFromServer(const std::string& rootDir, const ServerSetting& setting) {
    State().serverRoots[WithSlash(platform::NativePath(rootDir))] = setting;
}

bool ServerPlaceOf(const std::string& path, ServerSetting& setting, std::string& name) {
    ServerPlace place;
    if (!ServerPlaceFor(platform::NativePath(path), place)) return false;
    setting = {place.connection, place.schema};
    name = place.name;
    return true;
}

void ServeRootLocally(const std::string& rootDir) { State().serverRoots.erase(WithSlash(platform::NativePath(rootDir))); }

void MapFilesIntoMemory(bool map) { State().mapFiles = map; }

std::int16_t CheckStorage(const PositionBlock& block, std::vector<std::string>& problems) {
    OpenFile* f = FromBlock(block);
    return f ? f->store->CheckStorage(problems) : kNotOpen;
}

std::int16_t ScanStoredKeys(const PositionBlock& block, const StoredKeys& each) {
    OpenFile* f = FromBlock(block);
    return f ? f->store->ScanStoredKeys(static_cast<int>(f->spec.keys.size()), each) : kNotOpen;
}

bool OpenElsewhere(const PositionBlock& block) {
    OpenFile* f = FromBlock(block);
    return f && f->store->OpenElsewhere();
}

void ResetRecordManager() {
    State().mapFiles = true;
    State().files.clear();
    State().serverRoots.clear();
    State().lastError.clear();
    State().systemError = 0;
    State().damaged = {};
    State().trouble = {};
    State().reconnectWatch = nullptr;
    State().lastNotice.clear();
}

std::int16_t RecordCall(std::uint16_t operation, PositionBlock& block, std::uint8_t* data, std::uint32_t& dataLength,
                        KeyBuffer& key, std::uint8_t keyLength, std::int8_t keyNumber) {
    const bool lock = operation >= op::kLockBias;
    const std::uint16_t base = lock ? static_cast<std::uint16_t>(operation - op::kLockBias) : operation;

    switch (base) {
        case op::kCreate:
            return Create(data, dataLength, key, keyLength, keyNumber);
        case op::kOpen:
            return Open(block, key, keyLength);
        case op::kReset:
            State().files.clear();
            block.fill(0);
            return kOk;
        default:
            break;
    }

    OpenFile* f = FromBlock(block);
    if (!f) return kNotOpen;
    // A walk goes on only through unlocked steps and searches (which end it
    // themselves when they cannot use it), and calls that do not read.
    const bool keepsWalk = !lock && (base == op::kGetNext || base == op::kGetPrevious || base == op::kGetEqual ||
                                     base == op::kGetGreater || base == op::kGetGreaterOrEqual ||
                                     base == op::kGetPosition || base == op::kStat);
    if (!keepsWalk) f->EndWalk();
    // A record lock is held until the same file's next read.
    const bool isRead = (base >= op::kGetEqual && base <= op::kGetLast) || base == op::kGetDirect;
    if (isRead) ReleaseRecordLock(*f);
    // A read that locks a record reads it as it is now: it ends a snapshot.
    if (isRead && lock) f->EndSnapshot();
    const int keyCount = static_cast<int>(f->spec.keys.size());
    auto badKey = [&] { return keyNumber < 0 || keyNumber >= keyCount; };

    switch (base) {
        case op::kClose:
            CloseFile(block);  // its locks go with its lock file
            return kOk;
        case op::kStat: {
            const std::uint32_t n = std::min<std::uint32_t>(dataLength, static_cast<std::uint32_t>(f->store->SpecBytes().size()));
            std::memcpy(data, f->store->SpecBytes().data(), n);
            const bool cut = n < f->store->SpecBytes().size();
            dataLength = n;
            return cut ? kDataBufferTooShort : kOk;
        }
        case op::kGetEqual: case op::kGetGreater: case op::kGetGreaterOrEqual: case op::kGetLess:
        case op::kGetLessOrEqual: case op::kGetFirst: case op::kGetLast:
            if (badKey()) return kBadKeyNumber;
            return Get(*f, base, keyNumber, lock, data, dataLength, key, keyLength);
        case op::kGetNext:
        case op::kGetPrevious:
            if (badKey()) return kBadKeyNumber;
            ReleaseRecordLock(*f);
            return Step(*f, base == op::kGetNext, keyNumber, lock, data, dataLength, key);
        case op::kGetPosition: {
            if (!f->hasCurrent) return kNoCurrentRecord;
            if (dataLength < 4) return kDataBufferTooShort;
            const std::uint32_t pos = static_cast<std::uint32_t>(f->current.pos);
            std::memcpy(data, &pos, 4);
            dataLength = 4;
            return kOk;
        }
        case op::kGetDirect: {
            if (badKey()) return kBadKeyNumber;
            if (dataLength < 4) return kDataBufferTooShort;
            std::uint32_t pos;
            std::memcpy(&pos, data, 4);
            if (pos == 0) return kNoRecordAtPosition;
            f->DropBatch();
            for (int attempt = 0; attempt < kLockedReadAttempts; ++attempt) {
                Row row;
                std::int16_t st = ReadByPosition(*f, pos, row, keyNumber);
                if (st != kOk) {
                    if (st == kIoError) dataLength = 0;
                    return st;
                }
                if (!lock) return Deliver(*f, row.pos, row.data, row.sort, keyNumber, data, dataLength, key);
                st = DeliverLocked(*f, pos, row.data, keyNumber, data, dataLength, key);
                if (st != kChangedMeanwhile) return st;
            }
            return kRecordLocked;
        }
        case op::kInsert:
        case op::kUpdate:
        case op::kDelete:
            if (base != op::kDelete && badKey()) keyNumber = 0;
            return Write(*f, base, keyNumber < 0 ? 0 : keyNumber, data, dataLength, key);
        case op::kUnlockRecord:
            ReleaseRecordLock(*f);
            return kOk;
        case op::kLockFile: {
            const std::int16_t st = f->store->LockWholeFile();
            f->holdsFile = st == kOk;
            return st;
        }
        case op::kUnlockFile:
            f->store->UnlockFile();
            f->holdsFile = false;
            return kOk;
        case op::kBeginTransaction:
            return BeginTransaction(*f);
        case op::kCommit:
            return EndTransaction(*f, true);
        case op::kRollBack:
            return EndTransaction(*f, false);
        case op::kBeginSnapshot:
            return f->BeginSnapshot();
        case op::kEndSnapshot:
            f->EndSnapshot();
            return kOk;
        default:
            return kBadOperation;
    }
}

}  // namespace kuv::recman
