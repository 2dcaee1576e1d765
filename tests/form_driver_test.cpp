#include "console/form_driver.h"

#include "console/field_editor.h"
#include "locale/forms.h"
#include "platform/key_decoder.h"
#include "support/console_fixture.h"

using namespace kuv;
using namespace kuv::console;
namespace k = kuv::platform::keys;

namespace {

// Form 1: three text fields (the second entered afresh), linked to form 2,
// which has one field in a window. Form 3: every field disabled.
const char* const kForms =
    "3,3\r\n"
    "\"d,1b,4800,5000,4900,5100,3e00,2\",3,2,0,0,0,0\r\n"
    "2,1,\"One \",4,0,0,0,0,0,\r\n"
    "3,1,\"Two \",4,0,0,1,0,0,\r\n"
    "4,1,\"Three \",4,0,0,0,0,0,\r\n"
    "\"d,1b,4800,5000\",1,0,10,10,14,60\r\n"
    "2,2,\"Linked \",3,0,0,0,0,0,\r\n"
    "\"d,1b\",2,0,0,0,0,0\r\n"
    "2,1,A,2,0,0,4,0,0,\r\n"
    "3,1,B,2,0,0,4,0,0,\r\n"
    "0\r\n";

class FormDriverTest : public test::ConsoleTest {
protected:
    FormDriverTest() {
        locale::LoadFormsFromText(kForms);
        locale::Field(1, 1).value = "AAAA";
        locale::Field(1, 2).value = "BBBB";
        locale::Field(1, 3).value = "CCCC";
        Hooks = FormHooks{};
        Hooks.PaintForm = [this](int w) { painted.push_back(w); };
        Hooks.ShowField = [this](int w, int f) { shown.push_back(w * 10 + f); };
        Hooks.CheckField = [this](int w, const std::string& typed, std::int16_t& f, std::int16_t) {
            checked.push_back(std::to_string(w) + "." + std::to_string(f) + ":" + typed);
            locale::Field(w, f).value = typed;
            return 0;
        };
        Hooks.ConfirmForm = [this](int w, std::int16_t key) {
            confirmed.push_back(key);
            return refusals-- > 0 && w == 1 ? -1 : 0;
        };
    }
    ~FormDriverTest() override { Hooks = FormHooks{}; }
    std::int16_t Run(int form, std::vector<std::int16_t> keys, std::int16_t key = 0) {
        for (auto k : keys) term->PushKey(k);
        std::int16_t w = static_cast<std::int16_t>(form);
        RunForm(w, 0, 0, key);
        return key;
    }
    std::vector<int> painted, shown;
    std::vector<std::string> checked;
    std::vector<std::int16_t> confirmed;
    int refusals = 0;
};

}  // namespace

TEST_F(FormDriverTest, AFormWithNothingToEditIsConfirmedAtOnce) {
    EXPECT_EQ(Run(3, {}, 0x4400), 0x4400);
    EXPECT_EQ(confirmed, std::vector<std::int16_t>{0x4400});
    EXPECT_EQ(term->eventsRead, 0);
}

TEST_F(FormDriverTest, EscGoesToTheFirstFieldAndFromThereEndsTheForm) {
    EXPECT_EQ(Run(1, {13, 13, 27, 27}), 27);
    // Enter on fields 1 and 2 checked them; Esc on 3 showed the stored value again.
    EXPECT_EQ(checked, (std::vector<std::string>{"1.1:AAAA", "1.2:BBBB"}));
    EXPECT_EQ(shown, (std::vector<int>{13, 11}));
    EXPECT_EQ(confirmed, std::vector<std::int16_t>{27});
    EXPECT_EQ(painted, std::vector<int>{1});
}

TEST_F(FormDriverTest, AFieldEnteredAfreshKeepsItsValueWhenLeftBlank) {
    Run(1, {13, 13, 27, 27});
    EXPECT_EQ(checked[1], "1.2:BBBB");
    Run(1, {13, 'x', 13, 27, 27});
    EXPECT_EQ(locale::Field(1, 2).value, "x   ");
}

