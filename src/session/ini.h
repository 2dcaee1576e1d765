#pragma once
#include <string>

namespace kuv::session {

// The value of `key` in the first section named `section` of an INI file, or
// an empty text when the file, the section or the key is missing. The file is
// opened, scanned from the top and closed on every call: nothing is cached.
std::string ReadIniValue(const std::string& file, const std::string& section,
                         const std::string& key);

}  // namespace kuv::session
