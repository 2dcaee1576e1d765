#pragma once
#include <string>

namespace kuv::console {

// The console's own few words, in the session's language: Catalan unless the
// session speaks Spanish, Galician or Aranese. Texts are code page 850.
std::string InSessionLanguage(const std::string& catalan, const std::string& spanish, const std::string& galician,
                              const std::string& aranese);

// Said, before any screen, by a program that cannot show its texts whole
// because the system has no UTF-8 character handling: what to set.
std::string NoUtf8CharacterSetText();

}  // namespace kuv::console
