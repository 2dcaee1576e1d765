#pragma once
#include <optional>
#include <string>
#include <vector>

#include "data/definition.h"
#include "recman/record_manager.h"
#include "records_text.h"

namespace kuv::tools {

// Says what is wrong on standard error; the exit status 1.
int Fail(const std::string& message);
// A count as a sentence says it: "1 record", "2 records", "0 records".
std::string Counted(long long n, const std::string& one, const std::string& many);

// Where a data file of a suite root lives, named by its short name
// ("PropietH") or its suite name ("DADES\PropietH").
struct DataFileNames {
    std::string shortName;
    std::string dataPath;        // root + DADES/ + name + .dat
    std::string definitionPath;  // root + ddf/ + name + .xdf
    std::string fieldsPath;      // root + ddf/ + name + .def
};
DataFileNames NamesFor(const std::string& root, const std::string& name);

// A data file opened through the record manager, for the tool.
class ToolFile {
public:
    ~ToolFile();
    // Opens the file; when it is missing and `create` is set, creates it from
    // its definition first. False with a message otherwise.
    bool Open(const DataFileNames& names, bool create, std::string& error);
    std::int16_t Call(std::uint16_t operation, std::string& data, const std::string& keyValue = {}, int keyNumber = 0);
    std::string lastKey;
    std::uint16_t RecordLength() const { return recordLength_; }
    // Completes a record stored shorter than the layout with the layout's
    // empty record, as the programs read it; true when it was short.
    bool Complete(std::string& record);
    // The length the last record completed had in the file.
    std::size_t StoredLength() const { return storedLength_; }
    const recman::FileSpec& Spec() const { return spec_; }
    const recman::PositionBlock& Block() const { return block_; }
    recman::PositionBlock& Block() { return block_; }

private:
    recman::PositionBlock block_{};
    bool open_ = false;
    std::uint16_t recordLength_ = 0;
    recman::FileSpec spec_;
    std::string emptyRecord_;
    std::size_t storedLength_ = 0;
};

// The changes of one command to one file, all in one transaction: anything
// refused rolls everything back, so nothing is ever half done.
class FileTransaction {
public:
    // `nothing` ends every refusal: "nothing was imported".
    FileTransaction(ToolFile& file, const DataFileNames& names, std::string nothing)
        : file_(file), names_(names), nothing_(std::move(nothing)) {}
    ~FileTransaction() { RollBack(); }
    int Begin();
    int Refuse(const std::string& why);
    // Commits, then says `done`.
    int Commit(const std::string& done);
    // Commits and says nothing: the status, for a caller that decides what
    // a failure means.
    std::int16_t CommitStatus();

private:
    void RollBack();
    ToolFile& file_;
    const DataFileNames& names_;
    std::string nothing_;
    bool open_ = false;
};

// Reads a record under its lock (`operation` plus the lock bias), as a
// workstation that changes it does: a record another program holds is
// waited for up to `wait` seconds, said once on standard error, and then
// its status (84 or 85) is returned. `what` names the record in the words.
std::int16_t ReadLocked(ToolFile& file, std::uint16_t operation, std::string& record, const std::string& key,
                        const std::string& what, double wait);

// The fields that make up key 0, in the key's order; empty when fields do
// not cover the key's bytes exactly.
std::vector<const data::Field*> KeyFields(const data::Definition& definition);
// Key 0 of a record as the export writes it ("0001,0002"), or in
// hexadecimal without field definitions.
std::string KeyText(const recman::FileSpec& spec, const data::Definition* definition, const std::string& record);

// Creates a data file from its definition; false with a message.
bool CreateDataFile(const DataFileNames& names, std::string& error);
// The same, replacing a file that exists when asked; the status, with a
// message when it is not 0.
std::int16_t CreateDataFile(const DataFileNames& names, bool replace, std::string& error);
// Whether the data file exists (or is there but cannot be opened now).
bool DataFileExists(const DataFileNames& names);
// The field definitions (".def"), when the root has them.
std::optional<data::Definition> LoadFields(const DataFileNames& names, std::string& error);
// Explains a record manager status in words.
std::string StatusText(std::int16_t status);

// The short names of the root's data files: one per compiled definition.
std::vector<std::string> DataFileNamesOf(const std::string& root);
// The positions of a file's records, in the order they were stored: copied
// in that order, records of equal keys keep their order along every key.
std::int16_t StoredOrder(ToolFile& file, std::vector<std::uint32_t>& positions);
// Reads the record at a position (completed to the layout's length).
std::int16_t ReadAt(ToolFile& file, std::uint32_t position, std::string& record);

// The root's settings the tool follows: the decimal mark of amounts
// ("DecCaracter" of Orvo.ini; a point when it sets none) and the language
// ("Idioma": CAT, SPA, GLG or OCI).
CellForm RootCellForm(const std::string& root, Encoding encoding = Encoding::Utf8);
std::string RootLanguage(const std::string& root);

}  // namespace kuv::tools
