/*
 * Edits one fixed-length field on the terminal, either as free text laid over lines of a given
 * width or as a choice among code/label pairs stepped through in place. EditField builds an Editor
 * from the shared console state: the current window, the insert mode, the hidden character and the
 * choices left by SetFieldChoices. It then loops: place the cursor, read a key, and let the Editor
 * apply it. A key the Editor does not consume goes through Ends, which applies the exit key set
 * kept by KeySet, and a key Ends turns away is dropped. The value is changed in place and never
 * grows or shrinks.
 */
#include "console/field_editor.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "console/key_reader.h"
#include "console/state.h"
#include "console/style.h"
#include "console/windows.h"
#include "format/state.h"
#include "format/text.h"
#include "locale/forms.h"
#include "platform/clipboard.h"
#include "platform/key_decoder.h"
#include "platform/terminal.h"

namespace kuv::console {

namespace {

namespace k = platform::keys;

constexpr std::int16_t kCtrlF4 = 0x6100, kAltF4 = 0x6B00;
constexpr unsigned char kLeftMark = 0x11, kRightMark = 0x10;  // ◄ and ► on the screen
const std::string kWordSeparators = " ,.;:";

// Splits "a1,b2=c3" into pairs of 16-bit codes read as hexadecimal, giving (0xa1,0xa1) and
// (0xb2,0xc3); an item without "=" maps to itself. An empty list still yields the single pair
// (0,0), because an empty code parses as 0.
std::vector<std::pair<std::int16_t, std::int16_t>> ParseKeyList(const std::string& list) {
    std::vector<std::pair<std::int16_t, std::int16_t>> keys;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = list.find(',', start);
        std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        std::size_t equals = item.find('=');
        auto code = [](const std::string& hex) {
            // Going through an unsigned 16-bit value lets codes from 8000 up wrap to negative
            // values.
            return static_cast<std::int16_t>(static_cast<std::uint16_t>(std::strtoul(hex.c_str(), nullptr, 16)));
        };
        const std::int16_t key = code(item.substr(0, equals));
        keys.emplace_back(key, equals == std::string::npos ? key : code(item.substr(equals + 1)));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return keys;
}

using locale::Choice;
using locale::ParseChoices;

bool IsSeparator(char c) { return kWordSeparators.find(c) != std::string::npos; }

// The editing of one field; positions count from 1 as the system does.
class Editor {
public:
    // A zero row or column takes the cursor's current place relative to the current window, and a
    // zero width means one line one cell longer than the value; these are written back to the
    // caller. The position is clamped into 1..length+1, so with a 10-character value 0 becomes 1
    // and 40 becomes 11. current_ ends on the last choice whose code equals the value, with or
    // without trailing blanks, and otherwise stays -1.
    Editor(std::int16_t& row, std::int16_t& col, std::int16_t& width, std::string& value, std::int16_t& position)
        : screen_(platform::Screen()), value_(value), choices_(ParseChoices(ConsoleState.FieldChoices)) {
        const auto& w = ConsoleState.CurrentWindow;
        const bool window = ConsoleState.WindowDepth > 0;
        if (row == 0) row = static_cast<std::int16_t>(screen_.CursorRow() - (window ? w.top : 0));
        if (col == 0) col = static_cast<std::int16_t>(screen_.CursorColumn() - (window ? w.left : 0));
        if (width == 0) width = static_cast<std::int16_t>(value.size() + 1);
        row_ = row;
        col_ = col;
        width_ = std::max<int>(width, 1);
        length_ = static_cast<int>(value.size());
        position_ = std::clamp<int>(position, 1, length_ + 1);
        for (const Choice& c : choices_) longest_ = std::max<int>(longest_, static_cast<int>(c.label.size()));
        if (!choices_.empty()) {
            for (std::size_t i = 0; i < choices_.size(); ++i)
                if (choices_[i].code == format::TrimRight(value_) || choices_[i].code == value_) current_ = static_cast<int>(i);
        }
    }

