#pragma once
#include <cstdint>
#include <string>

namespace kuv::console {

struct KeyRead {
    std::int16_t key = 0;     // 0 when nothing usable came
    std::int16_t button = 0;  // mouse button released: 1 left, 2 right
    std::int16_t row = 0, col = 0;
};

// One key in the PC keyboard convention, with modifier folding, Alt+keypad
// entry by decimal code, the hot keys Alt+X and Alt+C, and the type-ahead.
KeyRead ReadKey();
// Whether anything waits to be read (a key, a click, a resize), without
// taking it: a program busy between keys asks before each step of its work.
bool KeyWaiting();
// ReadKey until a key or a button comes; a release at (row, col) with button
// b becomes col * 256 + b * 64 + row.
std::int16_t WaitKey();

// Makes `text` arrive as typed keys before anything else.
void TypeAhead(const std::string& text);

// The name of a key code ("F1", "Ctrl+Home", "A"; code page 850), for the
// key checker.
std::string KeyName(std::int16_t key);

}  // namespace kuv::console
