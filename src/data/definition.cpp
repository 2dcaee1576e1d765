/*
 * Turns a data file's text definition into the record manager's file specification plus a list of
 * typed fields, and stores the two together in a small binary definition file. ParseDefinition
 * reads the text line by line, building keys through ParseSegment and fields with their allowed
 * words, ranges and required flag. It checks key and field positions against the record length
 * only after the last line, since the record line may come anywhere. DefinitionFileBytes writes
 * the serialised specification and, when fields exist, the record EmptyRecord builds;
 * ReadDefinitionFile reads both back. FieldText and SetFieldText convert one field between its
 * record bytes and the text a user sees or types, while FieldAllows, AllowedText, KindText and
 * WidthText check and describe that text.
 */
#include "data/definition.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "format/dates.h"
#include "format/state.h"
#include "format/text.h"
#include "recman/codes.h"

namespace kuv::data {
namespace {

// Splits on any run of whitespace, so tabs and repeated blanks separate words alike and an
// all-blank line gives no words.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// Plain decimal digits, few enough that no sum of two overflows: anything
// else (a sign, blanks, a number no record could hold) is not a number here.
bool ToNumber(const std::string& text, long& value) {
    // Nine digits cap the value at 999,999,999; two such values add up to 1,999,999,998, still
    // below a 32-bit long's limit.
    if (text.empty() || text.size() > 9) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// Letters compare as their plain capitals: accents and case do not count.
void PlainCollatingSequence(recman::FileSpec& spec) {
    // The table covers all 256 byte values: a byte whose plain fold is a capital A to Z maps to
    // that capital, and every other byte maps to itself.
    spec.hasAlternate = true;
    spec.alternateName = "PLAIN850";
    // FoldPlain is switched on only for this loop and restored afterwards, so FoldText calls
    // elsewhere keep the session's setting.
    const bool saved = format::FormatState.FoldPlain;
    format::FormatState.FoldPlain = true;
    for (int c = 0; c < 256; ++c) {
        std::string folded = format::FoldText(std::string(1, static_cast<char>(c)));
        unsigned char f = static_cast<unsigned char>(folded[0]);
        spec.alternate[static_cast<std::size_t>(c)] = f >= 'A' && f <= 'Z' ? f : static_cast<unsigned char>(c);
    }
    format::FormatState.FoldPlain = saved;
}

// Reads one segment such as "10+4 binary alternate"; flags may come in any order and add up. On
// failure `error` holds the reason and `segment` may be partly set.
bool ParseSegment(const std::string& text, recman::Segment& segment, std::string& error) {
    std::vector<std::string> words = Words(text);
    if (words.empty()) {
        error = "empty key segment";
        return false;
    }
    // The offset, plus sign and length must form one word: "0 + 4" splits into three words, the
    // first has no plus, and it fails.
    const std::size_t plus = words[0].find('+');
    long offset = 0, length = 0;
    if (plus == std::string::npos || !ToNumber(words[0].substr(0, plus), offset) ||
        !ToNumber(words[0].substr(plus + 1), length) || length < 1) {
        error = "a segment is offset+length, for example 0+4";
        return false;
    }
    // This bounds the segment only by the largest possible record; the file's own record length is
    // checked at the end of ParseDefinition.
    if (offset + length > static_cast<long>(recman::kMaxRecordLength)) {
        error = "a segment must lie within a record's 1536 bytes";
        return false;
    }
    // Positions are one-based for the record manager: offset 0 becomes position 1, so "10+4" gives
    // position 11, length 4.
    segment.position = static_cast<std::uint16_t>(offset + 1);
    segment.length = static_cast<std::uint16_t>(length);
    segment.flags = 0;
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (words[i] == "binary") {
            segment.flags |= recman::flag::kBinary;
        } else if (words[i] == "alternate") {
            segment.flags |= recman::flag::kAlternate;
        } else {
            error = "unknown segment flag '" + words[i] + "'";
            return false;
        }
    }
    return true;
}

// Type names as written in a definition, matched exactly, so case counts.
const std::pair<const char*, Field::Type> kTypes[] = {
    {"text", Field::Type::Text},   {"letter", Field::Type::Letter}, {"digits", Field::Type::Digits},
    {"byte", Field::Type::Byte},   {"int16", Field::Type::Int16},   {"int32", Field::Type::Int32},
    {"cents", Field::Type::Cents},
};

// bytes[0] is the least significant byte, so the loop runs from the last one. Example: FE FF gives
// 0xFFFE, whose bit 15 is set, so it becomes -2.
std::int64_t LittleEndian(std::string_view bytes) {
    std::uint64_t v = 0;
    for (std::size_t i = bytes.size(); i-- > 0;) v = v << 8 | static_cast<unsigned char>(bytes[i]);
    // Sign-extend from the field's width.
    const unsigned bits = static_cast<unsigned>(bytes.size() * 8);
    if (bits < 64 && (v >> (bits - 1)) & 1) v |= ~std::uint64_t{0} << bits;
    return static_cast<std::int64_t>(v);
}

// Writes the low `length` bytes of `value`, least significant first; a negative value lands in
// two's complement, e.g. -2 in two bytes is FE FF. The range is left to the caller.
void PutLittleEndian(std::string& record, std::size_t offset, std::size_t length, std::int64_t value) {
    for (std::size_t i = 0; i < length; ++i) record[offset + i] = static_cast<char>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xFF);
}

}  // namespace

