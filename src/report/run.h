#pragma once
#include <string>

namespace kuv::report {

// The module from start to end: session, form, files, then the selection form
// and a report for each confirmation until Esc. The program's exit status.
int RunModule();

// Tells the user something went wrong, in a box, until a key is pressed.
void ShowProblem(const std::string& catalanText, const std::string& what);

}  // namespace kuv::report
