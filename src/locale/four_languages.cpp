/*
 * Chooses the text by the first three letters of the language code, then fills its "{}" places
 * from left to right with the arguments.
 */
#include "locale/four_languages.h"

namespace kuv::locale {

std::string InLanguage(const FourLanguages& texts, std::string_view language, const std::vector<std::string>& arguments) {
    const std::string_view code = language.substr(0, 3);
    std::string text = code == "SPA"   ? texts.spanish
                       : code == "GLG" ? texts.galician
                       : code == "OCI" ? texts.aranese
                                       : texts.catalan;
    std::size_t from = 0;
    for (const std::string& argument : arguments) {
        const std::size_t at = text.find("{}", from);
        if (at == std::string::npos) break;
        text.replace(at, 2, argument);
        // The search resumes after the inserted argument, so a "{}" inside an argument stays: "{}
        // {}" with {"{}", "x"} gives "{} x".
        from = at + argument.size();
    }
    return text;
}

}  // namespace kuv::locale
