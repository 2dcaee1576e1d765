#pragma once
#include <string>

namespace kuv::platform {

// Sets the program's locale from the environment and makes sure its
// character handling is UTF-8, the terminal's encoding of every text the
// programs show: a login without LANG (or with a locale of another character
// set) is given the system's UTF-8 character handling for characters only,
// so no accented letter is dropped. False when the system has none: the
// caller then says what to set instead of showing texts without their letters.
// `switchedTo`, when given, receives the name of the locale whose characters
// were taken instead of the environment's (empty when none was needed).
bool UseUtf8Characters(std::string* switchedTo = nullptr);

}  // namespace kuv::platform
