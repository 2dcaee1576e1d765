#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "data/data_notices.h"
#include "recman/record_manager.h"

namespace kuv::data {

// The statuses the layer adds to the record manager's.
namespace status {
constexpr std::int16_t kNotOpen = 3;         // the file id is not open
constexpr std::int16_t kAlreadyOpen = 1002;  // OpenDataFile for an id in use
constexpr std::int16_t kTableFull = 1003;    // all 40 entries in use
constexpr std::int16_t kNoSuchKey = 1004;    // ReadByKey with a key the file lacks
}  // namespace status

constexpr int kMaxOpenFiles = 40;

// One entry of the open-file table.
struct FileSlot {
    std::int16_t fileId = 0;  // 0: free
    recman::PositionBlock block{};
    std::span<std::uint8_t> recordBuffer;  // the caller's record variable
    std::int32_t recordLength = 0;
    std::int16_t currentKey = 0;
    std::string keyBuffer;  // exactly the current key's length
    // Each key's length once it was asked (0: not yet): a file's layout does
    // not change while it is open, and a report searches by key thousands of times.
    std::vector<std::int32_t> keyLengths;
    std::int16_t lockMode = 0;
    // The record as the layout leaves it where nothing was written (blanks
    // in texts, zeros in numbers): what fills the rest of a record stored
    // shorter than the layout, instead of the previous record's bytes.
    std::string emptyRecord;
    // The name the caller opened it by, for messages.
    std::string name;
};

struct DataStateRecord {
    bool created = false;
    std::array<FileSlot, kMaxOpenFiles + 1> slots;  // 0 is the scratch entry
    // Saved lock modes: pairs of (entry number, mode), most recent last.
    std::string lockModeStack;
    // Closes what the program has open outside the record manager, before
    // the access error ends it.
    std::function<void()> closeOtherFiles;
    // Ends the program after the access error (tests replace it).
    std::function<void(int)> endProgram;
    // How the waits and the access error reach the user.
    DataNotices notices;
};
extern DataStateRecord DataState;
void ResetDataState();

// Opens (creating it from its definition when missing) a data file under the
// caller's id and binds the caller's record buffer to it. status 0, 1002 or
// 1003; any other failure shows the access error and ends the program.
void OpenDataFile(std::int16_t fileId, const std::string& name, std::span<std::uint8_t> recordBuffer,
                  std::int16_t& status);
// Releases every file and lock in the record manager; frees the table when
// that succeeds.
void CloseAllDataFiles(std::int16_t& status);
// Reads by key: direction 0 equal, positive the first greater or equal,
// negative the last less or equal.
void ReadByKey(std::int16_t fileId, std::int16_t keyNumber, const std::string& keyValue, int direction,
               std::int16_t& status);
// Moves `count` records along the current key and reads the one reached.
void ReadStep(std::int16_t fileId, int count, std::int16_t& status);
// "D" no locks, "A" locks with waits, "B" locks returned as 84/85; "+" saves
// the mode, "-" restores the saved one.
void SetLockMode(std::int16_t fileId, const std::string& modes, std::int16_t& status);
void GetKeyInfo(std::int16_t fileId, std::int16_t keyNumber, std::int32_t& keyLength, std::int32_t& recordLength);

// From BeginReadSnapshot to EndReadSnapshot every open file is read as it was
// when the snapshot began: a long report sees no change committed after its
// first read, and its records and totals agree. Status: 0, or the record
// manager's status of the first file that could not begin one, named by
// `fileId` (then none is held).
void BeginReadSnapshot(std::int16_t& status, std::int16_t& fileId);
void EndReadSnapshot();

// The path the record manager gets for a data file name, and its definition file.
std::string DataFilePath(const std::string& name);
std::string DefinitionFilePath(const std::string& name);

// Key order and record positions, for lists.
std::string SortKey(const std::string& keyValue, std::int16_t fileId);
std::string CurrentSortKey(std::int16_t fileId);
std::int32_t RecordPosition(std::int16_t fileId, std::int32_t position);

// The texts the layer shows, in the session language.
std::string FileLockedMessage();
std::string AccessErrorText();
// When the last failure was a database server's: the server's name and what
// went wrong with it, in the session's language; otherwise empty.
std::string DataServerTroubleText();
// Why the record manager's last call failed, in the session's language,
// when the system refused a file (permission denied, not a directory, the
// disk full...) or a record's bytes no longer match their checksum;
// otherwise empty.
std::string DataFailureReason();
// The system's reason for error number `error` in the session's language
// (in the system's own words for those a user cannot act on); empty for 0.
std::string SystemErrorText(int error);
// The server's own reason for that failure, as it gave it (its first line);
// empty when there is none.
std::string DataServerCause();
// How a data file is named to the user: its name below the suite root when
// it is kept on a server (a local path means nothing there), else as given.
std::string ShownFileName(const std::string& name);
// What to tell the user when a file cannot be read: a server's trouble and
// its reason (each a line) when a server failed, then the access text with
// the file's name and the status.
std::vector<std::string> ReadFailureLines(const std::string& name, std::int16_t status);
// The name an open file was opened by; empty when the id is not open.
std::string OpenFileName(std::int16_t fileId);
// Makes the record manager tell the user, through the notices, each new try
// to reach a server whose connection was lost.
void TellReconnectsThroughNotices();

}  // namespace kuv::data
