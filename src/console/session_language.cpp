#include "console/session_language.h"

#include "format/text.h"
#include "session/session.h"

namespace kuv::console {

std::string InSessionLanguage(const std::string& catalan, const std::string& spanish, const std::string& galician,
                              const std::string& aranese) {
    const std::string language = format::TrimRight(session::Session.Idioma);
    if (language == "SPA") return spanish;
    if (language == "GLG") return galician;
    if (language == "OCI") return aranese;
    return catalan;
}

}  // namespace kuv::console
