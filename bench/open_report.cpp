#include "open_report.h"

#include "data/data_files.h"
#include "format/dates.h"
#include "format/picture.h"
#include "format/text.h"
#include "locale/forms.h"
#include "locale/language.h"
#include "report/module_files.h"
#include "report/module_state.h"
#include "report/selection.h"
#include "session/data_setting.h"
#include "session/session.h"

namespace kuv::bench {

void OpenReport(const std::string& root) {
    std::int16_t status;
    data::CloseAllDataFiles(status);
    session::Session.RootDir = root;
    session::ApplyDataSetting(root);
    session::Session.TempDir = root + "tmp/";
    session::Session.Idioma = "CAT";
    session::Session.WorkDate = format::PackDigits("20260115");
    format::SetCurrency("a,E");
    locale::LanguageState.ModuleName = report::ModuleState.ModuleName = "MOLTAVIX";
    locale::LoadForms("MOLTAVIX");
    report::SetFormDefaults();
    report::OpenModuleFiles();
    report::NameConcepts();
    report::BuildSelection();
    // The form takes property numbers of three digits; the walk is measured
    // over every property of the root.
    report::ModuleState.ToKey = format::PackCode("9999.9999");
}

}  // namespace kuv::bench