    // Rounds up: a 25-character value 10 wide takes 3 lines, and an empty value still takes 1.
    int Lines() const { return std::max(1, (length_ + width_ - 1) / width_); }
    bool IsChoice() const { return !choices_.empty(); }

    // The field's screen position.
    int ScreenRow(int line) const { return Origin().first + row_ + line; }
    int ScreenCol(int offset) const { return Origin().second + col_ + offset; }
    // Positions are relative to the current window only while one is open; otherwise they are
    // absolute.
    std::pair<int, int> Origin() const {
        if (ConsoleState.WindowDepth > 0) return {ConsoleState.CurrentWindow.top, ConsoleState.CurrentWindow.left};
        return {0, 0};
    }

    // A choice draws its label padded to the longest label, with marks on both sides that turn to
    // blanks when not editing; the left mark is skipped when the field starts at the first column.
    // Free text writes width-wide slices of the value line by line. With a hidden character set,
    // it writes a run of that character instead.
    void Draw(bool editing) {
        SetStyle(editing ? "u" : "h");
        if (IsChoice()) {
            std::string label = current_ >= 0 ? choices_[static_cast<std::size_t>(current_)].label : "";
            label.resize(static_cast<std::size_t>(longest_), ' ');
            screen_.MoveCursor(ScreenRow(0), ScreenCol(0));
            screen_.Write(label);
            SetStyle("h");
            if (ScreenCol(-1) >= 1) {
                screen_.MoveCursor(ScreenRow(0), ScreenCol(-1));
                screen_.Write(std::string(1, static_cast<char>(editing ? kLeftMark : ' ')));
            }
            screen_.MoveCursor(ScreenRow(0), ScreenCol(longest_));
            screen_.Write(std::string(1, static_cast<char>(editing ? kRightMark : ' ')));
            return;
        }
        const std::int16_t hidden = ConsoleState.HiddenChar;
        for (int line = 0; line < Lines(); ++line) {
            screen_.MoveCursor(ScreenRow(line), ScreenCol(0));
            if (hidden != 0) {
                screen_.Write(std::string(static_cast<std::size_t>(width_ - 1), static_cast<char>(hidden)));
            } else {
                const std::size_t from = static_cast<std::size_t>(line * width_);
                screen_.Write(value_.substr(from, static_cast<std::size_t>(width_)));
            }
        }
    }

    void PlaceCursor() {
        int p = position_ - 1;
        int line = p / width_, offset = p % width_;
        if (position_ == length_ + 1 && offset == 0 && line > 0) {
            --line;
            offset = width_;
        }
        if (IsChoice()) line = offset = 0;
        screen_.MoveCursor(ScreenRow(line), ScreenCol(offset));
    }

    // Applies one key; false when the key ends the field.
    bool Apply(KeyRead& read) {
        std::int16_t key = read.key;
        // Mouse events go to Click before any key handling.
        if (read.button != 0) return Click(read);
        if (key == k::kIns) {
            ConsoleState.InsertMode = !ConsoleState.InsertMode;
            return true;
        }
        if (key == k::kAltX || key == k::kAltC) return true;  // the pop-up has already typed its result
        if (IsChoice()) return ApplyChoice(key);
        return ApplyText(key);
    }

    std::int16_t endKey = 0;

private:
    // A click on a mark steps the choice, and a click on the label changes nothing. A click inside
    // a text field moves the cursor there, never past length+1. Any other click ends the field
    // with endKey -(100*column + row), so column 15 and row 7 give -1507, which FieldAt in the
    // form driver decodes.
    bool Click(const KeyRead& read) {
        const int r = read.row, c = read.col;
        if (IsChoice()) {
            if (r == ScreenRow(0) && c == ScreenCol(-1)) return ApplyChoice(k::kLeft);
            if (r == ScreenRow(0) && c == ScreenCol(longest_)) return ApplyChoice(k::kRight);
            if (r == ScreenRow(0) && c >= ScreenCol(0) && c < ScreenCol(longest_)) return true;
        } else {
            for (int line = 0; line < Lines(); ++line)
                if (r == ScreenRow(line) && c >= ScreenCol(0) && c < ScreenCol(width_)) {
                    position_ = std::min(line * width_ + (c - ScreenCol(0)) + 1, length_ + 1);
                    return true;
                }
        }
        endKey = static_cast<std::int16_t>(-(100 * c + r));
        return false;
    }

