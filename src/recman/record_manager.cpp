#include "recman/record_manager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/native_path.h"
#include "recman/file_layout.h"
#include "recman/lock_file.h"

namespace kuv::recman {
namespace {

using namespace status;

constexpr char kBlockMagic[4] = {'K', 'U', 'V', 'F'};
// Rows fetched at once while reading in key order: the first steps stay
// cheap, long walks read in larger gulps.
constexpr int kFirstBatch = 16;
constexpr int kLargestBatch = 512;
// How long a write waits for another program's transaction on the same file
// before it is told that the file is locked.
constexpr int kBusyMilliseconds = 30000;

std::string& LastError() {
    static std::string text;
    return text;
}

// What a failed SQLite call means to the caller: another program's write
// outlasting the wait is a locked file; anything else (a damaged page, a
// failing disk, a full disk) is a storage error, never an end of file.
std::int16_t Failure(sqlite3* db, int rc) {
    LastError() = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    switch (rc & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED: return kFileLocked;
        case SQLITE_CONSTRAINT: return kDuplicateKey;
        default: return kIoError;
    }
}

class Statement {
public:
    Statement(sqlite3* db, const std::string& sql) {
        if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK)
            stmt_ = nullptr;
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    sqlite3_stmt* get() const { return stmt_; }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

struct Row {
    std::int64_t pos = 0;
    std::string data;
    std::string sort;
};

enum class Query { Equal, GreaterOrEqual, Greater, LessOrEqual, Less, First, Last };

bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

class OpenFile {
public:
    sqlite3* db = nullptr;
    FileSpec spec;
    std::string specBytes;
    std::unique_ptr<LockFile> locks;

    bool hasCurrent = false;
    int currentKey = 0;
    Row current;
    std::int64_t lockedRecord = 0;
    // The caller's own write transaction (begin ... commit or roll back), and
    // the records it changed without holding their locks: those locks are
    // held until it ends, so that nobody changes what it has not committed.
    bool inTransaction = false;
    std::vector<std::int64_t> transactionLocks;
    // A read snapshot: every read sees the file as it was when it began.
    bool snapshot = false;

    // Rows read ahead along a key (positions, and their records one after the
    // other in one buffer), and the change count they were read at.
    std::vector<std::int64_t> batchPositions;
    std::vector<std::size_t> batchOffsets;  // one more than positions: where each record ends
    std::string batchBytes;
    std::size_t batchAt = 0;
    int batchKey = -1;
    bool batchForward = true;
    int batchSize = kFirstBatch;
    std::uint64_t batchVersion = 0;

    ~OpenFile() {
        EndSnapshot();
        if (inTransaction) Exec(db, "ROLLBACK");
        statements.clear();
        if (db) sqlite3_close_v2(db);
    }

    sqlite3_stmt* Prepared(const std::string& sql) {
        auto it = statements.find(sql);
        if (it == statements.end()) it = statements.emplace(sql, std::make_unique<Statement>(db, sql)).first;
        sqlite3_stmt* s = it->second->get();
        if (s) {
            sqlite3_reset(s);
            sqlite3_clear_bindings(s);
        }
        return s;
    }

    // Outside a snapshot every statement reads the latest committed data.
    std::int16_t BeginSnapshot() {
        if (snapshot || inTransaction) return kOk;
        // The first read fixes what the transaction sees.
        const int rc = sqlite3_exec(db, "BEGIN; SELECT count(*) FROM kuv_file", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            const std::int16_t st = Failure(db, rc);
            if (!sqlite3_get_autocommit(db)) Exec(db, "ROLLBACK");
            return st;
        }
        snapshot = true;
        DropBatch();
        return kOk;
    }
    void EndSnapshot() {
        if (!snapshot) return;
        Exec(db, "COMMIT");
        snapshot = false;
        DropBatch();  // read as of the snapshot: maybe no longer so
    }