// Returns false with "line N: reason", N being 0 for problems of the whole file. The definition is
// reset first, so after a failure it holds what was parsed so far, not its earlier content; the
// page size is 4096 unless a page line says otherwise.
bool ParseDefinition(std::string_view text, Definition& definition, std::string& error) {
    definition = Definition{};
    definition.spec.pageSize = 4096;
    std::istringstream in{std::string(text)};
    std::string line;
    int number = 0;
    // Where each key and field was given, for what is checked at the end.
    std::vector<int> keyLines, fieldLines;
    auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++number;
        // Everything from a '#' on is a remark, even inside a word.
        if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::vector<std::string> w = Words(line);
        if (w.empty()) continue;
        long v = 0;
        // A directive with the wrong word count or a non-numeric value falls through to "not
        // understood" rather than getting its own message.
        if (w[0] == "record" && w.size() == 2 && ToNumber(w[1], v)) {
            if (v < 1 || v > static_cast<long>(recman::kMaxRecordLength)) return fail("record length must be 1 to 1536");
            definition.spec.recordLength = static_cast<std::uint16_t>(v);
        } else if (w[0] == "page" && w.size() == 2 && ToNumber(w[1], v)) {
            if (v < 512 || v > 4096 || v % 512 != 0) return fail("page size must be 512 to 4096, a multiple of 512");
            definition.spec.pageSize = static_cast<std::uint16_t>(v);
        } else if (w[0] == "alternate" && w.size() == 2) {
            if (w[1] != "PLAIN850") return fail("the only collating sequence is PLAIN850");
            PlainCollatingSequence(definition.spec);
        } else if (w[0] == "key" && w.size() >= 3) {
            // The colon splits the whole line: "key 1 duplicates: 0+4, 10+2" gives the head words
            // key, 1, duplicates and the segment list after it.
            const std::size_t colon = line.find(':');
            if (colon == std::string::npos) return fail("a key is written 'key N: segments'");
            std::vector<std::string> head = Words(line.substr(0, colon));
            std::string keyNumber = head.size() >= 2 ? head[1] : "";
            // A key's number must equal the count of keys before it: the first is 0, the next 1,
            // with no gaps or repeats.
            if (!ToNumber(keyNumber, v) || v != static_cast<long>(definition.spec.keys.size()))
                return fail("keys are numbered 0, 1, 2... in order");
            recman::Key key;
            key.duplicates = head.size() == 3 && head[2] == "duplicates";
            if (head.size() > 3 || (head.size() == 3 && !key.duplicates)) return fail("unknown key option");
            std::string segments = line.substr(colon + 1);
            std::size_t start = 0;
            // The <= turns the text after the last comma into a segment too, so a trailing comma
            // or nothing after the colon yields an empty segment and fails.
            while (start <= segments.size()) {
                std::size_t comma = segments.find(',', start);
                if (comma == std::string::npos) comma = segments.size();
                recman::Segment segment;
                std::string why;
                if (!ParseSegment(segments.substr(start, comma - start), segment, why)) return fail(why);
                key.segments.push_back(segment);
                start = comma + 1;
            }
            definition.spec.keys.push_back(key);
            keyLines.push_back(number);
        } else if (w[0] == "field" && w.size() == 5) {
            Field f;
            f.name = w[1];
            long offset = 0, length = 0;
            if (!ToNumber(w[2], offset) || !ToNumber(w[3], length) || length < 1)
                return fail("a field is 'field NAME OFFSET LENGTH TYPE'");
            f.offset = static_cast<std::size_t>(offset);
            f.length = static_cast<std::size_t>(length);
            bool known = false;
            // There is no break; the type names differ, so at most one matches.
            for (const auto& [name, type] : kTypes)
                if (w[4] == name) {
                    f.type = type;
                    known = true;
                }
            if (!known) return fail("unknown field type '" + w[4] + "'");
            // The fixed sizes are read by the type's enum value, which takes the enum to run Text,
            // Letter, Digits, Byte, Int16, Int32, Cents as kTypes lists them; 0 means any length.
            const std::size_t sizes[] = {0, 1, 0, 1, 2, 4, 4};
            const std::size_t fixed = sizes[static_cast<int>(f.type)];
            if (fixed != 0 && f.length != fixed) return fail("a " + w[4] + " field is " + std::to_string(fixed) + " bytes");
            definition.fields.push_back(f);
            fieldLines.push_back(number);
        } else if ((w[0] == "allow" && w.size() >= 3) || (w[0] == "required" && w.size() == 2)) {
            Field* field = nullptr;
            // With two fields of one name, the later one gets the rule.
            for (Field& f : definition.fields)
                if (f.name == w[1]) field = &f;
            if (!field) return fail("no field " + w[1] + " before this line");
            if (w[0] == "required") {
                field->required = true;
                continue;
            }
            for (std::size_t i = 2; i < w.size(); ++i) {
                const std::size_t dots = w[i].find("..");
                long low = 0, high = 0;
                // A range takes no sign, so "-5..5" is refused; a word starting with '-' and
                // holding no ".." becomes an allowed word instead.
                const bool negative = !w[i].empty() && w[i][0] == '-';
                if (dots != std::string::npos) {
                    if (negative || !ToNumber(w[i].substr(0, dots), low) || !ToNumber(w[i].substr(dots + 2), high) || low > high)
                        return fail("a range is LOW..HIGH, for example 1..12");
                    field->allowedRanges.emplace_back(low, high);
                } else {
                    // The word "blank" stands for an empty entry, the only way to allow one.
                    field->allowedWords.push_back(w[i] == "blank" ? "" : w[i]);
                }
            }
        } else {
            return fail("not understood: " + line);
        }
    }
    // Positions are checked here because a record line may follow keys and fields; `number` is set
    // to the offending key's or field's line so the message points at it.
    number = 0;
    if (definition.spec.recordLength == 0) return fail("no record length");
    for (std::size_t k = 0; k < definition.spec.keys.size(); ++k)
        for (const recman::Segment& segment : definition.spec.keys[k].segments)
            if (segment.position + segment.length - 1 > definition.spec.recordLength) {
                number = keyLines[k];
                return fail("key " + std::to_string(k) + " has a segment outside the record");
            }
    for (std::size_t i = 0; i < definition.fields.size(); ++i) {
        const Field& f = definition.fields[i];
        number = fieldLines[i];
        if (f.offset + f.length > definition.spec.recordLength) return fail("field " + f.name + " is outside the record");
    }
    number = 0;
    // The binary form checks the keys against the record.
    std::string why;
    recman::FileSpec check;
    // The serialised specification is parsed back so the record manager's own rules apply too;
    // `check` itself is discarded.
    if (!recman::FileSpec::Parse(definition.spec.Serialise(), check, why)) return fail(why);
    return true;
}

