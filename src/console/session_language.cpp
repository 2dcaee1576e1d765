/*
 * Picks among texts given in four languages by the session's language code.
 */
#include "console/session_language.h"

#include "format/text.h"
#include "platform/cp850.h"
#include "session/session.h"

namespace kuv::console {

std::string InSessionLanguage(const std::string& catalan, const std::string& spanish, const std::string& galician,
                              const std::string& aranese) {
    // Trailing blanks are trimmed, so a padded code such as "SPA " still matches. Any other code,
    // an empty one included, gets the Catalan text.
    const std::string language = format::TrimRight(session::Session.Idioma);
    if (language == "SPA") return spanish;
    if (language == "GLG") return galician;
    if (language == "OCI") return aranese;
    return catalan;
}

// All four texts are code page 850 literals, as InSessionLanguage expects of its arguments.
std::string NoUtf8CharacterSetText() {
    return InSessionLanguage(
        "aquest sistema no té el joc de caràcters UTF-8 que cal per mostrar els accents: "
        "definiu LANG=C.UTF-8 (o un altre locale UTF-8 instal·lat) i torneu-ho a provar"_cp850,
        "este sistema no tiene el juego de caracteres UTF-8 necesario para mostrar los acentos: "
        "defina LANG=C.UTF-8 (u otro locale UTF-8 instalado) y vuelva a intentarlo"_cp850,
        "este sistema non ten o xogo de caracteres UTF-8 que cómpre para amosar os acentos: "
        "defina LANG=C.UTF-8 (ou outro locale UTF-8 instalado) e ténteo de novo"_cp850,
        "aguest sistèma non a eth jòc de caractèrs UTF-8 que cau entà mostrar es accents: "
        "definitz LANG=C.UTF-8 (o un aute locale UTF-8 installat) e tornatz-i a provar"_cp850);
}

}  // namespace kuv::console
