#pragma once
#include <string>
#include <vector>

namespace kuv::tools::starter {

// What the starter tells the user, in the session's language: "SPA",
// "GLG", "OCI", Catalan for any other code. "{}" stands for the arguments,
// in order. UTF-8, for the terminal the user started it from.
enum class Say {
    NoRoot,             // (none)
    RootMissing,        // {} the root
    RootNotADirectory,  // {} the root
    RootUnusable,       // {} the root, {} the system's reason
    RootWithoutForms,   // {} the root, {} the form file
    NoHome,             // (none)
    WorkDirUnusable,    // {} the directory, {} the system's reason
    NoModule,           // {} the program
    CannotWrite,        // {} the file, {} the system's reason
    CannotStart,        // {} the program, {} the system's reason
};

std::string Text(const std::string& language, Say what, const std::vector<std::string>& arguments = {});

}  // namespace kuv::tools::starter
