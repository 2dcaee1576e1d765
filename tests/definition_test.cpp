/*
 * Checks how a text definition becomes a Definition: a record length, numbered keys built from
 * offset+length segments with flags, and fields given by name, offset, length and type, plus page,
 * alternate, allow and required lines. DefinitionFileBytes compiles the parsed spec and
 * ReadDefinitionFile reads it back, with the bytes compared exactly. Errors must name the line
 * that fails. AllowedText and FieldAllows report what a field may hold. FieldText and SetFieldText
 * convert between record bytes and typed text.
 */
#include "data/definition.h"

#include <gtest/gtest.h>

#include "format/dates.h"
#include "platform/cp850.h"
#include "recman/codes.h"
#include "support/temp_dir.h"

using namespace kuv;
using namespace kuv::data;

TEST(Definition, ParsesKeysAndFields) {
    Definition d;
    std::string error;
    // A # and what follows it on a line are ignored, including after a field line.
    ASSERT_TRUE(ParseDefinition("# owners\nrecord 40\nalternate PLAIN850\nkey 0: 0+4\n"
                                "key 1 duplicates: 8+10 alternate, 0+2 binary\n"
                                "field code 0 4 digits   # the key\nfield name 8 10 text\nfield amount 20 4 cents\n",
                                d, error))
        << error;
    EXPECT_EQ(d.spec.recordLength, 40);
    ASSERT_EQ(d.spec.keys.size(), 2u);
    EXPECT_FALSE(d.spec.keys[0].duplicates);
    EXPECT_TRUE(d.spec.keys[1].duplicates);
    // Segment offsets are written from 0 and stored from 1: the 8 in "8+10" becomes position 9.
    EXPECT_EQ(d.spec.keys[1].segments[0].position, 9);
    // The word binary on a segment becomes recman::flag::kBinary.
    EXPECT_EQ(d.spec.keys[1].segments[1].flags, recman::flag::kBinary);
    EXPECT_EQ(d.fields.size(), 3u);
    // Letters collate without accents or case; other characters as they are.
    EXPECT_EQ(d.spec.alternate[0x85], 'A');  // à
    EXPECT_EQ(d.spec.alternate['a'], 'A');
    EXPECT_EQ(d.spec.alternate['*'], '*');
    EXPECT_EQ(d.spec.alternate[0xC9], 0xC9);  // ╔
    // The compiled definition: the length of the file layout, the layout,
    // then "KUVE", a length and the empty record: blanks, packed
    // zeros in digits, zero bytes in numbers.
    const std::string xdf = DefinitionFileBytes(d);
    const std::string spec = d.spec.Serialise();
    // The empty record fills all 40 bytes: 4 for the digits field at 0, 16 blanks over bytes 4 to
    // 19 (the name field included), the cents amount at 20 as four zero bytes, and 16 blanks to
    // the end.
    const std::string empty = std::string(4, '\x80') + std::string(16, ' ') + std::string(4, '\0') + std::string(16, ' ');
    // Two-byte lengths are stored low byte first; after KUVE the record length 40 is the bytes 40
    // and 0.
    const std::string specLength{static_cast<char>(spec.size() & 0xFF), static_cast<char>(spec.size() >> 8)};
    EXPECT_EQ(xdf, specLength + spec + "KUVE" + std::string(1, 40) + std::string(1, '\0') + empty);
    std::string readSpec, readEmpty;
    ASSERT_TRUE(ReadDefinitionFile(xdf, readSpec, readEmpty));
    EXPECT_EQ(readSpec, spec);
    EXPECT_EQ(readEmpty, empty);
    // Without fields there is no empty record; a file cut short gives what it holds.
    ASSERT_TRUE(ReadDefinitionFile(xdf.substr(0, 2 + spec.size()), readSpec, readEmpty));
    EXPECT_EQ(readEmpty, "");
    // Ten bytes hold the two length bytes and the first eight bytes of the spec, which is all that
    // comes back.
    ASSERT_TRUE(ReadDefinitionFile(xdf.substr(0, 10), readSpec, readEmpty));
    EXPECT_EQ(readSpec, spec.substr(0, 8));
    // One byte cannot hold the length, so reading fails.
    EXPECT_FALSE(ReadDefinitionFile("\x01", readSpec, readEmpty));
    EXPECT_FALSE(ReadDefinitionFile("\xFF\xFFspec", readSpec, readEmpty));  // a negative length
}

