// MOLTAVIX: the receipt summary report of the property-management suite.
#include "platform/command_line.h"
#include "report/run.h"

namespace {

constexpr const char* kUsage =
    "usage: MOLTAVIX\n"
    "  The receipt summary report of the property-management suite. The suite's menu, or its\n"
    "  starter kuv, starts it with no arguments in a UTF-8 terminal of at least 80 by 25, with\n"
    "  KUVROOT (the suite root), KUVEXE (the suite's programs) and KUVTMP (the work directory,\n"
    "  with Sessio.ini and OrvoTerm.ini) set. Esc leaves; F1 shows the help of the form.\n"
    "  --help, --version: this text, the suite's version.\n";

}  // namespace

int main(int argc, char** argv) {
    // Help and version requests are answered before RunModule, so none of the session, terminal or
    // form setup runs for them; a true answer exits with 0.
    if (kuv::platform::AnswerHelpOrVersion(argc, argv, "MOLTAVIX", kUsage)) return 0;
    // The module's result is the program's exit code: 1 when it cannot start, 0 after Esc leaves
    // the form.
    return kuv::report::RunModule();
}
