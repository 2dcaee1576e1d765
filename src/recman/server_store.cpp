#include <endian.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "recman/codes.h"
#include "recman/store.h"

// The server engine: each data file of a suite root is a table in the root's
// schema on a PostgreSQL server, shared by every workstation of the office.
//
// In the schema, "kuv_files" names each file (its name below the suite root),
// gives it a number and keeps its layout; the file's records are the table
// "t" + number: pos (never reused), data, and per key the sort form of the
// key's value, indexed with the position so that a key's order is (sort
// form, pos). Each handle has a connection of its own, and its locks are the
// connection's advisory locks, keyed by the table's object number and:
//   a record position      exclusive while the handle holds that record;
//   0                      exclusive for the whole-file lock; shared while
//                          the handle writes or takes a record lock;
//   -1                     shared by every open handle; a replacer takes it
//                          exclusive, so a file in use is never replaced.
// The server drops a connection's locks when it ends, however it ends: a
// workstation that dies leaves no lock behind. A statement trigger notifies
// every change at its commit; each handle listens, and drops what it read
// ahead when another's change arrives. Values always travel as parameters;
// only the schema's name (quoted by libpq) and numbers are written into SQL.
namespace kuv::recman {
namespace {

using namespace status;

// Rows read ahead at most: over a network every query costs a round trip.
constexpr int kLargestBatch = 2048;
constexpr std::int32_t kFileLockKey = 0;
constexpr std::int32_t kOpenKey = -1;
// Tries to reach a server again after its connection was lost (about a
// second apart).
constexpr int kReconnectTries = 5;

// Every connection: a write waiting for another's transaction gives up as a
// locked file, and a workstation gone without a word is noticed. Sent with
// the login, so that they cost no exchange with the server of their own.
constexpr const char* kSessionOptions =
    "-c lock_timeout=30s -c client_min_messages=warning "
    "-c tcp_keepalives_idle=60 -c tcp_keepalives_interval=10 -c tcp_keepalives_count=3";

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// Values for a statement, kept alive until it ran.
class Params {
public:
    Params() = default;
    // The values' addresses point into the values themselves.
    Params(const Params&) = delete;
    Params& operator=(const Params&) = delete;
    Params& Bytes(std::string_view v) { return Add(std::string(v)); }
    Params& Int8(std::int64_t v) {
        const std::uint64_t be = htobe64(static_cast<std::uint64_t>(v));
        return Add(std::string(reinterpret_cast<const char*>(&be), 8));
    }
    Params& Int4(std::int32_t v) {
        const std::uint32_t be = htobe32(static_cast<std::uint32_t>(v));
        return Add(std::string(reinterpret_cast<const char*>(&be), 4));
    }
    Params& Text(const std::string& v) { return Add(v); }
    int Count() const { return static_cast<int>(values_.size()); }
    const char* const* Values() const { return pointers_.data(); }
    const int* Lengths() const { return lengths_.data(); }
    const int* Formats() const { return formats_.data(); }

private:
    Params& Add(std::string v) {
        values_.push_back(std::move(v));
        pointers_.push_back(values_.back().data());
        lengths_.push_back(static_cast<int>(values_.back().size()));
        formats_.push_back(1);
        return *this;
    }
    std::deque<std::string> values_;
    std::vector<const char*> pointers_;
    std::vector<int> lengths_, formats_;
};

std::string BigEndian8(std::int64_t v) {
    const std::uint64_t be = htobe64(static_cast<std::uint64_t>(v));
    return std::string(reinterpret_cast<const char*>(&be), 8);
}

std::string BigEndian4(std::uint32_t v) {
    const std::uint32_t be = htobe32(v);
    return std::string(reinterpret_cast<const char*>(&be), 4);
}

// The server's numbers of the types of array elements sent.
constexpr std::uint32_t kByteaOid = 17;
constexpr std::uint32_t kInt8Oid = 20;

// A one-dimensional array in the server's binary form, its elements (none
// null) given by `element`.
template <class Element>
std::string ArrayOf(std::uint32_t elementType, std::size_t count, Element element) {
    std::string bytes = BigEndian4(1) + BigEndian4(0) + BigEndian4(elementType) +
                        BigEndian4(static_cast<std::uint32_t>(count)) + BigEndian4(1);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string e = element(i);
        bytes += BigEndian4(static_cast<std::uint32_t>(e.size()));
        bytes += e;
    }
    return bytes;
}

std::int64_t Int8At(const PGresult* r, int row, int column) {
    std::uint64_t be;
    std::memcpy(&be, PQgetvalue(r, row, column), 8);
    return static_cast<std::int64_t>(be64toh(be));
}

std::int32_t Int4At(const PGresult* r, int row, int column) {
    std::uint32_t be;
    std::memcpy(&be, PQgetvalue(r, row, column), 4);
    return static_cast<std::int32_t>(be32toh(be));
}

std::string_view BytesAt(const PGresult* r, int row, int column) {
    return {PQgetvalue(r, row, column), static_cast<std::size_t>(PQgetlength(r, row, column))};
}

std::optional<std::int64_t> ChecksumAt(const PGresult* r, int row, int column) {
    if (PQgetisnull(r, row, column)) return std::nullopt;
    return Int8At(r, row, column);
}

// "host:port", or the socket's directory and port; never the password.
std::string ServerName(PGconn* c) {
    const char* host = c ? PQhost(c) : nullptr;
    const char* port = c ? PQport(c) : nullptr;
    std::string name = host && *host ? host : "localhost";
    if (port && *port) name += std::string(":") + port;
    return name;
}

bool Contains(const char* text, const char* part) { return text && std::strstr(text, part) != nullptr; }

// Why a connection could not be made: the server answered and refused the
// login, or it could not be reached at all.
ServerTrouble::Kind RefusalKind(PGconn* c) {
    const char* message = PQerrorMessage(c);
    if (PQconnectionNeedsPassword(c) || Contains(message, "authentication") || Contains(message, "pg_hba.conf") ||
        Contains(message, "does not exist") || Contains(message, "permission denied") ||
        Contains(message, "password"))
        return ServerTrouble::Kind::LoginRefused;
    if (Contains(message, "invalid connection option") || Contains(message, "missing \"=\"") ||
        Contains(message, "invalid URI"))
        return ServerTrouble::Kind::Failed;
    return ServerTrouble::Kind::Unreachable;
}

std::string FirstLine(const char* text) {
    std::string s = text ? text : "";
    const std::size_t nl = s.find('\n');
    return nl == std::string::npos ? s : s.substr(0, nl);
}

// The server's notices and warnings (a connection being ended, a lock
// released twice) are kept as the cause of the next message, never written
// over the program's screen.
void KeepNotice(void*, const char* message) { NoteServerNotice(FirstLine(message)); }

// Who is connected, as the server's activity view shows it: the program, the
// user and the workstation ("MOLTAVIX anna@ws3").
std::string ApplicationName() {
    std::string program = "kuv";
    if (FILE* comm = std::fopen("/proc/self/comm", "r")) {
        char name[64] = {};
        if (std::fgets(name, sizeof name, comm)) program = name;
        std::fclose(comm);
        while (!program.empty() && (program.back() == '\n' || program.back() == ' ')) program.pop_back();
    }
    std::string user;
    if (const passwd* pw = ::getpwuid(::geteuid())) user = pw->pw_name;
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) host[0] = 0;
    // The server keeps 63 bytes of it.
    return (program + " " + user + "@" + host).substr(0, 63);
}

// The server's options of the login: those the connection string (or the
// environment) gives, then the session's own.
std::string StartupOptions(const std::string& connection) {
    std::string given;
    if (PQconninfoOption* parsed = PQconninfoParse(connection.c_str(), nullptr)) {
        for (const PQconninfoOption* o = parsed; o->keyword; ++o)
            if (std::strcmp(o->keyword, "options") == 0 && o->val) given = o->val;
        PQconninfoFree(parsed);
    }
    if (given.empty())
        if (const char* environment = std::getenv("PGOPTIONS")) given = environment;
    return given.empty() ? kSessionOptions : given + " " + kSessionOptions;
}