TEST(Definition, ErrorsNameTheirLine) {
    struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"record 0\n", "line 1: record length must be 1 to 1536"},
        {"record 10\nkey 1: 0+2\n", "line 2: keys are numbered 0, 1, 2... in order"},
        {"record 10\nkey 0: 0+2 fancy\n", "line 2: unknown segment flag 'fancy'"},
        {"record 10\nkey 0: 8+4\n", "line 2: key 0 has a segment outside the record"},
        {"record 10\nkey 0: 0+2\nfield x 0 3 int16\n", "line 3: a int16 field is 2 bytes"},
        {"record 10\nkey 0: 0+2\nfield x 8 4 text\n", "line 3: field x is outside the record"},
        {"record 10\nsomething else\n", "line 2: not understood: something else"},
        {"key 0: 0+2\n", "line 0: no record length"},
        // Numbers no record could hold are refused, never wrapped or overflowed.
        {"record 10\nkey 0: 65536+4\n", "line 2: a segment must lie within a record's 1536 bytes"},
        {"record 10\nkey 0: 0+65537\n", "line 2: a segment must lie within a record's 1536 bytes"},
        {"record 10\nkey 0: 1535+2\n", "line 2: a segment must lie within a record's 1536 bytes"},
        {"record 10\nkey 0: -1+2\n", "line 2: a segment is offset+length, for example 0+4"},
        {"record 1234567890123456789\n", "line 1: not understood: record 1234567890123456789"},
        {"record 10\nkey 0: 0+2\nfield x 9223372036854775807 2 text\n", "line 3: a field is 'field NAME OFFSET LENGTH TYPE'"},
        {"record 10\nkey 0: 0+2\nfield x 4294967295 4 text\n", "line 3: a field is 'field NAME OFFSET LENGTH TYPE'"},
        {"record 10\nkey 0: 0+2\nfield x 1536 4 text\n", "line 3: field x is outside the record"},
        {"record 10\npage 65536\n", "line 2: page size must be 512 to 4096, a multiple of 512"},
        {"record 10\npage 1000\n", "line 2: page size must be 512 to 4096, a multiple of 512"},
        {"record 10\nallow x 1..2\n", "line 2: no field x before this line"},
        {"record 10\nfield x 0 2 int16\nallow x 3..1\n", "line 3: a range is LOW..HIGH, for example 1..12"},
        {"record 10\nfield x 0 2 int16\nallow x -1..1\n", "line 3: a range is LOW..HIGH, for example 1..12"},
    };
    // Each case must fail and leave exactly the expected message. For 0+65537 and 1535+2, the
    // 1536-byte bound is reported before the record's own length of 10 is compared.
    for (const auto& c : cases) {
        Definition d;
        std::string error;
        EXPECT_FALSE(ParseDefinition(c.text, d, error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
}

// The values a field may hold, as the definition gives them.
TEST(Definition, RulesSayWhatAFieldMayHold) {
    // m is a one-byte letter, n a two-byte int16 and t a one-byte text, filling all four bytes.
    Definition d;
    std::string error;
    ASSERT_TRUE(ParseDefinition("record 4\nkey 0: 0+1\nfield m 0 1 letter\nfield n 1 2 int16\nfield t 3 1 text\n"
                                "allow m A B blank\nallow n 1..12 20..21\nrequired n\n",
                                d, error)) << error;
    const Field &m = d.fields[0], &n = d.fields[1], &t = d.fields[2];
    // AllowedText joins the allowed values with commas and shows each range as LOW to HIGH.
    EXPECT_EQ(AllowedText(m), "A, B, blank");
    EXPECT_EQ(AllowedText(n), "1 to 12, 20 to 21");
    EXPECT_TRUE(n.required);
    EXPECT_FALSE(m.required);
    struct {
        const Field& field;
        const char* value;
        bool allowed;
    } cases[] = {
        {m, "A", true}, {m, "", true}, {m, "b", false}, {m, "C", false},  {n, "1", true},  {n, "12", true},
        {n, "13", false}, {n, "0", false}, {n, "21", true}, {n, "", false}, {n, "1x", false}, {t, "anything", true},
    };
    // Letters match with case, so "b" fails. The word blank admits an empty m, ranges include both
    // ends, and n rejects empty or partly numeric text. t has no allow line and takes anything.
    for (const auto& c : cases) EXPECT_EQ(FieldAllows(c.field, c.value), c.allowed) << c.field.name << " " << c.value;
}

TEST(Definition, FieldsReadAndWriteAsPeopleTypeThem) {
    // The five fields lie end to end in one 16-byte blank record, from 0 to 14.
    std::string record(16, ' ');
    std::string error;
    const Field digits{"d", 0, 2, Field::Type::Digits}, cents{"c", 2, 4, Field::Type::Cents},
        int16{"i", 6, 2, Field::Type::Int16}, text{"t", 8, 6, Field::Type::Text}, byte{"b", 14, 1, Field::Type::Byte};
    // Two bytes of digits hold four digits, so "12" is stored and read back as "0012".
    ASSERT_TRUE(SetFieldText(digits, record, "12", error));
    EXPECT_EQ(record.substr(0, 2), format::PackDigits("0012"));
    EXPECT_EQ(FieldText(digits, record), "0012");
    // Cents take up to two decimals and always read back with two.
    ASSERT_TRUE(SetFieldText(cents, record, "-1234.5", error));
    EXPECT_EQ(FieldText(cents, record), "-1234.50");
    ASSERT_TRUE(SetFieldText(int16, record, "-2", error));
    EXPECT_EQ(FieldText(int16, record), "-2");
    // Text is padded with blanks to the field length, and reading drops that trailing padding.
    // CP850 bytes such as \x80 pass through unchanged.
    ASSERT_TRUE(SetFieldText(text, record, "\x80" "A", error));
    EXPECT_EQ(record.substr(8, 6), "\x80" "A    ");
    EXPECT_EQ(FieldText(text, record), "\x80" "A");
    ASSERT_TRUE(SetFieldText(byte, record, "255", error));
    EXPECT_EQ(FieldText(byte, record), "255");
    ASSERT_TRUE(SetFieldText(byte, record, "", error));  // empty is zero
    EXPECT_EQ(FieldText(byte, record), "0");
    // Bytes that are not packed digits keep their value, in hexadecimal.
    record[0] = ' ';
    EXPECT_EQ(FieldText(digits, record), "#208c");
    ASSERT_TRUE(SetFieldText(digits, record, "#0020", error));
    EXPECT_EQ(record.substr(0, 2), std::string("\0 ", 2));

    // What is written is read back, down to the smallest amount a record holds.
    for (const char* amount : {"-21474836.48", "21474836.47"}) {
        ASSERT_TRUE(SetFieldText(cents, record, amount, error)) << amount << ": " << error;
        EXPECT_EQ(FieldText(cents, record), amount);
    }

    // All are refused: five digits for four, a letter among digits, three decimals, a comma, one
    // cent past either limit, 40000 above the int16 maximum 32767, seven characters for six bytes,
    // 256 for one byte, and non-hex after '#'.
    for (auto [field, value] : {std::pair{digits, "12345"}, {digits, "1a"}, {cents, "1.234"}, {cents, "1,5"},
                                {cents, "-21474836.49"}, {cents, "21474836.48"},
                                {int16, "40000"}, {text, "TOOLONG"}, {byte, "256"}, {digits, "#zz"}})
        EXPECT_FALSE(SetFieldText(field, record, value, error)) << value;
}
