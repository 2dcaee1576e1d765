#pragma once
#include <string>

namespace kuv::console {

// Shows the help of `topic` and returns when the user leaves it: through the
// command interpreter and the sibling launcher on "WIN", otherwise in a text
// viewer over "AJUDA\" + topic + ".HLP" (records as wide as the screen; bytes
// 30, 31 and 16 switch highlighting, underlining and reverse video).
void ShowHelp(const std::string& topic);

}  // namespace kuv::console
