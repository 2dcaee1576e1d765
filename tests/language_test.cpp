/*
 * Tests FieldReader, which splits comma-separated text into fields, and Translate, which looks a
 * key up in the module's language file under the session root's LOCALE directory. Each group in
 * the file is a key followed by its Galician, Occitan and Spanish texts, in that order. Catalan
 * and any other language give the key back unchanged. The fixture resets all state and points the
 * session root at a temporary directory before each test.
 */
#include <gtest/gtest.h>

#include "locale/field_reader.h"
#include "locale/language.h"
#include "platform/cp850.h"
#include "session/session.h"
#include "support/temp_dir.h"

using namespace kuv;
using locale::FieldReader;
using locale::Translate;

TEST(FieldReader, QuotesCommasBlanksAndLineEnds) {
    // Blanks around an unquoted field are dropped, a quoted field keeps its blanks and commas,
    // text after a closing quote is skipped up to the comma, blank lines give no field, and a last
    // field with no line end is still read.
    FieldReader r("  a , \"b, c \" ,d\r\n\r\n  \r\n\"e\"junk,f\nlast");
    std::vector<std::string> fields;
    while (!r.AtEnd()) fields.push_back(r.Next());
    EXPECT_EQ(fields, (std::vector<std::string>{"a", "b, c ", "d", "e", "f", "last"}));
}

TEST(FieldReader, EmptyFieldsAndCtrlZ) {
    // Empty fields between commas and before a line end are kept; Ctrl+Z (0x1A) ends the input, so
    // d is never read.
    FieldReader r("a,,b,\r\nc\x1A" "d");
    std::vector<std::string> fields;
    while (!r.AtEnd()) fields.push_back(r.Next());
    EXPECT_EQ(fields, (std::vector<std::string>{"a", "", "b", "", "c"}));
}

TEST(FieldReader, LoneQuoteRunsToTheEnd) {
    // A quote that is never closed takes the rest of the input as its field.
    FieldReader r("\"abc");
    EXPECT_EQ(r.Next(), "abc");
    EXPECT_TRUE(r.AtEnd());
}

namespace {

class TranslateTest : public ::testing::Test {
protected:
    TranslateTest() {
        // Clears the session and language state left by earlier tests before this test sets its
        // own.
        test::ResetAllState();
        session::Session.RootDir = dir_.SystemDir();
        locale::LanguageState.ModuleName = "MOLTAVIX";
    }
    void Language(const char* idioma) { session::Session.Idioma = idioma; }
    void WriteFile(const std::string& content) { dir_.Write("LOCALE/MOLTAVIX.LNG", content); }
    test::TempDir dir_;
};

}  // namespace

TEST_F(TranslateTest, CatalanNeitherCreatesNorReadsTheFile) {
    Language("CAT");
    EXPECT_EQ(Translate("REBUT"), "REBUT");
    EXPECT_FALSE(dir_.Exists("LOCALE/MOLTAVIX.LNG"));
}

TEST_F(TranslateTest, PicksTheSessionLanguage) {
    // The second group's key holds a byte above 0x7F and a trailing blank; it is quoted, so the
    // blank stays part of the key.
    WriteFile("REBUT,RECIBO G,REBUT O,RECIBO\r\n\"P\x80GINA \",\"P\xB5XINA \",\"PAGINA \",\" P\xB5GINA \"\r\n");
    Language("SPA");
    EXPECT_EQ(Translate("REBUT"), "RECIBO");
    EXPECT_EQ(Translate("P\x80GINA "), " P\xB5GINA ");
    Language("GLG");
    EXPECT_EQ(Translate("REBUT"), "RECIBO G");
    Language("OCI");
    EXPECT_EQ(Translate("REBUT"), "REBUT O");
    Language("ENG");
    // ENG has no column in the file, so the key comes back as it was.
    EXPECT_EQ(Translate("REBUT"), "REBUT");
    Language("SPA");
    EXPECT_EQ(Translate("TOTAL"), "TOTAL");  // no such key
}

TEST_F(TranslateTest, UnquotedKeyLosesLeadingBlanks) {
    WriteFile("  AMB,x,y,z\r\n");
    Language("SPA");
    EXPECT_EQ(Translate("AMB"), "z");
    // The key in the file lost its leading blanks, so a lookup with those blanks matches nothing.
    EXPECT_EQ(Translate("  AMB"), "  AMB");
    WriteFile("\" AMB\",x,y,z\r\n");
    EXPECT_EQ(Translate(" AMB"), "z");
}

TEST_F(TranslateTest, FirstGroupWinsAndFileIsReadEveryTime) {
    WriteFile("A,1,2,3\r\nA,4,5,6\r\n");
    Language("SPA");
    EXPECT_EQ(Translate("A"), "3");
    WriteFile("A,7,8,9\r\n");
    // The file is read again on each call, so the new content is used without any reset.
    EXPECT_EQ(Translate("A"), "9");
}

TEST_F(TranslateTest, FileEndingAfterAKeyLeavesCatalan) {
    // The file ends right after key B, which then has no texts at all.
    WriteFile("A,1,2,3\r\nB");
    Language("SPA");
    EXPECT_EQ(Translate("B"), "B");
    // A group cut short gives what it holds, and Catalan for what it lacks.
    WriteFile("A,1,2,3\r\nB,galician\r\n");
    EXPECT_EQ(Translate("B"), "B");
    Language("OCI");
    EXPECT_EQ(Translate("B"), "B");
    Language("GLG");
    EXPECT_EQ(Translate("B"), "galician");
}

TEST_F(TranslateTest, MissingFileIsCreatedEmpty) {
    // Only the directory exists; Translate then creates the empty file.
    dir_.Write("LOCALE/.keep", "");
    Language("SPA");
    EXPECT_EQ(Translate("REBUT"), "REBUT");
    EXPECT_TRUE(dir_.Exists("LOCALE/MOLTAVIX.LNG"));
}

TEST_F(TranslateTest, MissingDirectoryIsNoFailure) {
    Language("SPA");
    EXPECT_EQ(Translate("REBUT"), "REBUT");
}
