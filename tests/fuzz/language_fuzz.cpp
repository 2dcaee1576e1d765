// The suite's comma-separated fields, read every way the readers read them,
// and the language file lookup over the same text.
#include <cstdlib>

#include "fuzz_support.h"
#include "locale/field_reader.h"
#include "locale/language.h"
#include "session/session.h"

using namespace kuv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = fuzz::Text(data, size);
    locale::FieldReader reader(text);
    std::string firstField;
    // Every step moves on: a reader that stops moving would hang its caller.
    for (std::size_t step = 0; !reader.AtEnd(); ++step) {
        if (step > 4 * size + 16) std::abort();
        switch (step % 3) {
            case 0: {
                std::string field = reader.Next();
                if (step == 0) firstField = field;
                break;
            }
            case 1: reader.NextNumber(); break;
            default:
                if (reader.PeekLine().size() > size) std::abort();
                if (step % 7 == 2) reader.SkipLine();
                break;
        }
    }

    fuzz::WriteScratchFile("LOCALE/FUZZ.LNG", text);
    session::Session.RootDir = fuzz::ScratchDir();
    locale::ResetLanguageState();
    locale::LanguageState.ModuleName = "FUZZ";
    for (const char* language : {"SPA", "GLG", "OCI"}) {
        session::Session.Idioma = language;
        locale::Translate(firstField);
        locale::Translate("ANY OTHER TEXT");
    }
    return 0;
}