PGconn* Connect(const std::string& connection, std::int16_t& status) {
    const std::string application = ApplicationName();
    const std::string options = StartupOptions(connection);
    const char* keywords[] = {"dbname", "application_name", "options", nullptr};
    const char* values[] = {connection.c_str(), application.c_str(), options.c_str(), nullptr};
    PGconn* c = PQconnectdbParams(keywords, values, 1);
    if (c) PQsetNoticeProcessor(c, KeepNotice, nullptr);
    if (c && PQstatus(c) == CONNECTION_OK) {
        status = kOk;
        return c;
    }
    NoteFailure(c ? FirstLine(PQerrorMessage(c)) : "out of memory");
    NoteServerTrouble({c && PQstatus(c) == CONNECTION_OK ? ServerTrouble::Kind::Failed : RefusalKind(c), ServerName(c)});
    PQfinish(c);
    status = kIoError;
    return nullptr;
}

// A connection and the statements prepared on it.
//
// Over an office's network each exchange with the server (statements sent,
// answers awaited) costs a round trip, whatever its size: a statement is
// prepared in the same exchange as its first run, and statements that do not
// wait for each other's answers go together.
class Connection {
public:
    explicit Connection(PGconn* c) : conn_(c), owner_(::getpid()) {}
    ~Connection() {
        // A child made by fork shares the parent's socket: ending the session
        // from there would end the parent's.
        if (::getpid() == owner_) PQfinish(conn_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    PGconn* get() const { return conn_; }
    bool Lost() const { return PQstatus(conn_) == CONNECTION_BAD; }
    // A new connection in place of a lost one: nothing prepared on it yet.
    void Replace(PGconn* fresh) {
        if (Mine()) PQfinish(conn_);
        conn_ = fresh;
        owner_ = ::getpid();
        prepared_.clear();
        nextName_ = 0;
        awaited_.clear();
        syncSent_ = sent_ = streaming_ = false;
    }

    // Runs a statement (prepared the first time) with binary values and results.
    Result Run(const std::string& sql, const Params& params = {}) {
        if (!Mine()) return Result();
        Discard();
        const auto it = prepared_.find(sql);
        if (it == prepared_.end()) return std::move(Together({{sql, params}})[0]);
        return Result(PQexecPrepared(conn_, it->second.c_str(), params.Count(), params.Values(), params.Lengths(),
                                     params.Formats(), 1));
    }
    // Statements without values, several at once allowed.
    Result Exec(const std::string& sql) {
        if (!Mine()) return Result();
        Discard();
        return Result(PQexec(conn_, sql.c_str()));
    }

    // One statement of an exchange: prepared (in the same exchange) the
    // first time, or run unnamed when it is run once.
    struct Step {
        const std::string& sql;
        const Params& params;
        bool once = false;
    };
    // Statements sent together, answered together: one answer each, in
    // order. Unless the caller's transaction is open they are one
    // transaction; after one refused, the server skips the rest (their
    // answers are not Ok, and the refused one's answer says why).
    std::vector<Result> Together(const std::vector<Step>& steps) {
        if (!Mine()) return std::vector<Result>(steps.size());
        Discard();
        SendTogether(steps);
        std::vector<Result> answers = Gather();
        answers.resize(steps.size());
        return answers;
    }

    // Sends a statement without waiting for its answer, which the server
    // works out meanwhile; Collect takes it. Any other statement first
    // throws an answer not collected away.
    bool Send(const std::vector<Step>& steps) {
        if (!Mine()) return false;
        Discard();
        sent_ = SendTogether(steps);
        if (!sent_) Gather();
        return sent_;
    }
    bool Sent() const { return sent_ && Mine(); }
    std::vector<Result> Collect() {
        sent_ = false;
        return Gather();
    }
    void Discard() {
        if (sent_ && Mine()) Collect();
        // The rest of the rows of a query read as they come: the next
        // statement can only be answered after them.
        if (streaming_ && Mine())
            while (PGresult* rest = PQgetResult(conn_)) PQclear(rest);
        streaming_ = false;
    }

    // A query whose rows are read one by one as the caller needs them,
    // while the server goes on sending: one exchange for all of them.
    bool Stream(const std::string& sql, const Params& params) {
        if (!Mine()) return false;
        Discard();
        if (PQsendQueryParams(conn_, sql.c_str(), params.Count(), nullptr, params.Values(), params.Lengths(),
                              params.Formats(), 1) != 1)
            return false;
        PQsetSingleRowMode(conn_);
        streaming_ = true;
        return true;
    }
    bool Streaming() const { return streaming_ && Mine(); }
    // The next row (a result of one row), the query's end (a result of
    // none, then null), or why it failed.
    Result NextRow() {
        Result r(PQgetResult(conn_));
        if (!r) streaming_ = false;
        return r;
    }

    // What a failed statement means to the caller.
    std::int16_t Failure(const PGresult* r) {
        const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        NoteFailure(FirstLine(r ? PQresultErrorMessage(r) : PQerrorMessage(conn_)));
        const std::string code = state ? state : "";
        // Every error of the server has a code: one without is the
        // connection's own (the server gone, the network cut).
        if (PQstatus(conn_) == CONNECTION_BAD || code.empty() || code.starts_with("08") || code.starts_with("57P")) {
            NoteServerTrouble({ServerTrouble::Kind::Dropped, ServerName(conn_)});
            return kIoError;
        }
        if (code == "23505") return kDuplicateKey;
        if (code == "55P03" || code == "40P01" || code == "40001") return kFileLocked;
        NoteServerTrouble({ServerTrouble::Kind::Failed, ServerName(conn_)});
        return kIoError;
    }
    // The failure of an exchange: its first answer that is not Ok (those
    // after a refused one only say they were skipped).
    std::int16_t Failure(const std::vector<Result>& answers);

private:
    // What the server will answer, in order, for what was sent together.
    struct Awaited {
        bool preparation;
        std::string sql;  // the statement prepared
    };

    // Queues the steps and a sync point in pipeline mode; false when some
    // could not be sent (the connection broke): what was sent is gathered
    // all the same.
    bool SendTogether(const std::vector<Step>& steps) {
        awaited_.clear();
        syncSent_ = false;
        if (PQenterPipelineMode(conn_) != 1) return false;
        bool sent = true;
        for (const Step& step : steps) {
            const Params& p = step.params;
            if (step.once) {
                sent = PQsendQueryParams(conn_, step.sql.c_str(), p.Count(), nullptr, p.Values(), p.Lengths(),
                                         p.Formats(), 1) == 1;
                if (!sent) break;
                awaited_.push_back({false, {}});
                continue;
            }
            auto it = prepared_.find(step.sql);
            if (it == prepared_.end()) {
                const std::string name = "k" + std::to_string(nextName_++);
                if (!(sent = PQsendPrepare(conn_, name.c_str(), step.sql.c_str(), p.Count(), nullptr) == 1)) break;
                awaited_.push_back({true, step.sql});
                it = prepared_.emplace(step.sql, name).first;
            }
            if (!(sent = PQsendQueryPrepared(conn_, it->second.c_str(), p.Count(), p.Values(), p.Lengths(), p.Formats(),
                                             1) == 1))
                break;
            awaited_.push_back({false, {}});
        }
        syncSent_ = PQpipelineSync(conn_) == 1;
        return sent && syncSent_;
    }

    // The answers to what was sent together, up to its sync point; then the
    // connection leaves pipeline mode. A statement whose preparation was
    // refused is answered by the refusal.
    std::vector<Result> Gather() {
        std::vector<Result> answers;
        Result refusedPreparation;
        bool synced = false;
        for (const Awaited& awaited : awaited_) {
            Result r(synced ? nullptr : PQgetResult(conn_));
            if (r && PQresultStatus(r.get()) == PGRES_PIPELINE_SYNC) {
                synced = true;
                r.reset();
            }
            // The null that ends this statement's answer (a broken connection
            // may keep answering: never for long).
            for (int more = 0; r && more < 8; ++more) {
                PGresult* next = PQgetResult(conn_);
                if (!next) break;
                PQclear(next);
            }
            if (awaited.preparation) {
                if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
                    prepared_.erase(awaited.sql);
                    if (!refusedPreparation) refusedPreparation = std::move(r);
                }
                continue;
            }
            answers.push_back(refusedPreparation ? std::move(refusedPreparation) : std::move(r));
        }
        for (int tries = 0; syncSent_ && !synced && tries < 8 && !Lost(); ++tries) {
            Result r(PQgetResult(conn_));
            synced = r && PQresultStatus(r.get()) == PGRES_PIPELINE_SYNC;
        }
        PQexitPipelineMode(conn_);
        awaited_.clear();
        syncSent_ = false;
        return answers;
    }

    // A child made by fork shares the parent's socket: a word from there
    // would break into the parent's conversation with the server. The
    // child's statements fail as on a lost connection.
    bool Mine() const { return ::getpid() == owner_; }

    PGconn* conn_;
    pid_t owner_;
    std::map<std::string, std::string> prepared_;
    int nextName_ = 0;
    std::vector<Awaited> awaited_;
    bool syncSent_ = false;
    bool sent_ = false;
    bool streaming_ = false;
};

Result TakeAnswer(std::vector<Result> answers) { return answers.empty() ? Result() : std::move(answers[0]); }

bool Ok(const Result& r) {
    const ExecStatusType s = PQresultStatus(r.get());
    return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
}

std::int16_t Connection::Failure(const std::vector<Result>& answers) {
    for (const Result& r : answers)
        if (!Ok(r) && PQresultStatus(r.get()) != PGRES_PIPELINE_ABORTED) return Failure(r.get());
    return Failure(nullptr);
}

std::string QuotedSchema(PGconn* c, const std::string& schema) {
    char* quoted = PQescapeIdentifier(c, schema.data(), schema.size());
    std::string s = quoted ? quoted : "\"\"";
    PQfreemem(quoted);
    return s;
}

std::string KeyColumn(int key) { return "k" + std::to_string(key); }

constexpr const char* kLookup =
    "SELECT f.id, f.spec, to_regclass(format('%I.%I', $1::text, 't' || f.id))::oid::int8 FROM ";

class ServerStore final : public Store {
public:
    ServerStore(PGconn* c, ServerPlace place) : db_(c), place_(std::move(place)), schema_(place_.schema) {}
    ~ServerStore() override = default;