    void Select(int index) {
        current_ = index;
        std::string code = choices_[static_cast<std::size_t>(index)].code;
        // Padding with blanks or cutting to the value's length keeps that length fixed.
        code.resize(value_.size(), ' ');
        value_ = code;
    }

    int LastNonBlank() const {
        const std::size_t last = value_.find_last_not_of(' ');
        // Gives 0 for an all-blank value, so End then goes to position 1.
        return last == std::string::npos ? 0 : static_cast<int>(last) + 1;
    }

    bool ApplyChoice(std::int16_t key) {
        const int n = static_cast<int>(choices_.size());
        // The blank is left out of the printable range here, so a space steps to the next choice.
        const bool printable = (key >= 33 && key <= 126) || (key >= 128 && key <= 254);
        if (printable) {
            // Letters compare without accents or case: "a" finds "À".
            format::FormatState.FoldPlain = true;
            const std::string typed = format::FoldText(std::string(1, static_cast<char>(key)));
            // The next entry whose label starts with the letter; when no label
            // does, the next whose code does: the letters a prompt names ("S/N")
            // answer it whatever the labels say in the session's language.
            auto find = [&](bool byCode) {
                // The search starts just after the current entry and wraps round, reaching the
                // current one last; with no current entry it starts at the first.
                for (int step = 1; step <= n; ++step) {
                    const int i = (current_ + step) % n;
                    const Choice& choice = choices_[static_cast<std::size_t>(i)];
                    const std::string& text = byCode ? choice.code : choice.label;
                    if (!text.empty() && format::FoldText(text.substr(0, 1)) == typed) return i;
                }
                return -1;
            };
            int found = find(false);
            if (found < 0) found = find(true);
            if (found >= 0) Select(found);
            format::FormatState.FoldPlain = false;
            return true;
        }
        switch (key) {
            // Left with no current entry selects the last one, and Right or space selects the
            // first, since (-1 + 1) % n is 0.
            case k::kLeft: Select(current_ < 0 ? n - 1 : (current_ - 1 + n) % n); return true;
            case k::kRight: case ' ': Select((current_ + 1) % n); return true;
            case k::kHome: position_ = 1; return true;
            case k::kEnd: position_ = LastNonBlank() + 1; return true;
            // These editing keys are swallowed so they neither change nor end a choice field; Home
            // and End only move the remembered position.
            case k::kBackspace: case k::kDel: case k::kCtrlHome: case 25: case 22:
                return true;
            case 3:
                if (current_ >= 0) platform::CopyToClipboard(choices_[static_cast<std::size_t>(current_)].label);
                return true;
            default: endKey = key; return false;
        }
    }

