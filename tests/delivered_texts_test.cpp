// The form and language files delivered with the module, in every language:
// every text the module translates has its translations, every answer fits
// its field, and the letters a prompt names choose its answers.
#include <gtest/gtest.h>

#include <map>

#include "console/field_editor.h"
#include "locale/field_reader.h"
#include "locale/forms.h"
#include "locale/language.h"
#include "platform/cp850.h"
#include "platform/files.h"
#include "report/texts.h"
#include "support/console_fixture.h"

using namespace kuv;

namespace {

using locale::Choice;
using locale::ParseChoices;

// Builds on the console fixture, whose term feeds queued keys to field editing, and reads the
// files delivered under the build root.
class DeliveredTextsTest : public test::ConsoleTest {
protected:
    DeliveredTextsTest() {
        // Files are looked up under the build root, so the delivered MOLTAVIX forms and language
        // file are the ones checked.
        session::Session.RootDir = KUV_BUILD_ROOT "/";
        locale::LanguageState.ModuleName = "MOLTAVIX";
    }
    void Load(const char* language) {
        session::Session.Idioma = language;
        // The form set is emptied before each load, so every language starts from nothing.
        locale::ResetFormSet();
        ASSERT_TRUE(locale::LoadForms("MOLTAVIX"));
    }
    // The texts of the form file that pass through the language file.
    std::vector<std::string> FormTexts() {
        // The forms are read in Catalan because the language file's groups are keyed by the
        // Catalan text.
        Load("CAT");
        std::vector<std::string> texts;
        // Forms, fields and frames are numbered from 1, so the loops start there.
        for (std::size_t w = 1; w < locale::FormSet.forms.size(); ++w)
            for (int f = 1; f <= locale::FormSet.forms[w].fieldCount; ++f) {
                const locale::FormField& field = locale::Field(static_cast<int>(w), f);
                texts.push_back(field.label);
                // A field's whole choices string is one text to translate, not each answer
                // separately.
                if (!field.choices.empty()) texts.push_back(field.choices);
            }
        for (std::size_t t = 1; t < locale::FormSet.frames.size(); ++t) texts.push_back(locale::FormSet.frames[t].title);
        return texts;
    }
    // The language file's groups: the Catalan key and its three translations.
    std::map<std::string, std::vector<std::string>> Groups() {
        const auto content = platform::ReadWholeFile(KUV_BUILD_ROOT "/LOCALE/MOLTAVIX.LNG");
        EXPECT_TRUE(content.has_value());
        std::map<std::string, std::vector<std::string>> groups;
        const std::string text = content.value_or("");
        locale::FieldReader reader(text);
        while (!reader.AtEnd()) {
            // Each group is a key followed by up to three translations. A file that ends early
            // leaves a short group, which the size check catches.
            const std::string key = reader.Next();
            std::vector<std::string>& group = groups[key];
            for (int i = 0; i < 3 && !reader.AtEnd(); ++i) group.push_back(reader.Next());
        }
        return groups;
    }
    // The code an answer field takes when the letter is typed in it.
    std::string Typed(const std::string& choices, char letter) {
        // Choices apply only to this edit and are cleared afterwards, so later edits are plain.
        console::SetFieldChoices(choices);
        std::string value = " ";
        // The letter and Enter (13) are queued before EditField runs on a one-blank value, and
        // what it leaves in value is the chosen code.
        std::int16_t row = 1, col = 2, width = 0, position = 1, key = 0;
        term->PushKey(letter);
        term->PushKey(13);
        console::EditField(row, col, width, value, position, key);
        console::SetFieldChoices("");
        return value;
    }
};

}  // namespace

TEST_F(DeliveredTextsTest, EveryTranslatedTextHasItsThreeTranslations) {
    const auto groups = Groups();
    std::vector<std::string> texts = FormTexts();
    // The report's texts must be translated too, not only the forms'.
    for (const std::string* text : report::text::kAll) texts.push_back(*text);
    for (const std::string& text : texts) {
        auto it = groups.find(text);
        // Messages convert CP850 to UTF-8 so accented letters show readably.
        ASSERT_NE(it, groups.end()) << "no translation of \"" << platform::Cp850ToUtf8(text) << "\"";
        ASSERT_EQ(it->second.size(), 3u) << platform::Cp850ToUtf8(text);
        for (const std::string& translation : it->second)
            EXPECT_FALSE(translation.empty()) << platform::Cp850ToUtf8(text);
    }
}

