#include "locale/forms.h"

#include <algorithm>

#include "locale/field_reader.h"
#include "locale/language.h"
#include "platform/files.h"
#include "session/session.h"

namespace kuv::locale {

FormSetRecord FormSet;

void ResetFormSet() { FormSet = FormSetRecord{}; }

namespace {

// Comment lines (first non-blank character "'") may stand before any record.
void SkipComments(FieldReader& reader) {
    while (!reader.AtEnd()) {
        std::string_view line = reader.PeekLine();
        std::size_t first = line.find_first_not_of(' ');
        if (first == std::string_view::npos || line[first] != '\'') return;
        reader.SkipLine();
    }
}

std::int16_t Number(FieldReader& reader) { return static_cast<std::int16_t>(reader.NextNumber()); }

}  // namespace

FormField& Field(int form, int field) {
    static FormField none;
    if (form < 1 || form >= static_cast<int>(FormSet.forms.size())) return none = FormField{};
    auto& fields = FormSet.forms[static_cast<std::size_t>(form)].fields;
    if (field < 1 || field >= static_cast<int>(fields.size())) return none = FormField{};
    return fields[static_cast<std::size_t>(field)];
}

namespace {

// The counts a file gives are believed only as far as its text can hold
// them: a form record takes at least 7 fields, a field description 10, a
// frame 9. Anything more is a damaged file, not a reason to reserve memory.
// The header's largest field count is only the size of the field tables, and
// a form file may well give more than its forms use: any count is taken, as
// no table is made larger than the fields its forms describe.
constexpr long kFieldsPerForm = 7, kFieldsPerField = 10, kFieldsPerFrame = 9;

long FieldsIn(const std::string& text) {
    long n = 1;
    for (char c : text) n += c == ',' || c == '\n';
    return n;
}

bool Holds(long count, long perItem, long available) { return count >= 0 && count * perItem <= available; }

}  // namespace

bool LoadFormsFromText(const std::string& text) {
    FormSet = FormSetRecord{};
    const long available = FieldsIn(text);
    FieldReader reader(text);
    SkipComments(reader);
    const int formCount = Number(reader);
    const int maxFields = Number(reader);
    if (formCount < 1 || !Holds(formCount, kFieldsPerForm, available) || maxFields < 0) {
        FormSet = FormSetRecord{};
        return false;
    }
    FormSet.forms.assign(static_cast<std::size_t>(formCount + 1), Form{});

    for (int w = 1; w <= formCount && !reader.AtEnd(); ++w) {
        SkipComments(reader);
        Form& form = FormSet.forms[static_cast<std::size_t>(w)];
        form.exitKeys = reader.Next();
        form.fieldCount = Number(reader);
        form.linkedForm = Number(reader);
        for (auto& n : form.window) n = Number(reader);
        if (!Holds(form.fieldCount, kFieldsPerField, available)) {
            FormSet = FormSetRecord{};
            return false;
        }
        // A form with more fields than the header allows keeps the first ones.
        const int fields = std::max<int>(form.fieldCount, 0);
        form.fields.assign(static_cast<std::size_t>(std::min(fields, maxFields) + 1), FormField{});
        for (int f = 1; f <= fields; ++f) {
            FormField field;
            field.slot[0] = Number(reader);
            field.slot[1] = Number(reader);
            field.label = Translate(reader.Next());
            for (int s = 2; s <= 7; ++s) field.slot[static_cast<std::size_t>(s)] = Number(reader);
            field.choices = Translate(reader.Next());
            field.value.assign(static_cast<std::size_t>(std::clamp<int>(field.slot[2], 0, 255)), ' ');
            if (f <= maxFields) form.fields[static_cast<std::size_t>(f)] = std::move(field);
        }
        if (form.fieldCount > maxFields) form.fieldCount = static_cast<std::int16_t>(maxFields);
    }
    SkipComments(reader);
    const int frameCount = reader.AtEnd() ? 0 : std::max<int>(Number(reader), 0);
    if (!Holds(frameCount, kFieldsPerFrame, available)) {
        FormSet = FormSetRecord{};
        return false;
    }
    FormSet.frames.assign(static_cast<std::size_t>(frameCount + 1), Frame{});
    for (int t = 1; t <= frameCount && !reader.AtEnd(); ++t) {
        SkipComments(reader);
        Frame& frame = FormSet.frames[static_cast<std::size_t>(t)];
        for (int v = 0; v <= 6; ++v) frame.values[static_cast<std::size_t>(v)] = Number(reader);
        frame.title = Translate(reader.Next());
        frame.values[7] = Number(reader);
    }
    FormSet.loaded = true;
    return true;
}

bool LoadForms(const std::string& moduleName) {
    auto text = platform::ReadWholeFile(session::Session.RootDir + "FORMS\\" + moduleName + ".JPN");
    return text && LoadFormsFromText(*text);
}

std::vector<Choice> ParseChoices(const std::string& list) {
    std::vector<Choice> choices;
    std::size_t at = list.find('|');
    while (at != std::string::npos) {
        const std::size_t next = list.find('|', at + 1);
        const std::string entry = list.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        const std::size_t comma = entry.find(',');
        choices.push_back({entry.substr(0, comma), comma == std::string::npos ? "" : entry.substr(comma + 1)});
        at = next;
    }
    return choices;
}

}  // namespace kuv::locale
