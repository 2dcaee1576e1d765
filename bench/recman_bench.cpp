// Reading a file of 100,000 owner-like records of 428 bytes: in key order
// through the whole file, and by key at random places. Each through the
// record manager's RecordCall and through the data file layer, beside the
// same work done straight on SQLite with prepared statements. With
// KUV_BENCH_SERVER set to a libpq connection string (scripts/bench starts a
// throwaway server), the walk in key order is measured on the server engine
// too, beside a plain libpq program reading the same rows with one cursor.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <random>

#include "data/data_files.h"
#include "format/dates.h"
#include "recman/checksum.h"
#include "recman/codes.h"
#include "recman/file_layout.h"
#include "recman/record_manager.h"
#include "session/session.h"

using namespace kuv;
using namespace kuv::recman;

namespace {

// The fixture inserts this many records, and each walk checks that it reads exactly this many.
constexpr int kRecords = 100000;
constexpr std::uint16_t kLength = 428;

// Gives each i a distinct key. For example, i = 12345 gives the digits 12340006 (property 1234,
// owner 6) before packing.
std::string KeyOf(int i) {
    // Property (i / 10) and owner (i % 10 + 1) as packed digits, as the owners file keeps them.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04d%04d", i / 10, i % 10 + 1);
    return format::PackDigits(digits);
}

// Null when the variable is unset; the server benchmarks skip in that case.
const char* Server() { return std::getenv("KUV_BENCH_SERVER"); }

// A file of kRecords records made through RecordCall, either locally or in a server schema, and
// removed again when the fixture is destroyed.
struct Fixture {
    std::string dir, path, schema;
    // On the server engine when `schema` is not empty: the directory stands
    // for a suite root kept in that schema.
    explicit Fixture(const std::string& serverSchema = "") : schema(serverSchema) {
        // The pid and schema keep the two fixtures in separate directories. For example, pid 4242
        // gives kuvbench-4242 for the local fixture and kuvbench-4242kuvbench4242 for the server
        // one.
        dir = std::filesystem::temp_directory_path() / ("kuvbench-" + std::to_string(::getpid()) + schema);
        std::filesystem::create_directories(dir);
        // This runs before the create below, so the file is made in the schema.
        if (!schema.empty()) ServeRootFromServer(dir + "/", {Server(), schema});
        path = dir + "/PropietH.dat";
        FileSpec spec;
        spec.recordLength = kLength;
        spec.keys.push_back(Key{{{1, 4, 0}}, false});
        // There are two keys; every walk and seek in this program uses only key 0, through key
        // number 0 in ReadByKey and the k0 column in SQL.
        spec.keys.push_back(Key{{{9, 30, 0}, {1, 4, 0}}, true});
        std::string bytes = spec.Serialise();
        PositionBlock block{};
        KeyBuffer key{};
        // The path goes into the zeroed key buffer, and its length is passed as a separate
        // argument to create and open.
        std::memcpy(key.data(), path.data(), path.size());
        std::uint32_t length = static_cast<std::uint32_t>(bytes.size());
        // Create takes the serialised spec as its record data and length.
        RecordCall(op::kCreate, block, reinterpret_cast<std::uint8_t*>(bytes.data()), length, key,
                   static_cast<std::uint8_t>(path.size()), -1);
        // length is passed by reference, so it is set to zero in place before each call that
        // carries no data.
        RecordCall(op::kOpen, block, nullptr, length = 0, key, static_cast<std::uint8_t>(path.size()), 0);
        // All the inserts go into one transaction, which the commit below ends.
        RecordCall(op::kBeginTransaction, block, nullptr, length = 0, key, 0, 0);
        // Fixed seeds make every run insert the same records.
        std::mt19937 random(7);
        for (int i = 0; i < kRecords; ++i) {
            std::string record(kLength, ' ');
            // The key is written over the record's first four bytes, and lookups pass four key
            // bytes.
            record.replace(0, 4, KeyOf(i));
            record.replace(8, 10, "OWNER " + std::to_string(random() % 10000));
            length = kLength;
            RecordCall(op::kInsert, block, reinterpret_cast<std::uint8_t*>(record.data()), length, key, 0, 0);
        }
        RecordCall(op::kCommit, block, nullptr, length = 0, key, 0, 0);
        RecordCall(op::kClose, block, nullptr, length = 0, key, 0, 0);
    }
    // Removes the directory first; only a server fixture then connects again to drop its schema.
    ~Fixture() {
        std::filesystem::remove_all(dir);
        if (schema.empty()) return;
        PGconn* c = PQconnectdb(Server());
        PQclear(PQexec(c, "SET client_min_messages = warning"));
        PQclear(PQexec(c, ("DROP SCHEMA " + schema + " CASCADE").c_str()));
        PQfinish(c);
    }
};

// Built on first use and destroyed at exit. ServerData is reached only after the KUV_BENCH_SERVER
// check has passed.
Fixture& Data() {
    static Fixture fixture;
    return fixture;
}

Fixture& ServerData() {
    static Fixture fixture("kuvbench" + std::to_string(::getpid()));
    return fixture;
}

// Each draw is below kRecords, so every key exists in the file. Keys may repeat, and the same seed
// gives the same sequence in all three seek benchmarks.
std::vector<std::string> RandomKeys() {
    std::vector<std::string> keys;
    std::mt19937 random(11);
    for (int i = 0; i < kRecords; ++i) keys.push_back(KeyOf(static_cast<int>(random() % kRecords)));
    return keys;
}

// An open handle on a fixture's file through RecordCall. block holds the position between calls,
// key carries the path at open and the search key afterwards, and data receives each record.
struct Direct {
    PositionBlock block{};
    KeyBuffer key{};
    // Larger than the 428-byte record, so every read fits.
    std::array<std::uint8_t, 1536> data{};
    explicit Direct(const Fixture& fixture = Data()) {
        const std::string& path = fixture.path;
        std::memcpy(key.data(), path.data(), path.size());
        std::uint32_t length = 0;
        RecordCall(op::kOpen, block, data.data(), length, key, static_cast<std::uint8_t>(path.size()), 0);
    }
    ~Direct() {
        std::uint32_t length = 0;
        RecordCall(op::kClose, block, data.data(), length, key, 0, 0);
    }
    // Every read asks for kLength bytes and, by default, a four-byte key.
    std::int16_t Call(std::uint16_t operation, std::uint8_t keyLength = 4) {
        std::uint32_t length = kLength;
        return RecordCall(operation, block, data.data(), length, key, keyLength, 0);
    }
};

void BM_Sqlite_StepInKeyOrder(benchmark::State& state) {
    sqlite3* db;
    // Opens the record manager's file directly as a SQLite database; its rows live in a records
    // table with k0, pos, data and checksum columns.
    sqlite3_open_v2(Data().path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    // A negative cache_size counts KiB, so this is about 16 MB of page cache, plus 256 MiB of
    // memory mapping.
    sqlite3_exec(db, "PRAGMA cache_size=-16000; PRAGMA mmap_size=268435456", nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt;
    // pos orders rows that share a k0 value.
    sqlite3_prepare_v2(db, "SELECT data FROM records ORDER BY k0, pos", -1, &stmt, nullptr);
    std::array<std::uint8_t, 1536> buffer;
    for (auto _ : state) {
        int n = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::memcpy(buffer.data(), sqlite3_column_blob(stmt, 0), static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
            ++n;
        }
        // Reset rewinds the statement, so the next iteration walks again from the first row.
        sqlite3_reset(stmt);
        benchmark::DoNotOptimize(buffer);
        // A walk that reads too few or too many rows marks the benchmark as failed instead of
        // reporting its time.
        if (n != kRecords) state.SkipWithError("wrong count");
    }
    // Lets the library report records per second.
    state.SetItemsProcessed(state.iterations() * kRecords);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

// The least work that walks the file in key order: one connection without
// SQLite's mutexes (this program has one thread), one statement, and each
// record's bytes looked at where SQLite keeps them, never copied.
// The benchmark file opened as the tight baselines open it, and their one statement.
sqlite3_stmt* TightStatement(sqlite3*& db, const char* sql) {
    sqlite3_open_v2(Data().path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_exec(db, "PRAGMA cache_size=-16000; PRAGMA mmap_size=268435456", nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    return stmt;
}

void BM_Tight_GetNext(benchmark::State& state) {
    sqlite3* db;
    sqlite3_stmt* stmt = TightStatement(db, "SELECT data FROM records ORDER BY k0, pos");
    for (auto _ : state) {
        int n = 0;
        std::uint64_t seen = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const auto* record = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, 0));
            // Uses the first byte and the size, so the read is not optimised away, without copying
            // the record.
            seen += record[0] + static_cast<std::uint64_t>(sqlite3_column_bytes(stmt, 0));
            ++n;
        }
        sqlite3_reset(stmt);
        benchmark::DoNotOptimize(seen);
        if (n != kRecords) state.SkipWithError("wrong count");
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

// The least work that gives get-next's answer with the checksums every
// record carries: the record, its checksum and its position read in place
// along key 0 on the same SQLite connection, the checksum worked out and
// compared, and the record copied into the caller's buffer, as a read owes
// its caller.
void BM_Tight_GetNextChecked(benchmark::State& state) {
    sqlite3* db;
    sqlite3_stmt* stmt = TightStatement(db, "SELECT data, checksum, pos FROM records ORDER BY k0, pos");
    std::array<std::uint8_t, 1536> buffer{};
    for (auto _ : state) {
        int n = 0, damaged = 0;
        std::int64_t position = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            sqlite3_value* data = sqlite3_column_value(stmt, 0);
            const auto* record = static_cast<const char*>(sqlite3_value_blob(data));
            const auto length = static_cast<std::size_t>(sqlite3_value_bytes(data));
            // A record counts as damaged when the checksum worked out from its bytes differs from
            // the stored one.
            if (RecordChecksum({record, length}) != sqlite3_value_int64(sqlite3_column_value(stmt, 1))) ++damaged;
            position = sqlite3_value_int64(sqlite3_column_value(stmt, 2));
            // The copy is capped at the buffer's 1536 bytes.
            std::memcpy(buffer.data(), record, std::min(length, buffer.size()));
            ++n;
        }
        sqlite3_reset(stmt);
        benchmark::DoNotOptimize(buffer);
        benchmark::DoNotOptimize(position);
        if (n != kRecords || damaged != 0) state.SkipWithError("wrong count or a damaged record");
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

void BM_RecordCall_StepInKeyOrder(benchmark::State& state) {
    Direct file;
    for (auto _ : state) {
        int n = 0;
        // Status 0 means a record was read, and the first non-zero status ends the walk; the count
        // check then tells whether the end was reached.
        for (std::int16_t st = file.Call(op::kGetFirst); st == 0; st = file.Call(op::kGetNext)) ++n;
        if (n != kRecords) state.SkipWithError("wrong count");
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

// The plain libpq program: one cursor over the file's table in key order,
// fetched in binary in blocks of as many rows as the server engine reads ahead.
void BM_Libpq_StepInKeyOrder(benchmark::State& state) {
    // Returns before ServerData is touched, so no server fixture is built when no server is set.
    if (!Server()) return state.SkipWithError("KUV_BENCH_SERVER is not set");
    const Fixture& fixture = ServerData();
    PGconn* c = PQconnectdb(Server());
    const char* name[] = {"propieth.dat"};
    PGresult* r = PQexecParams(c, ("SELECT id FROM " + fixture.schema + ".kuv_files WHERE name = $1").c_str(), 1,
                               nullptr, name, nullptr, nullptr, 0);
    // The table is t followed by the file's id in kuv_files. When the name does not match exactly
    // one row, the name falls back to t0.
    const std::string table = fixture.schema + ".t" + (PQntuples(r) == 1 ? PQgetvalue(r, 0, 0) : "0");
    PQclear(r);
    // A cursor without WITH HOLD lives only inside its transaction, so each iteration opens BEGIN,
    // declares the cursor again and ends with COMMIT.
    const std::string declare = "DECLARE walk NO SCROLL CURSOR FOR SELECT data FROM " + table + " ORDER BY k0, pos";
    std::array<std::uint8_t, 1536> buffer;
    for (auto _ : state) {
        int n = 0;
        PQclear(PQexec(c, "BEGIN"));
        PQclear(PQexec(c, declare.c_str()));
        for (;;) {
            // The final 1 asks for binary results, so each row's data arrives as raw bytes, 2048
            // rows per fetch.
            r = PQexecParams(c, "FETCH FORWARD 2048 FROM walk", 0, nullptr, nullptr, nullptr, nullptr, 1);
            const int rows = PQresultStatus(r) == PGRES_TUPLES_OK ? PQntuples(r) : 0;
            for (int i = 0; i < rows; ++i) {
                std::memcpy(buffer.data(), PQgetvalue(r, i, 0), static_cast<std::size_t>(PQgetlength(r, i, 0)));
                ++n;
            }
            PQclear(r);
            // An empty or failed fetch ends the walk.
            if (rows == 0) break;
        }
        PQclear(PQexec(c, "COMMIT"));
        benchmark::DoNotOptimize(buffer);
        if (n != kRecords) state.SkipWithError("wrong count");
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
    PQfinish(c);
}

void BM_RecordCallServer_StepInKeyOrder(benchmark::State& state) {
    // Like the libpq program, this skips without a server instead of building the fixture.
    if (!Server()) return state.SkipWithError("KUV_BENCH_SERVER is not set");
    Direct file(ServerData());
    for (auto _ : state) {
        int n = 0;
        for (std::int16_t st = file.Call(op::kGetFirst); st == 0; st = file.Call(op::kGetNext)) ++n;
        if (n != kRecords) state.SkipWithError("wrong count");
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_DataLayer_StepInKeyOrder(benchmark::State& state) {
    static std::array<std::uint8_t, kLength> record;
    std::int16_t status;
    // 513 names the file in the calls that follow.
    data::OpenDataFile(513, Data().dir + "/PropietH", record, status);
    for (auto _ : state) {
        int n = 0;
        // Key number 0 with an empty key starts at the first record, and ReadStep moves forward
        // until the status becomes non-zero.
        for (data::ReadByKey(513, 0, "", 1, status); status == 0; data::ReadStep(513, 1, status)) ++n;
        if (n != kRecords) state.SkipWithError("wrong count");
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
    data::CloseAllDataFiles(status);
}

void BM_Sqlite_SeekGreaterOrEqual(benchmark::State& state) {
    const auto keys = RandomKeys();
    sqlite3* db;
    sqlite3_open_v2(Data().path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_exec(db, "PRAGMA cache_size=-16000; PRAGMA mmap_size=268435456", nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt;
    // Returns the first row whose key is at or after the one given: a greater-or-equal seek.
    sqlite3_prepare_v2(db, "SELECT data FROM records WHERE k0 >= ?1 ORDER BY k0, pos LIMIT 1", -1, &stmt, nullptr);
    std::array<std::uint8_t, 1536> buffer;
    for (auto _ : state) {
        for (const std::string& k : keys) {
            // SQLITE_STATIC does not copy the bytes; the keys vector outlives every step.
            sqlite3_bind_blob(stmt, 1, k.data(), 4, SQLITE_STATIC);
            if (sqlite3_step(stmt) == SQLITE_ROW)
                std::memcpy(buffer.data(), sqlite3_column_blob(stmt, 0), static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
            sqlite3_reset(stmt);
        }
        benchmark::DoNotOptimize(buffer);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

void BM_RecordCall_SeekGreaterOrEqual(benchmark::State& state) {
    const auto keys = RandomKeys();
    Direct file;
    for (auto _ : state)
        for (const std::string& k : keys) {
            // The seek reads its key from the first four bytes of the buffer.
            std::memcpy(file.key.data(), k.data(), 4);
            // Every key drawn exists, so any non-zero status marks the run as failed.
            if (file.Call(op::kGetGreaterOrEqual) != 0) state.SkipWithError("not found");
        }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_DataLayer_SeekGreaterOrEqual(benchmark::State& state) {
    const auto keys = RandomKeys();
    static std::array<std::uint8_t, kLength> record;
    std::int16_t status;
    data::OpenDataFile(513, Data().dir + "/PropietH", record, status);
    for (auto _ : state)
        for (const std::string& k : keys) {
            // As with RecordCall, every key exists, so a non-zero status means failure.
            data::ReadByKey(513, 0, k, 1, status);
            if (status != 0) state.SkipWithError("not found");
        }
    state.SetItemsProcessed(state.iterations() * kRecords);
    data::CloseAllDataFiles(status);
}

}  // namespace

BENCHMARK(BM_Sqlite_StepInKeyOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tight_GetNext)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tight_GetNextChecked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordCall_StepInKeyOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataLayer_StepInKeyOrder)->Unit(benchmark::kMillisecond);
// Wall time: the server works in another process.
BENCHMARK(BM_Libpq_StepInKeyOrder)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RecordCallServer_StepInKeyOrder)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sqlite_SeekGreaterOrEqual)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordCall_SeekGreaterOrEqual)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataLayer_SeekGreaterOrEqual)->Unit(benchmark::kMillisecond);

// Supplies main, which runs the benchmarks registered above.
BENCHMARK_MAIN();
