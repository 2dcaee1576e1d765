// The screen device: the pages in the terminal, a page at a time.
#include <algorithm>

#include "console/key_reader.h"
#include "console/style.h"
#include "devices.h"
#include "platform/cp850.h"
#include "platform/key_decoder.h"
#include "platform/terminal.h"

namespace kuv::tools {

namespace k = platform::keys;

bool Preview(const print::PrintedDocument& document, std::string& error) {
    auto terminal = platform::OpenRealTerminal();
    if (!terminal) {
        error = "the screen device needs a terminal";
        return false;
    }
    platform::SetScreen(std::move(terminal));
    platform::Terminal& screen = platform::Screen();
    const int pages = static_cast<int>(document.pages.size());
    int page = 0, firstLine = 0, firstColumn = 0;
    screen.SetCursorShape(0);
    for (;;) {
        const int rows = screen.Rows() - 1, cols = screen.Columns();
        const auto& lines = document.pages[static_cast<std::size_t>(page)].lines;
        const int lineCount = static_cast<int>(lines.size());
        console::SetStyle("n");
        for (int r = 0; r < rows; ++r) {
            screen.MoveCursor(r + 1, 1);
            std::string text;
            if (firstLine + r < lineCount) {
                const std::string& line = lines[static_cast<std::size_t>(firstLine + r)].text;
                if (static_cast<int>(line.size()) > firstColumn) text = line.substr(static_cast<std::size_t>(firstColumn));
            }
            text.resize(static_cast<std::size_t>(cols), ' ');
            screen.Write(text);
        }
        console::SetStyle("rh");
        screen.MoveCursor(rows + 1, 1);
        std::string status = " Pàgina "_cp850 + std::to_string(page + 1) + " de " + std::to_string(pages) +
                             "   Av Pàg, Re Pàg: pàgines   fletxes: desplaçar   Esc: sortir"_cp850;
        status.resize(static_cast<std::size_t>(cols), ' ');
        screen.Write(status);
        const std::int16_t key = console::WaitKey();
        const int lastLine = std::max(0, lineCount - rows);
        if (key == k::kEsc) break;
        if (key == k::kPgDn && page + 1 < pages) {
            ++page;
            firstLine = 0;
        } else if (key == k::kPgUp && page > 0) {
            --page;
            firstLine = 0;
        } else if (key == k::kDown) {
            firstLine = std::min(firstLine + 1, lastLine);
        } else if (key == k::kUp) {
            firstLine = std::max(firstLine - 1, 0);
        } else if (key == k::kRight) {
            firstColumn = std::min(firstColumn + 8, std::max(0, 136 - cols));
        } else if (key == k::kLeft) {
            firstColumn = std::max(firstColumn - 8, 0);
        } else if (key == k::kHome) {
            page = 0;
            firstLine = 0;
        } else if (key == k::kEnd) {
            page = pages - 1;
            firstLine = 0;
        }
    }
    platform::ShutdownScreen();
    return true;
}

}  // namespace kuv::tools
