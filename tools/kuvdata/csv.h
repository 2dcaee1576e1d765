#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace kuv::tools {

// Comma-separated values: fields in double quotes may hold the separator,
// quotes (doubled) and line ends. A spreadsheet set to a language whose
// decimal mark is a comma separates them with ";" and ends lines with CR LF.
std::string CsvField(const std::string& utf8, char separator = ',');
std::string CsvLine(const std::vector<std::string>& fields, char separator = ',', const char* end = "\n");

struct CsvRow {
    int line = 0;  // where the row starts, from 1
    std::vector<std::string> fields;
};

// Reads rows one at a time from a stream, so that a file of any size is read
// in a buffer's room. Blank lines are skipped. A byte-order mark before the
// header is passed over, and the separator is the one of ";", tab and ","
// found most often in the header line (outside quotes; "," when none is).
class CsvReader {
public:
    explicit CsvReader(std::FILE* in) : in_(in) {}
    char Separator() const { return separator_; }
    // False at the end, or with `error` set (and its line) when a quote is
    // never closed or the input cannot be read.
    bool Next(CsvRow& row, std::string& error);

private:
    int Get();
    int Peek();
    void ReadHeaderLine();
    std::FILE* in_;
    int line_ = 1;
    bool started_ = false;
    char separator_ = ',';
    std::string pending_;  // the header line, read ahead to find its separator
    std::size_t pendingAt_ = 0;
};

}  // namespace kuv::tools
