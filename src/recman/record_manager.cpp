#include "recman/record_manager.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/idle.h"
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
    bool fileLocked = false;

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
        EndRead();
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

    // Reads share one read transaction while nothing changes: any commit by
    // any process moves the change count, and the next read starts a new one.
    // It is let go before writes and whenever the program waits for the user.
    bool reading = false;
    std::uint64_t readingVersion = 0;

    void BeginRead() {
        const std::uint64_t version = locks->ChangeCount();
        if (reading && version == readingVersion) return;
        EndRead();
        if (!sqlite3_get_autocommit(db)) return;  // inside the caller's own transaction
        reading = Exec("BEGIN");
        readingVersion = version;
    }
    void EndRead() {
        if (reading) Exec("COMMIT");
        reading = false;
    }
    bool Exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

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

std::string LockPathFor(const std::string& nativePath) {
    std::size_t slash = nativePath.rfind('/');
    std::size_t dot = nativePath.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return nativePath + ".lck";
    return nativePath.substr(0, dot) + ".lck";
}

std::string KeyColumn(int key) { return "k" + std::to_string(key); }

bool Exec(sqlite3* db, const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }

void ConfigureConnection(sqlite3* db) {
    sqlite3_busy_timeout(db, 10000);
    Exec(db, "PRAGMA synchronous=NORMAL; PRAGMA cache_size=-16000; PRAGMA mmap_size=268435456");
}

std::int16_t Create(const std::uint8_t* data, std::uint32_t dataLength, const KeyBuffer& key, std::uint8_t keyLength,
                    std::int8_t keyNumber) {
    FileSpec spec;
    std::string error;
    if (!FileSpec::Parse(std::string_view(reinterpret_cast<const char*>(data), dataLength), spec, error))
        return kBadSpecification;
    const std::string path = PathFromKey(key, keyLength);
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        if (keyNumber == -1) return kFileExists;
        ::unlink(path.c_str());
        ::unlink((path + "-wal").c_str());
        ::unlink((path + "-shm").c_str());
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return kIoError;
    }
    ConfigureConnection(db);
    std::string sql = "PRAGMA journal_mode=WAL; BEGIN; CREATE TABLE kuv_file(spec BLOB NOT NULL);"
                      "CREATE TABLE records(pos INTEGER PRIMARY KEY AUTOINCREMENT, data BLOB NOT NULL";
    for (std::size_t k = 0; k < spec.keys.size(); ++k) sql += ", " + KeyColumn(static_cast<int>(k)) + " BLOB NOT NULL";
    sql += ");";
    for (std::size_t k = 0; k < spec.keys.size(); ++k)
        sql += std::string("CREATE ") + (spec.keys[k].duplicates ? "" : "UNIQUE ") + "INDEX key" + std::to_string(k) +
               " ON records(" + KeyColumn(static_cast<int>(k)) + ");";
    bool ok = Exec(db, sql);
    sqlite3_stmt* insert = nullptr;
    if (ok && sqlite3_prepare_v2(db, "INSERT INTO kuv_file(spec) VALUES(?1)", -1, &insert, nullptr) == SQLITE_OK) {
        std::string bytes = spec.Serialise();
        sqlite3_bind_blob(insert, 1, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        ok = sqlite3_step(insert) == SQLITE_DONE;
    } else {
        ok = false;
    }
    sqlite3_finalize(insert);
    ok = ok && Exec(db, "COMMIT");
    sqlite3_close_v2(db);
    if (!ok) {
        ::unlink(path.c_str());
        return kIoError;
    }
    return kOk;
}

