#include "report/run.h"

#include <unistd.h>

#include <cerrno>

#include <iostream>

#include "console/browse.h"
#include "console/calculator.h"
#include "console/data_notices_on_screen.h"
#include "console/form_driver.h"
#include "console/key_reader.h"
#include "console/message_box.h"
#include "console/pop_ups.h"
#include "console/session_language.h"
#include "console/style.h"
#include "console/windows.h"
#include "data/data_files.h"
#include "format/picture.h"
#include "locale/forms.h"
#include "locale/language.h"
#include "platform/character_set.h"
#include "platform/cp850.h"
#include "platform/files.h"
#include "platform/native_path.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "print/spool.h"
#include "report/hooks.h"
#include "report/module_files.h"
#include "report/module_state.h"
#include "report/report_walk.h"
#include "report/texts.h"
#include "session/session.h"

namespace kuv::report {

namespace {

// A message in the middle of the screen, until a key.
void ShowText(std::string message) {
    console::ShowMessage(12, message);
    platform::Screen().Beep();
    console::WaitKey();
    console::PopWindow();
}

}  // namespace

// What follows the text (a file's name, from the settings) is shown, never obeyed.
void ShowProblem(const std::string& catalanText, const std::string& what) {
    ShowText(locale::Translate(catalanText) + platform::ShownSafely(what, false));
}


namespace {

// One report: spool, printing currency, the walk, the print program.
void PrintOneReport() {
    const std::string& device = session::Session.Sortida;
    if (!print::SpoolOpen(device)) {
        ShowProblem(text::kNoSpool, platform::NativePath(print::SpoolFileName()));
        return;
    }
    const WalkFailure failure = WriteReport();
    if (failure.status != 0) {
        // A report cut short is never printed as if it were whole.
        print::SpoolDiscard();
        // A server that failed: what went wrong, and its own reason below.
        if (failure.status == 2) {
            std::vector<std::string> server;
            for (std::string line : {data::DataServerTroubleText(), data::DataServerCause()})
                if (!line.empty()) server.push_back(std::move(line));
            if (!server.empty()) {
                console::ShowMessageLines(12, server);
                platform::Screen().Beep();
                console::WaitKey();
                console::PopWindow();
            }
        }
        // A damaged record, or a file the system refused, is said with its reason.
        const std::string reason = failure.status == 2 ? data::DataFailureReason() : std::string();
        ShowProblem(text::kReadFailed, DataFileName(failure.fileId) + " (" + std::to_string(failure.status) + ")" +
                                           (reason.empty() ? "" : ": " + reason));
        return;
    }
    if (!print::SpoolClose()) {
        ShowProblem(text::kSpoolNotWritten, platform::NativePath(print::SpoolFileName()));
        return;
    }
    const std::string program = session::Session.ExeDir + "VEZURIZE";
    const platform::ProgramRun run = platform::RunProgramAndWait(program, {});
    if (!run.started) ShowProblem(text::kNoPrintProgram, platform::NativePath(program));
}

}  // namespace

int RunModule() {
    ResetModuleState();
    session::SetupSession();
    const std::string& root = session::Session.RootDir;
    if (!root.empty() && ::chdir(platform::NativePath(root).c_str()) != 0) {
        // The files are then looked for where the names lead; the opens say what is missing.
    }
    ModuleState.ModuleName = "MOLTAVIX";
    locale::LanguageState.ModuleName = ModuleState.ModuleName;

    // Texts shown without their accented letters would be misread: better
    // say what to set.
    if (!platform::UseUtf8Characters()) {
        std::cerr << "MOLTAVIX: " << platform::Cp850ToUtf8(console::NoUtf8CharacterSetText()) << "\n";
        return 1;
    }
    auto terminal = platform::OpenRealTerminal();
    if (!terminal) {
        std::cerr << "MOLTAVIX: needs a terminal\n";
        return 1;
    }
    platform::SetScreen(std::move(terminal));
    // The data files' waits, lost servers and failures are told on the screen.
    data::DataState.notices = console::DataNoticesOnScreen();
    data::TellReconnectsThroughNotices();
    console::RequireScreenSize();
    console::SetStyle("n");
    platform::Screen().Clear();

    // Without a work directory it may read and write, the module has neither
    // its session (the work date would be empty) nor room for its work files:
    // the user hears why at once, and the module ends.
    if (const std::string work = platform::NativePath(session::Session.TempDir);
        !work.empty() && ::access(work.c_str(), R_OK | W_OK | X_OK) != 0) {
        const int why = errno;
        ShowProblem(text::kWorkDirectoryUnusable, work + ": " + data::SystemErrorText(why));
        platform::ShutdownScreen();
        return 1;
    }

    // Without its language file (or with the empty one a lookup leaves) the
    // module still works, in Catalan: say so at start.
    const std::string& idioma = session::Session.Idioma;
    const std::string languageFile = root + "LOCALE\\" + ModuleState.ModuleName + ".LNG";
    const auto translations = platform::ReadWholeFile(languageFile);
    if ((idioma == "SPA" || idioma == "GLG" || idioma == "OCI") && (!translations || translations->empty()))
        ShowText(text::MissingLanguageFile() + platform::ShownSafely(platform::NativePath(languageFile), false));

    // A work file planted as a symbolic link is never followed, nor one that is
    // not a plain file of this user used: the user hears of it.
    for (const std::string& work : {console::WindowStackFile(), console::BrowseWorkFile(),
                                    console::CalculatorStateFile(), print::SpoolFileName()}) {
        const platform::WorkFileStatus status = platform::CheckWorkFile(work);
        if (status == platform::WorkFileStatus::Link) ShowProblem(text::kWorkFileIsALink, platform::ExactNativePath(work));
        if (status == platform::WorkFileStatus::NotOurs) ShowProblem(text::kWorkFileNotOurs, platform::ExactNativePath(work));
    }

    if (!locale::LoadForms(ModuleState.ModuleName)) {
        ShowProblem(text::kNoForms,
                    platform::NativePath(root + "FORMS\\" + ModuleState.ModuleName + ".JPN"));
        platform::ShutdownScreen();
        return 1;
    }
    SetFormDefaults();
    OpenModuleFiles();
    NameConcepts();
    LoadCompanyName();
    RegisterHooks();
    console::InstallPopUps();

    for (;;) {
        std::int16_t form = 1, key = 0;
        console::RunForm(form, 0, 0, key);
        if (key == 27) break;
        PrintOneReport();
    }
    std::int16_t status = 0;
    data::CloseAllDataFiles(status);
    platform::ShutdownScreen();
    return 0;
}

}  // namespace kuv::report