    // Opening a file is one exchange after the login, its statements in
    // order: the file looked up and its open lock taken (waiting while the
    // file is being replaced); then, under the lock, the file's changes
    // listened to and the file looked up again (what was found may be gone),
    // its checksum column and whether another holds the whole file.
    std::int16_t Open() {
        const std::string quoted = QuotedSchema(db_.get(), schema_);
        const std::string files = quoted + ".kuv_files f, LATERAL (SELECT to_regclass(format('%I.%I', $1::text, 't' || "
                                           "f.id))::oid::int8 AS o) r WHERE f.name = $2::text";
        // The open lock's key: the table's object number as the server keeps
        // it in an advisory lock's first half (its 32 bits, signed).
        const std::string lookUpAndHold = "SELECT f.id, f.spec, r.o, pg_advisory_lock_shared(((r.o << 32) >> 32)::int4, "
                                          "$3::int4) FROM " + files;
        // The channel is named after the table found, which only the server
        // knows yet: the schema and the file reach the block as settings of
        // this exchange, never as words of its text.
        const std::string name = "SELECT set_config('kuv.schema', $1::text, true), set_config('kuv.file', $2::text, true)";
        const std::string listen =
            "DO $kuv$DECLARE o oid; BEGIN "
            "EXECUTE 'SELECT to_regclass(quote_ident($1) || ''.'' || quote_ident(''t'' || id)) FROM ' || "
            "quote_ident(current_setting('kuv.schema')) || '.kuv_files WHERE name = $2' INTO o "
            "USING current_setting('kuv.schema'), current_setting('kuv.file'); "
            "IF o IS NOT NULL THEN EXECUTE 'LISTEN ' || quote_ident('kuv' || o); END IF; END $kuv$";
        const std::string again =
            "SELECT r.o, EXISTS (SELECT 1 FROM pg_attribute WHERE attrelid = r.o::oid AND attname = 'checksum' "
            "AND NOT attisdropped), EXISTS (SELECT 1 FROM pg_locks WHERE locktype = 'advisory' "
            "AND classid = r.o::oid AND objsubid = 2 AND objid = 0 AND mode = 'ExclusiveLock' AND granted "
            "AND pid <> pg_backend_pid()) FROM " + files;
        for (int attempt = 0; attempt < 10; ++attempt) {
            Params held, named, none, file;
            held.Text(schema_).Text(place_.name).Int4(kOpenKey);
            named.Text(schema_).Text(place_.name);
            file.Text(schema_).Text(place_.name);
            std::vector<Result> answers =
                db_.Together({{lookUpAndHold, held}, {name, named}, {listen, none, true}, {again, file}});
            const Result& found = answers[0];
            if (!Ok(found)) return LookupFailure(found.get());
            if (PQntuples(found.get()) == 0 || PQgetisnull(found.get(), 0, 2)) return kFileNotFound;
            const std::int64_t id = Int8At(found.get(), 0, 0);
            const std::int64_t oid = Int8At(found.get(), 0, 2);
            fileKey_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(oid));
            if (!Ok(answers[1]) || !Ok(answers[2])) return db_.Failure(answers);
            const Result& seen = answers[3];
            if (!Ok(seen)) {
                const std::int16_t st = LookupFailure(seen.get());
                if (st != kFileNotFound) return st;
            } else if (PQntuples(seen.get()) > 0 && !PQgetisnull(seen.get(), 0, 0) && Int8At(seen.get(), 0, 0) == oid) {
                spec_.assign(BytesAt(found.get(), 0, 1));
                table_ = quoted + ".t" + std::to_string(id);
                hasChecksums_ = *PQgetvalue(seen.get(), 0, 1) != 0;
                return *PQgetvalue(seen.get(), 0, 2) != 0 ? kFileLocked : kOk;
            }
            // Replaced meanwhile: let go of what was found, and look again
            // (the connection listens to this file only).
            db_.Run("SELECT pg_advisory_unlock_shared($1::int4, $2::int4)", Params().Int4(fileKey_).Int4(kOpenKey));
            db_.Exec("UNLISTEN *");
        }
        return kFileLocked;
    }

    const std::string& SpecBytes() const override { return spec_; }

    std::int16_t Fetch(Query q, int key, const std::string& sort, Row& row) override {
        return Guarded([&] { return FetchNow(q, key, sort, row); });
    }
    std::int16_t ReadByPosition(std::int64_t pos, Row& row) override {
        return Guarded([&] { return ReadByPositionNow(pos, row); });
    }
    std::int16_t FetchBatch(bool forward, int key, const std::string& sort, std::int64_t pos, int limit, Batch& batch) override {
        return Guarded([&] { return FetchBatchNow(forward, key, sort, pos, limit, batch); });
    }
    std::int16_t FetchInPositionOrder(std::int64_t after, int limit, Batch& batch) override {
        return Guarded([&] { return FetchInPositionOrderNow(after, limit, batch); });
    }
    std::int16_t Insert(const std::string& record, const std::vector<std::string>& sorts, std::int64_t checksum,
                        std::int64_t& pos) override {
        return Guarded([&] { return InsertNow(record, sorts, checksum, pos); });
    }
    // Inside the caller's transaction the records go in one statement;
    // outside one each insert commits by itself, as asked.
    std::int16_t InsertMany(const std::vector<NewRecord>& records, std::vector<std::int64_t>& positions) override {
        if (!inTransaction_ || records.size() < 2) return Store::InsertMany(records, positions);
        return Guarded([&] { return InsertManyNow(records, positions); });
    }
    std::int16_t Update(std::int64_t pos, const std::string& record, const std::vector<std::string>& sorts,
                        std::int64_t checksum, bool& changed) override {
        return Guarded([&] { return UpdateNow(pos, record, sorts, checksum, changed); });
    }
    std::int16_t AddChecksums(const std::vector<Checksummed>& rows, std::int64_t& added) override {
        return Guarded([&] { return AddChecksumsNow(rows, added); });
    }
    std::int16_t Delete(std::int64_t pos, bool& changed) override {
        return Guarded([&] { return DeleteNow(pos, changed); });
    }
    std::int16_t BeginTransaction() override {
        return Guarded([&] { return BeginTransactionNow(); });
    }
    std::int16_t BeginSnapshot() override {
        return Guarded([&] { return BeginSnapshotNow(); });
    }
    std::int16_t LockRecord(std::int64_t position) override {
        return Guarded([&] { return LockRecordNow(position); });
    }
    std::int16_t LockWholeFile() override {
        return Guarded([&] { return LockWholeFileNow(); });
    }
    std::int16_t BeginWrite() override {
        return Guarded([&] { return BeginWriteNow(); });
    }

