#pragma once
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "csv.h"
#include "data/definition.h"

namespace kuv::tools {

// How the cells of a CSV file are written: the character set of its bytes
// (code page 850 inside), and the decimal mark of amounts (a point is always
// read too).
enum class Encoding { Utf8, Latin1, Cp1252 };
struct CellForm {
    Encoding encoding = Encoding::Utf8;
    char decimal = '.';
};

// The text forms of a layout's records, as export writes them and import
// reads them: CSV rows of the fields plus a "raw" column with the bytes no
// field covers, or a record's bytes in hexadecimal on a line of its own.
class RecordText {
public:
    // `fieldsPath` names the definition in messages.
    RecordText(const data::Definition& definition, std::string fieldsPath, CellForm form = {});

    // The CSV row of a record (UTF-8).
    std::vector<std::string> Cells(const std::string& record) const;

    // The bytes of a record no field covers, kept whole in the "raw" column.
    std::string Uncovered(const std::string& record) const;

    // Takes the CSV header: which column is which field, and where raw is.
    bool ReadHeader(const CsvRow& header, std::string& error);
    // A CSV row (after the header) as a record; false with the reason.
    bool ToRecord(const CsvRow& row, std::string& record, std::string& error) const;

private:
    bool Cell(const data::Field& field, const std::string& typed, std::string& record, std::string& error) const;

    const data::Definition& definition_;
    std::string fieldsPath_;
    CellForm form_;
    std::vector<bool> covered_;
    std::size_t rawBytes_ = 0;
    std::vector<const data::Field*> columns_;  // null for raw
    int raw_ = -1;
};

// A value the report would misread or skip; false with what to type instead.
// `text` is the value as FieldText gives it.
bool ValueFitsRules(const data::Field& field, const std::string& text, std::string& error);

// The records of a file to import or update with, one at a time: CSV (a
// header naming the fields, then a record a row) or raw (a record in
// hexadecimal a line).
class RecordSource {
public:
    // `definition` is null for raw input.
    RecordSource(std::FILE* in, const data::Definition* definition, std::string fieldsPath, std::size_t length,
                 CellForm form = {});
    ~RecordSource();
    // Reads the CSV header; false with the reason.
    bool Start(const std::string& inputName, std::string& error);
    // The next record and the line it starts on; false at the end, or with
    // `error` set.
    bool Next(int& line, std::string& record, std::string& error);

private:
    std::FILE* in_;
    std::size_t length_;
    std::optional<CsvReader> csv_;
    std::optional<RecordText> text_;
    char* buffer_ = nullptr;
    std::size_t room_ = 0;
    int line_ = 0;
};

// A line of a raw import (line ends already taken off) as a record of
// `length` bytes; false when it is not one.
bool RawRecord(std::string_view hex, std::size_t length, std::string& record);

}  // namespace kuv::tools
