// The module's answers to the form driver: painting, showing fields by type,
// checking typed values.
#include "report/hooks.h"

#include "console/field_editor.h"
#include "console/form_driver.h"
#include "console/key_reader.h"
#include "platform/cp850.h"
#include "support/report_fixture.h"

using namespace kuv;
using namespace kuv::report;

namespace {

class HooksTest : public test::ReportTest {
protected:
    // Every test starts with this 17-character title, which `PaintForm` centres on row 1.
    HooksTest() { session::Session.MenuTitle = " RESUM DE REBUTS "; }
};

}  // namespace

TEST_F(HooksTest, PaintFormDrawsTitleRulesHeadingsAndFields) {
    PaintForm(1);
    // " RESUM DE REBUTS " is 17 long: column 41 - 8.5 = 32.5, rounded to even: 32.
    EXPECT_EQ(Cells(1, 32, 48), " RESUM DE REBUTS ");
    // The title is drawn in reverse, colour 0x70.
    EXPECT_EQ(term->ReadCell(1, 33).colour, 0x70);
    // Row 9 is a rule of dashes and row 20 one of equals signs, with section headings on rows 10
    // and 13.
    EXPECT_EQ(Row(9), std::string(80, '-'));
    EXPECT_EQ(Row(10).substr(0, 21), "FORMES DE COBRAMENT :");
    EXPECT_EQ(Row(13).substr(0, 20), "CONCEPTES A EMETRE :");
    EXPECT_EQ(Row(20), std::string(80, '='));
    // A label, a dotted leader and then the field's value, with the value starting at column 31.
    EXPECT_EQ(Cells(3, 3, 40), "Data d'emissi\xA2 ............ 7/12/2026 ");
    EXPECT_EQ(Cells(5, 3, 33), "Des de la finca ...........   1");
    EXPECT_EQ(Cells(11, 3, 7), "A: S\xA1");
    EXPECT_EQ(term->ReadCell(3, 31).colour, 0x0F);  // values highlighted
}

// A title longer than the form stays on its first row, from the first column,
// and the form below it is untouched.
TEST_F(HooksTest, ALongMenuTitleIsCutToTheForm) {
    // A 100 KiB title, to check that drawing it stays on one row.
    session::Session.MenuTitle = std::string(100 * 1024, 'T');
    PaintForm(1);
    // Exactly the form's 80 columns of the title are shown, and nothing spills onto row 2.
    EXPECT_EQ(Row(1), std::string(80, 'T'));
    EXPECT_EQ(Row(2).find('T'), std::string::npos);
    EXPECT_EQ(Row(9), std::string(80, '-'));
    EXPECT_EQ(Cells(3, 3, 16), "Data d'emissi\xA2");
}

TEST_F(HooksTest, ShowFieldByType) {
    struct {
        int field;
        std::string value;
        std::string shown;
    } cases[] = {
        {1, "150426", "15/4/2026 "}, {1, "", std::string(10, ' ')}, {2, "12", " 12"}, {6, "4", " 4"},
        {16, "N", "No"}, {16, "?", "Sí"},  // no match: nothing written, the screen keeps what it had
    };
    for (const auto& c : cases) {
        // `locale::Field` gives a reference to form 1's field, so the assignments below change the
        // form itself.
        auto& field = locale::Field(1, c.field);
        // The field's width is taken before its value is overwritten; padding or cutting the new
        // value to that width keeps the stored text the length the form expects.
        const std::size_t width = field.value.size();
        field.value = c.value;
        field.value.resize(width, ' ');
        // The value is drawn right after the label, so its first column is the slot's column plus
        // the label's length.
        const int col = field.slot[1] + static_cast<int>(field.label.size());
        // Field 16 is first shown as "S", so for the unmatched "?" the test sees that earlier text
        // left standing.
        if (c.field == 16) {
            field.value = "S";
            ShowField(1, 16);
            field.value = c.value;
        }
        ShowField(1, c.field);
        // The expected text is written in UTF-8 here, and the terminal holds CP850 bytes.
        const std::string shown = platform::Utf8ToCp850(c.shown);
        EXPECT_EQ(Cells(field.slot[0], col, col + static_cast<int>(shown.size()) - 1), shown) << c.field << " " << c.value;
    }
}

TEST_F(HooksTest, SwitchOpensAndClosesTheTwoFieldsAfterIt) {
    // A value of "N" in field 10 sets bit 4 of `slot[5]` on fields 11 and 12, and their cells show
    // dashes.
    locale::Field(1, 10).value = "N";
    ShowField(1, 10);
    EXPECT_TRUE(locale::Field(1, 11).slot[5] & 4);
    EXPECT_TRUE(locale::Field(1, 12).slot[5] & 4);
    EXPECT_EQ(Cells(11, 44, 45), "--");
    locale::Field(1, 10).value = "S";
    ShowField(1, 10);
    // A value of "S" clears the bit again, and the field shows its value, " 0".
    EXPECT_FALSE(locale::Field(1, 11).slot[5] & 4);
    EXPECT_EQ(Cells(11, 44, 45), " 0");
}