    std::int16_t FetchNow(Query q, int key, const std::string& sort, Row& row) {
        const std::string k = KeyColumn(key);
        std::string sql = "SELECT pos, data, " + k + ", " + ChecksumColumn() + " FROM " + table_ + " ";
        switch (q) {
            case Query::Equal: sql += "WHERE " + k + " = $1::bytea ORDER BY " + k + ", pos LIMIT 1"; break;
            case Query::GreaterOrEqual: sql += "WHERE " + k + " >= $1::bytea ORDER BY " + k + ", pos LIMIT 1"; break;
            case Query::Greater: sql += "WHERE " + k + " > $1::bytea ORDER BY " + k + ", pos LIMIT 1"; break;
            case Query::LessOrEqual: sql += "WHERE " + k + " <= $1::bytea ORDER BY " + k + " DESC, pos DESC LIMIT 1"; break;
            case Query::Less: sql += "WHERE " + k + " < $1::bytea ORDER BY " + k + " DESC, pos DESC LIMIT 1"; break;
            case Query::First: sql += "ORDER BY " + k + ", pos LIMIT 1"; break;
            case Query::Last: sql += "ORDER BY " + k + " DESC, pos DESC LIMIT 1"; break;
        }
        Params params;
        if (q != Query::First && q != Query::Last) params.Bytes(sort);
        Result r(db_.Run(sql, params));
        if (!Ok(r)) return db_.Failure(r.get());
        if (PQntuples(r.get()) == 0) return q == Query::Equal ? kKeyNotFound : kEndOfFile;
        row.pos = Int8At(r.get(), 0, 0);
        row.data.assign(BytesAt(r.get(), 0, 1));
        row.sort.assign(BytesAt(r.get(), 0, 2));
        row.checksum = ChecksumAt(r.get(), 0, 3);
        return kOk;
    }

    std::int16_t ReadByPositionNow(std::int64_t pos, Row& row) {
        Result r(db_.Run("SELECT data, " + ChecksumColumn() + " FROM " + table_ + " WHERE pos = $1::int8", Params().Int8(pos)));
        if (!Ok(r)) return db_.Failure(r.get());
        if (PQntuples(r.get()) == 0) return kNoRecordAtPosition;
        row.data.assign(BytesAt(r.get(), 0, 0));
        row.checksum = ChecksumAt(r.get(), 0, 1);
        return kOk;
    }

    // Rows of a read ahead: position, record, checksum.
    static void ReadRows(const PGresult* r, Batch& batch) {
        const int rows = PQntuples(r);
        for (int i = 0; i < rows; ++i) {
            batch.positions.push_back(Int8At(r, i, 0));
            batch.bytes.append(BytesAt(r, i, 1));
            batch.offsets.push_back(batch.bytes.size());
            batch.checksums.push_back(ChecksumAt(r, i, 2));
        }
    }

    std::int16_t FetchInPositionOrderNow(std::int64_t after, int limit, Batch& batch) {
        batch.Clear();
        Result r(db_.Run("SELECT pos, data, " + ChecksumColumn() + " FROM " + table_ +
                             " WHERE pos > $1::int8 ORDER BY pos LIMIT $2::int8",
                         Params().Int8(after).Int8(limit)));
        if (!Ok(r)) return db_.Failure(r.get());
        ReadRows(r.get(), batch);
        return kOk;
    }

    std::int16_t FetchBatchNow(bool forward, int key, const std::string& sort, std::int64_t pos, int limit,
                            Batch& batch) {
        const std::string k = KeyColumn(key);
        const std::string columns = "SELECT pos, data, " + ChecksumColumn() + " FROM " + table_;
        const std::string sql =
            columns +
            (forward ? " WHERE (" + k + ", pos) > ($1::bytea, $2::int8) ORDER BY " + k + ", pos LIMIT $3::int8"
                     : " WHERE (" + k + ", pos) < ($1::bytea, $2::int8) ORDER BY " + k + " DESC, pos DESC LIMIT $3::int8");
        batch.Clear();
        // A walk from the first record in a snapshot reads the whole file:
        // its rows come in one query, taken as the walk goes on.
        if (stream_.open && db_.Streaming() && forward && key == stream_.key && pos == stream_.last)
            return StreamedRows(limit, batch);
        stream_ = {};
        if (snapshot_ && forward && pos == 0 && sort.empty()) {
            if (!db_.Stream(columns + " ORDER BY " + k + ", pos", Params())) return db_.Failure(nullptr);
            stream_ = {true, key, 0};
            return StreamedRows(limit, batch);
        }
        const bool asked = db_.Sent() && ahead_.key == key && ahead_.pos == pos && ahead_.limit == limit && forward;
        Result r(asked ? TakeAnswer(db_.Collect()) : db_.Run(sql, Params().Bytes(sort).Int8(pos).Int8(limit)));
        if (!Ok(r)) return db_.Failure(r.get());
        const int rows = PQntuples(r.get());
        ReadRows(r.get(), batch);
        // A long walk in a snapshot: the server reads the next rows while
        // the caller works through these. What follows the last row never
        // changes in a snapshot, so its position alone says where to go on.
        if (snapshot_ && forward && rows == limit && limit == kLargestBatch) {
            ahead_ = {key, batch.positions.back(), limit};
            const std::string next = columns + " WHERE (" + k + ", pos) > ((SELECT " + k + " FROM " + table_ +
                                     " WHERE pos = $1::int8), $1::int8) ORDER BY " + k + ", pos LIMIT $2::int8";
            Params after;
            after.Int8(ahead_.pos).Int8(limit);
            db_.Send({{next, after}});
        }
        return kOk;
    }

    // Up to `limit` rows more of the walk read as they come; fewer at its end.
    std::int16_t StreamedRows(int limit, Batch& batch) {
        for (int rows = 0; rows < limit && stream_.open;) {
            Result r(db_.NextRow());
            const ExecStatusType status = PQresultStatus(r.get());
            if (!r) {
                stream_.open = false;
            } else if (status == PGRES_SINGLE_TUPLE) {
                ReadRows(r.get(), batch);
                ++rows;
            } else if (status != PGRES_TUPLES_OK) {
                stream_.open = false;
                const std::int16_t st = db_.Failure(r.get());
                db_.Discard();
                return st;
            }
        }
        if (!batch.positions.empty()) stream_.last = batch.positions.back();
        return kOk;
    }

    int LargestBatch() const override { return kLargestBatch; }

