/*
 * Answers --help, -h and --version from the first argument only; anything else, or no argument,
 * lets the program go on.
 */
#include "platform/command_line.h"

#include <iostream>

namespace kuv::platform {

std::string_view SuiteVersion() { return KUV_VERSION; }

bool AnswerHelpOrVersion(int argc, char** argv, std::string_view program, std::string_view usage) {
    // argv[0] is the program itself, so fewer than two means no arguments were given.
    if (argc < 2) return false;
    const std::string_view first = argv[1];
    if (first == "--help" || first == "-h") {
        std::cout << usage;
        return true;
    }
    if (first == "--version") {
        std::cout << program << " (kuv-moltavix) " << SuiteVersion() << "\n";
        return true;
    }
    return false;
}

}  // namespace kuv::platform
