// A module's form file: loaded, then every field's choice list read.
#include "fuzz_support.h"
#include "locale/forms.h"
#include "session/session.h"

using namespace kuv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    session::Session.Idioma = "CAT";  // labels stay as they are: no language file
    locale::ResetFormSet();
    if (!locale::LoadFormsFromText(fuzz::Text(data, size))) return 0;
    const auto& forms = locale::FormSet.forms;
    for (std::size_t w = 1; w < forms.size(); ++w) {
        for (int f = 0; f <= forms[w].fieldCount + 1; ++f) {
            locale::FormField& field = locale::Field(static_cast<int>(w), f);
            locale::ParseChoices(field.choices);
        }
    }
    locale::Field(0, 0);
    locale::Field(static_cast<int>(forms.size()), 1);
    return 0;
}