TEST_F(FormDriverTest, ARefusedConfirmationGoesBackToTheFirstField) {
    refusals = 1;
    // Ctrl+B on field 3 ends the form; refused, editing starts again at field 1.
    EXPECT_EQ(Run(1, {13, 13, 2, 'Z', 2}), 2);
    EXPECT_EQ(confirmed, (std::vector<std::int16_t>{2, 2}));
    EXPECT_EQ(locale::Field(1, 1).value, "ZAAA");
}

TEST_F(FormDriverTest, DownOnTheLastFieldRunsTheLinkedForm) {
    EXPECT_EQ(Run(1, {k::kDown, k::kDown, k::kDown, 'q', 13}), 13);
    EXPECT_EQ(locale::Field(2, 1).value, "q  ");
    EXPECT_EQ(painted, (std::vector<int>{1, 2}));
    EXPECT_EQ(console::ConsoleState.WindowDepth, 0);
    // Up on the linked form's first field ends it with Esc; the first form goes on.
    EXPECT_EQ(Run(1, {k::kDown, k::kDown, k::kDown, k::kUp, 27, 27}), 27);
}

TEST_F(FormDriverTest, AClickOnALabelChoosesItsField) {
    term->PushKey(13);
    term->PushMouseRelease(4, 2);  // on "Three "
    EXPECT_EQ(Run(1, {'M', k::kUp, 27, 27}), 27);
    EXPECT_EQ(locale::Field(1, 3).value, "MCCC");
}

TEST_F(FormDriverTest, F11AndF12ChangeNothing) {
    // Negative codes, as a click outside every field: the form goes on where it was.
    for (std::int16_t key : {std::int16_t(0x8500), std::int16_t(0x8600), std::int16_t(0x8700), std::int16_t(0x8C00)}) {
        checked.clear();
        EXPECT_EQ(Run(1, {13, key, 'K', 13, 27, 27}), 27) << std::hex << key;
        EXPECT_EQ(locale::Field(1, 2).value, "K   ") << std::hex << key;
        EXPECT_EQ(confirmed.back(), 27);
    }
}

TEST_F(FormDriverTest, F4WithoutABrowseListEditsTheSameFieldAgain) {
    EXPECT_EQ(Run(1, {0x3E00, 'F', 27}), 27);
    EXPECT_EQ(locale::Field(1, 1).value, "AAAA");  // Esc on the first field: nothing checked
    EXPECT_TRUE(checked.empty());
    EXPECT_EQ(term->beeps, 0);
}

// F4 on a field with a browse list: the list opens, the pick goes through the
// module, and when the module asks for it (list number 0) it opens again.
TEST_F(FormDriverTest, F4OpensTheFieldsListAgainWhenThePickAsksForIt) {
    locale::LoadFormsFromText("1,2\r\n\"d,1b,3e00\",2,0,0,0,0,0\r\n2,1,\"A \",4,0,0,0,0,1,\r\n3,1,\"B \",4,0,0,0,0,0,\r\n"
                              "1\r\n0,0,5,10,9,30,0,\"LIST\",0\r\n");
    int opened = 0, line = 0;
    Hooks.BrowseStart = [&](int, std::string&, std::string&) {
        ++opened;
        line = 0;
        return 0;
    };
    Hooks.BrowseLine = [&](int) { return ++line <= 2 ? "LINE " + std::to_string(line) : std::string(); };
    std::vector<std::string> picks;
    Hooks.BrowsePick = [&](std::int16_t& list, int form, std::int16_t& field) {
        picks.push_back(std::to_string(list) + ":" + std::to_string(form) + "." + std::to_string(field) + ":" +
                        ConsoleState.BrowseChosenText);
        locale::Field(form, field).value = ConsoleState.BrowseChosenText.substr(0, 4);
        if (picks.size() == 1) list = 0;  // once more, please
    };
    EXPECT_EQ(Run(1, {0x3E00, k::kDown, 13, 13, 27, 27}), 27);
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(picks, (std::vector<std::string>{"1:1.1:LINE 2", "1:1.1:LINE 1"}));
    EXPECT_EQ(locale::Field(1, 1).value, "LINE");
    // A list left with Esc is a refused field: a beep, the same field again.
    EXPECT_EQ(Run(1, {0x3E00, 27, 27}), 27);
    EXPECT_EQ(term->beeps, 1);
}
