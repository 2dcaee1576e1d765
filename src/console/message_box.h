#pragma once
#include <string>

namespace kuv::console {

// Opens a framed box sized to `text`, centred across the screen and around
// `row`, writes the text and leaves the box open: the caller closes it with
// PopWindow. `text` comes back formatted in lines of 76 characters.
void ShowMessage(int row, std::string& text);

}  // namespace kuv::console