namespace {

// Announces the empty record after the specification in a definition file; ReadDefinitionFile
// takes an empty record only after these four bytes.
constexpr std::string_view kEmptyRecordMark = "KUVE";

// Two bytes, low first: 300 gives 0x2C 0x01; a length above 65535 loses its high bits.
std::string Length16(std::size_t n) { return {static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF)}; }

// The inverse of Length16; the caller makes sure `at + 1` lies inside `bytes`.
std::size_t Get16(std::string_view bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]) | static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
}

}  // namespace

// Bytes outside every field stay blanks; text and letter fields get blanks, digits fields 0x80 in
// each byte (the lowest byte FieldText accepts as packed digits), other numeric fields zero bytes.
// Where fields overlap, the later one wins.
std::string EmptyRecord(const Definition& definition) {
    std::string record(definition.spec.recordLength, ' ');
    for (const Field& f : definition.fields) {
        char fill = '\0';
        switch (f.type) {
            case Field::Type::Text:
            case Field::Type::Letter: fill = ' '; break;
            case Field::Type::Digits: fill = static_cast<char>(0x80); break;
            default: break;
        }
        record.replace(f.offset, f.length, f.length, fill);
    }
    return record;
}

// The layout is a two-byte length, the specification, then, only when fields exist, the mark, a
// two-byte length and the empty record.
std::string DefinitionFileBytes(const Definition& definition) {
    const std::string spec = definition.spec.Serialise();
    std::string bytes = Length16(spec.size()) + spec;
    if (!definition.fields.empty()) {
        const std::string empty = EmptyRecord(definition);
        bytes += std::string(kEmptyRecordMark) + Length16(empty.size()) + empty;
    }
    return bytes;
}

