#pragma once
#include <string>

namespace kuv::locale {

struct LanguageStateRecord {
    // The module whose language file is read ("LOCALE\" + name + ".LNG"); set
    // by the module at start.
    std::string ModuleName;
    // Taken from ModuleName on the first lookup that needs the file.
    std::string BaseName;
};
extern LanguageStateRecord LanguageState;
void ResetLanguageState();

// The Catalan `text` in the session language, looked up in the module's
// language file on every call; the text itself when there is no translation.
std::string Translate(const std::string& text);

}  // namespace kuv::locale