TEST_F(DeliveredTextsTest, AnswersFitTheirFieldsAndThePromptsLettersChooseThem) {
    for (const char* language : {"CAT", "SPA", "GLG", "OCI"}) {
        Load(language);
        for (std::size_t w = 1; w < locale::FormSet.forms.size(); ++w)
            for (int f = 1; f <= locale::FormSet.forms[w].fieldCount; ++f) {
                const locale::FormField& field = locale::Field(static_cast<int>(w), f);
                if (field.choices.empty()) continue;
                const std::string where = std::string(language) + " form " + std::to_string(w) + " field " + std::to_string(f);
                const std::vector<Choice> choices = ParseChoices(field.choices);
                // A label must fit within slot[2] plus slot[4]. The first letter of its code,
                // typed in either case, must select it.
                for (const Choice& c : choices) {
                    // Shown whole once the field is left.
                    EXPECT_LE(c.label.size(), static_cast<std::size_t>(field.slot[2] + field.slot[4]))
                        << where << ": " << platform::Cp850ToUtf8(c.label);
                    // Each code's letter chooses it.
                    EXPECT_EQ(Typed(field.choices, c.code[0]), c.code) << where;
                    EXPECT_EQ(Typed(field.choices, static_cast<char>(std::tolower(c.code[0]))), c.code) << where;
                }
                // A prompt such as "(S/N)" names the letters of its answers, in order.
                const std::size_t open = field.label.find('(');
                // Only a prompt shaped exactly "(X/Y)" qualifies. open + 4 < size keeps both index
                // reads inside the label.
                if (open != std::string::npos && open + 4 < field.label.size() && field.label[open + 2] == '/' &&
                    field.label[open + 4] == ')') {
                    ASSERT_GE(choices.size(), 2u) << where;
                    // In "(S/N)", S must choose the first answer and N the second.
                    EXPECT_EQ(Typed(field.choices, field.label[open + 1]), choices[0].code) << where;
                    EXPECT_EQ(Typed(field.choices, field.label[open + 3]), choices[1].code) << where;
                }
            }
    }
}

// The header's largest field count only sizes the tables: a form file that
// gives more than its forms use loads the same forms.
TEST_F(DeliveredTextsTest, TheFormFileLoadsWithAnyLargestFieldCount) {
    session::Session.Idioma = "CAT";
    const std::string delivered = platform::ReadWholeFile(KUV_BUILD_ROOT "/FORMS/MOLTAVIX.JPN").value_or("");
    const std::size_t header = delivered.find("\r\n2,27\r\n");
    ASSERT_NE(header, std::string::npos);
    ASSERT_TRUE(locale::LoadFormsFromText(delivered));
    // A copy of the delivered load is kept, because each later LoadFormsFromText overwrites
    // FormSet.
    const locale::FormSetRecord asDelivered = locale::FormSet;
    // The delivered 27, then larger counts up to 32767, the int16 maximum.
    for (const char* most : {"27", "28", "80", "1000", "32767"}) {
        std::string text = delivered;
        text.replace(header, 8, std::string("\r\n2,") + most + "\r\n");
        ASSERT_TRUE(locale::LoadFormsFromText(text)) << most;
        // Whatever the count, loading must give the same forms, field counts, labels and number of
        // frames.
        ASSERT_EQ(locale::FormSet.forms.size(), asDelivered.forms.size()) << most;
        for (std::size_t w = 1; w < asDelivered.forms.size(); ++w) {
            EXPECT_EQ(locale::FormSet.forms[w].fieldCount, asDelivered.forms[w].fieldCount) << most;
            for (int f = 1; f <= asDelivered.forms[w].fieldCount; ++f)
                EXPECT_EQ(locale::Field(static_cast<int>(w), f).label,
                          asDelivered.forms[w].fields[static_cast<std::size_t>(f)].label)
                    << most;
        }
        EXPECT_EQ(locale::FormSet.frames.size(), asDelivered.frames.size()) << most;
    }
}
