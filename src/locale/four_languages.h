#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace kuv::locale {

// A text the program holds in the suite's four languages itself (words
// said where no language file is read, such as the tools' messages).
struct FourLanguages {
    const char* catalan;
    const char* spanish;
    const char* galician;
    const char* aranese;
};

// The text in `language` ("SPA", "GLG", "OCI"; Catalan for any other code),
// each "{}" in it replaced by the next argument, in order.
std::string InLanguage(const FourLanguages& texts, std::string_view language,
                       const std::vector<std::string>& arguments = {});

}  // namespace kuv::locale
