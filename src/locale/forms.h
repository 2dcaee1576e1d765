#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kuv::locale {

// A module's screens, as its form file describes them. Forms and fields count
// from 1 (index 0 is unused); frames from 1 (0 exists, unused).
struct FormField {
    std::string label;    // translated
    std::string choices;  // "|code,label|code,label...", translated; empty for free text
    std::string value;    // the field's buffer, as wide as slot 2
    // 0 row, 1 label column, 2 width, 3 characters per line, 4 extra display
    // width, 5 flags (1 afresh, 2 hidden, 4 disabled, 8 cursor after the text),
    // 6 type (1 date, 2 number, 3 number of variable width, 4 switch), 7 browse list.
    std::array<std::int16_t, 8> slot{};
};

struct Form {
    std::string exitKeys;
    std::int16_t fieldCount = 0;
    std::int16_t linkedForm = 0;
    std::array<std::int16_t, 4> window{};  // top, left, bottom, right; top 0: no window
    std::vector<FormField> fields;         // 1..M
};

struct Frame {
    std::array<std::int16_t, 8> values{};
    std::string title;  // translated
};

struct FormSetRecord {
    std::vector<Form> forms;    // 1..N
    std::vector<Frame> frames;  // 0..T
    bool loaded = false;
};
extern FormSetRecord FormSet;
void ResetFormSet();

// Reads RootDir + "FORMS\" + module + ".JPN". False (and nothing loaded) when
// the file cannot be read.
bool LoadForms(const std::string& moduleName);
// Reads a form file's text (code page 850, CR LF); labels, choice lists and
// frame titles pass through Translate. False (and nothing loaded) when its
// counts are more than its text can hold.
bool LoadFormsFromText(const std::string& text);

// The field f of form w; a harmless empty field for numbers out of range.
FormField& Field(int form, int field);

// One entry of a choice list: "|" code "," label; the code runs to the
// comma, the label to the next "|" or the end.
struct Choice {
    std::string code, label;
};
std::vector<Choice> ParseChoices(const std::string& list);

}  // namespace kuv::locale
