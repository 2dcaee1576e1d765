#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/terminal.h"

namespace kuv::console {

// The console's process-wide state: colour kinds, key reader and window stack.
struct ConsoleStateRecord {
    // Colour kinds: the current kind and the stack of earlier ones.
    int StyleKind = 0;
    std::string StyleStack;

    // Key reader.
    std::string TypeAhead;  // characters to deliver before reading the keyboard
    enum class Mouse { NotSetUp, Absent, PresentOff, PresentOn } MouseState = Mouse::NotSetUp;
    bool CalculatorOpen = false;
    bool CalendarOpen = false;
    // The pop-ups the hot keys open (Alt+X, Alt+C); each returns the text to type.
    std::function<std::string()> Calculator;
    std::function<std::string()> Calendar;
    // An event read while collecting an Alt+keypad code that was not part of it.
    std::optional<platform::InputEvent> PushedBack;
    // A one-line notice on screen until the next key: where it stands and the
    // cells it covers.
    int NoticeRow = 0;
    std::vector<platform::Cell> NoticeCovered;

    // Window stack: the current window (frame corners) and how many are open.
    struct Rect {
        std::int16_t top = 0, left = 0, bottom = 0, right = 0;
    } CurrentWindow;
    std::int16_t WindowDepth = 0;
    // The window stack when the work directory cannot hold its file; once a
    // frame could not be written there (a full disk), the stack stays here
    // until it is empty again.
    std::string WindowStackInMemory;
    bool WindowStackMovedToMemory = false;

    // Browse list: for a list without a data file, the chosen line's place
    // and text.
    std::int32_t BrowseChosenPosition = 0;
    std::string BrowseChosenText;

    // Field editor: the keys that may end a field and what each gives back,
    // the saved sets, the hidden-input character and the field's choices.
    std::vector<std::int16_t> ExitKeys;
    std::vector<std::int16_t> ExitTargets;
    std::vector<std::pair<std::vector<std::int16_t>, std::vector<std::int16_t>>> SavedKeySets;
    std::int16_t HiddenChar = 0;
    std::string FieldChoices;
    // The keyboard's Insert state, kept for the whole run.
    bool InsertMode = false;
    // The clipboard inside the program, when the desktop's cannot be reached.
    std::string Clipboard;

    // Form driver: the remembered form, the field being edited (where a list
    // opened with F4 puts its record), and what the last edit typed.
    std::int16_t RememberedForm = 0;
    std::int16_t EditingForm = 0;
    std::int16_t EditingField = 0;
    std::string LastTyped;
    std::int16_t LastForm = 0;
    std::int16_t LastField = 0;
};

extern ConsoleStateRecord ConsoleState;
void ResetConsoleState();

}  // namespace kuv::console
