#include "records_text.h"

#include <algorithm>

#include "platform/cp850.h"

namespace kuv::tools {

using data::Field;

namespace {

// A text of the input as code page 850, or a reason why it cannot be one.
bool ToCp850(const std::string& utf8, std::string& cp850, std::string& error) {
    if (!platform::IsUtf8(utf8)) {
        error = "not UTF-8 text (save the file as UTF-8)";
        return false;
    }
    cp850 = platform::Utf8ToCp850(utf8, 0);
    if (platform::Cp850ToUtf8(cp850) != utf8) {
        error = "a character that code page 850 cannot hold";
        return false;
    }
    return true;
}

}  // namespace

RecordText::RecordText(const data::Definition& definition, std::string fieldsPath)
    : definition_(definition), fieldsPath_(std::move(fieldsPath)), covered_(definition.spec.recordLength, false) {
    for (const Field& f : definition.fields)
        for (std::size_t i = f.offset; i < f.offset + f.length && i < covered_.size(); ++i) covered_[i] = true;
    rawBytes_ = static_cast<std::size_t>(std::count(covered_.begin(), covered_.end(), false));
}

std::string RecordText::Uncovered(const std::string& record) const {
    std::string bytes;
    for (std::size_t i = 0; i < covered_.size() && i < record.size(); ++i)
        if (!covered_[i]) bytes += record[i];
    return bytes;
}

bool RecordText::ReadHeader(const CsvRow& header, std::string& error) {
    const std::vector<std::string>& titles = header.fields;
    columns_.clear();
    raw_ = -1;
    if (!titles.empty() && titles[0].compare(0, 3, "\xEF\xBB\xBF") == 0) {
        error = "line 1: the file starts with a byte-order mark; save it as UTF-8 without one";
        return false;
    }
    if (titles.size() == 1 && titles[0].find(';') != std::string::npos) {
        error = "line 1: the columns are separated by ';'; separate them with commas";
        return false;
    }
    for (std::size_t c = 0; c < titles.size(); ++c) {
        const std::string& name = titles[c];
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

bool RecordText::ToRecord(const CsvRow& row, std::string& record, std::string& error) const {
    const std::string at = "line " + std::to_string(row.line);
    if (row.fields.size() != columns_.size()) {
        error = at + ": " + std::to_string(row.fields.size()) + " fields where the header has " + std::to_string(columns_.size());
        return false;
    }
    record.assign(covered_.size(), ' ');
    if (raw_ >= 0 && !row.fields[static_cast<std::size_t>(raw_)].empty()) {
        std::string bytes;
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
        std::string value, why;
        if (!ToCp850(row.fields[c], value, why) || !data::SetFieldText(*field, record, value, why)) {
            error = at + ", field " + field->name + ": " + why;
            return false;
        }
    }
    return true;
}

bool RawRecord(std::string_view hex, std::size_t length, std::string& record) {
    return data::FromHex(hex, record) && record.size() == length;
}

}  // namespace kuv::tools
