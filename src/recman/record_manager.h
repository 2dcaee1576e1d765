#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "recman/codes.h"

namespace kuv::recman {

// 128 bytes owned by the caller, one per open file, untouched between calls.
using PositionBlock = std::array<std::uint8_t, 128>;
// The key buffer: room for the longest key (or a path) and its NUL.
using KeyBuffer = std::array<std::uint8_t, 256>;

// The record manager's single entry point. `data` has room for `dataLength`
// bytes; on return `dataLength` holds the bytes delivered. Reads write the key
// of the record found into `key`. For open and create, `key` holds the file's
// path (system form, NUL-ended). Every failure is a status, never a crash.
std::int16_t RecordCall(std::uint16_t operation, PositionBlock& block, std::uint8_t* data,
                        std::uint32_t& dataLength, KeyBuffer& key, std::uint8_t keyLength,
                        std::int8_t keyNumber);

// Each record carries a checksum of its bytes, checked on every read: a
// record that no longer matches is status 2, with the file and position in
// LastErrorText and LastDamagedRecord. Records written before records
// carried checksums have none and are read as they are; their next write
// gives them one, as does AddMissingChecksums.
struct ChecksumCount {
    std::int64_t records = 0;       // records walked
    std::int64_t withChecksum = 0;  // that carry a checksum that matches
    std::int64_t damaged = 0;       // that carry one their bytes no longer match
    std::int64_t added = 0;         // given their checksum now
};
// Walks every record of the file open at `block`, in position order, and
// tells `damaged` the position of each whose bytes no longer match their
// checksum. Status 0, or why the walk could not go on.
std::int16_t VerifyChecksums(PositionBlock& block, const std::function<void(std::int64_t position)>& damaged,
                             ChecksumCount& count);
// Gives every record of the file open at `block` that has no checksum its
// checksum (a damaged record is left as it is, and counted). A write: 85
// under another program's file lock.
std::int16_t AddMissingChecksums(PositionBlock& block, ChecksumCount& count);

// Inserts records into the file open at `block`, in their order, as that
// many inserts would (each with its checksum, each at the next position),
// and makes the last one stored the current record: inside the caller's
// transaction on a server, all of them in one exchange with it. Status 0;
// otherwise the status of the first record refused, whose index is
// `stored`: those before it stay stored, none after it is.
std::int16_t InsertRecords(PositionBlock& block, const std::vector<std::string>& records, std::size_t& stored);

// How many files this process has open (for tests).
int OpenFileCount();

// What the storage said about the last failure (for messages of tools).
std::string LastErrorText();
// The system's error number when the last failure was the system refusing a
// file (permission denied, not a directory, the disk full...), for a message
// in the user's own language; 0 when it was not.
int LastSystemError();
// The record whose bytes no longer match the checksum stored beside them,
// when that was the last failure (status 2): its file and position; position
// 0 when it was not.
struct DamagedRecord {
    std::string file;
    std::int64_t position = 0;
};
DamagedRecord LastDamagedRecord();

// Where the data files below a suite root are kept. By default every file is
// kept beside the program (the embedded engine); a root served from a
// database server keeps its files as tables in a schema of their own there.
// The setting is taken when a file is opened or created: files already open
// stay where they are.
struct ServerSetting {
    std::string connection;  // a libpq connection string (never a password: libpq finds it)
    std::string schema;
};
void ServeRootFromServer(const std::string& rootDir, const ServerSetting& setting);
void ServeRootLocally(const std::string& rootDir);
// Whether the file at `path` would be kept on a server, which, and under
// what name there.
bool ServerPlaceOf(const std::string& path, ServerSetting& setting, std::string& name);

// Why the last call that failed on a server failed, and which server it was
// ("host:port"), for the user's message. Kind None when no server failed.
struct ServerTrouble {
    enum class Kind { None, Unreachable, LoginRefused, Dropped, Failed };
    Kind kind = Kind::None;
    std::string server;
};
ServerTrouble LastServerTrouble();
// The last notice or warning a server sent (its first line), or empty.
std::string LastServerNotice();

// Told before each new try to reach a server whose connection was lost: the
// server ("host:port"), the server's or the network's reason the last try
// failed, and the number of the try to come (2, 3, ...). The watcher lets
// the user know and pauses (about a second) before the try; false gives up.
// Without one, the tries are a second apart.
using ReconnectWatch = std::function<bool(const std::string& server, const std::string& cause, int attempt)>;
void WatchReconnects(ReconnectWatch watch);
// The same, for the record manager's own use.
bool TellReconnect(const std::string& server, const std::string& cause, int attempt);

// Whether files beside the program opened from now on are mapped into
// memory (the default: fastest for a program that reads them again and
// again). A tool that walks whole files once keeps its resident size small
// without.
void MapFilesIntoMemory(bool map);

// For the data tool, on a file open through `block` (status 3 when none is):
// the engine's own check of what it stores, each problem in its words;
std::int16_t CheckStorage(const PositionBlock& block, std::vector<std::string>& problems);
// every record, in the order of positions, with the sort forms of its keys as
// the engine files them (worked out when it was written, not now);
using StoredKeys = std::function<void(std::int64_t pos, std::string_view record, const std::vector<std::string>& sorts)>;
std::int16_t ScanStoredKeys(const PositionBlock& block, const StoredKeys& each);
// whether any other handle, of any program, has the file open.
bool OpenElsewhere(const PositionBlock& block);

// Closes every file and forgets every setting (for tests).
void ResetRecordManager();

}  // namespace kuv::recman