TEST_F(HooksTest, CheckFieldByType) {
    std::int16_t f = 1;
    // `CheckField` returns -1 to refuse and 0 to accept; here a day the month does not have is
    // refused.
    EXPECT_EQ(CheckField(1, "31/04/26", f, 13), -1);
    EXPECT_EQ(CheckField(1, "1/3/26", f, 13), 0);
    // An accepted value is stored padded to the field's width of ten.
    EXPECT_EQ(locale::Field(1, 1).value, "1/3/26    ");
    EXPECT_EQ(locale::Field(1, 6).value, "3 ");  // the month follows the date
    locale::Field(1, 6).value = "9 ";
    // Checking the same date again leaves the month alone, so a month the user changed survives.
    EXPECT_EQ(CheckField(1, "1/3/26    ", f, 13), 0);  // the same date: the month stays
    EXPECT_EQ(locale::Field(1, 6).value, "9 ");
    // A blank date takes the work date, stored as six digits, and the month field follows it.
    EXPECT_EQ(CheckField(1, "          ", f, 13), 0);  // blank: the work date
    EXPECT_EQ(locale::Field(1, 1).value, "071226    ");
    EXPECT_EQ(locale::Field(1, 6).value, "12");
    f = 2;
    // Decimal and negative numbers are refused, while spaces around digits are kept as typed.
    EXPECT_EQ(CheckField(1, "1.5", f, 13), -1);
    EXPECT_EQ(CheckField(1, "-1", f, 13), -1);
    EXPECT_EQ(CheckField(1, " 7 ", f, 13), 0);
    EXPECT_EQ(locale::Field(1, 2).value, " 7 ");
    f = 16;
    EXPECT_EQ(CheckField(1, "N", f, 13), 0);
    EXPECT_EQ(locale::Field(1, 16).value, "N");
}

// A refusal says what is wrong on the last row, in the session's language,
// until the next key.
TEST_F(HooksTest, RefusalsSayWhy) {
    // Installs the module's hooks, which are what show the refusal messages; they are reset at the
    // end so later tests run without them.
    RegisterHooks();
    struct {
        const char* language;
        int field;
        const char* typed;
        const char* said;
    } cases[] = {
        {"CAT", 1, "31/04/26", " DATA INCORRECTA: AQUESTA DATA NO EXISTEIX"},
        {"SPA", 1, "31/04/26", " FECHA INCORRECTA: ESTA FECHA NO EXISTE"},
        {"GLG", 2, "1x", " NÚMERO INCORRECTO: ESCRIBA SÓ CIFRAS"},
        {"OCI", 2, "1x", " NUMÈRO INCORRÈCTE: ESCRIVETZ SONQUE XIFRES"},
        {"CAT", 6, "13", " MES INCORRECTE: ESCRIVIU UN NÚMERO D'1 A 12"},
        {"SPA", 6, "0", " MES INCORRECTO: ESCRIBA UN NÚMERO DE 1 A 12"},
    };
    for (const auto& c : cases) {
        session::Session.Idioma = c.language;
        // Text under the message row, so the test can check that the row comes back after the key.
        term->MoveCursor(25, 1);
        term->Write("UNDER");
        std::int16_t f = static_cast<std::int16_t>(c.field);
        EXPECT_EQ(CheckField(1, c.typed, f, 13), -1);
        const std::string said = platform::Utf8ToCp850(c.said);
        EXPECT_EQ(Row(25).substr(0, said.size()), said) << c.language;
        // The message is drawn in reverse, colour 0x70.
        EXPECT_EQ(term->ReadCell(25, 2).colour, 0x70);
        term->PushKey('x');
        // One key removes the message and puts back what was under it.
        console::WaitKey();
        EXPECT_EQ(Row(25).substr(0, 6), "UNDER ") << c.language;
    }
    // The selection: a first key after the last, and no method at all.
    session::Session.Idioma = "CAT";
    // A first property of 9 with a last of 3 is refused before any question is asked.
    locale::Field(1, 2).value = "9  ";
    locale::Field(1, 4).value = "3  ";
    EXPECT_EQ(ConfirmForm(1, 0x4400), -1);
    EXPECT_EQ(Row(25).substr(0, 30), " LA PRIMERA FINCA I PROPIETARI");
    locale::Field(1, 2).value = "1  ";
    // Fields 11 and 12 give a first remittance after the last, which is refused with its own
    // message.
    locale::Field(1, 11).value = "50";  // method B: remittances 50 to 10
    locale::Field(1, 12).value = "10";
    EXPECT_EQ(ConfirmForm(1, 0x4400), -1);
    EXPECT_EQ(Row(25).substr(0, 41), " LA PRIMERA REMESA VA DESPR\x90S DE L'\xE9LTIMA");
    // With fields 7, 10 and 13 all "N", no collection method is chosen.
    for (int m : {7, 10, 13}) locale::Field(1, m).value = "N";
    EXPECT_EQ(ConfirmForm(1, 0x4400), -1);
    EXPECT_EQ(Row(25).substr(0, 40), " CAL TRIAR ALGUNA FORMA DE COBRAMENT (S)");
    console::Hooks = console::FormHooks{};
}