    std::int16_t InsertNow(const std::string& record, const std::vector<std::string>& sorts, std::int64_t checksum,
                           std::int64_t& pos) {
        if (const std::int16_t st = EnsureChecksums(); st != kOk) return st;
        // A record whose unique key is taken is simply not stored: a failed
        // statement would spoil the caller's whole transaction.
        std::string sql = "INSERT INTO " + table_ + " (data";
        for (std::size_t k = 0; k < sorts.size(); ++k) sql += ", " + KeyColumn(static_cast<int>(k));
        sql += ", checksum) VALUES ($1::bytea";
        for (std::size_t k = 0; k < sorts.size(); ++k) sql += ", $" + std::to_string(k + 2) + "::bytea";
        sql += ", $" + std::to_string(sorts.size() + 2) + "::int8) ON CONFLICT DO NOTHING RETURNING pos";
        Params params;
        params.Bytes(record);
        for (const std::string& sort : sorts) params.Bytes(sort);
        params.Int8(checksum);
        Result r(db_.Run(sql, params));
        if (!Ok(r)) return db_.Failure(r.get());
        if (PQntuples(r.get()) == 0) {
            NoteFailure("duplicate key value");
            return kDuplicateKey;
        }
        pos = Int8At(r.get(), 0, 0);
        return kOk;
    }

    // Every record in one statement, given as arrays: each is stored at
    // the next position in their order (the rows are inserted in that order),
    // and a record whose unique key is taken, by a stored record or one
    // before it, is left out. The records stored are then those whose keys
    // come back in the order of their positions: the first that does not is
    // the one refused, and those stored after it are taken out again.
    std::int16_t InsertManyNow(const std::vector<NewRecord>& records, std::vector<std::int64_t>& positions) {
        positions.clear();
        if (const std::int16_t st = EnsureChecksums(); st != kOk) return st;
        const std::size_t keys = records.front().sorts.size();
        std::string columns = "data", values = "d", aliases = "d", arrays = "$1::bytea[]", keyColumns;
        for (std::size_t k = 0; k < keys; ++k) {
            const std::string column = KeyColumn(static_cast<int>(k)), alias = "s" + std::to_string(k);
            columns += ", " + column;
            values += ", " + alias;
            aliases += ", " + alias;
            arrays += ", $" + std::to_string(k + 2) + "::bytea[]";
            keyColumns += ", " + column;
        }
        const std::string sql = "INSERT INTO " + table_ + " (" + columns + ", checksum) SELECT " + values +
                                ", c FROM unnest(" + arrays + ", $" + std::to_string(keys + 2) +
                                "::int8[]) WITH ORDINALITY AS r(" + aliases + ", c, n) ORDER BY n "
                                "ON CONFLICT DO NOTHING RETURNING pos" + keyColumns;
        Params params;
        params.Bytes(ArrayOf(kByteaOid, records.size(), [&](std::size_t i) { return std::string(records[i].data); }));
        for (std::size_t k = 0; k < keys; ++k)
            params.Bytes(ArrayOf(kByteaOid, records.size(), [&](std::size_t i) { return records[i].sorts[k]; }));
        params.Bytes(ArrayOf(kInt8Oid, records.size(), [&](std::size_t i) { return BigEndian8(records[i].checksum); }));
        Result r(db_.Run(sql, params));
        if (!Ok(r)) return db_.Failure(r.get());
        std::vector<int> byPosition(static_cast<std::size_t>(PQntuples(r.get())));
        for (std::size_t j = 0; j < byPosition.size(); ++j) byPosition[j] = static_cast<int>(j);
        std::sort(byPosition.begin(), byPosition.end(),
                  [&](int a, int b) { return Int8At(r.get(), a, 0) < Int8At(r.get(), b, 0); });
        auto sameKeys = [&](int row, const NewRecord& record) {
            for (std::size_t k = 0; k < keys; ++k)
                if (BytesAt(r.get(), row, static_cast<int>(k) + 1) != record.sorts[k]) return false;
            return true;
        };
        for (const NewRecord& record : records) {
            const std::size_t j = positions.size();
            if (j == byPosition.size() || !sameKeys(byPosition[j], record)) break;
            positions.push_back(Int8At(r.get(), byPosition[j], 0));
        }
        if (positions.size() == records.size()) return kOk;
        if (positions.size() < byPosition.size()) {
            Params after;
            after.Bytes(ArrayOf(kInt8Oid, byPosition.size() - positions.size(), [&](std::size_t i) {
                return BigEndian8(Int8At(r.get(), byPosition[positions.size() + i], 0));
            }));
            Result out(db_.Run("DELETE FROM " + table_ + " WHERE pos = ANY($1::int8[])", after));
            if (!Ok(out)) return db_.Failure(out.get());
        }
        NoteFailure("duplicate key value");
        return kDuplicateKey;
    }

    std::int16_t UpdateNow(std::int64_t pos, const std::string& record, const std::vector<std::string>& sorts,
                           std::int64_t checksum, bool& changed) {
        if (const std::int16_t st = EnsureChecksums(); st != kOk) return st;
        std::string sql = "UPDATE " + table_ + " SET data = $1::bytea";
        for (std::size_t k = 0; k < sorts.size(); ++k)
            sql += ", " + KeyColumn(static_cast<int>(k)) + " = $" + std::to_string(k + 2) + "::bytea";
        sql += ", checksum = $" + std::to_string(sorts.size() + 2) + "::int8 WHERE pos = $" +
               std::to_string(sorts.size() + 3) + "::int8";
        Params params;
        params.Bytes(record);
        for (const std::string& sort : sorts) params.Bytes(sort);
        params.Int8(checksum);
        params.Int8(pos);
        // Inside the caller's transaction a refused change (a key taken) must
        // not spoil the rest of it.
        if (inTransaction_) {
            Result mark(db_.Exec("SAVEPOINT kuv_change"));
            if (!Ok(mark)) return db_.Failure(mark.get());
        }
        Result r(db_.Run(sql, params));
        if (!Ok(r)) {
            const std::int16_t st = db_.Failure(r.get());
            if (inTransaction_) db_.Exec("ROLLBACK TO SAVEPOINT kuv_change");
            return st;
        }
        if (inTransaction_) db_.Exec("RELEASE SAVEPOINT kuv_change");
        changed = std::strcmp(PQcmdTuples(r.get()), "0") != 0;
        return kOk;
    }

    std::int16_t AddChecksumsNow(const std::vector<Checksummed>& rows, std::int64_t& added) {
        if (const std::int16_t st = EnsureChecksums(); st != kOk) return st;
        const bool own = !inTransaction_;
        if (own) {
            Result begun(db_.Exec("BEGIN"));
            if (!Ok(begun)) return db_.Failure(begun.get());
        }
        std::int64_t count = 0;
        for (const Checksummed& row : rows) {
            Result r(db_.Run("UPDATE " + table_ +
                                 " SET checksum = $1::int8 WHERE pos = $2::int8 AND checksum IS NULL AND data = $3::bytea",
                             Params().Int8(row.checksum).Int8(row.pos).Bytes(row.data)));
            if (!Ok(r)) {
                const std::int16_t st = db_.Failure(r.get());
                if (own) db_.Exec("ROLLBACK");
                return st;
            }
            count += std::strcmp(PQcmdTuples(r.get()), "0") != 0 ? 1 : 0;
        }
        if (own) {
            Result done(db_.Exec("COMMIT"));
            if (!Ok(done)) return db_.Failure(done.get());
        }
        added += count;
        return kOk;
    }

    std::int16_t DeleteNow(std::int64_t pos, bool& changed) {
        Result r(db_.Run("DELETE FROM " + table_ + " WHERE pos = $1::int8", Params().Int8(pos)));
        if (!Ok(r)) return db_.Failure(r.get());
        changed = std::strcmp(PQcmdTuples(r.get()), "0") != 0;
        return kOk;
    }

    std::int16_t BeginTransactionNow() {
        Result r(db_.Exec("BEGIN"));
        if (!Ok(r)) return db_.Failure(r.get());
        inTransaction_ = true;
        return kOk;
    }

