/*
 * Writes CSV fields and lines, and reads rows back from a stream with the separator guessed from
 * the header. The reader reads the header line ahead into pending_ to count its separators. Get
 * and Peek serve those bytes before the stream's own, so the header still comes back as the first
 * row.
 */
#include "csv.h"

namespace kuv::tools {

std::string CsvField(const std::string& utf8, char separator) {
    // A field is quoted when it starts or ends with a space, or holds the separator, a quote or a
    // control byte such as CR, LF or tab; bytes of 128 and up pass unchanged. Example: say "hi"
    // becomes "say ""hi""".
    bool quote = !utf8.empty() && (utf8.front() == ' ' || utf8.back() == ' ');
    for (unsigned char c : utf8)
        if (c == static_cast<unsigned char>(separator) || c == '"' || c < 32) quote = true;
    if (!quote) return utf8;
    std::string out = "\"";
    for (char c : utf8) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string CsvLine(const std::vector<std::string>& fields, char separator, const char* end) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) line += separator;
        line += CsvField(fields[i], separator);
    }
    return line + end;
}

int CsvReader::Get() {
    if (pendingAt_ < pending_.size()) return static_cast<unsigned char>(pending_[pendingAt_++]);
    return getc_unlocked(in_);
}

int CsvReader::Peek() {
    if (pendingAt_ < pending_.size()) return static_cast<unsigned char>(pending_[pendingAt_]);
    const int c = getc_unlocked(in_);
    if (c != EOF) std::ungetc(c, in_);
    return c;
}

void CsvReader::ReadHeaderLine() {
    started_ = true;
    int c;
    while ((c = getc_unlocked(in_)) != EOF) {
        pending_ += static_cast<char>(c);
        if (c == '\n') break;
    }
    // Starting past a byte-order mark means neither Get nor Peek ever returns its three bytes.
    if (pending_.compare(0, 3, "\xEF\xBB\xBF") == 0) pendingAt_ = 3;
    int counts[3] = {0, 0, 0};
    const char candidates[3] = {',', ';', '\t'};
    bool inQuotes = false;
    for (std::size_t i = pendingAt_; i < pending_.size(); ++i) {
        if (pending_[i] == '"') inQuotes = !inQuotes;
        for (int k = 0; k < 3 && !inQuotes; ++k) counts[k] += pending_[i] == candidates[k];
    }
    int best = 0;
    // Only a strictly greater count wins, so ties go to the earlier candidate. "a;b\tc" counts one
    // ';' and one tab and chooses ';'; a header with none of the three chooses ','.
    for (int k = 1; k < 3; ++k)
        if (counts[k] > counts[best]) best = k;
    separator_ = candidates[best];
}

bool CsvReader::Next(CsvRow& row, std::string& error) {
    if (!started_) ReadHeaderLine();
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
                    // Inside quotes a doubled quote stands for one quote. A single quote ends the
                    // quoted part, and any bytes after it join the same field.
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
            } else if (c == separator_) {
                row.fields.push_back(std::move(field));
                field.clear();
            } else if (c == '\n' || c == '\r') {
                // CR LF, a lone CR and a lone LF each end one row.
                if (c == '\r' && Peek() == '\n') Get();
                ++line_;
                break;
            } else {
                field += static_cast<char>(c);
            }
        }
        row.fields.push_back(std::move(field));
        // A row made of one empty field is a blank line and is skipped; "," gives two empty fields
        // and is kept.
        if (!(row.fields.size() == 1 && row.fields[0].empty())) return true;
    }
}

}  // namespace kuv::tools
