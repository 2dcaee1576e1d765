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
    // The field of the session's language within a group: 1 Galician, 2 Aranese, 3 Spanish.
    const int wanted = idioma == "GLG" ? 1 : idioma == "OCI" ? 2 : idioma == "SPA" ? 3 : 0;
    while (!reader.AtEnd()) {
        std::string key = reader.Next();
        if (reader.AtEnd()) break;  // a key without its translations
        std::string translation;
        int read = 0;
        while (read < 3 && !reader.AtEnd()) {
            std::string field = reader.Next();
            if (++read == wanted) translation = std::move(field);
        }
        if (key != text) continue;
        // A group cut short by the end of the file keeps the Catalan text.
        return wanted != 0 && read >= wanted ? translation : text;
    }
    return text;
}

}  // namespace kuv::locale
