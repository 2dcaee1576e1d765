/*
 * Runs a form from the shared form set: it opens the form's window, lets a hook paint it, then
 * edits the fields in turn with EditField until a key leaves the form. Caller-supplied hooks check
 * each value, show a field again after Esc, react to a pick from a list, and may ask for the form
 * to be run again. Without CheckField, the typed value is stored directly. A form can chain to a
 * linked form, run through a recursive RunForm call with a negative number. The console state
 * remembers a form left with PgUp or PgDn so that the chain comes back to it.
 */
#include "console/form_driver.h"

#include <cstdlib>
#include <tuple>

#include "console/browse.h"
#include "console/field_editor.h"
#include "console/help_viewer.h"
#include "console/state.h"
#include "console/style.h"
#include "console/windows.h"
#include "format/text.h"
#include "locale/forms.h"
#include "platform/key_decoder.h"
#include "platform/terminal.h"
#include "session/session.h"

namespace kuv::console {

FormHooks Hooks;

namespace {

namespace k = platform::keys;
using locale::FormField;

constexpr std::int16_t kCtrlB = 2, kF2 = 0x3C00, kF4 = 0x3E00;
// Bits of a field's slot[5].
constexpr int kAfresh = 1, kHidden = 2, kDisabled = 4, kCursorAfterText = 8;

locale::Form& FormOf(int w) { return locale::FormSet.forms[static_cast<std::size_t>(w)]; }
FormField& FieldOf(int w, int f) { return locale::Field(w, f); }
bool Disabled(int w, int f) { return FieldOf(w, f).slot[5] & kDisabled; }

// The first and last fields that can be edited; 0 when there are none.
std::pair<int, int> EditableRange(int w) {
    // Disabled fields between first and last stay inside the range; the moves between fields skip
    // them.
    int first = 0, last = 0;
    for (int f = 1; f <= FormOf(w).fieldCount; ++f)
        if (!Disabled(w, f)) {
            if (first == 0) first = f;
            last = f;
        }
    return {first, last};
}

// After a linked form returns one of these keys, this form ends too; any other key resumes editing
// the field it was called from.
bool EndsLinkedForm(std::int16_t key) {
    return key == k::kPgUp || key == k::kPgDn || key == k::kEnd || key == kCtrlB || key == k::kEnter ||
           key == k::kDown || key == k::kUp;
}

void RunLinked(int w, std::int16_t pgUp, std::int16_t pgDn, std::int16_t& key) {
    // The negative number tells RunForm it is linked, so Up on that form's first field leaves it
    // with Esc.
    std::int16_t linked = static_cast<std::int16_t>(-FormOf(w).linkedForm);
    RunForm(linked, pgUp, pgDn, key);
}

// The field a click lands on, 0 for none.
int FieldAt(int w, std::int16_t key) {
    // Undoes the click code made by the field editor: 1507 gives row 7 and column 15, made
    // relative to the form's window when it has one.
    const int m = std::abs(static_cast<int>(key));
    const auto& window = FormOf(w).window;
    const int row = m % 100 - (window[0] > 0 ? window[0] : 0);
    const int col = m / 100 - (window[0] > 0 ? window[1] : 0);
    for (int f = 1; f <= FormOf(w).fieldCount; ++f) {
        const FormField& field = FieldOf(w, f);
        if (field.slot[5] & kDisabled) continue;
        // A field covers its label plus its value width, over slot[2]/slot[3] lines when slot[3]
        // is nonzero and one line otherwise.
        const int rows = field.slot[3] != 0 ? field.slot[2] / field.slot[3] : 1;
        const int width = static_cast<int>(field.label.size()) + (field.slot[3] != 0 ? field.slot[3] : field.slot[2]);
        if (row >= field.slot[0] && row < field.slot[0] + std::max(rows, 1) && col >= field.slot[1] &&
            col < field.slot[1] + width)
            return f;
    }
    return 0;
}

}  // namespace

void RunForm(std::int16_t& form, std::int16_t pgUpLeaves, std::int16_t pgDnLeaves, std::int16_t& key) {
    // The sign picks linked mode, and the form number is written back positive; an out-of-range
    // form returns with `key` untouched.
    const int w = std::abs(static_cast<int>(form));
    const bool linked = form < 0;
    form = static_cast<std::int16_t>(w);
    if (w < 1 || w >= static_cast<int>(locale::FormSet.forms.size())) return;
    platform::Terminal& screen = platform::Screen();
    auto& state = ConsoleState;
    const auto& window = FormOf(w).window;
    const bool hasWindow = window[0] > 0;
    if (hasWindow) {
        SetStyle("+n");
        PushWindow(window[0], window[1], window[2], window[3]);
        DrawFrame(2);
        SetStyle("-");
    }
    if (Hooks.PaintForm) Hooks.PaintForm(w);

    int first = 0, last = 0;
    std::tie(first, last) = EditableRange(w);
    // With no editable field, field editing is skipped and only the confirm hook can run.
    bool skipFields = first == 0;

    // The remembered form: a linked form left with PgUp or PgDn is run again at once.
    if (!skipFields) {
        // Follows the linked chain from this form until it meets the remembered form, and forgets
        // that form if the chain never reaches it. If the remembered form lies further down, the
        // linked form runs at once, so the user returns to where PgUp or PgDn left off.
        int chain = w;
        while (chain != state.RememberedForm && FormOf(chain).linkedForm > 0 &&
               FormOf(chain).linkedForm < static_cast<int>(locale::FormSet.forms.size()))
            chain = FormOf(chain).linkedForm;
        if (chain != state.RememberedForm) state.RememberedForm = 0;
        if (state.RememberedForm > 0 && state.RememberedForm != w && FormOf(w).linkedForm > 0) {
            RunLinked(w, pgUpLeaves, pgDnLeaves, key);
            if (EndsLinkedForm(key)) skipFields = true;
        } else {
            state.RememberedForm = 0;
        }
    }

    for (;;) {
        int f = first;
        bool ended = skipFields;
        while (!ended && f >= first && f <= last && first != 0) {
            FormField& field = FieldOf(w, f);
            const int flags = field.slot[5];
            // Each field saves the caller's exit set and builds a fresh one from the form's keys
            // plus one extra code; the "-" after the field restores the saved set.
            KeySet("+ea", FormOf(w).exitKeys + ",3b00");
            // Fresh and hidden fields start from blanks of the same length.
            std::string buffer = (flags & (kAfresh | kHidden)) ? std::string(field.value.size(), ' ') : field.value;
            if (flags & kHidden) KeySet("H");
            const std::int16_t valueCol = static_cast<std::int16_t>(field.slot[1] + field.label.size());
            // The slot[4] blanks after the value are cleared before editing and written again
            // after it.
            if (field.slot[4] != 0 && !(flags & kDisabled)) {
                Locate(field.slot[0], valueCol + static_cast<int>(field.value.size()));
                screen.WriteBlanks(field.slot[4]);
            }
            std::int16_t ending = 0;
            if (!(flags & kDisabled)) {
                SetFieldChoices(field.choices);
                std::int16_t row = field.slot[0], col = valueCol, width = field.slot[3];
                std::int16_t position = 1;
                if (flags & kCursorAfterText) {
                    const std::size_t lastChar = buffer.find_last_not_of(' ');
                    // The cursor starts after the text, so "ab  " starts at 3.
                    position = static_cast<std::int16_t>(lastChar == std::string::npos ? 1 : lastChar + 2);
                }
                EditField(row, col, width, buffer, position, ending);
                SetFieldChoices("");
            }
            std::int16_t fieldNumber = static_cast<std::int16_t>(f);
            // F1 shows help on the session's menu name, and the 0 ending keeps editing the same
            // field.
            if (ending == k::kF1) {
                const std::string topic = format::TrimRight(session::Session.NomMenu);
                if (!topic.empty()) ShowHelp(topic);
                ending = 0;
            } else if (ending == kF4) {
                ending = 0;
                std::int16_t list = field.slot[7];
                // The hook may ask for the list again by setting its number to 0.
                while (list > 0) {
                    std::int16_t result = -1;
                    state.EditingForm = static_cast<std::int16_t>(w);
                    state.EditingField = static_cast<std::int16_t>(f);
                    Browse(list, result);
                    // A list closed without a pick beeps and stays on the field.
                    if (result != 0) {
                        screen.Beep();
                        break;
                    }
                    const std::int16_t saved = list;
                    if (Hooks.BrowsePick) Hooks.BrowsePick(list, w, fieldNumber);
                    if (list == 0) {
                        list = saved;
                        continue;
                    }
                    // When the pick leaves the hook on this field, editing moves on: to Enter at
                    // the last field of an unlinked form, which ends it, and to Down otherwise. A
                    // hook that moves to a disabled field before the last also moves on with Down.
                    if (fieldNumber == f)
                        ending = (f == FormOf(w).fieldCount && FormOf(w).linkedForm == 0) ? k::kEnter : k::kDown;
                    else if (fieldNumber < FormOf(w).fieldCount && Disabled(w, fieldNumber))
                        ending = k::kDown;
                    break;
                }
                // Hooks may enable or disable fields, so the range is worked out again.
                std::tie(first, last) = EditableRange(w);
            } else {
                if (field.slot[4] != 0 && !(flags & kDisabled)) {
                    Locate(field.slot[0], valueCol);
                    SetStyle("h");
                    screen.Write(buffer);
                    screen.WriteBlanks(field.slot[4]);
                }
                // Esc throws the typed buffer away, and ShowField is given the chance to show the
                // field again.
                if (ending == k::kEsc) {
                    if (Hooks.ShowField) Hooks.ShowField(w, f);
                } else {
                    // A blank answer to a fresh or hidden field keeps the old value.
                    if (format::IsAllChar(buffer, ' ') && (flags & (kAfresh | kHidden))) buffer = field.value;
                    // Lets the hooks see what was typed and where; these are cleared when the form
                    // ends.
                    state.LastTyped = buffer;
                    state.LastForm = static_cast<std::int16_t>(w);
                    state.LastField = static_cast<std::int16_t>(f);
                    const int refused = Hooks.CheckField ? Hooks.CheckField(w, buffer, fieldNumber, ending) : 0;
                    if (!Hooks.CheckField && !(flags & kDisabled)) field.value = buffer;
                    std::tie(first, last) = EditableRange(w);
                    // A refused value beeps, and the field is edited again.
                    if (refused != 0) {
                        screen.Beep();
                        ending = 0;
                    }
                }
            }
            if (flags & kHidden) KeySet("V");
            KeySet("-");
            if (fieldNumber != f && fieldNumber >= 1 && fieldNumber <= FormOf(w).fieldCount)
                f = fieldNumber;  // a hook moved to another field

            // Where the ending key leads.
            auto next = [&](int from) {
                int g = from + 1;
                while (g <= last && Disabled(w, g)) ++g;
                return g;
            };
            auto previous = [&](int from) {
                int g = from - 1;
                while (g >= first && Disabled(w, g)) --g;
                return g;
            };
            // An ending of 0 edits the same field again.
            if (ending == 0) continue;
            if (ending == k::kEnter) {
                // Enter on the last field runs the linked form when there is one and otherwise
                // leaves the form with Enter.
                if (f >= last && FormOf(w).linkedForm > 0) {
                    RunLinked(w, pgUpLeaves, pgDnLeaves, key);
                    if (EndsLinkedForm(key)) ended = true;
                } else if (f >= last) {
                    key = ending;
                    ended = true;
                } else {
                    f = next(f);
                }
            } else if (ending == k::kDown) {
                // Down on the last field of an unlinked form stays there.
                if (f >= last) {
                    if (FormOf(w).linkedForm > 0) {
                        RunLinked(w, pgUpLeaves, pgDnLeaves, key);
                        if (EndsLinkedForm(key)) ended = true;
                    }
                } else {
                    f = next(f);
                }
            } else if (ending == kF2) {
                // F2 runs the linked form from any field.
                if (FormOf(w).linkedForm > 0) {
                    RunLinked(w, pgUpLeaves, pgDnLeaves, key);
                    if (EndsLinkedForm(key)) ended = true;
                }
            } else if (ending == k::kUp) {
                // Up on the first field leaves only a linked form, and does so as Esc.
                if (f <= first) {
                    if (linked) {
                        key = k::kEsc;
                        ended = true;
                    }
                } else {
                    f = previous(f);
                }
            } else if (ending == k::kPgUp) {
                // PgUp on the first field leaves when the caller allows it and remembers this
                // form; otherwise the cursor jumps to the first field and the memory is cleared.
                // PgDn works the same way at the last field.
                if (f <= first && pgUpLeaves) {
                    state.RememberedForm = static_cast<std::int16_t>(w);
                    key = ending;
                    ended = true;
                } else {
                    state.RememberedForm = 0;
                    f = first;
                }
            } else if (ending == k::kPgDn) {
                if (f >= last && pgDnLeaves) {
                    state.RememberedForm = static_cast<std::int16_t>(w);
                    key = ending;
                    ended = true;
                } else {
                    state.RememberedForm = 0;
                    f = last;
                }
            } else if (ending == k::kEnd || ending == kCtrlB) {
                key = ending;
                ended = true;
            } else if (ending == k::kEsc) {
                // Esc on the first field leaves the form, and anywhere else goes back to the first
                // field.
                if (f <= first) {
                    key = ending;
                    ended = true;
                } else {
                    f = first;
                }
            } else if (ending < 0) {
                // A mouse click; F11, F12 and their variants are negative too and,
                // like a click outside every field, change nothing.
                const int clicked = FieldAt(w, ending);
                if (clicked != 0) f = clicked;
            } else {
                // Any other key leaves the form and is passed back.
                key = ending;
                ended = true;
            }
        }
        // A nonzero answer from ConfirmForm works out the range again and restarts editing from
        // the first field.
        if (!Hooks.ConfirmForm || Hooks.ConfirmForm(w, key) == 0) break;
        std::tie(first, last) = EditableRange(w);
        skipFields = first == 0;
    }
    if (hasWindow) PopWindow();
    state.LastTyped.clear();
    state.LastForm = state.LastField = 0;
}

}  // namespace kuv::console