    bool ApplyText(std::int16_t key) {
        const bool printable = (key >= 32 && key <= 126) || (key >= 128 && key <= 254);
        if (printable) {
            // A cursor past the last cell takes no more typing.
            if (position_ > length_) return true;
            const char c = static_cast<char>(key);
            if (ConsoleState.InsertMode) {
                // The character goes in at the cursor and the trailing blank is dropped. For
                // example, "ab  " with the cursor at 2 and "x" typed becomes "axb ".
                if (value_.empty() || value_.back() != ' ') return true;  // no room: nothing happens
                value_.insert(static_cast<std::size_t>(position_ - 1), 1, c);
                value_.pop_back();
            } else {
                value_[static_cast<std::size_t>(position_ - 1)] = c;
            }
            ++position_;
            return true;
        }
        switch (key) {
            case k::kLeft: position_ = std::max(1, position_ - 1); return true;
            case k::kRight: position_ = std::min(length_ + 1, position_ + 1); return true;
            case k::kHome: position_ = 1; return true;
            case k::kEnd: position_ = LastNonBlank() + 1; return true;
            case k::kBackspace:
                if (position_ > 1) {
                    // The character before the cursor is removed and a blank is appended, keeping
                    // the length.
                    value_.erase(static_cast<std::size_t>(position_ - 2), 1);
                    value_ += ' ';
                    --position_;
                }
                return true;
            case k::kDel:
                if (position_ <= length_) {
                    value_.erase(static_cast<std::size_t>(position_ - 1), 1);
                    value_ += ' ';
                }
                return true;
            case k::kCtrlHome: case 25:  // Ctrl+Y
                value_.assign(value_.size(), ' ');
                position_ = 1;
                return true;
            case k::kCtrlLeft: {
                // At the first position Ctrl+Left is not consumed and goes on to end the field.
                if (position_ == 1) break;
                int p = position_ - 1;  // the character before the cursor, from 1
                while (p >= 1 && IsSeparator(value_[static_cast<std::size_t>(p - 1)])) --p;
                while (p >= 1 && !IsSeparator(value_[static_cast<std::size_t>(p - 1)])) --p;
                position_ = p + 1;
                return true;
            }
            case k::kCtrlRight: {
                if (position_ == length_ + 1) break;
                int p = position_;
                while (p <= length_ && !IsSeparator(value_[static_cast<std::size_t>(p - 1)])) ++p;
                while (p <= length_ && IsSeparator(value_[static_cast<std::size_t>(p - 1)])) ++p;
                position_ = p;
                return true;
            }
            case k::kUp: case k::kShiftTab:
                // Up and Shift+Tab move one line up inside a multi-line field and end the field
                // only from the first line. Down does the same from the last line and never goes
                // past length+1.
                if ((position_ - 1) / width_ > 0) {
                    position_ -= width_;
                    return true;
                }
                break;
            case k::kDown:
                if ((position_ - 1) / width_ < Lines() - 1) {
                    position_ = std::min(position_ + width_, length_ + 1);
                    return true;
                }
                break;
            case 3:  // Ctrl+C
                platform::CopyToClipboard(format::Trim(value_));
                return true;
            case 22: {  // Ctrl+V: control characters dropped, blanks trimmed, overwriting
                std::string text;
                for (char c : platform::PasteFromClipboard()) {
                    const unsigned char u = static_cast<unsigned char>(c);
                    if (u >= 32 && u != 127 && u != 255) text += c;
                }
                text = format::Trim(text);
                // Pasted text overwrites from the cursor and is cut off at the end of the field.
                for (char c : text) {
                    if (position_ > length_) break;
                    value_[static_cast<std::size_t>(position_ - 1)] = c;
                    ++position_;
                }
                return true;
            }
            default:
                break;
        }
        // Every key not consumed above, including Ctrl+Left and Ctrl+Right at the ends, is offered
        // to Ends as the field's ending key.
        endKey = key;
        return false;
    }

