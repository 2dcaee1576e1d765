#pragma once
#include <string>

namespace kuv::format {

// Breaks `text` into lines of `width` visible characters at blanks and lays
// each out by `mode`: "E"/"L"/"I" blanks after, "N" dashes after, "D"/"R"
// blanks before, "C" centred, "A"/"B" justified. Codes below 32 are attribute
// codes: copied, but take no room. `indent` > 0 indents the first line, < 0
// every line but the first. The lines are joined without separators.
void FormatParagraph(std::string& text, int indent, int width, const std::string& mode);

}  // namespace kuv::format
