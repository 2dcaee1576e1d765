#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "recman/codes.h"
#include "recman/lock_file.h"
#include "recman/store.h"

// The embedded engine: each data file is a SQLite database beside the
// program, with a lock file for the locks of every process on this machine.
namespace kuv::recman {
namespace {

using namespace status;

// How long a write waits for another program's transaction on the same file
// before it is told that the file is locked.
constexpr int kBusyMilliseconds = 30000;
// Rows fetched at once at most while reading in key order.
constexpr int kLargestBatch = 512;

// What a failed SQLite call means to the caller: another program's write
// outlasting the wait is a locked file; anything else (a damaged page, a
// failing disk, a full disk) is a storage error, never an end of file.
std::int16_t Failure(sqlite3* db, int rc) {
    const std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    // The system's own error number tells a full disk or a refused file
    // apart from a damaged one; SQLite keeps it only for the calls that
    // reached the system.
    const int system = db ? sqlite3_system_errno(db) : 0;
    switch (rc & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED: NoteFailure(text); return kFileLocked;
        case SQLITE_CONSTRAINT: NoteFailure(text); return kDuplicateKey;
        case SQLITE_FULL: NoteSystemFailure("the disk is full (" + text + ")", ENOSPC); return kIoError;
        case SQLITE_IOERR:
        case SQLITE_CANTOPEN:
            if (system == ENOSPC || system == EDQUOT) {
                NoteSystemFailure("the disk is full (" + text + ")", system);
                return kIoError;
            }
            if (system != 0) {
                NoteSystemFailure(text + ": " + std::strerror(system), system);
                return kIoError;
            }
            NoteFailure(text);
            return kIoError;
        default: NoteFailure(text); return kIoError;
    }
}

// A system call on `path` refused: the status and the reason.
std::int16_t SystemFailure(const std::string& what, const std::string& path, int error) {
    if (error == ENOSPC || error == EDQUOT) NoteSystemFailure("the disk is full: " + what + " " + path, error);
    else NoteSystemFailure(what + " " + path + ": " + std::strerror(error), error);
    return kIoError;
}

bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

std::string KeyColumn(int key) { return "k" + std::to_string(key); }

// Mapped into memory, a file is read without copies, but what is read stays
// in the program's resident size (as the system's file cache).
void ConfigureConnection(sqlite3* db, bool mapIntoMemory = true) {
    sqlite3_busy_timeout(db, kBusyMilliseconds);
    Exec(db, mapIntoMemory ? "PRAGMA synchronous=NORMAL; PRAGMA cache_size=-16000; PRAGMA mmap_size=268435456"
                           : "PRAGMA synchronous=NORMAL; PRAGMA cache_size=-4000; PRAGMA mmap_size=0");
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
    // Last, where a file made before records carried checksums gets it.
    sql += ", checksum INTEGER);";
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


std::string_view Blob(sqlite3_stmt* s, int column) {
    return {static_cast<const char*>(sqlite3_column_blob(s, column)), static_cast<std::size_t>(sqlite3_column_bytes(s, column))};
}

std::optional<std::int64_t> Checksum(sqlite3_stmt* s, int column) {
    if (sqlite3_column_type(s, column) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_int64(s, column);
}

class LocalStore final : public Store {
public:
    explicit LocalStore(const std::string& path) : locks_(LockPathFor(path)) {}
    ~LocalStore() override {
        EndSnapshot();
        if (inTransaction_) Exec(db_, "ROLLBACK");
        statements_.clear();
        if (db_) sqlite3_close_v2(db_);
    }

    std::int16_t Open(const std::string& path, bool mapIntoMemory) {
        if (!locks_.ok()) return SystemFailure("cannot open", LockPathFor(path), locks_.error());
        if (!locks_.MarkOpen()) return SystemFailure("cannot lock", LockPathFor(path), errno);
        // Held whole by another program: the caller waits and tries again.
        if (locks_.FileLockedByOther()) return kFileLocked;
        // One connection per open file, used by the one thread that opened
        // it: SQLite's locking of the connection would only cost time.
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
            // Only a file that is not there is not found: one that cannot be
            // opened says why.
            const int rc = sqlite3_errcode(db_);
            if ((rc & 0xFF) == SQLITE_CANTOPEN && sqlite3_system_errno(db_) == ENOENT) return kFileNotFound;
            return Failure(db_, rc);
        }
        ConfigureConnection(db_, mapIntoMemory);
        sqlite3_stmt* s = Prepared("SELECT spec FROM kuv_file");
        const int rc = s ? sqlite3_step(s) : sqlite3_errcode(db_);
        if (rc != SQLITE_ROW) {
            // Not one of ours (or not a database at all), or damaged where it says what it holds.
            if (rc == SQLITE_DONE || rc == SQLITE_NOTADB || rc == SQLITE_ERROR) {
                NoteFailure(sqlite3_errmsg(db_));
                return kNotADataFile;
            }
            return Failure(db_, rc);
        }
        specBytes_.assign(Blob(s, 0));
        sqlite3_reset(s);
        hasChecksums_ = ChecksumColumnExists();
        return kOk;
    }

    const std::string& SpecBytes() const override { return specBytes_; }

    std::int16_t Fetch(Query q, int key, const std::string& sort, Row& row) override {
        sqlite3_stmt* s = FetchStatement(q, key);
        if (!s) return Failure(db_, sqlite3_errcode(db_));
        if (q != Query::First && q != Query::Last) sqlite3_bind_blob(s, 1, sort.data(), static_cast<int>(sort.size()), SQLITE_STATIC);
        const int rc = sqlite3_step(s);
        std::int16_t st = kOk;
        if (rc == SQLITE_ROW) {
            row.pos = sqlite3_column_int64(s, 0);
            row.data.assign(Blob(s, 1));
            row.sort.assign(Blob(s, 2));
            row.checksum = Checksum(s, 3);
        } else {
            st = rc == SQLITE_DONE ? (q == Query::Equal ? kKeyNotFound : kEndOfFile) : Failure(db_, rc);
        }
        sqlite3_reset(s);
        return st;
    }

private:
    // Statements kept by their place rather than their text are made again
    // when the checksum column appears (their text changes).
    void ForgetStatementsOnChecksumChange() {
        if (statementsWithChecksums_ == hasChecksums_) return;
        EndWalk();
        fetchStatements_.clear();
        walkStatements_.clear();
        statementsWithChecksums_ = hasChecksums_;
    }

    // A walk's statements, by direction and key, in two parts: the rows of
    // the sort form it begins at, past where it begins, then the rows beyond
    // that sort form. Each column read costs: only what a step hands out,
    // the record's bytes first, and each row's sort form only when asked.
    sqlite3_stmt* WalkStatement(bool forward, int key, bool withSort, bool beyond) {
        ForgetStatementsOnChecksumChange();
        const std::size_t at =
            static_cast<std::size_t>(key) * 8 + (forward ? 0 : 4) + (withSort ? 2 : 0) + (beyond ? 1 : 0);
        if (at >= walkStatements_.size()) walkStatements_.resize(at + 1, nullptr);
        if (sqlite3_stmt* s = walkStatements_[at]) return s;
        const std::string k = KeyColumn(key);
        std::string sql = "SELECT data, " + ChecksumColumn() + ", pos" + (withSort ? ", " + k : "") + " FROM records WHERE ";
        if (!beyond) sql += forward ? k + " = ?1 AND pos > ?2 ORDER BY pos" : k + " = ?1 AND pos < ?2 ORDER BY pos DESC";
        else sql += forward ? k + " > ?1 ORDER BY " + k + ", pos" : k + " < ?1 ORDER BY " + k + " DESC, pos DESC";
        sqlite3_stmt* s = Prepared(sql);
        walkStatements_[at] = s;
        return s;
    }

    // The statement of a search, made once per query and key: a program
    // that seeks again and again should not pay for its text each time.
    sqlite3_stmt* FetchStatement(Query q, int key) {
        EndWalk();
        constexpr std::size_t kQueries = 7;
        const std::size_t at = static_cast<std::size_t>(key) * kQueries + static_cast<std::size_t>(q);
        ForgetStatementsOnChecksumChange();
        if (at >= fetchStatements_.size()) fetchStatements_.resize(at + 1, nullptr);
        if (sqlite3_stmt* s = fetchStatements_[at]) return s;
        const std::string k = KeyColumn(key);
        std::string sql = "SELECT pos, data, " + k + ", " + ChecksumColumn() + " FROM records ";
        switch (q) {
            case Query::Equal: sql += "WHERE " + k + " = ?1 ORDER BY " + k + ", pos LIMIT 1"; break;
            case Query::GreaterOrEqual: sql += "WHERE " + k + " >= ?1 ORDER BY " + k + ", pos LIMIT 1"; break;
            case Query::Greater: sql += "WHERE " + k + " > ?1 ORDER BY " + k + ", pos LIMIT 1"; break;
            case Query::LessOrEqual: sql += "WHERE " + k + " <= ?1 ORDER BY " + k + " DESC, pos DESC LIMIT 1"; break;
            case Query::Less: sql += "WHERE " + k + " < ?1 ORDER BY " + k + " DESC, pos DESC LIMIT 1"; break;
            case Query::First: sql += "ORDER BY " + k + ", pos LIMIT 1"; break;
            case Query::Last: sql += "ORDER BY " + k + " DESC, pos DESC LIMIT 1"; break;
        }
        sqlite3_stmt* s = Prepared(sql);
        fetchStatements_[at] = s;
        return s;
    }

public:

    std::int16_t ReadByPosition(std::int64_t pos, Row& row) override {
        sqlite3_stmt* s = Prepared("SELECT data, " + ChecksumColumn() + " FROM records WHERE pos = ?1");
        if (!s) return Failure(db_, sqlite3_errcode(db_));
        sqlite3_bind_int64(s, 1, pos);
        const int rc = sqlite3_step(s);
        std::int16_t st = kOk;
        if (rc == SQLITE_ROW) {
            row.data.assign(Blob(s, 0));
            row.checksum = Checksum(s, 1);
        } else {
            st = rc == SQLITE_DONE ? kNoRecordAtPosition : Failure(db_, rc);
        }
        sqlite3_reset(s);
        return st;
    }

    std::int16_t FetchBatch(bool forward, int key, const std::string& sort, std::int64_t pos, int limit,
                            Batch& batch) override {
        const std::string k = KeyColumn(key);
        const std::string columns = "SELECT pos, data, " + ChecksumColumn() + " FROM records ";
        const std::string sql = forward ? columns + "WHERE (" + k + ", pos) > (?1, ?2) ORDER BY " + k + ", pos LIMIT ?3"
                                        : columns + "WHERE (" + k + ", pos) < (?1, ?2) ORDER BY " + k + " DESC, pos DESC LIMIT ?3";
        sqlite3_stmt* s = Prepared(sql);
        if (!s) return Failure(db_, sqlite3_errcode(db_));
        sqlite3_bind_blob(s, 1, sort.data(), static_cast<int>(sort.size()), SQLITE_STATIC);
        sqlite3_bind_int64(s, 2, pos);
        sqlite3_bind_int(s, 3, limit);
        return ReadRows(s, batch);
    }

    int LargestBatch() const override { return kLargestBatch; }

    // A walk is one statement stepped as the caller asks: each row is read
    // where SQLite holds it, with no batch to copy it into.
    bool WalksInPlace() const override { return true; }

    std::int16_t BeginWalk(bool forward, int key, const std::string& sort, std::int64_t pos, bool withSort) override {
        EndWalk();
        sqlite3_stmt* s = WalkStatement(forward, key, withSort, false);
        if (!s) return Failure(db_, sqlite3_errcode(db_));
        walkSort_ = sort;  // bound as it is: it must outlast this call
        walkKey_ = key;
        walkForward_ = forward;
        walkBeyond_ = false;
        walkWithSort_ = withSort;
        sqlite3_bind_blob(s, 1, walkSort_.data(), static_cast<int>(walkSort_.size()), SQLITE_STATIC);
        sqlite3_bind_int64(s, 2, pos);
        walking_ = s;
        return kOk;
    }

    std::int16_t WalkStep(RowInPlace& row) override {
        if (!walking_) return kEndOfFile;
        int rc = sqlite3_step(walking_);
        if (rc == SQLITE_DONE && !walkBeyond_) {
            // On past the rows of the sort form it began at.
            sqlite3_reset(walking_);
            walking_ = WalkStatement(walkForward_, walkKey_, walkWithSort_, true);
            if (!walking_) return Failure(db_, sqlite3_errcode(db_));
            walkBeyond_ = true;
            sqlite3_bind_blob(walking_, 1, walkSort_.data(), static_cast<int>(walkSort_.size()), SQLITE_STATIC);
            rc = sqlite3_step(walking_);
        }
        if (rc != SQLITE_ROW) {
            EndWalk();
            return rc == SQLITE_DONE ? kEndOfFile : Failure(db_, rc);
        }
        // Each column taken once as a value and read from it: every call for
        // a column of a statement costs more than the reading. The connection
        // has no mutex (one thread), so these values need none.
        sqlite3_value* data = sqlite3_column_value(walking_, 0);
        row.data = {static_cast<const char*>(sqlite3_value_blob(data)), static_cast<std::size_t>(sqlite3_value_bytes(data))};
        sqlite3_value* checksum = sqlite3_column_value(walking_, 1);
        row.checksum = sqlite3_value_type(checksum) == SQLITE_NULL ? std::nullopt
                                                                   : std::optional<std::int64_t>(sqlite3_value_int64(checksum));
        row.pos = sqlite3_value_int64(sqlite3_column_value(walking_, 2));
        row.sort = {};
        if (walkWithSort_) {
            sqlite3_value* sort = sqlite3_column_value(walking_, 3);
            row.sort = {static_cast<const char*>(sqlite3_value_blob(sort)), static_cast<std::size_t>(sqlite3_value_bytes(sort))};
        }
        return kOk;
    }

    void EndWalk() override {
        if (!walking_) return;
        sqlite3_reset(walking_);  // and with it the read it held
        walking_ = nullptr;
    }

    std::int16_t FetchInPositionOrder(std::int64_t after, int limit, Batch& batch) override {
        sqlite3_stmt* s = Prepared("SELECT pos, data, " + ChecksumColumn() + " FROM records WHERE pos > ?1 ORDER BY pos LIMIT ?2");
        if (!s) return Failure(db_, sqlite3_errcode(db_));
        sqlite3_bind_int64(s, 1, after);
        sqlite3_bind_int(s, 2, limit);
        return ReadRows(s, batch);
    }

    std::int16_t AddChecksums(const std::vector<Checksummed>& rows, std::int64_t& added) override {
        EndWalk();
        if (const std::int16_t st = EnsureChecksums(); st != kOk) return st;
        const bool own = !inTransaction_;
        if (own) {
            const int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            if (rc != SQLITE_OK) return Failure(db_, rc);
        }
        std::int64_t count = 0;
        int rc = SQLITE_OK;
        for (const Checksummed& row : rows) {
            sqlite3_stmt* s = Prepared("UPDATE records SET checksum = ?1 WHERE pos = ?2 AND checksum IS NULL AND data = ?3");
            if (!s) {
                rc = sqlite3_errcode(db_);
                break;
            }
            sqlite3_bind_int64(s, 1, row.checksum);
            sqlite3_bind_int64(s, 2, row.pos);
            sqlite3_bind_blob(s, 3, row.data.data(), static_cast<int>(row.data.size()), SQLITE_STATIC);
            rc = sqlite3_step(s);
            sqlite3_reset(s);
            if (rc != SQLITE_DONE) break;
            rc = SQLITE_OK;
            count += sqlite3_changes(db_);
        }
        if (own) {
            if (rc == SQLITE_OK) rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
            if (rc != SQLITE_OK) {
                const std::int16_t st = Failure(db_, rc);
                if (!sqlite3_get_autocommit(db_)) Exec(db_, "ROLLBACK");
                return st;
            }
        } else if (rc != SQLITE_OK) {
            return Failure(db_, rc);
        }
        added += count;
        return kOk;
    }

    std::int16_t Insert(const std::string& record, const std::vector<std::string>& sorts, std::int64_t checksum,
                        std::int64_t& pos) override {
        if (const std::int16_t st = EnsureChecksums(); st != kOk) return st;
        std::string sql = "INSERT INTO records(data";
        for (std::size_t k = 0; k < sorts.size(); ++k) sql += ", " + KeyColumn(static_cast<int>(k));
        sql += ", checksum) VALUES(?1";
        for (std::size_t k = 0; k <= sorts.size(); ++k) sql += ", ?" + std::to_string(k + 2);
        sql += ")";
        bool changed = false;
        const std::int16_t st = Change(sql, record, sorts, checksum, 0, changed);
        if (st == kOk) pos = sqlite3_last_insert_rowid(db_);
        return st;
    }

    std::int16_t Update(std::int64_t pos, const std::string& record, const std::vector<std::string>& sorts,
                        std::int64_t checksum, bool& changed) override {
        if (const std::int16_t st = EnsureChecksums(); st != kOk) return st;
        std::string sql = "UPDATE records SET data = ?1";
        for (std::size_t k = 0; k < sorts.size(); ++k)
            sql += ", " + KeyColumn(static_cast<int>(k)) + " = ?" + std::to_string(k + 2);
        sql += ", checksum = ?" + std::to_string(sorts.size() + 2) + " WHERE pos = ?" + std::to_string(sorts.size() + 3);
        return Change(sql, record, sorts, checksum, pos, changed);
    }

    std::int16_t Delete(std::int64_t pos, bool& changed) override {
        return Change("DELETE FROM records WHERE pos = ?1", {}, {}, 0, pos, changed);
    }

    std::int16_t BeginTransaction() override {
        EndWalk();
        const int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return Failure(db_, rc);
        inTransaction_ = true;
        return kOk;
    }

    std::int16_t EndTransaction(bool commit, bool& ended) override {
        EndWalk();
        const int rc = sqlite3_exec(db_, commit ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
        const std::int16_t st = rc == SQLITE_OK ? kOk : Failure(db_, rc);
        ended = sqlite3_get_autocommit(db_) != 0;
        if (ended) {
            inTransaction_ = false;
            // The checksum column added inside it went with a roll-back.
            if (checksumsAddedInTransaction_) hasChecksums_ = ChecksumColumnExists();
            checksumsAddedInTransaction_ = false;
        }
        return st;
    }

    std::int16_t BeginSnapshot() override {
        EndWalk();
        // The first read fixes what the transaction sees.
        const int rc = sqlite3_exec(db_, "BEGIN; SELECT count(*) FROM kuv_file", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            const std::int16_t st = Failure(db_, rc);
            if (!sqlite3_get_autocommit(db_)) Exec(db_, "ROLLBACK");
            return st;
        }
        return kOk;
    }
    void EndSnapshot() override {
        EndWalk();
        if (db_ && !inTransaction_ && !sqlite3_get_autocommit(db_)) Exec(db_, "COMMIT");
    }

    std::int16_t LockRecord(std::int64_t position) override { return locks_.LockRecord(position); }
    void UnlockRecord(std::int64_t position) override { locks_.UnlockRecord(position); }
    std::int16_t LockWholeFile() override { return locks_.LockWholeFile(); }
    void UnlockFile() override { locks_.UnlockFile(); }
    bool FileLockedByOther() override { return locks_.FileLockedByOther(); }
    std::int16_t BeginWrite() override { return locks_.BeginWrite(); }
    void EndWrite() override { locks_.EndWrite(); }
    std::uint64_t ChangeCount() override { return locks_.ChangeCount(); }
    void NoteChange() override { locks_.NoteChange(); }
    // SQLite's own count of commits by every other connection, whatever
    // program made them: a look at the log's header, no read of the file.
    std::uint64_t CommitsSeen(bool& known) override {
        sqlite3_stmt* s = Prepared("PRAGMA data_version");
        known = s && sqlite3_step(s) == SQLITE_ROW;
        const std::uint64_t seen = known ? static_cast<std::uint64_t>(sqlite3_column_int64(s, 0)) : 0;
        if (s) sqlite3_reset(s);
        return seen;
    }

    std::int16_t CheckStorage(std::vector<std::string>& problems) override {
        sqlite3_stmt* s = Prepared("PRAGMA integrity_check");
        if (!s) return Failure(db_, sqlite3_errcode(db_));
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            const std::string said(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
            if (said != "ok") problems.push_back(said);
        }
        sqlite3_reset(s);
        // A file damaged where the check starts is a problem, not a failure.
        if (rc != SQLITE_DONE) problems.push_back(sqlite3_errmsg(db_));
        return kOk;
    }

    std::int16_t ScanStoredKeys(int keyCount, const StoredRow& each) override {
        std::string sql = "SELECT pos, data";
        for (int k = 0; k < keyCount; ++k) sql += ", " + KeyColumn(k);
        sqlite3_stmt* s = Prepared(sql + " FROM records ORDER BY pos");
        if (!s) return Failure(db_, sqlite3_errcode(db_));
        std::vector<std::string> sorts(static_cast<std::size_t>(keyCount));
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            for (int k = 0; k < keyCount; ++k) sorts[static_cast<std::size_t>(k)].assign(Blob(s, k + 2));
            each(sqlite3_column_int64(s, 0), Blob(s, 1), sorts);
        }
        sqlite3_reset(s);
        return rc == SQLITE_DONE ? kOk : Failure(db_, rc);
    }

    bool OpenElsewhere() override { return locks_.OpenByOther(); }

private:
    sqlite3_stmt* Prepared(const std::string& sql) {
        // Any other statement ends a walk: it must not read under the walk's read.
        EndWalk();
        auto it = statements_.find(sql);
        if (it == statements_.end()) it = statements_.emplace(sql, std::make_unique<Statement>(db_, sql)).first;
        sqlite3_stmt* s = it->second->get();
        if (s) {
            sqlite3_reset(s);
            sqlite3_clear_bindings(s);
        }
        return s;
    }

    // What the reads select for a record's checksum: none in a file made
    // before records carried one, until its first write adds the column.
    std::string ChecksumColumn() const { return hasChecksums_ ? "checksum" : "NULL"; }

    bool ChecksumColumnExists() {
        sqlite3_stmt* probe = nullptr;
        const bool there = sqlite3_prepare_v2(db_, "SELECT checksum FROM records LIMIT 0", -1, &probe, nullptr) == SQLITE_OK;
        sqlite3_finalize(probe);
        return there;
    }

    // A file made before records carried checksums gets the column with its
    // first write (by this program or another): every record written from
    // then on carries its checksum; those before read as they are.
    std::int16_t EnsureChecksums() {
        if (hasChecksums_) return kOk;
        if (!ChecksumColumnExists()) {
            const int rc = sqlite3_exec(db_, "ALTER TABLE records ADD COLUMN checksum INTEGER", nullptr, nullptr, nullptr);
            if (rc != SQLITE_OK && !ChecksumColumnExists()) return Failure(db_, rc);
            checksumsAddedInTransaction_ = inTransaction_;
        }
        hasChecksums_ = true;
        return kOk;
    }

    // Rows of a read ahead: position, record, checksum.
    std::int16_t ReadRows(sqlite3_stmt* s, Batch& batch) {
        batch.Clear();
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            batch.positions.push_back(sqlite3_column_int64(s, 0));
            batch.bytes.append(Blob(s, 1));
            batch.offsets.push_back(batch.bytes.size());
            batch.checksums.push_back(Checksum(s, 2));
        }
        sqlite3_reset(s);
        if (rc == SQLITE_DONE) return kOk;
        batch.Clear();
        return Failure(db_, rc);
    }

    // One write: the record as ?1, its keys' sort forms as ?2..., its
    // checksum, the position last (when not 0).
    std::int16_t Change(const std::string& sql, const std::string& record, const std::vector<std::string>& sorts,
                        std::int64_t checksum, std::int64_t pos, bool& changed) {
        sqlite3_stmt* s = Prepared(sql);
        if (!s) return Failure(db_, sqlite3_errcode(db_));
        int at = 1;
        if (!sql.starts_with("DELETE")) {
            sqlite3_bind_blob(s, at++, record.data(), static_cast<int>(record.size()), SQLITE_STATIC);
            for (const std::string& sort : sorts) sqlite3_bind_blob(s, at++, sort.data(), static_cast<int>(sort.size()), SQLITE_STATIC);
            sqlite3_bind_int64(s, at++, checksum);
        }
        if (pos != 0) sqlite3_bind_int64(s, at, pos);
        const int rc = sqlite3_step(s);
        sqlite3_reset(s);
        if (rc != SQLITE_DONE) return Failure(db_, rc);
        changed = sqlite3_changes(db_) != 0;
        return kOk;
    }

    LockFile locks_;
    sqlite3* db_ = nullptr;
    std::string specBytes_;
    bool inTransaction_ = false;
    bool hasChecksums_ = false;
    bool checksumsAddedInTransaction_ = false;
    std::map<std::string, std::unique_ptr<Statement>> statements_;
    // Owned by statements_: searches by query and key, walks by key and direction.
    std::vector<sqlite3_stmt*> fetchStatements_, walkStatements_;
    bool statementsWithChecksums_ = false;
    // The walk under way, and the row (sort form, position) it began after.
    sqlite3_stmt* walking_ = nullptr;
    std::string walkSort_;
    int walkKey_ = 0;
    bool walkForward_ = true;
    bool walkBeyond_ = false;
    bool walkWithSort_ = false;
};

}  // namespace

std::int16_t CreateLocalFile(const std::string& path, const FileSpec& spec, bool replace) {
    LockFile locks(LockPathFor(path));
    if (!locks.ok()) return SystemFailure("cannot make", LockPathFor(path), locks.error());
    locks.LockCreation();
    struct stat st;
    const bool exists = ::lstat(path.c_str(), &st) == 0;
    if (exists && !replace) return kFileExists;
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
    if (fd < 0) return SystemFailure("cannot create a file beside", path, errno);
    ::close(fd);
    const std::int16_t built = BuildEmptyFile(scratch, spec);
    if (built != kOk) {
        RemoveDatabase(scratch);
        return built;
    }
    const int moved = !replace ? ::renameat2(AT_FDCWD, scratch.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE)
                                      : ::rename(scratch.c_str(), path.c_str());
    if (moved != 0) {
        const int why = errno;
        RemoveDatabase(scratch);
        if (why == EEXIST) return kFileExists;
        return SystemFailure("cannot move the new file to", path, why);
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


std::int16_t OpenLocalFile(const std::string& path, bool mapIntoMemory, std::unique_ptr<Store>& store) {
    // A file this user may not read (or in a folder it may not enter) is
    // refused at once with the system's reason, before anything is made
    // beside it; only a file that is not there is not found.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return kFileNotFound;
        return SystemFailure("cannot reach", path, errno);
    }
    if (!S_ISREG(st.st_mode)) return kNotADataFile;
    const int probe = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (probe < 0) return errno == ENOENT ? kFileNotFound : SystemFailure("cannot open", path, errno);
    ::close(probe);
    auto local = std::make_unique<LocalStore>(path);
    const std::int16_t status = local->Open(path, mapIntoMemory);
    if (status == kOk) store = std::move(local);
    return status;
}

}  // namespace kuv::recman
