/*
 * Checks how `ReadIniValue` finds one key in a file, and that `WithIniValue` changes one key's
 * text. Each table case writes its content to a fresh temporary file and reads one section and key
 * from it. Further tests cover a missing file, a directory, a very long line and a file changed
 * between calls. Every text that `WithIniValue` produces is also read back through `ReadIniValue`,
 * so the writer and the reader must match names the same way.
 */
#include <gtest/gtest.h>

#include "session/ini.h"
#include "support/temp_dir.h"

using kuv::session::ReadIniValue;

namespace {

// `name` becomes the generated test's name through the lambda at the end, so each one must be
// unique and valid as a test name.
struct IniCase {
    const char* name;
    const char* content;
    const char* section;
    const char* key;
    const char* expected;
};

class IniTest : public ::testing::TestWithParam<IniCase> {};

}  // namespace

TEST_P(IniTest, ReadsValue) {
    const IniCase& c = GetParam();
    kuv::test::TempDir dir;
    dir.Write("a.ini", c.content);
    // `SystemDir()` is joined directly to the file name, so it already ends with a separator.
    EXPECT_EQ(ReadIniValue(dir.SystemDir() + "a.ini", c.section, c.key), c.expected);
}

// The cases pin down the reader's rules. A value is everything after '=' up to a ';', and spaces
// are kept. Quotes are removed only when they enclose the whole value right after '='. A ';' cuts
// the value even inside quotes. Only the first section of a name is searched. A tab is not a
// blank. Ctrl-Z ends the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniTest,
    ::testing::Values(
        IniCase{"CommentAfterValueKeepsSpace", "[Menu]\r\nTitol=Rebuts ;comment\r\n", "Menu", "Titol", "Rebuts "},
        IniCase{"SpacesAroundEquals", "[Menu]\r\nTitol = Rebuts\r\n", "Menu", "Titol", " Rebuts"},
        IniCase{"QuotesRemoved", "[M]\r\nk=\"a b\"\r\n", "M", "k", "a b"},
        IniCase{"LoneQuoteKept", "[M]\r\nk=\"\r\n", "M", "k", "\""},
        IniCase{"SemicolonInsideQuotesCuts", "[M]\r\nk=\"a;b\"\r\n", "M", "k", "\"a"},
        IniCase{"SpaceBeforeQuoteKeepsQuotes", "[M]\r\nk= \"a\"\r\n", "M", "k", " \"a\""},
        IniCase{"SectionCaseAndSpaces", "[ menu ]\r\nk=v\r\n", "Menu", "k", "v"},
        IniCase{"TextAfterBracket", "[Menu] rest\r\nk=v\r\n", "Menu", "k", "v"},
        IniCase{"HeaderWithoutBracket", "[Menu\r\nk=v\r\n", "Menu", "k", "v"},
        IniCase{"SecondSectionNeverSearched", "[M]\r\na=1\r\n[X]\r\n[M]\r\nb=2\r\n", "M", "b", ""},
        IniCase{"FirstOfTwoKeysWins", "[M]\r\nk=1\r\nk=2\r\n", "M", "k", "1"},
        IniCase{"LineWithoutEqualsSkipped", "[M]\r\njunk\r\nk=v\r\n", "M", "k", "v"},
        IniCase{"IndentedHeader", "   [M]\r\nk=v\r\n", "M", "k", "v"},
        IniCase{"KeysBeforeAnySectionNeverFound", "k=v\r\n[M]\r\n", "M", "k", ""},
        IniCase{"OtherSectionEndsSearch", "[M]\r\n[N]\r\nk=v\r\n", "M", "k", ""},
        IniCase{"KeyCaseBlindAccents", "[M]\r\nDAT\x90=v\r\n", "M", "dat\x82", "v"},
        IniCase{"OtherAccentsNotFolded", "[M]\r\n\xB7=v\r\n", "M", "\x85", ""},
        IniCase{"TabIsNotBlank", "[M]\r\n\tk=v\r\n", "M", "k", ""},
        IniCase{"CtrlZEndsText", "[M]\r\n\x1Ak=v\r\n", "M", "k", ""},
        IniCase{"NoFinalLineEnd", "[M]\r\nk=last", "M", "k", "last"},
        IniCase{"LfOnlyLineEnds", "[M]\nk=v\n", "M", "k", "v"},
        IniCase{"HighBytesKept", "[M]\r\nk=\x80\xFF\r\n", "M", "k", "\x80\xFF"},
        IniCase{"RequestTrimmed", "[M]\r\nk=v\r\n", " M ", " k ", "v"}),
    [](const ::testing::TestParamInfo<IniCase>& info) { return std::string(info.param.name); });