    platform::Terminal& screen_;
    std::string& value_;
    std::vector<Choice> choices_;
    int row_ = 1, col_ = 1, width_ = 1, length_ = 0, position_ = 1, longest_ = 0, current_ = -1;

public:
    int Position() const { return position_; }
};

// The key a field ends with, after the exit rules; 0 goes on editing.
bool Ends(std::int16_t& key) {
    // Tab and Shift+Tab are read as Enter and Up before the set is consulted. Enter becomes End
    // whenever End is an exit key, and Ctrl+F4 and Alt+F4 become Esc.
    if (key == k::kShiftTab) key = k::kUp;
    else if (key == k::kTab) key = k::kEnter;
    const auto& keys = ConsoleState.ExitKeys;
    if (key == k::kEnter && std::find(keys.begin(), keys.end(), k::kEnd) != keys.end()) key = k::kEnd;
    if (key == kCtrlF4 || key == kAltF4) key = k::kEsc;
    // With an empty set, every key ends the field.
    if (keys.empty()) return true;
    auto it = std::find(keys.begin(), keys.end(), key);
    if (it != keys.end()) {
        // A listed key is replaced by its target, so an entry "a=b" ends the field with b.
        key = ConsoleState.ExitTargets[static_cast<std::size_t>(it - keys.begin())];
        return true;
    }
    // Unlisted keys end the field only when negative, as a click outside it is, so EditField
    // ignores the rest.
    return key < 0;
}

}  // namespace

void KeySet(const std::string& operations, const std::string& keyList) {
    auto& s = ConsoleState;
    for (char op : operations) {
        // Lowercase operation letters count as capitals, and the operations run in order. For
        // example, "+ea" saves the set, empties it, and then adds the list.
        switch (op >= 'a' && op <= 'z' ? op - 32 : op) {
            case '+': s.SavedKeySets.emplace_back(s.ExitKeys, s.ExitTargets); break;
            case '-':
                // A "-" with nothing saved leaves the set as it is.
                if (!s.SavedKeySets.empty()) {
                    s.ExitKeys = std::move(s.SavedKeySets.back().first);
                    s.ExitTargets = std::move(s.SavedKeySets.back().second);
                    s.SavedKeySets.pop_back();
                }
                break;
            case 'E':
                s.ExitKeys.clear();
                s.ExitTargets.clear();
                break;
            case 'A':
                for (auto [key, target] : ParseKeyList(keyList)) {
                    s.ExitKeys.push_back(key);
                    s.ExitTargets.push_back(target);
                }
                break;
            case 'D':
                for (auto [key, target] : ParseKeyList(keyList))
                    for (std::size_t i = s.ExitKeys.size(); i-- > 0;)
                        if (s.ExitKeys[i] == key) {
                            s.ExitKeys.erase(s.ExitKeys.begin() + static_cast<std::ptrdiff_t>(i));
                            s.ExitTargets.erase(s.ExitTargets.begin() + static_cast<std::ptrdiff_t>(i));
                        }
                break;
            case 'H': s.HiddenChar = 'X'; break;
            case 'V': s.HiddenChar = 0; break;
            default: break;
        }
    }
}

// The choices stay until replaced, so a caller resets them to "" once the field is done.
void SetFieldChoices(const std::string& choices) { ConsoleState.FieldChoices = choices; }

void EditField(std::int16_t& row, std::int16_t& col, std::int16_t& width, std::string& value, std::int16_t& position,
               std::int16_t& key) {
    Editor editor(row, col, width, value, position);
    platform::Terminal& screen = platform::Screen();
    editor.Draw(true);
    for (;;) {
        editor.PlaceCursor();
        // The cursor shape shows the insert mode only while a key is awaited.
        screen.SetCursorShape(ConsoleState.InsertMode ? 50 : 99);
        KeyRead read = ReadKey();
        screen.SetCursorShape(0);
        // Reads with neither a key nor a button are skipped without a redraw.
        if (read.key == 0 && read.button == 0) continue;
        if (!editor.Apply(read)) {
            std::int16_t ending = editor.endKey;
            if (Ends(ending)) {
                key = ending;
                break;
            }
        }
        editor.Draw(true);
    }
    // The field is redrawn in the normal style, the final position is handed back, and the cursor
    // is left at the field's start.
    editor.Draw(false);
    position = static_cast<std::int16_t>(editor.Position());
    screen.MoveCursor(editor.ScreenRow(0), editor.ScreenCol(0));
}

}  // namespace kuv::console
