#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "recman/file_layout.h"

namespace kuv::data {

// A data file's definition as people keep it: its record length and keys (the
// creation specification, compiled into the binary ".xdf" that the data file
// layer reads) and its fields (for the data tool's CSV form). Text, one
// statement a line, "#" starts a comment:
//
//   record 428
//   alternate PLAIN850             collating sequence: letters without accents or case
//   key 0: 0+4                     segments: offset (from 0) + length [binary] [alternate]
//   key 1 duplicates: 8+30 alternate, 0+4
//   field name 8 30 text           types: text letter digits byte int16 int32 cents
//   allow method A B F             the values a field may hold, as typed: words,
//   allow first_month 1..12        ranges of whole numbers, "blank" for an
//   allow moment M V blank         empty text
//   required cycle_months          an empty cell is refused, not taken as 0
//
// The rules are what the report reads: a value outside them is misread or
// silently skipped, so the tool refuses it on import and lists it in a check.
struct Field {
    enum class Type { Text, Letter, Digits, Byte, Int16, Int32, Cents };
    std::string name;
    std::size_t offset = 0, length = 0;
    Type type = Type::Text;
    std::vector<std::string> allowedWords;  // "" stands for blank
    std::vector<std::pair<long long, long long>> allowedRanges;
    bool required = false;

    bool HasRule() const { return !allowedWords.empty() || !allowedRanges.empty(); }
};

struct Definition {
    recman::FileSpec spec;
    std::vector<Field> fields;
};

bool ParseDefinition(std::string_view text, Definition& definition, std::string& error);

// The ".xdf" file: a 16-bit length and the creation specification; then,
// when the definition has fields, "KUVE", a 16-bit length and the layout's
// empty record.
std::string DefinitionFileBytes(const Definition& definition);
// The creation specification and the empty record an ".xdf" holds; false
// when it is too short to hold its specification. The empty record is empty
// when the file has none.
bool ReadDefinitionFile(std::string_view bytes, std::string& specification, std::string& emptyRecord);
// The record where nothing was written: blanks, except zeros in numbers
// (packed zeros in packed digits).
std::string EmptyRecord(const Definition& definition);

// A field's value as a person reads and types it (code page 850): texts
// without trailing blanks, packed digits as digits (or "#" and hexadecimal
// when the bytes are not packed digits), amounts in euros with a point.
std::string FieldText(const Field& field, std::string_view record);
// Puts a typed value into the record; false with a reason when it does not fit.
bool SetFieldText(const Field& field, std::string& record, const std::string& text, std::string& error);

// Whether a value (as FieldText gives it, or as typed) is one the field's
// rules allow; a field without rules allows anything.
bool FieldAllows(const Field& field, const std::string& text);
// The values allowed, as people read them: "A, B, F", "1 to 12", "M, V, blank".
std::string AllowedText(const Field& field);
// The field's kind in words ("letter", "amount", ...) and its width.
std::string KindText(const Field& field);
std::string WidthText(const Field& field);

std::string ToHex(std::string_view bytes);
bool FromHex(std::string_view hex, std::string& bytes);

}  // namespace kuv::data
