/*
 * Converts between fixed-length records, whose field text is held in code page 850, and text rows.
 * In CSV a row has one cell per field plus a 'raw' column holding, in hexadecimal, the bytes no
 * field covers; the other form is one record per line in hexadecimal. RecordText maps header
 * columns to fields with ReadHeader, which must run before ToRecord turns rows into records; Cells
 * goes the other way for output. RecordSource reads an input FILE in either form: with a
 * definition, Start reads the header and each Next builds a record; without one, each Next decodes
 * a hex line of the given length. Every typed cell is converted from the chosen encoding, stored,
 * read back and checked against its field's rules.
 */
#include "records_text.h"

#include <algorithm>
#include <cstdlib>

#include "platform/cp850.h"

namespace kuv::tools {

using data::Field;

namespace {

// Windows' Western character set where it differs from Latin-1: the
// characters of bytes 0x80 to 0x9F (0 where it has none).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

// A text of the input as code page 850, or a reason why it cannot be one.
bool ToCp850(const std::string& typed, Encoding encoding, std::string& cp850, std::string& error) {
    std::string utf8;
    if (encoding == Encoding::Utf8) {
        utf8 = typed;
        // UTF-8 input is only validated; the conversion to code page 850 below does the rest.
        if (!platform::IsUtf8(utf8)) {
            error = "not UTF-8 text (a file saved as Latin-1 or Windows text is read with --encoding latin-1 or "
                    "--encoding cp1252)";
            return false;
        }
    } else {
        // In Latin-1 each byte is its own code point. For cp1252, bytes 0x80 to 0x9F take the
        // table's character, and a zero entry means the byte has none and is refused. A NUL byte
        // passes through as character 0.
        for (unsigned char b : typed) {
            char32_t c = b;
            if (encoding == Encoding::Cp1252 && b >= 0x80 && b < 0xA0) c = kCp1252High[b - 0x80];
            if (c == 0 && b != 0) {
                error = "the byte " + data::ToHex(std::string(1, static_cast<char>(b))) + " is no character in cp1252";
                return false;
            }
            platform::AppendUtf8(utf8, c);
        }
    }
    // The text is converted and converted back: any difference means some character had no code
    // page 850 form and was replaced in the conversion.
    cp850 = platform::Utf8ToCp850(utf8, 0);
    if (platform::Cp850ToUtf8(cp850) != utf8) {
        error = "a character that code page 850 cannot hold";
        return false;
    }
    return true;
}

}  // namespace

// For Letter fields only ASCII a–z counts as small, and other characters go on to FieldAllows
// unchanged. Both messages show the values in UTF-8, as they were typed.
bool ValueFitsRules(const Field& field, const std::string& text, std::string& error) {
    // The report compares letters as capitals: a small one is another letter.
    if (field.type == Field::Type::Letter) {
        std::string capitals = text;
        for (char& c : capitals)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (capitals != text) {
            error = "'" + platform::Cp850ToUtf8(text) + "' is in small letters; type '" + platform::Cp850ToUtf8(capitals) +
                    "' (the report reads only capitals)";
            return false;
        }
    }
    if (data::FieldAllows(field, text)) return true;
    error = "'" + platform::Cp850ToUtf8(text) + "' is not allowed; allowed: " + data::AllowedText(field);
    return false;
}

// covered_ has one flag per byte of the record length, and a field reaching past that length is
// clipped. rawBytes_ counts the bytes left uncovered; for example, a 100-byte record whose fields
// cover bytes 0–59 and 70–99 has rawBytes_ equal to 10.
RecordText::RecordText(const data::Definition& definition, std::string fieldsPath, CellForm form)
    : definition_(definition), fieldsPath_(std::move(fieldsPath)), form_(form), covered_(definition.spec.recordLength, false) {
    for (const Field& f : definition.fields)
        for (std::size_t i = f.offset; i < f.offset + f.length && i < covered_.size(); ++i) covered_[i] = true;
    rawBytes_ = static_cast<std::size_t>(std::count(covered_.begin(), covered_.end(), false));
}

// Returns the uncovered bytes in record order. A record shorter than the definition gives only
// those bytes it has.
std::string RecordText::Uncovered(const std::string& record) const {
    std::string bytes;
    for (std::size_t i = 0; i < covered_.size() && i < record.size(); ++i)
        if (!covered_[i]) bytes += record[i];
    return bytes;
}

// Produces one cell per field in definition order, then the raw cell last. Cents fields get the
// form's decimal mark: "50.00" becomes "50,00" when the mark is ','.
std::vector<std::string> RecordText::Cells(const std::string& record) const {
    std::vector<std::string> values;
    for (const Field& f : definition_.fields) {
        std::string text = platform::Cp850ToUtf8(data::FieldText(f, record));
        if (f.type == Field::Type::Cents)
            for (char& c : text)
                if (c == '.') c = form_.decimal;
        values.push_back(text);
    }
    // Bytes that are all blanks (as the programs leave them) need no raw text.
    const std::string other = Uncovered(record);
    // The raw cell is also empty when no byte is uncovered. ToRecord reads an empty raw cell back
    // as blanks, so the round trip keeps those bytes.
    values.push_back(other.find_first_not_of(' ') == std::string::npos ? "" : data::ToHex(other));
    return values;
}

// columns_ ends up parallel to the header, with a null entry for the 'raw' column, and raw_ holds
// that column's index or -1. Every field must have a column; 'raw' is optional.
bool RecordText::ReadHeader(const CsvRow& header, std::string& error) {
    const std::vector<std::string>& titles = header.fields;
    columns_.clear();
    raw_ = -1;
    for (std::size_t c = 0; c < titles.size(); ++c) {
        const std::string& name = titles[c];
        // Each title is compared only with those before it, so the error names the second
        // occurrence.
        if (std::find(titles.begin(), titles.begin() + static_cast<std::ptrdiff_t>(c), name) != titles.begin() + static_cast<std::ptrdiff_t>(c)) {
            error = "line 1: the column '" + name + "' appears twice";
            return false;
        }
        const Field* field = nullptr;
        for (const Field& f : definition_.fields)
            if (f.name == name) field = &f;
        if (name == "raw") {
            raw_ = static_cast<int>(c);
        } else if (!field) {
            error = "line 1: unknown column '" + name + "' (the columns are the fields of " + fieldsPath_ + ")";
            return false;
        }
        // The null entry for 'raw' keeps the column indexes aligned with the cells of every row.
        columns_.push_back(field);
    }
    std::string missing;
    for (const Field& f : definition_.fields)
        if (std::find(titles.begin(), titles.end(), f.name) == titles.end()) missing += (missing.empty() ? "" : ", ") + f.name;
    if (!missing.empty()) {
        error = "line 1: the columns " + missing + " are missing (every field is needed; only 'raw' may be left out)";
        return false;
    }
    return true;
}

// Needs ReadHeader to have succeeded. The record starts as blanks; the raw cell, if non-empty,
// fills the uncovered bytes in order, and then each field cell is stored. The first bad cell stops
// the work, and the error gives the line and the field.
bool RecordText::ToRecord(const CsvRow& row, std::string& record, std::string& error) const {
    const std::string at = "line " + std::to_string(row.line);
    if (row.fields.size() != columns_.size()) {
        error = at + ": " + std::to_string(row.fields.size()) + " fields where the header has " + std::to_string(columns_.size());
        return false;
    }
    record.assign(covered_.size(), ' ');
    if (raw_ >= 0 && !row.fields[static_cast<std::size_t>(raw_)].empty()) {
        std::string bytes;
        // The raw cell must decode to exactly rawBytes_ bytes; with 10 uncovered bytes the message
        // asks for 20 digits.
        if (!data::FromHex(row.fields[static_cast<std::size_t>(raw_)], bytes) || bytes.size() != rawBytes_) {
            error = at + ", field raw: " + std::to_string(2 * rawBytes_) + " hexadecimal digits expected";
            return false;
        }
        std::size_t next = 0;
        for (std::size_t i = 0; i < covered_.size(); ++i)
            if (!covered_[i]) record[i] = bytes[next++];
    }
    for (std::size_t c = 0; c < columns_.size(); ++c) {
        const Field* field = columns_[c];
        if (!field) continue;
        std::string why;
        if (!Cell(*field, row.fields[c], record, why)) {
            error = at + ", field " + field->name + ": " + why;
            return false;
        }
    }
    return true;
}

// A value that already contains a point is kept as it is. Otherwise each decimal mark becomes a
// point, so "50,00" with ',' becomes "50.00" before it is stored.
bool RecordText::Cell(const Field& field, const std::string& typed, std::string& record, std::string& error) const {
    std::string value;
    if (!ToCp850(typed, form_.encoding, value, error)) return false;
    if (field.required && value.empty()) {
        error = "empty, where the report needs a value: " + data::AllowedText(field);
        return false;
    }
    // Amounts as the root writes them ("50,00"), or with a point.
    if (field.type == Field::Type::Cents && form_.decimal != '.' && value.find('.') == std::string::npos)
        for (char& c : value)
            if (c == form_.decimal) c = '.';
    // The rules are checked against the field's text as stored and read back from the record, not
    // against what was typed.
    if (!data::SetFieldText(field, record, value, error)) return false;
    return ValueFitsRules(field, data::FieldText(field, record), error);
}

// A null definition selects hexadecimal lines of exactly length bytes. Otherwise the CSV reader
// and the RecordText share the same FILE.
RecordSource::RecordSource(std::FILE* in, const data::Definition* definition, std::string fieldsPath, std::size_t length,
                           CellForm form)
    : in_(in), length_(length) {
    if (definition) {
        csv_.emplace(in);
        text_.emplace(*definition, std::move(fieldsPath), form);
    }
}

// Only the getline buffer is released, with free as getline requires; the FILE is left to the
// caller.
RecordSource::~RecordSource() { std::free(buffer_); }

// In CSV mode this must run before Next, to read the header. In hexadecimal mode there is no
// header and it always succeeds. Input with no header row is reported as empty unless the reader
// gave its own error.
bool RecordSource::Start(const std::string& inputName, std::string& error) {
    if (!csv_) return true;
    CsvRow header;
    if (!csv_->Next(header, error)) {
        if (error.empty()) error = inputName + " is empty";
        return false;
    }
    return text_->ReadHeader(header, error);
}

// Returns false with an empty error at the end of input, and false with an error set when a row is
// bad. In hexadecimal mode, line counts every physical line, including the blank ones skipped.
bool RecordSource::Next(int& line, std::string& record, std::string& error) {
    if (csv_) {
        CsvRow row;
        if (!csv_->Next(row, error)) return false;
        line = row.line;
        return text_->ToRecord(row, record, error);
    }
    ssize_t n;
    while ((n = ::getline(&buffer_, &room_, in_)) >= 0) {
        line = ++line_;
        std::string_view hex(buffer_, static_cast<std::size_t>(n));
        while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.remove_suffix(1);
        if (hex.empty()) continue;
        if (RawRecord(hex, length_, record)) return true;
        error = "line " + std::to_string(line) + ": not a record of " + std::to_string(length_) + " bytes in hexadecimal";
        return false;
    }
    // A read failure is told apart from the end of input by the error text; at a plain end the
    // error stays empty.
    if (std::ferror(in_)) error = "the input cannot be read";
    return false;
}

// The hexadecimal must decode and give exactly length bytes; a shorter or longer record is
// refused.
bool RawRecord(std::string_view hex, std::size_t length, std::string& record) {
    return data::FromHex(hex, record) && record.size() == length;
}

}  // namespace kuv::tools