    // A write transaction begins in one exchange: the transaction begun, then
    // the file's lock taken shared as a write takes it (a lock of the
    // session, which a roll-back leaves alone). Under another's file lock
    // the transaction is rolled back again.
    std::int16_t BeginWriteTransaction() override {
        if (writeHolds_ > 0 || fileLockLost_) return Store::BeginWriteTransaction();
        return Guarded([&]() -> std::int16_t {
            Params none, file;
            file.Int4(fileKey_);
            const std::string begin = "BEGIN";
            std::vector<Result> answers = db_.Together({{begin, none, true}, {WriteLockQuery(), file}});
            if (!Ok(answers[0]) || !Ok(answers[1])) {
                const std::int16_t st = db_.Failure(answers);
                if (PQtransactionStatus(db_.get()) != PQTRANS_IDLE) db_.Exec("ROLLBACK");
                return st;
            }
            inTransaction_ = true;
            if (*PQgetvalue(answers[1].get(), 0, 0) == 0) {
                bool ended = false;
                EndTransaction(false, ended);
                return kFileLocked;
            }
            ++writeHolds_;
            return kOk;
        });
    }

    // Its end in one exchange too: the commit (or roll-back), then the
    // file's lock let go; the server skips the second when the first fails.
    std::int16_t EndWriteTransaction(bool commit, bool& ended) override {
        if (writeHolds_ != 1) return Store::EndWriteTransaction(commit, ended);
        Params none, file;
        file.Int4(fileKey_);
        const std::string end = commit ? "COMMIT" : "ROLLBACK", unlock = "SELECT pg_advisory_unlock_shared($1::int4, 0)";
        std::vector<Result> answers = db_.Together({{end, none, true}, {unlock, file}});
        const std::int16_t st = TransactionEnded(commit, answers[0], ended);
        if (!ended) return st;
        if (Ok(answers[1])) writeHolds_ = 0;
        else EndWrite();
        return st;
    }

    std::int16_t EndTransaction(bool commit, bool& ended) override {
        return TransactionEnded(commit, db_.Exec(commit ? "COMMIT" : "ROLLBACK"), ended);
    }

    // What the server answered to the transaction's end.
    std::int16_t TransactionEnded(bool commit, const Result& r, bool& ended) {
        std::int16_t st = Ok(r) ? kOk : db_.Failure(r.get());
        // A transaction the server had already given up ends in a roll-back.
        if (st == kOk && commit && std::strcmp(PQcmdStatus(r.get()), "ROLLBACK") == 0) {
            NoteFailure("the transaction was rolled back");
            st = kIoError;
        }
        const PGTransactionStatusType t = PQtransactionStatus(db_.get());
        ended = t == PQTRANS_IDLE || t == PQTRANS_UNKNOWN;
        if (ended) {
            inTransaction_ = false;
            // The checksum column added inside it went with a roll-back.
            if (checksumsAddedInTransaction_) {
                bool there = false;
                hasChecksums_ = ChecksumColumnExists(there) == kOk && there;
            }
            checksumsAddedInTransaction_ = false;
        }
        return st;
    }

