#pragma once
#include <string>

namespace kuv::platform {

// Plain text between programs: the desktop's clipboard where one can be
// reached (a clipboard command of the desktop, or the terminal's clipboard
// sequence), and always a clipboard inside the program. Texts in code page 850.
void CopyToClipboard(const std::string& cp850);
std::string PasteFromClipboard();

struct ClipboardStateRecord {
    std::string text;            // the program's own copy
    bool useDesktop = true;      // tests switch the desktop off
};
extern ClipboardStateRecord ClipboardState;

}  // namespace kuv::platform
