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
struct Field {
    enum class Type { Text, Letter, Digits, Byte, Int16, Int32, Cents };
    std::string name;
    std::size_t offset = 0, length = 0;
    Type type = Type::Text;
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

std::string ToHex(std::string_view bytes);
bool FromHex(std::string_view hex, std::string& bytes);

}  // namespace kuv::data
