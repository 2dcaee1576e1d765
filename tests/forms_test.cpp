/*
 * Checks the form loader. LoadForms reads FORMS/<module>.JPN from the fixture's temporary root,
 * LoadFormsFromText parses the same text directly, and both fill the global FormSet, whose forms
 * and frames start at index 1. Field(w, f) gives back an empty field for places outside the set,
 * such as (9, 9). Labels, choices and frame titles pass through the module's LOCALE file for
 * Session.Idioma as they are read.
 */
#include "locale/forms.h"

#include <gtest/gtest.h>

#include "locale/language.h"
#include "session/session.h"
#include "support/temp_dir.h"

using namespace kuv;
using namespace kuv::locale;

namespace {

// After the header, each form record holds its exit keys, field count, linked form and four window
// numbers. Each field's width sets how many blanks its value starts with.
const char* const kForms =
    "' Two forms of at most three fields\r\n"
    "2,3\r\n"
    "' Form 1: a date and a switch\r\n"
    "\"d,1b,4800\",2,2,0,0,0,0\r\n"
    "3,2,\"Data: \",8,0,0,1,1,0,\"\"\r\n"
    "5,2,Actiu,1,0,1,0,4,0,\"|S,S\xA1|N,No\"\r\n"
    "   ' comments between records are skipped too\r\n"
    "' Form 2: one field of width 0\r\n"
    "d,1,0,10,20,14,60\r\n"
    "2,2,Res,0,0,0,4,0,0,\r\n"
    "' Frames\r\n"
    "1\r\n"
    "511,0,4,10,20,70,0,\"Codi_Nom\",0\r\n"
    "' never read\r\n";

class FormsTest : public ::testing::Test {
protected:
    // The module name must match the file names the tests write, MOLTAVIX.JPN and MOLTAVIX.LNG.
    FormsTest() {
        test::ResetAllState();
        ResetFormSet();
        session::Session.RootDir = dir.SystemDir();
        session::Session.Idioma = "CAT";
        LanguageState.ModuleName = "MOLTAVIX";
    }
    test::TempDir dir;
};

}  // namespace

// Index 0 stays unused: two forms give a vector of three, and one frame gives a vector of two.
TEST_F(FormsTest, LoadsFormsFieldsAndFrames) {
    dir.Write("FORMS/MOLTAVIX.JPN", kForms);
    ASSERT_TRUE(LoadForms("MOLTAVIX"));
    ASSERT_EQ(FormSet.forms.size(), 3u);
    const Form& one = FormSet.forms[1];
    EXPECT_EQ(one.exitKeys, "d,1b,4800");
    EXPECT_EQ(one.fieldCount, 2);
    EXPECT_EQ(one.linkedForm, 2);
    EXPECT_EQ(Field(1, 1).label, "Data: ");
    EXPECT_EQ(Field(1, 1).value, std::string(8, ' '));
    EXPECT_EQ(Field(1, 1).slot[6], 1);
    EXPECT_EQ(Field(1, 2).label, "Actiu");
    EXPECT_EQ(Field(1, 2).choices, "|S,S\xA1|N,No");
    EXPECT_EQ(Field(1, 2).slot[4], 1);
    EXPECT_EQ(Field(1, 2).slot[6], 4);
    EXPECT_EQ(FormSet.forms[2].window, (std::array<std::int16_t, 4>{10, 20, 14, 60}));
    EXPECT_EQ(Field(2, 1).value, "");  // width 0
    EXPECT_EQ(Field(2, 1).choices, "");
    ASSERT_EQ(FormSet.frames.size(), 2u);
    EXPECT_EQ(FormSet.frames[1].values, (std::array<std::int16_t, 8>{511, 0, 4, 10, 20, 70, 0, 0}));
    EXPECT_EQ(FormSet.frames[1].title, "Codi_Nom");
    EXPECT_EQ(Field(9, 9).label, "");  // out of range: nothing
}

TEST_F(FormsTest, CommentsChangeNothing) {
    std::string plain;
    std::string text = kForms;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find("\r\n", pos) + 2;
        std::string line = text.substr(pos, end - pos);
        // Lines whose first non-blank character is an apostrophe are dropped, the indented one
        // included, which leaves the same records without comments.
        if (line.find_first_not_of(' ') == std::string::npos || line[line.find_first_not_of(' ')] != '\'') plain += line;
        pos = end;
    }
    LoadFormsFromText(kForms);
    const FormSetRecord withComments = FormSet;
    LoadFormsFromText(plain);
    EXPECT_EQ(FormSet.forms[1].fields[2].choices, withComments.forms[1].fields[2].choices);
    EXPECT_EQ(FormSet.frames[1].title, withComments.frames[1].title);
    EXPECT_EQ(FormSet.forms[2].window, withComments.forms[2].window);
}

// Each language-file line starts with the text as it appears in the form file. GLG takes the
// second column and SPA the fourth, so Actiu becomes Activo.
TEST_F(FormsTest, TextsAreTranslatedAsTheyLoad) {
    dir.Write("LOCALE/MOLTAVIX.LNG", "\"Data: \",\"Data: \",\"Data: \",\"Fecha: \"\r\nActiu,Activo,Actiu,Activo\r\n"
                                     "\"|S,S\xA1|N,No\",\"|S,Si|N,Non\",\"|S,\x8E" "c|N,Non\",\"|S,S\xA1|N,No\"\r\n"
                                     "Codi_Nom,Cod_Nome,C\x95" "di_Nom,C\xA2" "d_Nombre\r\n");
    session::Session.Idioma = "GLG";
    LoadFormsFromText(kForms);
    EXPECT_EQ(Field(1, 2).label, "Activo");
    EXPECT_EQ(Field(1, 2).choices, "|S,Si|N,Non");
    EXPECT_EQ(FormSet.frames[1].title, "Cod_Nome");
    session::Session.Idioma = "SPA";
    LoadFormsFromText(kForms);
    EXPECT_EQ(Field(1, 1).label, "Fecha: ");
}

TEST_F(FormsTest, MissingFileLoadsNothing) {
    EXPECT_FALSE(LoadForms("NONE"));
    EXPECT_FALSE(FormSet.loaded);
}

// Each text ends before its declared counts are met, has a cut-short record, or gives negative or
// huge counts. Loading must fail and leave Field(1, 1) empty.
TEST_F(FormsTest, ShortOrOddFilesDoNotCrash) {
    // Counts more than the text can hold are a damaged file: nothing loaded,
    // nothing reserved for them.
    for (const char* damaged : {"", "3,2\r\n", "-1,-5\r\n", "32767,32767\r\n", "1,1\r\nd,5,0,0,0,0,0\r\n1,1,A\r\n",
                                "1,1\r\nd,1,0,0,0,0,0\r\n1,1,A,1,0,0,0,0,0,\r\n30000\r\n"}) {
        EXPECT_FALSE(LoadFormsFromText(damaged)) << damaged;
        EXPECT_FALSE(FormSet.loaded);
        EXPECT_EQ(Field(1, 1).label, "");
    }
    // More fields than the header allows: the first ones are kept.
    ASSERT_TRUE(LoadFormsFromText("1,1\r\nd,2,0,0,0,0,0\r\n1,1,A,1,0,0,0,0,0,\r\n2,1,B,1,0,0,0,0,0,\r\n"));
    EXPECT_EQ(FormSet.forms[1].fieldCount, 1);
    EXPECT_EQ(Field(1, 1).label, "A");
    EXPECT_EQ(Field(1, 2).label, "");
}