    void DropBatch() {
        batchPositions.clear();
        batchAt = 0;
        batchKey = -1;
        batchSize = kFirstBatch;
    }

private:
    std::map<std::string, std::unique_ptr<Statement>> statements;
};

struct State {
    std::map<std::uint32_t, std::unique_ptr<OpenFile>> files;
    std::uint32_t nextHandle = 1;
};

State& Files() {
    static State state;
    return state;
}

OpenFile* FromBlock(const PositionBlock& block) {
    if (std::memcmp(block.data(), kBlockMagic, 4) != 0) return nullptr;
    std::uint32_t handle;
    std::memcpy(&handle, block.data() + 4, 4);
    auto it = Files().files.find(handle);
    return it == Files().files.end() ? nullptr : it->second.get();
}

std::string PathFromKey(const KeyBuffer& key, std::uint8_t keyLength) {
    std::size_t n = 0;
    while (n < keyLength && key[n] != 0) ++n;
    std::string path(reinterpret_cast<const char*>(key.data()), n);
    while (!path.empty() && path.back() == ' ') path.pop_back();
    return platform::NativePath(path);
}

std::string KeyColumn(int key) { return "k" + std::to_string(key); }

void ConfigureConnection(sqlite3* db) {
    sqlite3_busy_timeout(db, kBusyMilliseconds);
    Exec(db, "PRAGMA synchronous=NORMAL; PRAGMA cache_size=-16000; PRAGMA mmap_size=268435456");
}

// A new data file is built aside, under a name nobody else uses, and moved
// into place whole: nobody ever opens half a file, two creators at once make
// one file (the second is told it exists), and a creator killed half-way
// leaves only its scratch file, which the next creator sweeps away.
std::string ScratchPrefix(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    return dir + "." + path.substr(slash == std::string::npos ? 0 : slash + 1) + ".";
}

// Scratch files are only made under the creation lock, which the caller
// holds: any still there belong to a creator that died.
void SweepScratchFiles(const std::string& path) {
    const std::string prefix = ScratchPrefix(path);
    const std::size_t slash = prefix.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : prefix.substr(0, slash);
    const std::string namePrefix = prefix.substr(slash == std::string::npos ? 0 : slash + 1);
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.compare(0, namePrefix.size(), namePrefix) == 0 && name.find(".new") != std::string::npos)
            ::unlink((dir + "/" + name).c_str());
    }
    ::closedir(d);
}

int CreateScratch(const std::string& path, std::string& scratch) {
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char tag[32];
        std::snprintf(tag, sizeof tag, "%08x%08x", random(), random());
        scratch = ScratchPrefix(path) + tag + ".new";
        const int fd = ::open(scratch.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

void RemoveDatabase(const std::string& path) {
    ::unlink(path.c_str());
    ::unlink((path + "-wal").c_str());
    ::unlink((path + "-shm").c_str());
}

// Writes an empty data file of the layout at `path` (an empty file).
std::int16_t BuildEmptyFile(const std::string& path, const FileSpec& spec) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        const std::int16_t st = Failure(db, sqlite3_errcode(db));
        sqlite3_close_v2(db);
        return st;
    }
    ConfigureConnection(db);
    std::string sql = "PRAGMA journal_mode=WAL; BEGIN; CREATE TABLE kuv_file(spec BLOB NOT NULL);"
                      "CREATE TABLE records(pos INTEGER PRIMARY KEY AUTOINCREMENT, data BLOB NOT NULL";
    for (std::size_t k = 0; k < spec.keys.size(); ++k) sql += ", " + KeyColumn(static_cast<int>(k)) + " BLOB NOT NULL";
    sql += ");";
    for (std::size_t k = 0; k < spec.keys.size(); ++k)
        sql += std::string("CREATE ") + (spec.keys[k].duplicates ? "" : "UNIQUE ") + "INDEX key" + std::to_string(k) +
               " ON records(" + KeyColumn(static_cast<int>(k)) + ");";
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(db, "INSERT INTO kuv_file(spec) VALUES(?1)", -1, &insert, nullptr);
    if (rc == SQLITE_OK) {
        const std::string bytes = spec.Serialise();
        sqlite3_bind_blob(insert, 1, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        rc = sqlite3_step(insert) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db);
    }
    sqlite3_finalize(insert);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    const std::int16_t st = rc == SQLITE_OK ? kOk : Failure(db, rc);
    sqlite3_close_v2(db);
    ::unlink((path + "-wal").c_str());  // empty after the checkpoint; the file moves without it
    ::unlink((path + "-shm").c_str());
    return st;
}

// Moves what a file's journal holds into the file itself (the caller has the
// file to itself).
void CheckpointInPlace(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
        sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db);
}

