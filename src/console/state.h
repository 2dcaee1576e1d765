#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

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

    // Window stack: the current window (frame corners) and how many are open.
    struct Rect {
        std::int16_t top = 0, left = 0, bottom = 0, right = 0;
    } CurrentWindow;
    std::int16_t WindowDepth = 0;
};

extern ConsoleStateRecord ConsoleState;
void ResetConsoleState();

}  // namespace kuv::console
