#pragma once
#include <string_view>

namespace kuv::platform {

// Every program of the suite answers --help and --version on standard
// output with status 0, before it needs a suite root, its settings or a
// terminal. True when the first argument asked for either; the answer has
// then been written and the program ends.
bool AnswerHelpOrVersion(int argc, char** argv, std::string_view program, std::string_view usage);

// The suite's version, as the package names it.
std::string_view SuiteVersion();

}  // namespace kuv::platform
