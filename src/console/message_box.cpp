#include "console/message_box.h"

#include "console/style.h"
#include "console/windows.h"
#include "format/paragraph.h"
#include "format/text.h"
#include "platform/terminal.h"

namespace kuv::console {

void ShowMessage(int row, std::string& text) {
    SetStyle("+rh");
    format::FormatParagraph(text, 0, 76, "i");
    const int lines = static_cast<int>(text.size() / 76);
    int top = std::max(row - (lines + 1) / 2 - 2, 1);
    int bottom = top + lines + 1;
    if (bottom > ScreenRows()) {
        bottom = ScreenRows();
        top = bottom - lines - 1;
        if (top < 1) {
            SetStyle("-");
            return;
        }
    }
    int left = 41, right = 42;
    for (int i = 0; i < lines; ++i) {
        const int length = static_cast<int>(format::TrimRight(text.substr(static_cast<std::size_t>(i) * 76, 76)).size());
        left = std::min(left, 41 - (length + 1) / 2 - 2);
        right = std::max(right, 42 + length / 2);
    }
    PushWindow(top, left, bottom, right);
    DrawFrame(1);
    for (int i = 0; i < lines; ++i) {
        Locate(i + 1, 2);
        platform::Screen().Write(format::TrimRight(text.substr(static_cast<std::size_t>(i) * 76, 76)));
    }
    SetStyle("-");
}

}  // namespace kuv::console
