#include "locale/language.h"

#include "locale/field_reader.h"
#include "platform/files.h"
#include "session/session.h"

namespace kuv::locale {

LanguageStateRecord LanguageState;

void ResetLanguageState() { LanguageState = LanguageStateRecord{}; }

std::string Translate(const std::string& text) {
    const std::string& idioma = session::Session.Idioma;
    if (idioma == "CAT") return text;
    if (LanguageState.BaseName.empty()) LanguageState.BaseName = LanguageState.ModuleName;

    const std::string file = session::Session.RootDir + "LOCALE\\" + LanguageState.BaseName + ".LNG";
    // A missing language file is created empty; every text then stays Catalan.
    platform::CreateFileIfMissing(file);
    auto content = platform::ReadWholeFile(file);
    if (!content) return text;

    // Groups of four fields: Catalan (the key), Galician, Aranese, Spanish.
    FieldReader reader(*content);
    while (!reader.AtEnd()) {
        std::string key = reader.Next();
        if (reader.AtEnd()) break;  // a key without its translations
        std::string galician = reader.Next();
        std::string aranese = reader.Next();
        std::string spanish = reader.Next();
        if (key != text) continue;
        if (idioma == "SPA") return spanish;
        if (idioma == "GLG") return galician;
        if (idioma == "OCI") return aranese;
        return text;
    }
    return text;
}

}  // namespace kuv::locale
