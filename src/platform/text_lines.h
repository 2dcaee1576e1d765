#pragma once
#include <string_view>
#include <vector>

namespace kuv::platform {

// The lines of a text, without their line ends (LF, or CR LF); a last line
// without a line end counts, an empty text has none.
std::vector<std::string_view> SplitLines(std::string_view text);

}  // namespace kuv::platform
