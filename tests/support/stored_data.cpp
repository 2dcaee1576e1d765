/*
 * Lets tests check, delete or edit a data file's stored form directly. For each path, the record
 * manager decides whether the file lives in a PostgreSQL schema or a local SQLite file. On the
 * server, OnServer connects and looks up the file's id in the schema's kuv_files catalogue. It can
 * then drop the table and its catalogue row, and runs any given SQL with "records" replaced by the
 * real table name.
 */
#include "support/stored_data.h"

#include "recman/record_manager.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <filesystem>

namespace kuv::test {
namespace {

namespace fs = std::filesystem;

// Runs statements on the server keeping the file; "records" stands for the
// file's table. False when the file is not there or a statement failed.
bool OnServer(const recman::ServerSetting& server, const std::string& name, const std::string& sql, bool drop) {
    PGconn* c = PQconnectdb(server.connection.c_str());
    bool ok = PQstatus(c) == CONNECTION_OK;
    // If quoting fails, the schema becomes empty, and the lookup that follows fails, so ok turns
    // false.
    char* quoted = PQescapeIdentifier(c, server.schema.data(), server.schema.size());
    const std::string schema = quoted ? quoted : "";
    PQfreemem(quoted);
    std::string table;
    if (ok) {
        const char* values[] = {name.c_str()};
        PGresult* r = PQexecParams(c, ("SELECT id FROM " + schema + ".kuv_files WHERE name = $1").c_str(), 1, nullptr,
                                   values, nullptr, nullptr, 0);
        ok = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1;
        // The table name is "t" followed by the catalogue id: an id of 42 gives <schema>.t42.
        if (ok) table = schema + ".t" + PQgetvalue(r, 0, 0);
        PQclear(r);
        if (ok && drop) {
            // The DROP result is not checked; only the catalogue delete decides ok.
            PGresult* d = PQexec(c, ("DROP TABLE " + table).c_str());
            PQclear(d);
            d = PQexecParams(c, ("DELETE FROM " + schema + ".kuv_files WHERE name = $1").c_str(), 1, nullptr, values,
                             nullptr, nullptr, 0);
            ok = PQresultStatus(d) == PGRES_COMMAND_OK;
            PQclear(d);
        }
    }
    if (ok && !sql.empty()) {
        std::string statement = sql;
        // The search resumes past the inserted name, so the new text is never rescanned. Every
        // occurrence of "records" is replaced, even one inside a longer word.
        for (std::size_t at = statement.find("records"); at != std::string::npos; at = statement.find("records", at + table.size()))
            statement.replace(at, 7, table);
        PGresult* r = PQexec(c, statement.c_str());
        // Both plain commands and statements that return rows count as success.
        ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
        PQclear(r);
    }
    PQfinish(c);
    return ok;
}

}  // namespace

bool StoredFileExists(const TempDir& dir, const std::string& relative) {
    recman::ServerSetting server;
    std::string name;
    // On the server, existence means exactly one catalogue row names the file.
    if (recman::ServerPlaceOf(dir.path() + "/" + relative, server, name)) return OnServer(server, name, "", false);
    return dir.Exists(relative);
}

void RemoveStoredFile(const TempDir& dir, const std::string& relative) {
    recman::ServerSetting server;
    std::string name;
    if (recman::ServerPlaceOf(dir.path() + "/" + relative, server, name)) {
        OnServer(server, name, "", true);
        return;
    }
    // Removes the SQLite file together with its write-ahead log and shared-memory companions.
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(fs::path(dir.path()) / (relative + suffix));
}

bool ChangeStoredRecords(const TempDir& dir, const std::string& relative, const std::string& localSql,
                         const std::string& serverSql) {
    recman::ServerSetting server;
    std::string name;
    if (recman::ServerPlaceOf(dir.path() + "/" + relative, server, name)) return OnServer(server, name, serverSql, false);
    sqlite3* db = nullptr;
    // The file is opened read-write without the create flag, so a missing file fails instead of
    // being created empty.
    bool ok = sqlite3_open_v2((dir.path() + "/" + relative).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
              sqlite3_exec(db, localSql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

}  // namespace kuv::test
