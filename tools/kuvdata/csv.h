#pragma once
#include <string>
#include <vector>

namespace kuv::tools {

// Comma-separated values: fields in double quotes may hold commas, quotes
// (doubled) and line ends.
std::string CsvField(const std::string& utf8);
std::string CsvLine(const std::vector<std::string>& fields);

struct CsvRow {
    int line = 0;  // where the row starts, from 1
    std::vector<std::string> fields;
};
// False with a reason (and its line) when a quote is never closed.
bool ParseCsv(const std::string& text, std::vector<CsvRow>& rows, std::string& error);

}  // namespace kuv::tools
