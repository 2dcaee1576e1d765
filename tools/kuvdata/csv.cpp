#include "csv.h"

namespace kuv::tools {

std::string CsvField(const std::string& utf8) {
    bool quote = !utf8.empty() && (utf8.front() == ' ' || utf8.back() == ' ');
    for (unsigned char c : utf8)
        if (c == ',' || c == '"' || c < 32) quote = true;
    if (!quote) return utf8;
    std::string out = "\"";
    for (char c : utf8) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string CsvLine(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) line += (i ? "," : "") + CsvField(fields[i]);
    return line + "\n";
}

int CsvReader::Get() { return getc_unlocked(in_); }

int CsvReader::Peek() {
    const int c = getc_unlocked(in_);
    if (c != EOF) std::ungetc(c, in_);
    return c;
}

bool CsvReader::Next(CsvRow& row, std::string& error) {
    for (;;) {
        row.line = line_;
        row.fields.clear();
        if (Peek() == EOF) {
            if (std::ferror(in_)) error = "the input cannot be read";
            return false;
        }
        std::string field;
        bool inQuotes = false;
        for (;;) {
            const int c = Get();
            if (c == EOF) {
                if (std::ferror(in_)) {
                    error = "the input cannot be read";
                    return false;
                }
                if (inQuotes) {
                    error = "line " + std::to_string(row.line) + ": a quoted field is never closed";
                    return false;
                }
                break;
            }
            if (inQuotes) {
                if (c == '"') {
                    if (Peek() == '"') {
                        field += '"';
                        Get();
                    } else {
                        inQuotes = false;
                    }
                } else {
                    if (c == '\n') ++line_;
                    field += static_cast<char>(c);
                }
            } else if (c == '"') {
                inQuotes = true;
            } else if (c == ',') {
                row.fields.push_back(std::move(field));
                field.clear();
            } else if (c == '\n' || c == '\r') {
                if (c == '\r' && Peek() == '\n') Get();
                ++line_;
                break;
            } else {
                field += static_cast<char>(c);
            }
        }
        row.fields.push_back(std::move(field));
        if (!(row.fields.size() == 1 && row.fields[0].empty())) return true;
    }
}

}  // namespace kuv::tools
