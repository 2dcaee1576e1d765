#pragma once
#include <optional>
#include <string>

#include "data/definition.h"
#include "recman/record_manager.h"

namespace kuv::tools {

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
    recman::PositionBlock& Block() { return block_; }

private:
    recman::PositionBlock block_{};
    bool open_ = false;
    std::uint16_t recordLength_ = 0;
    recman::FileSpec spec_;
    std::string emptyRecord_;
    std::size_t storedLength_ = 0;
};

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

}  // namespace kuv::tools
