#pragma once
#include <string>

namespace kuv::console {

// The console's own few words, in the session's language: Catalan unless the
// session speaks Spanish, Galician or Aranese. Texts are code page 850.
std::string InSessionLanguage(const std::string& catalan, const std::string& spanish, const std::string& galician,
                              const std::string& aranese);

}  // namespace kuv::console
