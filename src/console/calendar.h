#pragma once
#include <string>

namespace kuv::console {

// A quarter of the year at the right edge of the screen, from the session's
// work date: the arrows and page keys move the day, "F" (or Alt+F) takes it
// and Esc leaves. The date taken, as a date is shown in the session's format,
// or the empty text after Esc. Opened by the key reader on Alt+C.
std::string Calendar();

}  // namespace kuv::console