bool ReadDefinitionFile(std::string_view bytes, std::string& specification, std::string& emptyRecord) {
    specification.clear();
    emptyRecord.clear();
    // Only fewer than two bytes or a length above 0x7FFF return false; a shortened file still
    // returns true with the specification bytes it has and no empty record.
    if (bytes.size() < 2) return false;
    const std::size_t n = Get16(bytes, 0);
    if (n > 0x7FFF) return false;  // a negative length
    specification = bytes.substr(2, n);  // a file cut short gives what it holds
    if (bytes.size() < 2 + n) return true;
    std::string_view rest = bytes.substr(2 + n);
    // A missing mark or a shortened empty record leaves emptyRecord empty rather than partly
    // filled.
    if (rest.size() >= 6 && rest.substr(0, 4) == kEmptyRecordMark) {
        const std::size_t length = Get16(rest, 4);
        if (rest.size() >= 6 + length) emptyRecord = rest.substr(6, length);
    }
    return true;
}

// No rule admits any text. Words compare exactly, case included, and an empty text passes only
// through "blank". With allow 1..12, "07" passes as 7, while "13" and "+5" fail: strtoll would
// skip leading blanks and take a plus, so the first-character test refuses those.
bool FieldAllows(const Field& field, const std::string& text) {
    if (!field.HasRule()) return true;
    for (const std::string& word : field.allowedWords)
        if (word == text) return true;
    if (field.allowedRanges.empty() || text.empty() || text.size() > 12) return false;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (*end != '\0' || !(text[0] == '-' || (text[0] >= '0' && text[0] <= '9'))) return false;
    for (const auto& [low, high] : field.allowedRanges)
        if (value >= low && value <= high) return true;
    return false;
}

std::string AllowedText(const Field& field) {
    std::string text;
    // Words come before ranges: the words "" and "X" with range 1..12 give "blank, X, 1 to 12".
    for (const std::string& word : field.allowedWords) text += (text.empty() ? "" : ", ") + (word.empty() ? "blank" : word);
    for (const auto& [low, high] : field.allowedRanges)
        text += (text.empty() ? "" : ", ") + std::to_string(low) + " to " + std::to_string(high);
    return text;
}

std::string KindText(const Field& field) {
    switch (field.type) {
        case Field::Type::Text: return "text";
        case Field::Type::Letter: return "letter";
        case Field::Type::Digits: return "digits";
        case Field::Type::Byte:
        case Field::Type::Int16:
        case Field::Type::Int32: return "whole number";
        case Field::Type::Cents: return "amount";
    }
    return {};
}

std::string WidthText(const Field& field) {
    switch (field.type) {
        case Field::Type::Text:
        case Field::Type::Letter: return field.length == 1 ? "1 character" : std::to_string(field.length) + " characters";
        // Two digits per byte, as SetFieldText packs them.
        case Field::Type::Digits: return std::to_string(2 * field.length) + " digits";
        case Field::Type::Byte: return "0 to 255";
        case Field::Type::Int16: return "-32768 to 32767";
        case Field::Type::Int32: return "-2147483648 to 2147483647";
        case Field::Type::Cents: return "euros with two decimals";
    }
    return {};
}

std::string ToHex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

// An odd length returns false before `bytes` is touched; a bad digit returns false with `bytes`
// holding what was decoded before it.
bool FromHex(std::string_view hex, std::string& bytes) {
    if (hex.size() % 2 != 0) return false;
    bytes.clear();
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int hi = value(hex[i]), lo = value(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes += static_cast<char>(hi << 4 | lo);
    }
    return true;
}

