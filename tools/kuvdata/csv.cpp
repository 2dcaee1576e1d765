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

bool ParseCsv(const std::string& text, std::vector<CsvRow>& rows, std::string& error) {
    std::size_t i = 0;
    int line = 1;
    while (i < text.size()) {
        CsvRow row;
        row.line = line;
        std::string field;
        bool inQuotes = false, endOfRow = false;
        while (!endOfRow) {
            if (i >= text.size()) {
                if (inQuotes) {
                    error = "line " + std::to_string(row.line) + ": a quoted field is never closed";
                    return false;
                }
                endOfRow = true;
                break;
            }
            char c = text[i++];
            if (inQuotes) {
                if (c == '"') {
                    if (i < text.size() && text[i] == '"') {
                        field += '"';
                        ++i;
                    } else {
                        inQuotes = false;
                    }
                } else {
                    if (c == '\n') ++line;
                    field += c;
                }
            } else if (c == '"') {
                inQuotes = true;
            } else if (c == ',') {
                row.fields.push_back(field);
                field.clear();
            } else if (c == '\n' || c == '\r') {
                if (c == '\r' && i < text.size() && text[i] == '\n') ++i;
                ++line;
                endOfRow = true;
            } else {
                field += c;
            }
        }
        row.fields.push_back(field);
        if (!(row.fields.size() == 1 && row.fields[0].empty())) rows.push_back(std::move(row));
    }
    return true;
}

}  // namespace kuv::tools
