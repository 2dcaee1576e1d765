#include "report/hooks.h"

#include <cmath>

#include "console/form_driver.h"
#include "console/message_box.h"
#include "console/style.h"
#include "console/windows.h"
#include "format/dates.h"
#include "format/number_text.h"
#include "format/picture.h"
#include "format/state.h"
#include "format/text.h"
#include "locale/forms.h"
#include "locale/language.h"
#include "platform/key_decoder.h"
#include "platform/terminal.h"
#include "report/module_state.h"
#include "report/records.h"
#include "report/selection.h"
#include "report/texts.h"
#include "session/session.h"

namespace kuv::report {

namespace {

using locale::FormField;
constexpr int kDisabled = 4, kHidden = 2;

void Write(const std::string& text) { platform::Screen().Write(text); }

// Says on the form's last row why a value or the selection is refused.
int Refuse(const std::string& catalanText) {
    console::ShowNotice(locale::Translate(catalanText));
    return -1;
}

// A value keeps its buffer's width.
void SetValue(FormField& field, const std::string& text) {
    const std::size_t width = field.value.size();
    field.value = text;
    field.value.resize(width, ' ');
}

// The choice's label for the code in the whole buffer; false when none matches.
bool ChoiceLabel(const FormField& field, std::string& label) {
    for (const locale::Choice& choice : locale::ParseChoices(field.choices)) {
        std::string code = choice.code;
        code.resize(field.value.size(), ' ');
        if (code == field.value) {
            label = choice.label;
            return true;
        }
    }
    return false;
}

}  // namespace

void PaintForm(int form) {
    // A title longer than the form is cut to its width, never wrapped over it.
    const std::string title = session::Session.MenuTitle.substr(0, console::kFormColumns);
    console::SetStyle("rh");
    // Column 41 less half the title, rounded to the nearest (halves to even).
    console::Locate(1, std::max(1, static_cast<int>(format::RoundHalfEven(41.0 - static_cast<double>(title.size()) / 2.0))));
    Write(title);
    console::SetStyle("n");
    const auto& forms = locale::FormSet.forms;
    if (form < 1 || form >= static_cast<int>(forms.size())) return;
    for (int f = 1; f <= forms[static_cast<std::size_t>(form)].fieldCount; ++f) {
        const FormField& field = locale::Field(form, f);
        console::Locate(field.slot[0], field.slot[1]);
        Write(field.label);
    }
    if (form == 1) {
        auto line = [](int row, char c) {
            console::Locate(row, 1);
            Write(std::string(80, c));
        };
        line(9, '-');
        console::Locate(10, 1);
        Write(locale::Translate(text::kMethods));
        line(12, '-');
        console::Locate(13, 1);
        Write(locale::Translate(text::kConcepts));
        line(20, '=');
    }
    console::SetStyle("h");
    for (int f = 1; f <= forms[static_cast<std::size_t>(form)].fieldCount; ++f) ShowField(form, f);
}

void ShowField(int form, int f) {
    FormField& field = locale::Field(form, f);
    const int type = field.slot[6];
    if (type == 4) {
        // A switch: "S" opens the two fields after it.
        for (int next : {f + 1, f + 2}) {
            FormField& dependant = locale::Field(form, next);
            if (field.value == "S")
                dependant.slot[5] = static_cast<std::int16_t>(dependant.slot[5] & ~kDisabled);
            else
                dependant.slot[5] = static_cast<std::int16_t>(dependant.slot[5] | kDisabled);
        }
    }
    console::Locate(field.slot[0], field.slot[1] + static_cast<int>(field.label.size()));
    const int shown = field.slot[2] + field.slot[4];
    if (field.slot[5] & kDisabled) {
        Write(std::string(static_cast<std::size_t>(std::max(shown, 0)), '-'));
    } else if (!(field.slot[5] & kHidden)) {
        const double number = format::NumericValue(field.value);
        if (type == 1) {
            Write(format::DateToText(format::ParseDateDigits(field.value), 0, "dma"));
        } else if (type == 2) {
            Write(format::FormatPicture("ZZ9", number));
        } else if (type == 3) {
            const std::string mask = "ZZ9";
            const std::size_t length = std::min(field.value.size(), mask.size());
            Write(format::FormatPicture(mask.substr(mask.size() - length), number));
        } else if (!field.choices.empty()) {
            std::string label;
            if (ChoiceLabel(field, label)) {
                label.resize(static_cast<std::size_t>(std::max(shown, 0)), ' ');
                Write(label);
            }
        } else if (field.slot[3] != 0) {
            const std::size_t piece = static_cast<std::size_t>(field.slot[3]);
            for (std::size_t at = 0, line = 0; at < field.value.size(); at += piece, ++line) {
                console::Locate(field.slot[0] + static_cast<int>(line), field.slot[1] + static_cast<int>(field.label.size()));
                Write(field.value.substr(at, piece));
            }
        } else {
            Write(field.value);
        }
    }
    if (type == 4) {
        ShowField(form, f + 1);
        ShowField(form, f + 2);
    }
}

int CheckField(int form, const std::string& typed, std::int16_t& f, std::int16_t /*key*/) {
    FormField& field = locale::Field(form, f);
    std::string text = typed;
    switch (field.slot[6]) {
        case 1: {
            if (format::IsAllChar(text, ' ')) text = format::DateToEditDigits(session::Session.WorkDate);
            if (format::IsBadDate(text) != 0) return Refuse(text::kBadDate);
            std::string padded = text;
            padded.resize(field.value.size(), ' ');
            if (padded != field.value) {
                // The order number follows the issue date's month.
                FormField& month = locale::Field(form, f + 5);
                SetValue(month, format::NumberText(format::FormatState.ParsedMonth));
                ShowField(form, f + 5);
            }
            SetValue(field, text);
            break;
        }
        case 2:
        case 3:
            if (format::CheckNumberText(text, "") != 0) return Refuse(text::kBadNumber);
            // The order number is a month.
            if (form == 1 && f == 6) {
                const double month = format::NumericValue(text);
                if (month < 1 || month > 12) return Refuse(text::kBadMonth);
            }
            SetValue(field, text);
            break;
        default:
            SetValue(field, text);
            break;
    }
    ShowField(form, f);
    return 0;
}

int ConfirmForm(int form, std::int16_t key) {
    if (key == platform::keys::kEsc || form != 1) return 0;
    if (!BuildSelection()) {
        platform::Screen().Beep();
        const auto& m = ModuleState;
        return Refuse(m.FromKey > m.ToKey ? text::kFromAfterTo : text::kNoMethod);
    }
    // A method whose first remittance is after its last would print none of its owners.
    for (int k = 1; k <= 3; ++k) {
        const auto& m = ModuleState;
        if (m.MethodSelected[static_cast<std::size_t>(k)] &&
            m.MethodFrom[static_cast<std::size_t>(k)] > m.MethodTo[static_cast<std::size_t>(k)]) {
            platform::Screen().Beep();
            return Refuse(text::kRemittancesReversed);
        }
    }
    SetValue(locale::Field(2, 1), "");
    std::int16_t confirmation = 2, ending = 0;
    console::RunForm(confirmation, 0, 0, ending);
    return locale::Field(2, 1).value == "S" ? 0 : -1;
}

int BrowseStart(int list, std::string& startKey, std::string& prefix) {
    startKey.clear();
    // The owners of the property typed in the form: its key starts the list
    // and the list keeps to it.
    if (list == 2 || list == 3) startKey = format::PackCode("0" + locale::Field(1, list == 2 ? 2 : 4).value);
    prefix = startKey;
    return 0;
}

namespace {

// What a chosen line puts into its field: the last three digits of the
// property or owner number, or the remittance's two digits. A number of
// four digits (data brought from elsewhere) is given whole: cut to three it
// would be another property or owner.
std::string BrowseCode(int list) {
    auto threeDigits = [](const std::string& digits) { return digits[0] == '0' ? digits.substr(1, 3) : digits; };
    switch (list) {
        case 1: return threeDigits(format::UnpackDigits(records::PropertyKey()));
        case 2:
        case 3: return threeDigits(format::UnpackDigits(records::OwnerKey()).substr(4, 4));
        case 4: return format::UnpackDigits(records::RemittanceCode());
        default: return {};
    }
}

}  // namespace

std::string BrowseLine(int list) {
    const std::string code = BrowseCode(list);
    switch (list) {
        case 1: return code + "  " + records::PropertyName();
        case 2:
        case 3: return code + "  " + records::OwnerName() + "  " + records::Department();
        case 4: return code + "  " + format::UnpackDigits(records::RemittanceReference()) + "  " + records::RemittanceName();
        default: return {};
    }
}

void BrowsePick(std::int16_t& list, int form, std::int16_t& field) {
    const std::string code = BrowseCode(list);
    if (code.size() > locale::Field(form, field).value.size()) {
        // Never picked as another: said, and the list comes back.
        console::ShowNotice(locale::Translate(text::kCodeTooLong) + code);
        platform::Screen().Beep();
        list = 0;
        return;
    }
    // As if the user had typed it.
    CheckField(form, code, field, 0);
}

void RegisterHooks() {
    console::Hooks.PaintForm = PaintForm;
    console::Hooks.ShowField = ShowField;
    console::Hooks.CheckField = CheckField;
    console::Hooks.ConfirmForm = ConfirmForm;
    console::Hooks.BrowseStart = BrowseStart;
    console::Hooks.BrowseLine = BrowseLine;
    console::Hooks.BrowsePick = BrowsePick;
}

}  // namespace kuv::report
