#pragma once
#include <string>

#include "data/data_files.h"
#include "format/dates.h"
#include "format/picture.h"
#include "locale/forms.h"
#include "locale/language.h"
#include "print/spool.h"
#include "report/module_files.h"
#include "report/module_state.h"
#include "session/session.h"
#include "support/temp_dir.h"

namespace kuv::test {

// The module in this process as its start leaves it: a Catalan session on
// 7/12/2026 over `root` with `workDir` for its work files, the form loaded
// with its defaults, the five files open, the concepts and the company named.
inline void StartModuleInProcess(const std::string& root, const std::string& workDir) {
    ResetAllState();
    data::ResetDataState();
    report::ResetModuleState();
    print::ResetSpoolState();
    session::Session.RootDir = root;
    session::Session.TempDir = workDir;
    session::Session.Idioma = "CAT";
    session::Session.WorkDate = format::PackDigits("20261207");
    format::SetCurrency("a,E");
    locale::LanguageState.ModuleName = report::ModuleState.ModuleName = "MOLTAVIX";
    EXPECT_TRUE(locale::LoadForms("MOLTAVIX"));
    report::SetFormDefaults();
    report::OpenModuleFiles();
    report::NameConcepts();
    report::LoadCompanyName();
}

}  // namespace kuv::test
