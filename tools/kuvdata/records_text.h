#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "csv.h"
#include "data/definition.h"

namespace kuv::tools {

// The text forms of a layout's records, as export writes them and import
// reads them: CSV rows of the fields plus a "raw" column with the bytes no
// field covers, or a record's bytes in hexadecimal on a line of its own.
class RecordText {
public:
    // `fieldsPath` names the definition in messages.
    RecordText(const data::Definition& definition, std::string fieldsPath);

    // The bytes of a record no field covers, kept whole in the "raw" column.
    std::string Uncovered(const std::string& record) const;

    // Takes the CSV header: which column is which field, and where raw is.
    bool ReadHeader(const CsvRow& header, std::string& error);
    // A CSV row (after the header) as a record; false with the reason.
    bool ToRecord(const CsvRow& row, std::string& record, std::string& error) const;

private:
    const data::Definition& definition_;
    std::string fieldsPath_;
    std::vector<bool> covered_;
    std::size_t rawBytes_ = 0;
    std::vector<const data::Field*> columns_;  // null for raw
    int raw_ = -1;
};

// A line of a raw import (line ends already taken off) as a record of
// `length` bytes; false when it is not one.
bool RawRecord(std::string_view hex, std::size_t length, std::string& record);

}  // namespace kuv::tools