std::string FieldText(const Field& field, std::string_view record) {
    std::string_view bytes = record.substr(field.offset, field.length);
    switch (field.type) {
        case Field::Type::Text:
        case Field::Type::Letter:
            return format::TrimRight(std::string(bytes));
        case Field::Type::Digits: {
            for (unsigned char b : bytes)
                if (b < 128 || b > 227) return "#" + ToHex(bytes);
            return format::UnpackDigits(std::string(bytes));
        }
        case Field::Type::Byte:
            return std::to_string(static_cast<unsigned char>(bytes[0]));
        case Field::Type::Int16:
        case Field::Type::Int32:
            return std::to_string(LittleEndian(bytes));
        // Bytes holding -1205 give whole 1205, then "12" + "." + "0" + "5" and a sign: "-12.05".
        // The 64-bit value holds even the negation of a 4-byte field's lowest value.
        case Field::Type::Cents: {
            const std::int64_t cents = LittleEndian(bytes);
            const std::int64_t whole = (cents < 0 ? -cents : cents);
            std::string text = std::to_string(whole / 100) + "." + (whole % 100 < 10 ? "0" : "") + std::to_string(whole % 100);
            return cents < 0 ? "-" + text : text;
        }
    }
    return {};
}

// On any failure the record is left as it was and `error` says why; on success only the field's
// bytes change.
bool SetFieldText(const Field& field, std::string& record, const std::string& typed, std::string& error) {
    // A number left empty is zero.
    const bool numeric = field.type != Field::Type::Text && field.type != Field::Type::Letter;
    const std::string text = numeric && typed.empty() ? "0" : typed;
    // strtoll must use up the whole text, and the value must lie within the type's bounds.
    auto integer = [&](long long low, long long high, long long& value) {
        char* end = nullptr;
        value = std::strtoll(text.c_str(), &end, 10);
        if (text.empty() || *end != '\0' || value < low || value > high) {
            error = "'" + text + "' is not a whole number from " + std::to_string(low) + " to " + std::to_string(high);
            return false;
        }
        return true;
    };
    long long value = 0;
    switch (field.type) {
        case Field::Type::Text:
        case Field::Type::Letter: {
            if (text.size() > field.length) {
                error = "longer than " + std::to_string(field.length) + " characters";
                return false;
            }
            std::string padded = text;
            padded.resize(field.length, ' ');
            record.replace(field.offset, field.length, padded);
            return true;
        }
        case Field::Type::Digits: {
            std::string bytes;
            if (!text.empty() && text[0] == '#') {
                if (!FromHex(text.substr(1), bytes) || bytes.size() != field.length) {
                    error = "'#' must be followed by " + std::to_string(2 * field.length) + " hexadecimal digits";
                    return false;
                }
            } else {
                if (text.size() > 2 * field.length || text.find_first_not_of("0123456789") != std::string::npos) {
                    error = "'" + text + "' is not a number of at most " + std::to_string(2 * field.length) + " digits";
                    return false;
                }
                // Left-padded with zeros to 2*length digits: for a 3-byte field "42" becomes
                // "000042", packed into 3 bytes; an empty entry becomes "0" and so all zeros.
                bytes = format::PackDigits(std::string(2 * field.length - text.size(), '0') + text);
            }
            record.replace(field.offset, field.length, bytes);
            return true;
        }
        case Field::Type::Byte:
            if (!integer(0, 255, value)) return false;
            record[field.offset] = static_cast<char>(value);
            return true;
        case Field::Type::Int16:
            if (!integer(-32768, 32767, value)) return false;
            PutLittleEndian(record, field.offset, 2, value);
            return true;
        case Field::Type::Int32:
            if (!integer(-2147483648LL, 2147483647LL, value)) return false;
            PutLittleEndian(record, field.offset, 4, value);
            return true;
        case Field::Type::Cents: {
            // Euros with at most two decimals, a point as decimal mark.
            std::string t = text;
            const bool negative = !t.empty() && t[0] == '-';
            if (negative) t.erase(0, 1);
            const std::size_t point = t.find('.');
            std::string whole = point == std::string::npos ? t : t.substr(0, point);
            std::string decimals = point == std::string::npos ? "" : t.substr(point + 1);
            if (whole.empty() || whole.size() > 8 || decimals.size() > 2 ||
                whole.find_first_not_of("0123456789") != std::string::npos ||
                decimals.find_first_not_of("0123456789") != std::string::npos) {
                error = "'" + text + "' is not an amount in euros such as 12.50";
                return false;
            }
            decimals.resize(2, '0');
            value = std::stoll(whole) * 100 + std::stoll(decimals);
            // Eight whole digits can reach 9,999,999,999 cents, beyond four bytes; a negative
            // amount may reach 2147483648 because the lowest 4-byte value is -2147483648.
            if (value > (negative ? 2147483648LL : 2147483647LL)) {
                error = "'" + text + "' is too large an amount";
                return false;
            }
            PutLittleEndian(record, field.offset, 4, negative ? -value : value);
            return true;
        }
    }
    return false;
}

}  // namespace kuv::data