    // The snapshot is sent without waiting: the server takes it as soon as
    // it reads it (a program that begins one on each of its files has them
    // all taken at about the same moment), and its answer is taken before
    // the next statement.
    std::int16_t BeginSnapshotNow() {
        Params none;
        const std::string begin = "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", take = "SELECT 1";
        ahead_ = {};
        stream_ = {};
        if (!db_.Send({{begin, none, true}, {take, none, true}})) return db_.Failure(nullptr);
        snapshot_ = snapshotAnswerDue_ = true;
        return kOk;
    }
    // The snapshot as it was answered. One the server could not begin
    // because the connection was lost is begun on a new one, as it would
    // have been had its answer been awaited: nothing was read in it yet.
    std::int16_t SnapshotBegun() {
        if (!snapshotAnswerDue_) return kOk;
        snapshotAnswerDue_ = false;
        const std::vector<Result> answers = db_.Sent() ? db_.Collect() : std::vector<Result>{};
        if (PQtransactionStatus(db_.get()) == PQTRANS_INTRANS) return kOk;
        snapshot_ = false;
        if (db_.Lost()) return Guarded([&] { return BeginSnapshotWaiting(); });
        const std::int16_t st = db_.Failure(answers);
        db_.Exec("ROLLBACK");
        return st;
    }
    std::int16_t BeginSnapshotWaiting() {
        Result r(db_.Exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY; SELECT 1"));
        if (!Ok(r)) {
            const std::int16_t st = db_.Failure(r.get());
            db_.Exec("ROLLBACK");
            return st;
        }
        snapshot_ = true;
        return kOk;
    }
    // Its end is not waited for either: nothing read in it can be lost.
    void EndSnapshot() override {
        snapshot_ = snapshotAnswerDue_ = false;
        ahead_ = {};
        stream_ = {};
        db_.Discard();
        if (inTransaction_ || PQtransactionStatus(db_.get()) == PQTRANS_IDLE) return;
        Params none;
        const std::string commit = "COMMIT";
        db_.Send({{commit, none, true}});
    }

    std::int16_t LockRecordNow(std::int64_t position) {
        if (heldRecords_.count(position)) return kOk;
        // The file's lock is held shared while the record's is taken, so that
        // a whole-file lock either sees the record lock or keeps it off. A
        // handle that already holds a record lock cannot be under another's
        // file lock: it waits out an attempt at one, which lets go at once
        // (the wait's value is never null).
        Result r(db_.Run(
            std::string("SELECT CASE WHEN ") +
                (heldRecords_.empty() ? "NOT pg_try_advisory_lock_shared($1::int4, 0)"
                                      : "pg_advisory_lock_shared($1::int4, 0) IS NULL") +
                " THEN 85 "
                "WHEN pg_try_advisory_lock($1::int4, $2::int4) THEN 0 * pg_advisory_unlock_shared($1::int4, 0)::int "
                "ELSE 84 + 0 * pg_advisory_unlock_shared($1::int4, 0)::int END",
            Params().Int4(fileKey_).Int4(static_cast<std::int32_t>(position))));
        if (!Ok(r)) return db_.Failure(r.get());
        const std::int16_t st = static_cast<std::int16_t>(Int4At(r.get(), 0, 0));
        if (st == kOk) heldRecords_.insert(position);
        return st;
    }

    void UnlockRecord(std::int64_t position) override {
        if (!heldRecords_.erase(position)) return;
        db_.Run("SELECT pg_advisory_unlock($1::int4, $2::int4)",
                Params().Int4(fileKey_).Int4(static_cast<std::int32_t>(position)));
    }

    std::int16_t LockWholeFileNow() {
        if (holdsFileLock_) return kOk;
        // With the file's lock held no new record lock can start: those held
        // by others already refuse it. The file is taken only when no record
        // lock of another is seen before: a refused attempt would otherwise
        // hold the file for a moment, and refuse a writer that holds its
        // record's lock.
        const std::string othersRecordLocks =
            "EXISTS (SELECT 1 FROM pg_locks WHERE locktype = 'advisory' AND classid = $2::int8::oid "
            "AND objsubid = 2 AND objid::int8 NOT IN (0, 4294967295) AND granted AND pid <> pg_backend_pid())";
        Result r(db_.Run(
            "SELECT CASE WHEN " + othersRecordLocks + " THEN 85 WHEN NOT pg_try_advisory_lock($1::int4, 0) THEN 85 "
            "WHEN " + othersRecordLocks + " THEN 85 + 0 * pg_advisory_unlock($1::int4, 0)::int ELSE 0 END",
            Params().Int4(fileKey_).Int8(static_cast<std::uint32_t>(fileKey_))));
        if (!Ok(r)) return db_.Failure(r.get());
        const std::int16_t st = static_cast<std::int16_t>(Int4At(r.get(), 0, 0));
        holdsFileLock_ = st == kOk;
        if (holdsFileLock_) fileLockLost_ = false;
        return st;
    }

    void UnlockFile() override {
        fileLockLost_ = false;
        if (!holdsFileLock_) return;
        db_.Run("SELECT pg_advisory_unlock($1::int4, 0)", Params().Int4(fileKey_));
        holdsFileLock_ = false;
    }

    bool FileLockedByOther() override {
        if (Revive() != kOk) return true;  // a question the server cannot answer counts as a lock
        Result r(db_.Run(
            "SELECT EXISTS (SELECT 1 FROM pg_locks WHERE locktype = 'advisory' AND classid = $1::int8::oid "
            "AND objsubid = 2 AND objid = 0 AND mode = 'ExclusiveLock' AND granted AND pid <> pg_backend_pid())",
            Params().Int8(static_cast<std::uint32_t>(fileKey_))));
        // A question the server cannot answer counts as a lock: the caller waits.
        return !Ok(r) || *PQgetvalue(r.get(), 0, 0) != 0;
    }

    std::int16_t BeginWriteNow() {
        // The whole-file lock this handle held went with its lost connection:
        // no change is made as if it were still held, until it is let go.
        if (fileLockLost_) {
            NoteFailure("the file's lock went with the connection to the server");
            return kLockLost;
        }
        if (writeHolds_ == 0) {
            // A writer that holds a record's lock cannot be under another's
            // file lock (none is granted while a record lock is held): what
            // holds the file is an attempt that will let go at once, and is
            // waited out, never taken for a lock (the wait's value is never
            // null).
            Result r(db_.Run(WriteLockQuery(), Params().Int4(fileKey_)));
            if (!Ok(r)) return db_.Failure(r.get());
            if (*PQgetvalue(r.get(), 0, 0) == 0) return kFileLocked;
        }
        ++writeHolds_;
        return kOk;
    }

    // Whether the file's lock is taken shared for a write: true, or false
    // under another's file lock.
    std::string WriteLockQuery() const {
        return heldRecords_.empty() ? "SELECT pg_try_advisory_lock_shared($1::int4, 0)"
                                    : "SELECT pg_advisory_lock_shared($1::int4, 0) IS NOT NULL";
    }

    void EndWrite() override {
        if (writeHolds_ == 0 || --writeHolds_ > 0) return;
        db_.Run("SELECT pg_advisory_unlock_shared($1::int4, 0)", Params().Int4(fileKey_));
    }

    std::uint64_t ChangeCount() override {
        // Inside a transaction the server holds notifications back until it
        // ends: nothing read ahead can be trusted meanwhile.
        if (inTransaction_) return ++changes_;
        // A snapshot sees no change: what waits in the socket stays there
        // until it ends, and so do the rows of a walk read as they come,
        // which would otherwise pile up in memory as fast as they arrive.
        if (snapshot_) return changes_;
        // Notifications wait in the socket: reading them costs no round trip.
        PQconsumeInput(db_.get());
        while (PGnotify* n = PQnotifies(db_.get())) {
            ++changes_;
            PQfreemem(n);
        }
        // A connection gone is a change too: the next read tells the caller.
        if (PQstatus(db_.get()) == CONNECTION_BAD) ++changes_;
        return changes_;
    }

    void NoteChange() override {}  // the server tells every listener, this handle too
    // A notification reaches this handle some time after the commit it tells
    // of has been seen by others.
    std::uint64_t CommitsSeen(bool& known) override {
        known = false;
        return 0;
    }

    std::uint64_t LockEpoch() override { return epoch_; }

    // The server's own check of the table's indexes where its amcheck
    // extension is installed; without it, every row read once from the
    // table itself (a row the server cannot read is a problem).
    std::int16_t CheckStorage(std::vector<std::string>& problems) override {
        return Guarded([&]() -> std::int16_t {
            Result r(db_.Run("SELECT count(*) FROM pg_extension WHERE extname = 'amcheck'"));
            if (!Ok(r)) return db_.Failure(r.get());
            const bool amcheck = Int8At(r.get(), 0, 0) != 0;
            r = amcheck ? db_.Run("SELECT bt_index_check(indexrelid) FROM pg_index WHERE indrelid = $1::text::regclass",
                                  Params().Text(table_))
                        : db_.Run("SELECT count(*), sum(length(data)) FROM " + table_);
            if (!Ok(r)) problems.push_back(FirstLine(PQresultErrorMessage(r.get())));
            return kOk;
        });
    }

    std::int16_t ScanStoredKeys(int keyCount, const StoredRow& each) override {
        return Guarded([&]() -> std::int16_t {
            std::string sql = "SELECT pos, data";
            for (int k = 0; k < keyCount; ++k) sql += ", " + KeyColumn(k);
            Result r(db_.Run(sql + " FROM " + table_ + " ORDER BY pos"));
            if (!Ok(r)) return db_.Failure(r.get());
            std::vector<std::string> sorts(static_cast<std::size_t>(keyCount));
            for (int i = 0; i < PQntuples(r.get()); ++i) {
                for (int k = 0; k < keyCount; ++k) sorts[static_cast<std::size_t>(k)].assign(BytesAt(r.get(), i, k + 2));
                each(Int8At(r.get(), i, 0), BytesAt(r.get(), i, 1), sorts);
            }
            return kOk;
        });
    }

    bool OpenElsewhere() override {
        if (Revive() != kOk) return true;  // a question the server cannot answer counts as yes
        Result r(db_.Run(
            "SELECT EXISTS (SELECT 1 FROM pg_locks WHERE locktype = 'advisory' AND classid = $1::int8::oid "
            "AND objsubid = 2 AND objid = 4294967295 AND granted AND pid <> pg_backend_pid())",
            Params().Int8(static_cast<std::uint32_t>(fileKey_))));
        return !Ok(r) || *PQgetvalue(r.get(), 0, 0) != 0;
    }

private:
    // A connection lost (the server restarted, the network dropped) is made
    // again before the next statement, with a few tries, each told to the
    // watcher with its cause. The locks and the transaction of the old one
    // are gone with it (the lock epoch moves), and what was read ahead is
    // read again.
    std::int16_t Revive() {
        if (!db_.Lost()) return kOk;
        const bool heldFileLock = holdsFileLock_;
        const std::string server = ServerName(db_.get());
        std::string cause = FirstLine(PQerrorMessage(db_.get()));
        if (cause.empty()) cause = LastServerNotice();
        for (int attempt = 1;; ++attempt) {
            if (attempt > 1 && (attempt > kReconnectTries || !TellReconnect(server, cause, attempt))) {
                // Said as what it is: the connection was lost, and why it
                // could not be made again.
                NoteFailure(cause);
                NoteServerTrouble({ServerTrouble::Kind::Dropped, server});
                return kIoError;
            }
            std::int16_t st = kOk;
            PGconn* fresh = Connect(place_.connection, st);
            if (!fresh) {
                cause = LastErrorText();
                continue;
            }
            db_.Replace(fresh);
            heldRecords_.clear();
            holdsFileLock_ = false;
            fileLockLost_ = fileLockLost_ || heldFileLock;
            writeHolds_ = 0;
            inTransaction_ = snapshot_ = snapshotAnswerDue_ = false;
            ahead_ = {};
            stream_ = {};
            ++changes_;
            ++epoch_;
            st = Open();
            if (st == kOk || !db_.Lost()) return st;
            cause = LastErrorText();
        }
    }

    // A statement that finds the connection lost, when the handle held
    // nothing that went with it (no lock, no transaction or snapshot begun),
    // is run again on a new one: the user never hears of a server restarted
    // while the program waited.
    //
    // A statement that finds the connection lost while the handle held only
    // locks: they are gone, the connection is made again, and the change
    // asked for under them is refused as not locked. With a transaction or a
    // snapshot under way, the caller hears that the connection was lost.
    template <class Statement>
    std::int16_t Guarded(Statement statement) {
        if (const std::int16_t st = SnapshotBegun(); st != kOk) return st;
        if (const std::int16_t st = Revive(); st != kOk) return st;
        const bool underWay = inTransaction_ || snapshot_ || writeHolds_ > 0;
        const bool holdsNothing = !underWay && heldRecords_.empty() && !holdsFileLock_;
        const std::int16_t st = statement();
        if (st != kIoError || underWay || !db_.Lost()) return st;
        if (const std::int16_t again = Revive(); again != kOk) return again;
        if (holdsNothing) return statement();
        NoteFailure("the locks went with the connection to the server");
        return kLockLost;
    }

    // What the reads select for a record's checksum: none in a file made
    // before records carried one, until its first write adds the column.
    std::string ChecksumColumn() const { return hasChecksums_ ? "checksum" : "NULL::int8"; }

    std::int16_t ChecksumColumnExists(bool& there) {
        Result r(db_.Run("SELECT EXISTS (SELECT 1 FROM pg_attribute WHERE attrelid = $1::text::regclass "
                         "AND attname = 'checksum' AND NOT attisdropped)",
                         Params().Text(table_)));
        if (!Ok(r)) return db_.Failure(r.get());
        there = *PQgetvalue(r.get(), 0, 0) != 0;
        return kOk;
    }

    // A file made before records carried checksums gets the column with its
    // first write (by this program or another): every record written from
    // then on carries its checksum; those before read as they are. Inside
    // the caller's transaction a refusal must not spoil the rest of it.
    std::int16_t EnsureChecksums() {
        if (hasChecksums_) return kOk;
        bool there = false;
        if (const std::int16_t st = ChecksumColumnExists(there); st != kOk) return st;
        if (!there) {
            if (inTransaction_) {
                Result mark(db_.Exec("SAVEPOINT kuv_checksum"));
                if (!Ok(mark)) return db_.Failure(mark.get());
            }
            Result r(db_.Exec("ALTER TABLE " + table_ + " ADD COLUMN IF NOT EXISTS checksum bigint"));
            if (!Ok(r)) {
                const std::int16_t st = db_.Failure(r.get());
                if (inTransaction_) db_.Exec("ROLLBACK TO SAVEPOINT kuv_checksum");
                return st;
            }
            if (inTransaction_) db_.Exec("RELEASE SAVEPOINT kuv_checksum");
            checksumsAddedInTransaction_ = inTransaction_;
        }
        hasChecksums_ = true;
        return kOk;
    }

    // A look-up refused because the schema or its list of files is not
    // there: no such file.
    std::int16_t LookupFailure(const PGresult* r) {
        const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        if (state && (std::strcmp(state, "42P01") == 0 || std::strcmp(state, "3F000") == 0)) return kFileNotFound;
        return db_.Failure(r);
    }

    Connection db_;
    ServerPlace place_;
    std::string schema_;
    std::string table_;
    std::string spec_;
    std::int32_t fileKey_ = 0;
    std::set<std::int64_t> heldRecords_;
    bool holdsFileLock_ = false;
    bool fileLockLost_ = false;
    std::uint64_t epoch_ = 0;
    int writeHolds_ = 0;
    bool inTransaction_ = false;
    bool snapshot_ = false;
    // A snapshot begun whose answer was not taken yet.
    bool snapshotAnswerDue_ = false;
    bool hasChecksums_ = false;
    bool checksumsAddedInTransaction_ = false;
    // The rows asked for ahead: along which key, after which position, how many.
    struct {
        int key = -1;
        std::int64_t pos = 0;
        int limit = 0;
    } ahead_;
    std::uint64_t changes_ = 0;
    // The walk whose rows are read as they come: along which key, and the
    // position of the last row taken.
    struct {
        bool open = false;
        int key = -1;
        std::int64_t last = 0;
    } stream_;
};

}  // namespace

