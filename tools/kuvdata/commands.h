#pragma once
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "records_text.h"
#include "tool_file.h"

namespace kuv::tools {

// The input of an import or an update: a file, or standard input for "-";
// when it cannot be opened, the system's reason.
class Input {
public:
    explicit Input(const std::string& name);
    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    std::FILE* get() const { return file_; }
    const std::string& Why() const { return why_; }

private:
    std::FILE* file_;
    std::string why_;
};

// How the records of an import or an update are written.
struct TextInput {
    bool raw = false;
    Encoding encoding = Encoding::Utf8;
};

// What an import or an update works with: the data file (made when missing
// and `create` is set) and the records of the input, read as `how` says.
struct ChangeSource {
    // 0, or the exit status after saying what is wrong, ending with `nothing`.
    int Open(const std::string& root, const std::string& name, const std::string& inputName, const TextInput& how,
             bool create, const std::string& nothing);
    DataFileNames names;
    std::optional<data::Definition> definition;
    std::unique_ptr<Input> input;
    ToolFile file;
    std::optional<RecordSource> records;
};

// Each command returns the program's exit status; messages go to standard error.
int CreateCommand(const std::string& root, const std::string& name);
int ExportCommand(const std::string& root, const std::string& name, bool raw, bool spreadsheet);
int ImportCommand(const std::string& root, const std::string& name, const std::string& file, const TextInput& how);
// Replaces the records whose key 0 is a row's (the n-th row of a key the
// n-th record of it, in key order), at their positions; a row whose key is
// not in the file is refused, or added with `insert`. One transaction; a
// record another program holds is waited for up to `wait` seconds.
int UpdateCommand(const std::string& root, const std::string& name, const std::string& file, const TextInput& how,
                  bool insert, double wait);
// Removes every record of each key 0, written as the export writes the key's
// fields ("1,2" for property 1, owner 2), or in hexadecimal with `raw`.
int DeleteCommand(const std::string& root, const std::string& name, const std::vector<std::string>& keys, bool raw,
                  double wait);
// Each column of the CSV form: name, kind, width, values allowed, and what it
// means for the report, in the root's language.
int ColumnsCommand(const std::string& root, const std::string& name);
// Reads every file named (all of the root's without names) whole and lists
// what is wrong; 1 when anything is.
int CheckCommand(const std::string& root, const std::vector<std::string>& names);
// The records of every data file of the root as of one moment, into one
// file with a checksum; and back, all or nothing, while nobody has a file
// of the root open.
int BackupCommand(const std::string& root, const std::string& to);
int RestoreCommand(const std::string& root, const std::string& from);
int DumpCommand(const std::string& root, const std::string& name, int key);
int LockCommand(const std::string& root, const std::string& name, bool wholeFile, const std::string& hexKey, double seconds);
int CompileCommand(const std::string& definition, const std::string& output);
// `owners`: about that many owners a property (1 to 500), or 0 for about ten.
int DemoCommand(const std::string& root, unsigned long long seed, int properties, int owners);
// Copies every data file of the root to the server its Orvo.ini names, or
// back beside the program: each file replaced whole, filled in one transaction.
int CopyCommand(const std::string& root, bool toServer);
// Brings the delivered files (forms, language files, help pages, data
// definitions) of the installed suite, or of `from`, into the root,
// replacing those that differ; nothing else of the root is touched.
int UpdateRootCommand(const std::string& root, std::string from);
// Gives every record of a data file written before records carried
// checksums its checksum.
int RepairChecksumsCommand(const std::string& root, const std::string& name);

}  // namespace kuv::tools
