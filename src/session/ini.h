#pragma once
#include <string>

namespace kuv::session {

// The value of `key` in the first section named `section` of an INI file, or
// an empty text when the file, the section or the key is missing. The file is
// opened, scanned from the top and closed on every call: nothing is cached.
std::string ReadIniValue(const std::string& file, const std::string& section,
                         const std::string& key);

// The text of an INI file with `key` of `section` set to `value`, found as
// ReadIniValue finds it: that key's line in the first section of that name is
// replaced; a missing key is added at the end of that section, a missing
// section at the end of the text. Every other line stays as it was, byte for
// byte; lines added end with CR LF, as the suite writes its files.
std::string WithIniValue(const std::string& text, const std::string& section, const std::string& key,
                         const std::string& value);

}  // namespace kuv::session
