/*
 * Holds the one text that cannot go through the language file, chosen directly by the session's
 * three-letter language code.
 */
#include "report/texts.h"

#include "session/session.h"

namespace kuv::report {

std::string text::MissingLanguageFile() {
    const std::string& language = session::Session.Idioma;
    if (language == "SPA") return "NO SE ENCUENTRA EL FICHERO DE IDIOMA; LOS TEXTOS SALEN EN CATALÁN: "_cp850;
    if (language == "GLG") return "NON SE ATOPA O FICHEIRO DE IDIOMA; OS TEXTOS SAEN EN CATALÁN: "_cp850;
    if (language == "OCI") return "NON SE TROBE ETH FICHÈR DE LENGA; ES TÈXTES SURTEN EN CATALAN: "_cp850;
    // Any other code, blank included, falls back to Catalan, the language the other texts are
    // written in.
    return "NO ES TROBA EL FITXER D'IDIOMA; ELS TEXTOS SURTEN EN CATALÀ: "_cp850;
}

}  // namespace kuv::report