TEST_F(HooksTest, ConfirmationNeedsYes) {
    // Before `RegisterHooks`, `ConfirmForm` accepts without asking, whatever the form and key.
    EXPECT_EQ(ConfirmForm(1, 27), 0);
    EXPECT_EQ(ConfirmForm(2, 13), 0);
    RegisterHooks();
    // With the hooks in place, 'n' then Enter refuses, and 's' then Enter accepts.
    term->PushKey('n');
    term->PushKey(13);
    EXPECT_EQ(ConfirmForm(1, 0x4400), -1);
    term->PushKey('s');
    term->PushKey(13);
    EXPECT_EQ(ConfirmForm(1, 0x4400), 0);
    for (int m : {7, 10, 13}) locale::Field(1, m).value = "N";
    EXPECT_EQ(ConfirmForm(1, 0x4400), -1);  // no method: refused before asking
    // The refusal for a missing method beeps once and takes no answer.
    EXPECT_EQ(term->beeps, 1);
    console::Hooks = console::FormHooks{};
}

// The lists show each property and owner whole: a number of four digits,
// which the three-digit fields cannot hold, is refused when picked, never cut
// to the last three and taken for another.
TEST_F(HooksTest, AListShowsACodeWholeAndRefusesOneTheFieldCannotHold) {
    RegisterHooks();
    Add("FinquesH", {{"property", "51"}, {"name", "C.P. CINQUANTA-U"}, {"first_month", "1"}, {"cycle_months", "12"}});
    Add("FinquesH", {{"property", "1051"}, {"name", "C.P. MIL CINQUANTA-U"}, {"first_month", "1"}, {"cycle_months", "12"}});
    Add("PropietH", {{"property", "51"}, {"owner", "1002"}, {"name", "PUIG*ANNA"}, {"department", "1R 1A"}});
    const struct {
        int list;
        std::int16_t fileId;
        const char* key;
        const char* line;
        const char* picked;  // nullptr: refused
    } cases[] = {
        {1, kProperties, "0051", "051  C.P. CINQUANTA-U", "051"},
        {1, kProperties, "1051", "1051  C.P. MIL CINQUANTA-U", nullptr},
        {2, kOwners, "00511002", "1002  PUIG*ANNA", nullptr},
    };
    for (const auto& c : cases) {
        std::int16_t status = 0;
        // Reading by the packed key makes that record current, and `BrowseLine` describes that
        // current record.
        data::ReadByKey(c.fileId, 0, format::PackDigits(c.key), 0, status);
        ASSERT_EQ(status, 0) << c.key;
        // `rfind` from position 0 checks only that the line starts with the expected text.
        EXPECT_EQ(BrowseLine(c.list).rfind(c.line, 0), 0u) << BrowseLine(c.list);
        // Field 2 is given a known value before the pick, so a refusal can be seen to leave it
        // unchanged.
        SetValue(2, "1");
        std::int16_t list = static_cast<std::int16_t>(c.list), field = 2;
        // `BrowsePick` updates the list and field numbers through their references; on a refusal
        // the list comes back as 0.
        BrowsePick(list, 1, field);
        if (c.picked) {
            EXPECT_EQ(list, c.list);
            EXPECT_EQ(locale::Field(1, 2).value, c.picked);
        } else {
            EXPECT_EQ(list, 0) << c.key;  // the list opens again
            EXPECT_EQ(locale::Field(1, 2).value, "1  ") << c.key;
            // The message ends with the code that does not fit, the first four characters of the
            // list line.
            const std::string said = " AQUEST CODI T\x90 M\x90S XIFRES DE LES QUE CABEN AL CAMP: " + std::string(c.line).substr(0, 4);
            EXPECT_EQ(Row(25).substr(0, said.size()), said);
        }
    }
    console::Hooks = console::FormHooks{};
}