std::int16_t CreateServerFile(const ServerPlace& place, const FileSpec& spec, bool replace) {
    std::int16_t st;
    PGconn* c = Connect(place.connection, st);
    if (!c) return st;
    Connection db(c);
    const std::string schema = QuotedSchema(c, place.schema);
    auto fail = [&](const Result& r) {
        const std::int16_t failed = db.Failure(r.get());
        db.Exec("ROLLBACK");
        return failed;
    };
    Result r(db.Exec("BEGIN"));
    if (!Ok(r)) return fail(r);
    // One creator at a time in a schema.
    r = db.Run("SELECT pg_advisory_xact_lock(hashtext($1::text))", Params().Text(place.schema));
    if (!Ok(r)) return fail(r);
    r = db.Exec("CREATE SCHEMA IF NOT EXISTS " + schema + "; CREATE TABLE IF NOT EXISTS " + schema +
                ".kuv_files (name text PRIMARY KEY, id bigint GENERATED ALWAYS AS IDENTITY UNIQUE, spec bytea NOT NULL);"
                "CREATE OR REPLACE FUNCTION " + schema +
                ".kuv_changed() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN "
                "PERFORM pg_notify('kuv' || TG_RELID::text, ''); RETURN NULL; END $f$");
    if (!Ok(r)) return fail(r);
    r = db.Run(std::string(kLookup) + schema + ".kuv_files f WHERE f.name = $2::text",
               Params().Text(place.schema).Text(place.name));
    if (!Ok(r)) return fail(r);
    if (PQntuples(r.get()) > 0) {
        if (!replace) {
            db.Exec("ROLLBACK");
            return kFileExists;
        }
        // A file in use is never replaced.
        const std::int64_t oldId = Int8At(r.get(), 0, 0);
        if (!PQgetisnull(r.get(), 0, 2)) {
            const std::int64_t oid = Int8At(r.get(), 0, 2);
            Result sole(db.Run("SELECT pg_try_advisory_xact_lock($1::int4, $2::int4)",
                               Params().Int4(static_cast<std::int32_t>(static_cast<std::uint32_t>(oid))).Int4(kOpenKey)));
            if (!Ok(sole)) return fail(sole);
            if (*PQgetvalue(sole.get(), 0, 0) == 0) {
                db.Exec("ROLLBACK");
                return kFileLocked;
            }
        }
        r = db.Exec("DROP TABLE IF EXISTS " + schema + ".t" + std::to_string(oldId));
        if (!Ok(r)) return fail(r);
        r = db.Run("DELETE FROM " + schema + ".kuv_files WHERE name = $1::text", Params().Text(place.name));
        if (!Ok(r)) return fail(r);
    }
    r = db.Run("INSERT INTO " + schema + ".kuv_files (name, spec) VALUES ($1::text, $2::bytea) RETURNING id",
               Params().Text(place.name).Bytes(spec.Serialise()));
    if (!Ok(r)) return fail(r);
    const std::string table = schema + ".t" + std::to_string(Int8At(r.get(), 0, 0));
    std::string sql = "CREATE TABLE " + table +
                      " (pos bigint GENERATED ALWAYS AS IDENTITY (MAXVALUE 2147483647) PRIMARY KEY, data bytea NOT NULL";
    for (std::size_t k = 0; k < spec.keys.size(); ++k) sql += ", " + KeyColumn(static_cast<int>(k)) + " bytea NOT NULL";
    // Last, where a file made before records carried checksums gets it.
    sql += ", checksum bigint);";
    for (std::size_t k = 0; k < spec.keys.size(); ++k) {
        const std::string column = KeyColumn(static_cast<int>(k));
        sql += "CREATE INDEX ON " + table + " (" + column + ", pos);";
        if (!spec.keys[k].duplicates) sql += "CREATE UNIQUE INDEX ON " + table + " (" + column + ");";
    }
    sql += "CREATE TRIGGER changed AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON " + table +
           " FOR EACH STATEMENT EXECUTE FUNCTION " + schema + ".kuv_changed()";
    r = db.Exec(sql);
    if (!Ok(r)) return fail(r);
    r = db.Exec("COMMIT");
    if (!Ok(r)) return fail(r);
    return kOk;
}

std::int16_t OpenServerFile(const ServerPlace& place, std::unique_ptr<Store>& store) {
    std::int16_t st;
    PGconn* c = Connect(place.connection, st);
    if (!c) return st;
    auto server = std::make_unique<ServerStore>(c, place);
    st = server->Open();
    if (st == kOk) store = std::move(server);
    return st;
}

}  // namespace kuv::recman
