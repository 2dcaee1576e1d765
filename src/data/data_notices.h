#pragma once
#include <functional>
#include <string>
#include <vector>

namespace kuv::data {

// How the data layer tells the user what it waits for and what stops it.
// The program plugs in its own at start: the console's message boxes in the
// module, standard error in the tools, a recorder in tests. Texts are code
// page 850. Whatever is not plugged in is not shown.
struct DataNotices {
    // A wait for another workstation's lock begins: its message stays shown
    // until endWait.
    std::function<void(const std::string& text)> beginWait;
    std::function<void()> endWait;
    // A file cannot be used and the program ends: the lines to show (what
    // went wrong with a server and its own reason, or the system's reason,
    // each on a line of its own, then the file), after which the user is
    // waited for.
    std::function<void(const std::vector<std::string>& lines)> stop;
    // A lost server is about to be tried again: the text (the server, its
    // reason, the try), shown about `milliseconds` before the try; false when
    // the user gives up.
    std::function<bool(const std::vector<std::string>& lines, int milliseconds)> retry;
};

}  // namespace kuv::data