std::int16_t Create(const std::uint8_t* data, std::uint32_t dataLength, const KeyBuffer& key, std::uint8_t keyLength,
                    std::int8_t keyNumber) {
    FileSpec spec;
    std::string error;
    if (!FileSpec::Parse(std::string_view(reinterpret_cast<const char*>(data), dataLength), spec, error))
        return kBadSpecification;
    const std::string path = PathFromKey(key, keyLength);
    LockFile locks(LockPathFor(path));
    if (!locks.ok()) {
        LastError() = "cannot make " + LockPathFor(path) + ": " + std::strerror(errno);
        return kIoError;
    }
    locks.LockCreation();
    struct stat st;
    const bool exists = ::lstat(path.c_str(), &st) == 0;
    if (exists && keyNumber == -1) return kFileExists;
    // A file in use is never replaced, nor made again under a program that
    // still reads one removed by hand.
    if (!locks.TakeSoleUse()) return kFileLocked;
    SweepScratchFiles(path);
    // Journal files beside the name belong to the file being replaced (or to
    // one removed by hand), never to the new one. What a file being replaced
    // still has in its journal is first written into it, so that a replace
    // that fails half-way leaves the old file whole.
    if (exists) CheckpointInPlace(path);
    ::unlink((path + "-wal").c_str());
    ::unlink((path + "-shm").c_str());

    std::string scratch;
    const int fd = CreateScratch(path, scratch);
    if (fd < 0) {
        LastError() = "cannot create a file beside " + path + ": " + std::strerror(errno);
        return kIoError;
    }
    ::close(fd);
    const std::int16_t built = BuildEmptyFile(scratch, spec);
    if (built != kOk) {
        RemoveDatabase(scratch);
        return built;
    }
    const int moved = keyNumber == -1 ? ::renameat2(AT_FDCWD, scratch.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE)
                                      : ::rename(scratch.c_str(), path.c_str());
    if (moved != 0) {
        const int why = errno;
        RemoveDatabase(scratch);
        if (why == EEXIST) return kFileExists;
        LastError() = "cannot move the new file to " + path + ": " + std::strerror(why);
        return kIoError;
    }
    // The new name reaches the disk with the file.
    const std::size_t slash = path.rfind('/');
    const int dirFd = ::open(slash == std::string::npos ? "." : path.substr(0, slash + 1).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return kOk;
}

std::int16_t Open(PositionBlock& block, const KeyBuffer& key, std::uint8_t keyLength) {
    const std::string path = PathFromKey(key, keyLength);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? kFileNotFound : kIoError;
    if (!S_ISREG(st.st_mode)) return kNotADataFile;
    auto file = std::make_unique<OpenFile>();
    file->locks = std::make_unique<LockFile>(LockPathFor(path));
    if (!file->locks->ok()) {
        LastError() = "cannot open " + LockPathFor(path) + ": " + std::strerror(errno);
        return kIoError;
    }
    if (!file->locks->MarkOpen()) {
        LastError() = "cannot lock " + LockPathFor(path) + ": " + std::strerror(errno);
        return kIoError;
    }
    // Held whole by another program: the caller waits and tries again.
    if (file->locks->FileLockedByOther()) return kFileLocked;
    if (sqlite3_open_v2(path.c_str(), &file->db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        const int rc = sqlite3_errcode(file->db);
        return rc == SQLITE_CANTOPEN ? kFileNotFound : Failure(file->db, rc);
    }
    ConfigureConnection(file->db);
    sqlite3_stmt* s = file->Prepared("SELECT spec FROM kuv_file");
    const int rc = s ? sqlite3_step(s) : sqlite3_errcode(file->db);
    if (rc != SQLITE_ROW) {
        // Not one of ours (or not a database at all), or damaged where it says what it holds.
        if (rc == SQLITE_DONE || rc == SQLITE_NOTADB || rc == SQLITE_ERROR) {
            LastError() = sqlite3_errmsg(file->db);
            return kNotADataFile;
        }
        return Failure(file->db, rc);
    }
    file->specBytes.assign(static_cast<const char*>(sqlite3_column_blob(s, 0)),
                           static_cast<std::size_t>(sqlite3_column_bytes(s, 0)));
    sqlite3_reset(s);
    std::string error;
    if (!FileSpec::Parse(file->specBytes, file->spec, error)) return kNotADataFile;

    const std::uint32_t handle = Files().nextHandle++;
    Files().files.emplace(handle, std::move(file));
    block.fill(0);
    std::memcpy(block.data(), kBlockMagic, 4);
    std::memcpy(block.data() + 4, &handle, 4);
    return kOk;
}

void CloseFile(PositionBlock& block) {
    std::uint32_t handle;
    std::memcpy(&handle, block.data() + 4, 4);
    Files().files.erase(handle);
    block.fill(0);
}

// Runs a query for one record by key.
std::int16_t Fetch(OpenFile& f, Query q, int key, const std::string& sort, Row& row) {
    const std::string k = KeyColumn(key);
    std::string sql = "SELECT pos, data, " + k + " FROM records ";
    switch (q) {
        case Query::Equal: sql += "WHERE " + k + " = ?1 ORDER BY " + k + ", pos LIMIT 1"; break;
        case Query::GreaterOrEqual: sql += "WHERE " + k + " >= ?1 ORDER BY " + k + ", pos LIMIT 1"; break;
        case Query::Greater: sql += "WHERE " + k + " > ?1 ORDER BY " + k + ", pos LIMIT 1"; break;
        case Query::LessOrEqual: sql += "WHERE " + k + " <= ?1 ORDER BY " + k + " DESC, pos DESC LIMIT 1"; break;
        case Query::Less: sql += "WHERE " + k + " < ?1 ORDER BY " + k + " DESC, pos DESC LIMIT 1"; break;
        case Query::First: sql += "ORDER BY " + k + ", pos LIMIT 1"; break;
        case Query::Last: sql += "ORDER BY " + k + " DESC, pos DESC LIMIT 1"; break;
    }
    sqlite3_stmt* s = f.Prepared(sql);
    if (!s) return Failure(f.db, sqlite3_errcode(f.db));
    if (q != Query::First && q != Query::Last) sqlite3_bind_blob(s, 1, sort.data(), static_cast<int>(sort.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(s);
    std::int16_t st = kOk;
    if (rc == SQLITE_ROW) {
        row.pos = sqlite3_column_int64(s, 0);
        row.data.assign(static_cast<const char*>(sqlite3_column_blob(s, 1)), static_cast<std::size_t>(sqlite3_column_bytes(s, 1)));
        row.sort.assign(static_cast<const char*>(sqlite3_column_blob(s, 2)), static_cast<std::size_t>(sqlite3_column_bytes(s, 2)));
    } else {
        st = rc == SQLITE_DONE ? (q == Query::Equal ? kKeyNotFound : kEndOfFile) : Failure(f.db, rc);
    }
    sqlite3_reset(s);
    return st;
}

std::int16_t ReadByPosition(OpenFile& f, std::int64_t pos, Row& row, int key) {
    sqlite3_stmt* s = f.Prepared("SELECT data FROM records WHERE pos = ?1");
    if (!s) return Failure(f.db, sqlite3_errcode(f.db));
    sqlite3_bind_int64(s, 1, pos);
    const int rc = sqlite3_step(s);
    std::int16_t st = kOk;
    if (rc == SQLITE_ROW) {
        row.pos = pos;
        row.data.assign(static_cast<const char*>(sqlite3_column_blob(s, 0)), static_cast<std::size_t>(sqlite3_column_bytes(s, 0)));
        row.sort = f.spec.SortForm(static_cast<std::size_t>(key), f.spec.KeyValue(static_cast<std::size_t>(key), row.data));
    } else {
        st = rc == SQLITE_DONE ? kNoRecordAtPosition : Failure(f.db, rc);
    }
    sqlite3_reset(s);
    return st;
}

void ReleaseRecordLock(OpenFile& f) {
    if (f.lockedRecord != 0) {
        f.locks->UnlockRecord(f.lockedRecord);
        f.lockedRecord = 0;
    }
}

// Hands a found record to the caller: data (cut to the room offered; a record
// stored shorter than the layout comes with its own length), key value, and
// makes it the current record. An empty `sort` is worked out when needed.
std::int16_t Deliver(OpenFile& f, std::int64_t pos, std::string_view record, std::string_view sort, int key,
                     std::uint8_t* data, std::uint32_t& dataLength, KeyBuffer& keyBuffer) {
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
    f.current.data.assign(record);  // same length each time: no new memory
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
    std::int16_t st = f.locks->LockRecord(pos);
    if (st != kOk) {
        dataLength = 0;
        return st;
    }
    f.lockedRecord = pos;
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
    sort = f.spec.SortForm(static_cast<std::size_t>(key), f.spec.KeyValue(static_cast<std::size_t>(key), f.current.data));
    return true;
}

// Reads ahead: the next rows along the key from (sort, pos), records only.
std::int16_t FetchBatch(OpenFile& f, bool forward, int key, const std::string& sort, std::int64_t pos) {
    const std::string k = KeyColumn(key);
    const std::string sql = forward ? "SELECT pos, data FROM records WHERE (" + k + ", pos) > (?1, ?2) ORDER BY " + k + ", pos LIMIT ?3"
                                    : "SELECT pos, data FROM records WHERE (" + k + ", pos) < (?1, ?2) ORDER BY " + k + " DESC, pos DESC LIMIT ?3";
    f.batchPositions.clear();
    f.batchOffsets.assign(1, 0);
    f.batchBytes.clear();
    f.batchAt = 0;
    sqlite3_stmt* s = f.Prepared(sql);
    if (!s) return Failure(f.db, sqlite3_errcode(f.db));
    sqlite3_bind_blob(s, 1, sort.data(), static_cast<int>(sort.size()), SQLITE_STATIC);
    sqlite3_bind_int64(s, 2, pos);
    sqlite3_bind_int(s, 3, f.batchSize);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        f.batchPositions.push_back(sqlite3_column_int64(s, 0));
        f.batchBytes.append(static_cast<const char*>(sqlite3_column_blob(s, 1)), static_cast<std::size_t>(sqlite3_column_bytes(s, 1)));
        f.batchOffsets.push_back(f.batchBytes.size());
    }
    sqlite3_reset(s);
    if (rc == SQLITE_DONE) return kOk;
    f.DropBatch();
    return Failure(f.db, rc);
}

std::int16_t StepOnce(OpenFile& f, bool forward, int key, bool lock, std::uint8_t* data, std::uint32_t& dataLength,
                      KeyBuffer& keyBuffer) {
    // Read ahead along the key while nothing has changed since: any commit by
    // any program that uses the record manager moves the change count, and
    // the rows are read again. A snapshot sees no change at all.
    const std::uint64_t version = f.locks->ChangeCount();
    const bool batchValid = f.hasCurrent && f.batchKey == key && f.batchForward == forward &&
                            (f.snapshot || version == f.batchVersion) && f.batchAt < f.batchPositions.size() &&
                            f.batchAt > 0 && f.batchPositions[f.batchAt - 1] == f.current.pos;
    if (!batchValid) {
        std::string sort;
        if (!CurrentAlong(f, key, sort)) return kNoCurrentRecord;
        if (f.batchKey != key || f.batchForward != forward) f.batchSize = kFirstBatch;
        const std::int16_t st = FetchBatch(f, forward, key, sort, f.current.pos);
        if (st != kOk) return st;
        f.batchSize = std::min(f.batchSize * 4, kLargestBatch);
        f.batchKey = key;
        f.batchForward = forward;
        f.batchVersion = version;
        if (f.batchPositions.empty()) return kEndOfFile;
    }
    const std::size_t i = f.batchAt;
    const std::int64_t pos = f.batchPositions[i];
    const std::string_view record(f.batchBytes.data() + f.batchOffsets[i], f.batchOffsets[i + 1] - f.batchOffsets[i]);
    const std::int16_t st = lock ? DeliverLocked(f, pos, record, key, data, dataLength, keyBuffer)
                                 : Deliver(f, pos, record, {}, key, data, dataLength, keyBuffer);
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
    f.DropBatch();
    for (int attempt = 0; attempt < kLockedReadAttempts; ++attempt) {
        Row row;
        std::int16_t st = Fetch(f, q, key, sort, row);
        if (st != kOk) return st;
        if (!lock) return Deliver(f, row.pos, row.data, row.sort, key, data, dataLength, keyBuffer);
        st = DeliverLocked(f, row.pos, row.data, key, data, dataLength, keyBuffer);
        if (st != kChangedMeanwhile) return st;
    }
    return kRecordLocked;
}

// Ends a write bracket of the lock file on every way out.
struct WriteBracket {
    LockFile& locks;
    ~WriteBracket() { locks.EndWrite(); }
};

std::int16_t Write(OpenFile& f, std::uint16_t operation, int key, std::uint8_t* data, std::uint32_t& dataLength,
                   KeyBuffer& keyBuffer) {
    if (operation != op::kDelete && dataLength != f.spec.recordLength) return kBadRecordLength;
    if (operation != op::kInsert && !f.hasCurrent) return kNoCurrentRecord;
    f.EndSnapshot();
    // No write slips under another program's file lock or record lock.
    std::int16_t st = f.locks->BeginWrite();
    if (st != kOk) return st;
    WriteBracket bracket{*f.locks};
    // The record's lock, taken for the change when this handle does not hold
    // it: outside a transaction it goes back once the change is made; inside
    // one the transaction keeps it (and one a read had taken) until it ends.
    const std::int64_t target = f.current.pos;
    const bool keptByTransaction =
        std::find(f.transactionLocks.begin(), f.transactionLocks.end(), target) != f.transactionLocks.end();
    const bool borrows = operation != op::kInsert && f.lockedRecord != target && !keptByTransaction;
    if (borrows && (st = f.locks->LockRecord(target)) != kOk) return st;
    if (operation != op::kInsert && f.inTransaction && !keptByTransaction) {
        f.transactionLocks.push_back(target);
        if (f.lockedRecord == target) f.lockedRecord = 0;
    }
    struct RecordLockReturn {
        OpenFile& f;
        std::int64_t position;
        bool active;
        ~RecordLockReturn() {
            if (active) f.locks->UnlockRecord(position);
        }
    } giveBack{f, target, borrows && !f.inTransaction};

    f.DropBatch();
    const std::string record(reinterpret_cast<const char*>(data), operation == op::kDelete ? 0 : dataLength);
    const std::size_t keys = f.spec.keys.size();
    sqlite3_stmt* s;
    if (operation == op::kDelete) {
        s = f.Prepared("DELETE FROM records WHERE pos = ?1");
        if (!s) return Failure(f.db, sqlite3_errcode(f.db));
        sqlite3_bind_int64(s, 1, f.current.pos);
    } else {
        std::string sql;
        if (operation == op::kInsert) {
            sql = "INSERT INTO records(data";
            for (std::size_t k = 0; k < keys; ++k) sql += ", " + KeyColumn(static_cast<int>(k));
            sql += ") VALUES(?1";
            for (std::size_t k = 0; k < keys; ++k) sql += ", ?" + std::to_string(k + 2);
            sql += ")";
        } else {
            sql = "UPDATE records SET data = ?1";
            for (std::size_t k = 0; k < keys; ++k) sql += ", " + KeyColumn(static_cast<int>(k)) + " = ?" + std::to_string(k + 2);
            sql += " WHERE pos = ?" + std::to_string(keys + 2);
        }
        s = f.Prepared(sql);
        if (!s) return Failure(f.db, sqlite3_errcode(f.db));
        sqlite3_bind_blob(s, 1, record.data(), static_cast<int>(record.size()), SQLITE_TRANSIENT);
        for (std::size_t k = 0; k < keys; ++k) {
            std::string sort = f.spec.SortForm(k, f.spec.KeyValue(k, record));
            sqlite3_bind_blob(s, static_cast<int>(k + 2), sort.data(), static_cast<int>(sort.size()), SQLITE_TRANSIENT);
        }
        if (operation == op::kUpdate) sqlite3_bind_int64(s, static_cast<int>(keys + 2), f.current.pos);
    }
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) return Failure(f.db, rc);
    if (!f.inTransaction) f.locks->NoteChange();  // in a transaction: at its commit
    if (operation != op::kInsert && sqlite3_changes(f.db) == 0) return kNoRecordAtPosition;
    if (operation == op::kDelete) return kOk;  // the current place stays, so that next and previous go on

    const std::int64_t pos = operation == op::kInsert ? sqlite3_last_insert_rowid(f.db) : f.current.pos;
    const std::string sort = f.spec.SortForm(static_cast<std::size_t>(key), f.spec.KeyValue(static_cast<std::size_t>(key), record));
    std::uint32_t length = dataLength;
    return Deliver(f, pos, record, sort, key, data, length, keyBuffer);
}

std::int16_t BeginTransaction(OpenFile& f) {
    if (f.inTransaction) return kBadOperation;
    f.EndSnapshot();
    std::int16_t st = f.locks->BeginWrite();  // held until the commit or the roll-back
    if (st != kOk) return st;
    const int rc = sqlite3_exec(f.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        f.locks->EndWrite();
        return Failure(f.db, rc);
    }
    f.inTransaction = true;
    return kOk;
}

std::int16_t EndTransaction(OpenFile& f, bool commit) {
    if (!f.inTransaction) return kNoTransaction;
    const int rc = sqlite3_exec(f.db, commit ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
    const std::int16_t st = rc == SQLITE_OK ? kOk : Failure(f.db, rc);
    if (!sqlite3_get_autocommit(f.db)) return st;  // still open: the caller may try again or roll back
    f.inTransaction = false;
    for (std::int64_t position : f.transactionLocks)
        if (position != f.lockedRecord) f.locks->UnlockRecord(position);
    f.transactionLocks.clear();
    f.locks->EndWrite();
    f.DropBatch();
    if (commit && st == kOk) f.locks->NoteChange();
    return st;
}

}  // namespace

int OpenFileCount() { return static_cast<int>(Files().files.size()); }

std::string LastErrorText() { return LastError(); }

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
            Files().files.clear();
            block.fill(0);
            return kOk;
        default:
            break;
    }

    OpenFile* f = FromBlock(block);
    if (!f) return kNotOpen;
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
            const std::uint32_t n = std::min<std::uint32_t>(dataLength, static_cast<std::uint32_t>(f->specBytes.size()));
            std::memcpy(data, f->specBytes.data(), n);
            const bool cut = n < f->specBytes.size();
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
                if (st != kOk) return st;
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
        case op::kLockFile:
            return f->locks->LockWholeFile();
        case op::kUnlockFile:
            f->locks->UnlockFile();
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
