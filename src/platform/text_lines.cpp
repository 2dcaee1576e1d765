/*
 * Splits text into lines at each LF, dropping a CR just before it; the views point into the
 * caller's text.
 */
#include "platform/text_lines.h"

namespace kuv::platform {

std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        // A final LF leaves pos at the size, so "a\n" gives one line, not two.
        pos = end + 1;
    }
    return lines;
}

}  // namespace kuv::platform