TEST(Ini, MissingFileGivesEmptyText) {
    kuv::test::TempDir dir;
    EXPECT_EQ(ReadIniValue(dir.SystemDir() + "none.ini", "M", "k"), "");
    // Reading a directory as a file also gives empty text.
    EXPECT_EQ(ReadIniValue(dir.SystemDir(), "M", "k"), "");  // a directory
}

TEST(Ini, VeryLongLine) {
    kuv::test::TempDir dir;
    std::string value(200000, 'x');
    dir.Write("a.ini", "[M]\r\nk=" + value + "\r\n");
    // A 200000-character value comes back whole, so a line has no length cap.
    EXPECT_EQ(ReadIniValue(dir.SystemDir() + "a.ini", "M", "k"), value);
}

TEST(Ini, ChangeOnDiskSeenByNextCall) {
    kuv::test::TempDir dir;
    dir.Write("a.ini", "[M]\r\nk=1\r\n");
    EXPECT_EQ(ReadIniValue(dir.SystemDir() + "a.ini", "M", "k"), "1");
    dir.Write("a.ini", "[M]\r\nk=2\r\n");
    // The second read sees the new content, so nothing is kept between calls.
    EXPECT_EQ(ReadIniValue(dir.SystemDir() + "a.ini", "M", "k"), "2");
}

TEST(WithIniValue, SetsOneKeyAndKeepsEveryOtherByte) {
    using kuv::session::WithIniValue;
    const struct {
        const char* text;
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"", "Sistema", "Data", "[Sistema]\r\nData=20261213\r\n"},
        {"[Sistema]\r\nData=20261101\r\nSortida=PDF\r\n", "Sistema", "Data",
         "[Sistema]\r\nData=20261213\r\nSortida=PDF\r\n"},
        // Names compare as the reader compares them; the line is written anew.
        {"[SISTEMA]\nidioma=SPA\ndata = 1 ; old\nSortida=PDF\n", "Sistema", "Data",
         "[SISTEMA]\nidioma=SPA\nData=20261213\r\nSortida=PDF\n"},
        // A missing key goes at the end of its section, before the blank line.
        {"[Sistema]\r\nIdioma=CAT\r\n\r\n[Pantalla]\r\nSeleccio=0\r\n", "Sistema", "Data",
         "[Sistema]\r\nIdioma=CAT\r\nData=20261213\r\n\r\n[Pantalla]\r\nSeleccio=0\r\n"},
        {"[Pantalla]\r\nSeleccio=0", "Sistema", "Data", "[Pantalla]\r\nSeleccio=0\r\n[Sistema]\r\nData=20261213\r\n"},
        {"[Sistema]\r\nIdioma=CAT", "Sistema", "Data", "[Sistema]\r\nIdioma=CAT\r\nData=20261213\r\n"},
        // Only the first section of the name counts, as when reading.
        {"[Sistema]\r\nIdioma=CAT\r\n[Sistema]\r\nData=1\r\n", "Sistema", "Data",
         "[Sistema]\r\nIdioma=CAT\r\nData=20261213\r\n[Sistema]\r\nData=1\r\n"},
        // A commented line is no key.
        {"[Sistema]\r\n;Data=1\r\n", "Sistema", "Data", "[Sistema]\r\n;Data=1\r\nData=20261213\r\n"},
    };
    for (const auto& c : cases) {
        // Each case's result must equal the expected text byte for byte, line ends included.
        const std::string written = WithIniValue(c.text, c.section, c.key, "20261213");
        EXPECT_EQ(written, c.expected) << c.text;
        kuv::test::TempDir dir;
        dir.Write("a.ini", written);
        // Reading back through `ReadIniValue` must find the new value, including where a duplicate
        // section or a commented key was left in place.
        EXPECT_EQ(ReadIniValue(dir.SystemDir() + "a.ini", c.section, c.key), "20261213") << c.text;
    }
}
