#pragma once
#include <string>
#include <vector>

namespace kuv::console {

// Opens a framed box sized to `text`, centred across the screen and around
// `row`, writes the text and leaves the box open: the caller closes it with
// PopWindow. `text` comes back formatted in lines of 76 characters.
void ShowMessage(int row, std::string& text);
// The same box for several texts, each starting on a line of its own (a
// message and, below it, its cause).
void ShowMessageLines(int row, const std::vector<std::string>& texts);

// A one-line notice on the last row of the forms, over what stands there,
// until the next key the user presses (which still does its work): how a
// refused field or selection says what is wrong. A second notice replaces
// the first.
void ShowNotice(const std::string& text);
// Gives back what the notice covered; nothing when none is shown.
void CloseNotice();

}  // namespace kuv::console
