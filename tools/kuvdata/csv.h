#pragma once
#include <cstdio>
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

// Reads rows one at a time from a stream, so that a file of any size is read
// in a buffer's room. Blank lines are skipped.
class CsvReader {
public:
    explicit CsvReader(std::FILE* in) : in_(in) {}
    // False at the end, or with `error` set (and its line) when a quote is
    // never closed or the input cannot be read.
    bool Next(CsvRow& row, std::string& error);

private:
    int Get();
    int Peek();
    std::FILE* in_;
    int line_ = 1;
};

}  // namespace kuv::tools
