/*
 * Reads comma-separated fields one at a time from a text it views but does not own, so the text
 * must outlive the reader. Next and AtEnd first skip blank lines, but only right after a line end,
 * which atLineStart_ tracks. PeekLine and SkipLine work by line for callers that handle comment
 * lines, and SkipLine sets atLineStart_ so the blank lines after it are skipped too.
 */
#include "locale/field_reader.h"

#include "format/number_text.h"

namespace kuv::locale {

FieldReader::FieldReader(std::string_view text, bool doubledQuotes) : text_(text), doubledQuotes_(doubledQuotes) {
    // Everything from the first Ctrl-Z on is dropped before reading.
    if (auto eof = text_.find('\x1A'); eof != std::string_view::npos) text_ = text_.substr(0, eof);
}

void FieldReader::SkipBlankLines() {
    // After a line end (or at the start), lines holding nothing are not fields.
    while (atLineStart_) {
        std::size_t p = pos_;
        while (p < text_.size() && (text_[p] == ' ' || text_[p] == '\t')) ++p;
        if (p < text_.size() && (text_[p] == '\r' || text_[p] == '\n')) {
            if (text_[p] == '\r') ++p;
            if (p < text_.size() && text_[p] == '\n') ++p;
            pos_ = p;
            continue;
        }
        // Blanks running to the end of the text move pos_ there, so AtEnd turns true. Otherwise
        // pos_ stays at the line start and Next skips the blanks.
        if (p >= text_.size()) pos_ = p;
        break;
    }
}

bool FieldReader::AtEnd() {
    SkipBlankLines();
    return pos_ >= text_.size();
}

std::string FieldReader::Next() {
    SkipBlankLines();
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
    std::string field;
    bool quoted = pos_ < text_.size() && text_[pos_] == '"';
    if (quoted) {
        for (std::size_t from = pos_ + 1;;) {
            std::size_t close = text_.find('"', from);
            if (close == std::string_view::npos) close = text_.size();
            field.append(text_.substr(from, close - from));
            // With doubled quotes, "a""b" reads as a"b. Without them the field ends at the second
            // quote, and the rest up to the separator is dropped.
            if (doubledQuotes_ && close + 1 < text_.size() && text_[close + 1] == '"') {
                field += '"';
                from = close + 2;
                continue;
            }
            // An unclosed quote takes the rest of the text.
            pos_ = close < text_.size() ? close + 1 : close;
            break;
        }
    }
    // Up to the separator: an unquoted field's text, or what follows a closing
    // quote (ignored).
    std::size_t end = pos_;
    while (end < text_.size() && text_[end] != ',' && text_[end] != '\r' && text_[end] != '\n') ++end;
    if (!quoted) {
        std::string_view raw = text_.substr(pos_, end - pos_);
        while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t')) raw.remove_suffix(1);
        field = std::string(raw);
    }
    pos_ = end;
    atLineStart_ = false;
    // A comma keeps the reader on the same line, so "a," followed by a line end yields a last,
    // empty field. A line end or the end of the text sets atLineStart_ for blank-line skipping.
    if (pos_ < text_.size()) {
        if (text_[pos_] == ',') {
            ++pos_;
        } else {
            if (text_[pos_] == '\r') ++pos_;
            if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
            atLineStart_ = true;
        }
    } else {
        atLineStart_ = true;
    }
    return field;
}

// Clamped to the 16-bit range: 40000 gives 32767.
int FieldReader::NextNumber() {
    double v = format::RoundedNumericValue(Next());
    if (v > 32767) v = 32767;
    if (v < -32768) v = -32768;
    return static_cast<int>(v);
}

// Does not skip blank lines first, so it may return an empty or blank line.
std::string_view FieldReader::PeekLine() const {
    std::size_t end = pos_;
    while (end < text_.size() && text_[end] != '\r' && text_[end] != '\n') ++end;
    return text_.substr(pos_, end - pos_);
}

void FieldReader::SkipLine() {
    while (pos_ < text_.size() && text_[pos_] != '\r' && text_[pos_] != '\n') ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '\r') ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
    atLineStart_ = true;
}

}  // namespace kuv::locale