std::int16_t Open(PositionBlock& block, const KeyBuffer& key, std::uint8_t keyLength) {
    const std::string path = PathFromKey(key, keyLength);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return kFileNotFound;
    if (!S_ISREG(st.st_mode)) return kNotADataFile;
    auto file = std::make_unique<OpenFile>();
    if (sqlite3_open_v2(path.c_str(), &file->db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return kIoError;
    ConfigureConnection(file->db);
    sqlite3_stmt* s = file->Prepared("SELECT spec FROM kuv_file");
    if (!s || sqlite3_step(s) != SQLITE_ROW) return kNotADataFile;
    file->specBytes.assign(static_cast<const char*>(sqlite3_column_blob(s, 0)),
                           static_cast<std::size_t>(sqlite3_column_bytes(s, 0)));
    sqlite3_reset(s);
    std::string error;
    if (!FileSpec::Parse(file->specBytes, file->spec, error)) return kNotADataFile;
    file->locks = std::make_unique<LockFile>(LockPathFor(path));
    if (!file->locks->ok()) return kIoError;
    if (file->locks->FileLockedByOther()) return kFileLocked;

    static const bool idleHandler = [] {
        platform::AddIdleHandler([] {
            for (auto& [handle, open] : Files().files) open->EndRead();
        });
        return true;
    }();
    (void)idleHandler;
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

// Runs a query for one record by key: rows of (pos, data, sort form).
std::vector<Row> Fetch(OpenFile& f, Query q, int key, const std::string& sort) {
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
    std::vector<Row> rows;
    sqlite3_stmt* s = f.Prepared(sql);
    if (!s) return rows;
    if (q != Query::First && q != Query::Last) sqlite3_bind_blob(s, 1, sort.data(), static_cast<int>(sort.size()), SQLITE_STATIC);
    while (sqlite3_step(s) == SQLITE_ROW) {
        Row r;
        r.pos = sqlite3_column_int64(s, 0);
        r.data.assign(static_cast<const char*>(sqlite3_column_blob(s, 1)), static_cast<std::size_t>(sqlite3_column_bytes(s, 1)));
        r.sort.assign(static_cast<const char*>(sqlite3_column_blob(s, 2)), static_cast<std::size_t>(sqlite3_column_bytes(s, 2)));
        rows.push_back(std::move(r));
    }
    sqlite3_reset(s);
    return rows;
}

bool ReadByPosition(OpenFile& f, std::int64_t pos, Row& row, int key) {
    sqlite3_stmt* s = f.Prepared("SELECT data FROM records WHERE pos = ?1");
    if (!s) return false;
    sqlite3_bind_int64(s, 1, pos);
    bool found = sqlite3_step(s) == SQLITE_ROW;
    if (found) {
        row.pos = pos;
        row.data.assign(static_cast<const char*>(sqlite3_column_blob(s, 0)), static_cast<std::size_t>(sqlite3_column_bytes(s, 0)));
        row.sort = f.spec.SortForm(static_cast<std::size_t>(key), f.spec.KeyValue(static_cast<std::size_t>(key), row.data));
    }
    sqlite3_reset(s);
    return found;
}

void ReleaseRecordLock(OpenFile& f) {
    if (f.lockedRecord != 0) {
        f.locks->UnlockRecord(f.lockedRecord);
        f.lockedRecord = 0;
    }
}

// Hands a found record to the caller: data (cut to the room offered), key
// value, and makes it the current record. An empty `sort` is worked out when
// it is needed.
std::int16_t Deliver(OpenFile& f, std::int64_t pos, std::string_view record, std::string_view sort, int key, bool lock,
                     std::uint8_t* data, std::uint32_t& dataLength, KeyBuffer& keyBuffer) {
    if (lock) {
        if (!f.locks->LockRecord(pos)) {
            dataLength = 0;
            return kRecordLocked;
        }
        f.lockedRecord = pos;
    }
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

std::int16_t Deliver(OpenFile& f, const Row& row, int key, bool lock, std::uint8_t* data, std::uint32_t& dataLength,
                     KeyBuffer& keyBuffer) {
    return Deliver(f, row.pos, row.data, row.sort, key, lock, data, dataLength, keyBuffer);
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
void FetchBatch(OpenFile& f, bool forward, int key, const std::string& sort, std::int64_t pos) {
    const std::string k = KeyColumn(key);
    const std::string sql = forward ? "SELECT pos, data FROM records WHERE (" + k + ", pos) > (?1, ?2) ORDER BY " + k + ", pos LIMIT ?3"
                                    : "SELECT pos, data FROM records WHERE (" + k + ", pos) < (?1, ?2) ORDER BY " + k + " DESC, pos DESC LIMIT ?3";
    f.batchPositions.clear();
    f.batchOffsets.assign(1, 0);
    f.batchBytes.clear();
    f.batchAt = 0;
    sqlite3_stmt* s = f.Prepared(sql);
    if (!s) return;
    sqlite3_bind_blob(s, 1, sort.data(), static_cast<int>(sort.size()), SQLITE_STATIC);
    sqlite3_bind_int64(s, 2, pos);
    sqlite3_bind_int(s, 3, f.batchSize);
    while (sqlite3_step(s) == SQLITE_ROW) {
        f.batchPositions.push_back(sqlite3_column_int64(s, 0));
        f.batchBytes.append(static_cast<const char*>(sqlite3_column_blob(s, 1)), static_cast<std::size_t>(sqlite3_column_bytes(s, 1)));
        f.batchOffsets.push_back(f.batchBytes.size());
    }
    sqlite3_reset(s);
}

std::int16_t Step(OpenFile& f, bool forward, int key, bool lock, std::uint8_t* data, std::uint32_t& dataLength,
                  KeyBuffer& keyBuffer) {
    // Read ahead along the key while nothing has changed since: any commit by
    // any process moves the change count, and the rows are read again.
    const std::uint64_t version = f.locks->ChangeCount();
    const bool batchValid = f.hasCurrent && f.batchKey == key && f.batchForward == forward && version == f.batchVersion &&
                            f.batchAt < f.batchPositions.size() && f.batchAt > 0 &&
                            f.batchPositions[f.batchAt - 1] == f.current.pos;
    if (!batchValid) {
        std::string sort;
        if (!CurrentAlong(f, key, sort)) return kNoCurrentRecord;
        if (f.batchKey != key || f.batchForward != forward) f.batchSize = kFirstBatch;
        FetchBatch(f, forward, key, sort, f.current.pos);
        f.batchSize = std::min(f.batchSize * 4, kLargestBatch);
        f.batchKey = key;
        f.batchForward = forward;
        f.batchVersion = version;
        if (f.batchPositions.empty()) return kEndOfFile;
    }
    const std::size_t i = f.batchAt;
    const std::string_view record(f.batchBytes.data() + f.batchOffsets[i], f.batchOffsets[i + 1] - f.batchOffsets[i]);
    const std::int16_t st = Deliver(f, f.batchPositions[i], record, {}, key, lock, data, dataLength, keyBuffer);
    if (st != kRecordLocked) ++f.batchAt;
    return st;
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
    std::vector<Row> rows = Fetch(f, q, key, sort);
    if (rows.empty()) return q == Query::Equal ? kKeyNotFound : kEndOfFile;
    f.DropBatch();
    return Deliver(f, rows.front(), key, lock, data, dataLength, keyBuffer);
}

std::int16_t Write(OpenFile& f, std::uint16_t operation, int key, std::uint8_t* data, std::uint32_t& dataLength,
                   KeyBuffer& keyBuffer) {
    if (operation != op::kDelete && dataLength != f.spec.recordLength) return kBadRecordLength;
    if (operation != op::kInsert && !f.hasCurrent) return kNoCurrentRecord;
    f.DropBatch();
    const std::string record(reinterpret_cast<const char*>(data), operation == op::kDelete ? 0 : dataLength);
    const std::size_t keys = f.spec.keys.size();
    sqlite3_stmt* s;
    if (operation == op::kDelete) {
        s = f.Prepared("DELETE FROM records WHERE pos = ?1");
        if (!s) return kIoError;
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
        if (!s) return kIoError;
        sqlite3_bind_blob(s, 1, record.data(), static_cast<int>(record.size()), SQLITE_TRANSIENT);
        for (std::size_t k = 0; k < keys; ++k) {
            std::string sort = f.spec.SortForm(k, f.spec.KeyValue(k, record));
            sqlite3_bind_blob(s, static_cast<int>(k + 2), sort.data(), static_cast<int>(sort.size()), SQLITE_TRANSIENT);
        }
        if (operation == op::kUpdate) sqlite3_bind_int64(s, static_cast<int>(keys + 2), f.current.pos);
    }
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    if (rc == SQLITE_CONSTRAINT) return kDuplicateKey;
    if (rc != SQLITE_DONE) return kIoError;
    if (sqlite3_get_autocommit(f.db)) f.locks->NoteChange();  // in a transaction: at its commit
    if (operation != op::kInsert && sqlite3_changes(f.db) == 0) return kNoRecordAtPosition;
    if (operation == op::kDelete) return kOk;  // the current place stays, so that next and previous go on

    Row row;
    row.pos = operation == op::kInsert ? sqlite3_last_insert_rowid(f.db) : f.current.pos;
    row.data = record;
    row.sort = f.spec.SortForm(static_cast<std::size_t>(key), f.spec.KeyValue(static_cast<std::size_t>(key), record));
    std::uint32_t length = dataLength;
    return Deliver(f, row, key, false, data, length, keyBuffer);
}

}  // namespace

int OpenFileCount() { return static_cast<int>(Files().files.size()); }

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
    const bool isRead = (base >= op::kGetEqual && base <= op::kGetLast) || base == op::kGetDirect;
    if (isRead || base == op::kGetPosition) {
        if (f->locks->FileLockedByOther()) return kFileLocked;
        if (isRead) {
            ReleaseRecordLock(*f);
            f->BeginRead();
        }
    } else if (base != op::kStat && base != op::kUnlockRecord) {
        f->EndRead();
    }
    const int keyCount = static_cast<int>(f->spec.keys.size());
    auto badKey = [&] { return keyNumber < 0 || keyNumber >= keyCount; };

    switch (base) {
        case op::kClose:
            ReleaseRecordLock(*f);
            CloseFile(block);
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
            Row row;
            if (pos == 0 || !ReadByPosition(*f, pos, row, keyNumber)) return kNoRecordAtPosition;
            f->DropBatch();
            return Deliver(*f, row, keyNumber, lock, data, dataLength, key);
        }
        case op::kInsert:
        case op::kUpdate:
        case op::kDelete:
            if (f->locks->FileLockedByOther()) return kFileLocked;
            if (base != op::kDelete && badKey()) keyNumber = 0;
            return Write(*f, base, keyNumber < 0 ? 0 : keyNumber, data, dataLength, key);
        case op::kUnlockRecord:
            ReleaseRecordLock(*f);
            return kOk;
        case op::kLockFile:
            if (f->fileLocked) return kOk;
            if (!f->locks->LockWholeFile()) return kFileLocked;
            f->fileLocked = true;
            return kOk;
        case op::kUnlockFile:
            f->locks->UnlockFile();
            f->fileLocked = false;
            return kOk;
        case op::kBeginTransaction:
            return Exec(f->db, "BEGIN IMMEDIATE") ? kOk : kIoError;
        case op::kCommit:
            if (sqlite3_get_autocommit(f->db)) return kNoTransaction;
            if (!Exec(f->db, "COMMIT")) return kIoError;
            f->locks->NoteChange();
            return kOk;
        case op::kRollBack:
            if (sqlite3_get_autocommit(f->db)) return kNoTransaction;
            f->DropBatch();
            return Exec(f->db, "ROLLBACK") ? kOk : kIoError;
        default:
            return kBadOperation;
    }
}

}  // namespace kuv::recman
